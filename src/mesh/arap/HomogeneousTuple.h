#pragma once
// Four floats (x, y, z, w) of homogeneous coordinates whose w is fixed by what they stand for:
// W = 0 for a direction (translations do not move it), W = 1 for a position. A plain value.

namespace Orrin::Core::ARAP {

template <int W>
struct HomogeneousTuple {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = static_cast<float>(W);

    // Sets x, y, z, and w to W.
    void init(float nx, float ny, float nz) {
        x = nx;
        y = ny;
        z = nz;
        w = static_cast<float>(W);
    }
    // x·row[0] + y·row[1] + z·row[2] + w·row[3].
    float dot4(const float* row) const { return x * row[0] + y * row[1] + z * row[2] + w * row[3]; }
};

}  // namespace Orrin::Core::ARAP
