/*
 * Builds the face in two stages: points with a fixed place first, then an even fill of whatever
 * indices are left. kySyntheticFace reserves the indices that have a set role, places single
 * points, outline, eyes, mouth and lips, and lets nextFree supply indices for ring points without
 * a role. The fill then tries candidate positions that fillable accepts and nearest finds far
 * enough from the points already placed. Everything is deterministic, so each call gives the same
 * face. The working layouts are static, so calls must not overlap.
 */
#include "synthetic_face.h"

#include <math.h>
#include <string.h>

enum { N = KY_SYNTHETIC_FACE_POINTS };

static const double kPi = 3.14159265358979323846;

typedef struct {
    double x[N], y[N];
    /* Set for an index that is placed or only reserved; a reserved one has no valid position until
       put is called for it. */
    int used[N];
} Layout;

static void put(Layout* f, int index, double x, double y) {
    f->x[index] = x;
    f->y[index] = y;
    f->used[index] = 1;
}

/* The next index that no formula placed yet. */
static int nextFree(const Layout* f, int* cursor) {
    while (*cursor < N && f->used[*cursor]) ++*cursor;
    /* The cursor moves past the index it returns, so the same cursor cannot give it out twice. The
       -1 must not reach put, which does not check its index. */
    return *cursor < N ? (*cursor)++ : -1;
}

/* Points that must stay out of the fill: the first triangles of the mesh table (their insides hold
 * no point). */
static const int kKeptTriangles[7][3] = {{127, 34, 139}, {11, 0, 37},     {232, 231, 120}, {72, 37, 39},
                                         {128, 121, 47}, {232, 121, 128}, {104, 69, 67}};

/* Twice the signed area of the triangle a, b, c; the sign tells on which side of the line from a
   to b the point c lies. */
static double cross(double ax, double ay, double bx, double by, double cx, double cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

static int inKeptTriangle(const Layout* f, double x, double y, double margin) {
    for (int t = 0; t < 7; ++t) {
        const int* v = kKeptTriangles[t];
        int inside = 1;
        for (int e = 0; e < 3; ++e) {
            const int a = v[e], b = v[(e + 1) % 3];
            /* Dividing the cross product by the edge length turns it into a distance, so margin is
               in face units and widens the triangle on each side. The corners must be placed
               before this is asked. */
            const double len = hypot(f->x[b] - f->x[a], f->y[b] - f->y[a]);
            /* The kept triangles wind clockwise on the screen: inside is the negative side. */
            if (cross(f->x[a], f->y[a], f->x[b], f->y[b], x, y) / len > margin) inside = 0;
        }
        if (inside) return 1;
    }
    return 0;
}

static double ellipseLevel(double x, double y, double cx, double cy, double a, double b) {
    const double dx = (x - cx) / a, dy = (y - cy) / b;
    return dx * dx + dy * dy;
}

/* Where a fill point may go: inside the oval, clear of the three openings. */
static int fillable(const Layout* f, double x, double y) {
    /* Each limit keeps a gap to its ring: the oval is 0.93 against the outline's 1, an eye 0.27
       against 0.2 and the mouth 0.33 against 0.26. */
    if (ellipseLevel(x, y, 0.0, 0.0, 0.93, 1.16) >= 1.0) return 0;
    if (ellipseLevel(x, y, -0.38, -0.25, 0.27, 0.15) < 1.0) return 0;
    if (ellipseLevel(x, y, 0.38, -0.25, 0.27, 0.15) < 1.0) return 0;
    if (ellipseLevel(x, y, 0.0, 0.62, 0.33, 0.12) < 1.0) return 0;
    return !inKeptTriangle(f, x, y, 0.03);
}

static double nearest(const Layout* f, double x, double y) {
    /* Stays at 1e9 if nothing is placed, so any spacing would then be accepted. */
    double best = 1e9;
    for (int k = 0; k < N; ++k) {
        if (f->used[k]) {
            const double d = hypot(f->x[k] - x, f->y[k] - y);
            if (d < best) best = d;
        }
    }
    return best;
}

void kySyntheticFace(float* xy, int* rings) {
    static Layout f;
    /* The layout is static and still holds the previous call's face, so it has to be cleared for
       the indices to be free again. */
    memset(&f, 0, sizeof f);
    int ring = 0;
    int cursor = 0;

    /* The outline: 36 points on the oval, clockwise on the screen from the top. */
    static const int outlineNamed[36] = {10, -1,  -1, -1, -1,  -1, 356, -1, -1,  -1, 323, -1,
                                         -1, 365, -1, -1, 400, -1, 152, -1, 176, -1, -1,  136,
                                         -1, -1,  93, -1, -1,  -1, 127, -1, -1,  -1, -1,  -1};
    /* All names are reserved before any ring asks nextFree for an index. Otherwise the second
       outline point would take 0, which the lips need; as it is, it gets 3, since 0, 1 and 2 are
       spoken for. */
    for (int k = 0; k < 36; ++k) {
        if (outlineNamed[k] >= 0) f.used[outlineNamed[k]] = 1;
    }
    /* The eye and mouth openings, named where the effects read them. */
    static const int leftEyeNamed[16] = {33, -1, -1, -1, 159, -1, -1, -1, 133, -1, -1, -1, 145, -1, -1, -1};
    static const int rightEyeNamed[16] = {362, -1, -1, -1, 386, -1, -1, -1, 263, -1, -1, -1, 374, -1, -1, -1};
    static const int mouthNamed[20] = {-1, -1, -1, -1, -1, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, 14, -1, 95, -1, -1};
    static const int lipNamed[16] = {61, -1, -1, -1, 0, 37, 39, -1, 291, -1, -1, -1, 17, -1, -1, -1};
    for (int k = 0; k < 16; ++k) {
        if (leftEyeNamed[k] >= 0) f.used[leftEyeNamed[k]] = 1;
        if (rightEyeNamed[k] >= 0) f.used[rightEyeNamed[k]] = 1;
        if (lipNamed[k] >= 0) f.used[lipNamed[k]] = 1;
    }
    for (int k = 0; k < 20; ++k) {
        if (mouthNamed[k] >= 0) f.used[mouthNamed[k]] = 1;
    }
    /* Single named points: lips, nose, brows, forehead, cheeks. */
    static const double named[][3] = {
        {11, 0.0, 0.40},     {72, 0.19, 0.42},    {57, -0.44, 0.64},   {287, 0.44, 0.64},   {6, 0.0, -0.25},
        {4, 0.0, 0.10},      {1, 0.0, 0.17},      {2, 0.0, 0.27},      {64, -0.15, 0.22},   {294, 0.15, 0.22},
        {9, 0.0, -0.45},     {105, -0.38, -0.47}, {334, 0.38, -0.47},  {104, -0.45, -0.72}, {69, -0.30, -0.80},
        {67, -0.40, -0.95},  {34, -0.75, -0.50},  {139, -0.72, -0.66}, {232, -0.32, -0.12}, {231, -0.44, -0.12},
        {120, -0.38, -0.04}, {121, -0.28, -0.04}, {128, -0.22, -0.10}, {47, -0.18, -0.02},
    };
    for (size_t k = 0; k < sizeof named / sizeof named[0]; ++k) put(&f, (int)named[k][0], named[k][1], named[k][2]);

    for (int k = 0; k < 36; ++k) {
        const int index = outlineNamed[k] >= 0 ? outlineNamed[k] : nextFree(&f, &cursor);
        /* Ten degrees per point: k = 0 is the top (0, -1.25) and k = 9 the right end (1, 0). */
        const double t = k * 10.0 * kPi / 180.0;
        put(&f, index, sin(t), -1.25 * cos(t));
        rings[ring++] = index;
    }
    for (int eye = 0; eye < 2; ++eye) {
        const int* names = eye == 0 ? leftEyeNamed : rightEyeNamed;
        const double cx = eye == 0 ? -0.38 : 0.38;
        for (int k = 0; k < 16; ++k) {
            const int index = names[k] >= 0 ? names[k] : nextFree(&f, &cursor);
            const double t = k * 22.5 * kPi / 180.0;
            /* Both eyes start at their left end and go over the top, so k = 4 is the highest
               point, at y = -0.33. */
            put(&f, index, cx - 0.2 * cos(t), -0.25 - 0.08 * sin(t));
            rings[ring++] = index;
        }
    }
    for (int k = 0; k < 20; ++k) {
        const int index = mouthNamed[k] >= 0 ? mouthNamed[k] : nextFree(&f, &cursor);
        const double t = k * 18.0 * kPi / 180.0;
        put(&f, index, -0.26 * cos(t), 0.62 - 0.05 * sin(t));
        rings[ring++] = index;
    }
    /* The lips are not entered in rings: outline, eyes and mouth already fill its 36 + 32 + 20 =
       88 places. */
    for (int k = 0; k < 16; ++k) {
        const int index = lipNamed[k] >= 0 ? lipNamed[k] : nextFree(&f, &cursor);
        const double t = k * 22.5 * kPi / 180.0;
        put(&f, index, -0.36 * cos(t), 0.62 - 0.16 * sin(t));
    }

    /* The rest: a greedy spread over a fine grid visited in a fixed shuffled order, with the
     * largest spacing that still places every remaining point. */
    int remaining = 0;
    /* 104 ring and lip points and 24 single ones are placed by now, which leaves 340. */
    for (int k = 0; k < N; ++k) remaining += !f.used[k];
    enum { Side = 120 };
    static double cx[Side * Side], cy[Side * Side];
    int candidates = 0;
    unsigned state = 12345u;
    for (int j = 0; j < Side; ++j) {
        for (int i = 0; i < Side; ++i) {
            /* Odd rows shift by half a step, which staggers the grid. */
            cx[candidates] = -1.0 + 2.0 * (i + 0.5 * (j % 2)) / Side;
            cy[candidates] = -1.25 + 2.5 * j / Side;
            ++candidates;
        }
    }
    /* A Fisher-Yates shuffle with a fixed seed. The shift drops the generator's lowest bits, which
       repeat after short periods. */
    for (int k = candidates - 1; k > 0; --k) {
        state = state * 1103515245u + 12345u;
        const int other = (int)((state >> 8) % (unsigned)(k + 1));
        double t = cx[k];
        cx[k] = cx[other];
        cx[other] = t;
        t = cy[k];
        cy[k] = cy[other];
        cy[other] = t;
    }
    static Layout trial;
    /* Each try starts again from the fixed points and shrinks the spacing by 2%, from 0.08 to
       0.0784 and so on. The first try that places every point is kept. If none did, f would stay
       as it was, with the unplaced points at (0, 0). */
    for (double spacing = 0.08; spacing > 0.01; spacing *= 0.98) {
        trial = f;
        int placed = 0, scan = 0;
        for (int c = 0; c < candidates && placed < remaining; ++c) {
            /* A candidate is measured against the fill points of this try too, because put adds
               them to trial. */
            if (!fillable(&trial, cx[c], cy[c]) || nearest(&trial, cx[c], cy[c]) < spacing) continue;
            const int index = nextFree(&trial, &scan);
            put(&trial, index, cx[c], cy[c]);
            ++placed;
        }
        if (placed == remaining) {
            f = trial;
            break;
        }
    }
    for (int k = 0; k < N; ++k) {
        xy[2 * k] = (float)f.x[k];
        xy[2 * k + 1] = (float)f.y[k];
    }
}
