#pragma once
// A replaceable asset with the spans of template time in which it is visible.
//
// Threading: a plain value; any thread.

#include <array>
#include <memory>
#include <vector>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/template/KyTemplateAsset.h>

class KY_API KyTemplateAssetTimeRange {
public:
    std::shared_ptr<KyTemplateAsset> asset;
    // (start seconds, end seconds), start <= end, each span once.
    std::vector<std::array<double, 2>> timeRanges;
};
