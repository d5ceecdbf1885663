#pragma once
// A picture handed to the host: width × height pixels, bytes R, G, B, A with straight alpha, rows
// top first and tightly packed.
//
// Threading: a plain value; any thread.

#include <cstdint>
#include <vector>

#include <kysdk/api/KyExport.h>

struct KY_API KyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};
