#pragma once
// A colour, components 0..1 (a picked pixel, a template's background).
//
// Threading: a plain value; any thread.

#include <kysdk/api/KyExport.h>

struct KY_API KyColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};
