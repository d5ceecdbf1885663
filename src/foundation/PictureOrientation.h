#pragma once
// How a stored picture is shown: turned clockwise by a number of quarter turns, then mirrored
// left-right. The eight ways a picture can be laid on a rectangle (four turns, each with or
// without a mirror) are all of this form, so a track's display matrix with a flip (what front-camera
// apps and editors write) is one too. Read from a display matrix the way FFmpeg's autorotate reads it.
//
// A plain value; any thread.

#include <cstdint>

namespace Orrin::Core {

class PictureOrientation {
public:
    PictureOrientation() = default;
    // degrees clockwise, any range, taken to the nearest quarter turn.
    PictureOrientation(int degrees, bool mirrored);

    // A display matrix (a, b, u; c, d, v; x, y, w) of 16.16 fixed-point numbers, which shows the
    // stored pixel (x, y) (y down) at (a x + c y, b x + d y); turned to the nearest quarter, and
    // mirrored when it turns the picture over (a negative determinant). No matrix, or one that
    // holds no picture (all zero), is the identity.
    static PictureOrientation fromDisplayMatrix(const int32_t* matrix);

    int degrees() const { return mDegrees; }  // 0, 90, 180 or 270, clockwise
    bool mirrored() const { return mMirrored; }
    bool isIdentity() const { return mDegrees == 0 && !mMirrored; }
    // A quarter turn: the shown picture is as wide as the stored one is high.
    bool swapsSides() const { return mDegrees == 90 || mDegrees == 270; }

    // The orientation as the integer matrix that shows the stored point (x, y), taken about the
    // picture's centre, at (a x + c y, b x + d y); each entry is -1, 0 or 1.
    void matrix(int& a, int& b, int& c, int& d) const;
    // The stored pixel of a width x height picture that is shown at (x, y).
    void storedPixel(int x, int y, int width, int height, int& storedX, int& storedY) const;
    // Copies a stored picture of width x height pixels of pixelBytes each (rows packed) into target
    // as it is shown (height x width pixels for a quarter turn).
    void apply(const uint8_t* source, int width, int height, int pixelBytes, uint8_t* target) const;

private:
    int mDegrees = 0;
    bool mMirrored = false;
};

}  // namespace Orrin::Core
