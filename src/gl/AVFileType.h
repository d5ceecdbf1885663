#pragma once

#include <cstdint>

namespace Orrin::Core {

// The media kind of a file source.
enum AVFileType : int32_t {
    AVFileTypeNone = 0,
    AVFileTypeVideo = 1,
    AVFileTypeImage = 2,
    AVFileTypeImageSequence = 3,
    AVFileTypeGif = 4,
    AVFileTypeVideoSequence = 5,
};

}  // namespace Orrin::Core
