#pragma once
// The output resolution as an integer percentage of the template size (100 = full size).

namespace Orrin::Public {

using ResolutionRatio = int;

}  // namespace Orrin::Public
