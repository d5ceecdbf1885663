#pragma once
// A replaceable asset with the spans of template time, in seconds, in which some layer shows it.
// A plain value; any thread.

#include <vector>

#include "template/TemplateAsset.h"

namespace Orrin::Core {

class TemplateAssetTimeRange {
public:
    struct TimeRange {
        double start = 0;  // seconds of template time, start <= end
        double end = 0;
    };

    TemplateAsset asset;                // a default record when no layer shows the asset
    std::vector<TimeRange> timeRanges;  // in order of discovery, each span once
};

}  // namespace Orrin::Core
