/*
 * Factors square matrices for repeated solves and finds eigenvalues. LUDecompose stores factors
 * and row exchanges in an LUData, which LUBackSub applies to one right-hand side at a time.
 * Balance rescales a matrix in place without changing its eigenvalues, and QREigenValues consumes
 * an upper Hessenberg matrix to produce them. Failure is reported by a false return.
 */
#include "mesh/wml/LinearSystemExt.h"

#include <algorithm>

#include "mesh/wml/Math.h"

namespace Orrin::Core::Wml {

// Scaled partial pivoting. The factors share one matrix: U on and above the diagonal, the
// multipliers of the unit lower factor below it. Use data only after a true return, as a singular
// matrix leaves it half reduced.
bool LinearSystemExt::LUDecompose(const GMatrix& A, LUData& data) {
    if (A.GetRows() != A.GetColumns()) return false;
    const int n = A.GetRows();
    data.pivots.assign(static_cast<size_t>(n), 0);
    data.factors = A;
    GMatrix& a = data.factors;

    std::vector<float> scale(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        float big = 0.0f;
        for (int j = 0; j < n; ++j) big = std::max(big, Math::FAbs(a[i][j]));
        if (big == 0.0f) return false;
        // Weighs candidates against their own row's size: for rows (1, 1000) and (1, 2) the first
        // column compares 0.001 with 0.5 and picks the second row.
        scale[i] = 1.0f / big;
    }

    int p = 0;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            float sum = a[i][j];
            for (int k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        float big = 0.0f;
        for (int i = j; i < n; ++i) {
            float sum = a[i][j];
            for (int k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const float scaled = scale[i] * Math::FAbs(sum);
            if (scaled > big) {
                big = scaled;
                p = i;
            }
        }
        // No non-zero candidate: the matrix is singular. Substituting a tiny pivot (or exchanging
        // with the row chosen for an earlier column) would report factors that do not reproduce A.
        if (big == 0.0f) return false;
        if (p != j) {
            // Whole rows move, including multipliers already found, so the lower factor matches
            // the recorded exchange.
            for (int k = 0; k < n; ++k) std::swap(a[p][k], a[j][k]);
            // Row j is finished, so only the scale of the row moved down to p is still needed.
            scale[p] = scale[j];
        }
        data.pivots[j] = p;
        if (j != n - 1) {
            const float inv = 1.0f / a[j][j];
            for (int i = j + 1; i < n; ++i) a[i][j] *= inv;
        }
    }
    return true;
}

// For factors 2, 1 / 2, 3 without exchanges and b = (4, 14), the forward pass gives (4, 6) and the
// backward pass (1, 2).
bool LinearSystemExt::LUBackSub(const LUData& data, const GVector& b, GVector& x) {
    const GMatrix& a = data.factors;
    const int n = a.GetRows();
    if (static_cast<int>(data.pivots.size()) != n || b.GetSize() != n) return false;
    x = b;
    // The forward pass starts at the first non-zero entry of the permuted right-hand side.
    int first = -1;
    for (int i = 0; i < n; ++i) {
        // Replays the exchanges in the order they were made, one per step, while the forward pass
        // runs.
        const int p = data.pivots[i];
        float sum = x[p];
        x[p] = x[i];
        if (first >= 0) {
            for (int j = first; j < i; ++j) sum -= a[i][j] * x[j];
        } else if (sum != 0.0f) {
            first = i;
        }
        x[i] = sum;
    }
    for (int i = n - 1; i >= 0; --i) {
        float sum = x[i];
        for (int j = i + 1; j < n; ++j) sum -= a[i][j] * x[j];
        x[i] = sum / a[i][i];
    }
    return true;
}

// Multiplies column i by f and row i by 1/f, a similarity transform that keeps the eigenvalues and
// the diagonal. f is a power of two, so the scaling adds no rounding barring overflow or
// underflow. Passes repeat until one changes nothing.
bool LinearSystemExt::Balance(GMatrix& A) {
    if (A.GetRows() != A.GetColumns()) return false;
    const int n = A.GetRows();
    bool changed = true;
    while (changed) {
        changed = false;
        for (int i = 0; i < n; ++i) {
            float c = 0.0f, r = 0.0f;
            for (int j = 0; j < n; ++j) {
                if (j == i) continue;
                c += Math::FAbs(A[j][i]);
                r += Math::FAbs(A[i][j]);
            }
            // With c at 0 the first loop below would never end, as multiplying by 4 keeps it 0.
            if (c == 0.0f || r == 0.0f) continue;
            const float s = c + r;
            float f = 1.0f;
            while (c < r / 2.0f) {
                f *= 2.0f;
                c *= 4.0f;
            }
            while (c > 2.0f * r) {
                f /= 2.0f;
                c /= 4.0f;
            }
            // c now carries f squared, so this is the new column plus row sum. For c = 1 and r =
            // 16, f becomes 4 and the sum drops from 17 to 8; gains under 5% are ignored.
            if ((c + r) / f < 0.95f * s) {
                changed = true;
                const float g = 1.0f / f;
                for (int j = 0; j < n; ++j) A[i][j] *= g;
                for (int j = 0; j < n; ++j) A[j][i] *= f;
            }
        }
    }
    return true;
}

// Shifted QR iteration that overwrites A and reads entries below the subdiagonal as zero. Each
// result is (real, imaginary). Roots split off from the bottom, with nn the last row still active
// and t the total shift taken off the diagonal.
bool LinearSystemExt::QREigenValues(GMatrix& A, std::vector<Vector2>& out) {
    if (A.GetRows() != A.GetColumns()) return false;
    const int n = A.GetRows();
    out.assign(static_cast<size_t>(n), Vector2::ZERO);
    auto a = [&A](int r, int c) -> float& { return A[r][c]; };

    float norm = 0.0f;
    for (int i = 0; i < n; ++i) {
        for (int j = std::max(i - 1, 0); j < n; ++j) norm += Math::FAbs(a(i, j));
    }

    float t = 0.0f;
    int nn = n - 1;
    while (nn >= 0) {
        int iterations = 0;
        int l;
        do {
            for (l = nn; l >= 1; --l) {
                float s = Math::FAbs(a(l - 1, l - 1)) + Math::FAbs(a(l, l));
                if (s == 0.0f) s = norm;
                // The subdiagonal entry is negligible once adding it no longer changes s in float,
                // so the active block starts at row l; if none is found, l ends at 0.
                if (Math::FAbs(a(l, l - 1)) + s == s) break;
            }
            float x = a(nn, nn);
            if (l == nn) {
                out[nn] = Vector2(x + t, 0.0f);
                --nn;
                // Jumps to the loop condition, which is false because l now exceeds nn; the next
                // block starts with a fresh iteration count.
                continue;
            }
            float y = a(nn - 1, nn - 1);
            float w = a(nn, nn - 1) * a(nn - 1, nn);
            if (l == nn - 1) {
                const float p = 0.5f * (y - x);
                const float q = p * p + w;
                float z = Math::Sqrt(Math::FAbs(q));
                x += t;
                if (q > 0.0f) {
                    // Adding with the sign of p avoids cancellation, and the other root follows as
                    // x - w/z. Rows (2, 1) and (1, 2) give z = 1 and the roots 3 and 1.
                    z = p >= 0.0f ? p + z : p - z;
                    out[nn] = Vector2(x + z, 0.0f);
                    out[nn - 1] = Vector2(x + z, 0.0f);
                    if (z != 0.0f) out[nn].X() = x - w / z;
                } else {
                    out[nn] = Vector2(x + p, z);
                    out[nn - 1] = Vector2(x + p, -z);
                }
                nn -= 2;
                continue;
            }

            if (iterations == 30) return false;
            // A block that has not split gets an exceptional shift to break a possible cycle; t
            // records what leaves the diagonal so the roots can be corrected.
            if (iterations == 10 || iterations == 20) {
                t += x;
                for (int i = 0; i <= nn; ++i) a(i, i) -= x;
                const float s = Math::FAbs(a(nn, nn - 1)) + Math::FAbs(a(nn - 1, nn - 2));
                x = y = 0.7f * s;
                w = -0.4375f * s * s;
            }
            ++iterations;

            int m;
            float p = 0.0f, q = 0.0f, r = 0.0f, z = 0.0f;
            // Looks upward for a row where the sweep can start below l because the coupling above
            // it is negligible.
            for (m = nn - 2; m >= l; --m) {
                z = a(m, m);
                r = x - z;
                float s = y - z;
                p = (r * s - w) / a(m + 1, m) + a(m, m + 1);
                q = a(m + 1, m + 1) - z - r - s;
                r = a(m + 2, m + 1);
                s = Math::FAbs(p) + Math::FAbs(q) + Math::FAbs(r);
                p /= s;
                q /= s;
                r /= s;
                // Must come before the test below, which reads column m - 1 and would leave the
                // matrix at m = 0.
                if (m == l) break;
                const float u = Math::FAbs(a(m, m - 1)) * (Math::FAbs(q) + Math::FAbs(r));
                const float v =
                    Math::FAbs(p) * (Math::FAbs(a(m - 1, m - 1)) + Math::FAbs(z) + Math::FAbs(a(m + 1, m + 1)));
                if (u + v == v) break;
            }
            for (int i = m + 2; i <= nn; ++i) a(i, i - 2) = 0.0f;
            for (int i = m + 3; i <= nn; ++i) a(i, i - 3) = 0.0f;

            // One double-shift Householder sweep.
            for (int k = m; k <= nn - 1; ++k) {
                if (k != m) {
                    p = a(k, k - 1);
                    q = a(k + 1, k - 1);
                    // The last reflection spans only two rows, so there is no third component.
                    r = k != nn - 1 ? a(k + 2, k - 1) : 0.0f;
                    x = Math::FAbs(p) + Math::FAbs(q) + Math::FAbs(r);
                    if (x != 0.0f) {
                        p /= x;
                        q /= x;
                        r /= x;
                    }
                }
                float s = Math::Sqrt(p * p + q * q + r * r);
                // s takes the sign of p so that p + s cannot cancel.
                if (p < 0.0f) s = -s;
                if (s == 0.0f) continue;
                if (k == m) {
                    if (l != m) a(k, k - 1) = -a(k, k - 1);
                } else {
                    // For a column (3, 4, 0), x is 7 and s is 5/7, so the entry becomes -5 and the
                    // length is kept.
                    a(k, k - 1) = -s * x;
                }
                p += s;
                x = p / s;
                y = q / s;
                z = r / s;
                q /= p;
                r /= p;
                for (int j = k; j <= nn; ++j) {
                    p = a(k, j) + q * a(k + 1, j);
                    if (k != nn - 1) {
                        p += r * a(k + 2, j);
                        a(k + 2, j) -= p * z;
                    }
                    a(k + 1, j) -= p * y;
                    a(k, j) -= p * x;
                }
                // Columns k to k + 2 have no entries below row k + 3 at this stage, so later rows
                // need no update.
                const int last = std::min(nn, k + 3);
                for (int i = l; i <= last; ++i) {
                    p = x * a(i, k) + y * a(i, k + 1);
                    if (k != nn - 1) {
                        p += z * a(i, k + 2);
                        a(i, k + 2) -= p * r;
                    }
                    a(i, k + 1) -= p * q;
                    a(i, k) -= p;
                }
            }
        } while (l < nn - 1);
    }
    return true;
}

}  // namespace Orrin::Core::Wml
