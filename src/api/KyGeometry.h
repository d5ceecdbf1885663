#pragma once
// Points, sizes and rectangles of the public classes, in the host's units (points of a view, or
// pixels where a class says so); y grows downwards.
//
// Threading: plain values; any thread.

#include <kysdk/api/KyExport.h>

struct KY_API KyPoint {
    double x = 0;
    double y = 0;
};

struct KY_API KySize {
    double width = 0;
    double height = 0;
};

struct KY_API KyRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// (x, y) goes to (a x + c y + tx, b x + d y + ty).
struct KY_API KyAffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};
