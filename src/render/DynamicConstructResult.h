#pragma once
// One user file placed by a dynamic template's assembly: the file record and the placed segment
// copies and layers that show it (several for a video spread over several segments). Owns none
// of the objects it points to: the render manager's registry owns the segments, the segments
// their layers. A plain value; movable.

#include <vector>

#include "template/WyReplaceableAssetInfo.h"

namespace Orrin::Core {

class DynamicSegmentComp;
class RenderAVLayer;

class DynamicConstructResult {
public:
    WyReplaceableAssetInfo file;
    std::vector<DynamicSegmentComp*> segments;
    // One per entry of segments, in the same order: the layer of that segment that shows the
    // file's source composition (null where a segment could not take the file).
    std::vector<RenderAVLayer*> layers;
};

}  // namespace Orrin::Core
