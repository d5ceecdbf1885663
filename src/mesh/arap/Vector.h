#pragma once
// Homogeneous direction: w = 0, so translations do not move it.

#include "mesh/arap/HomogeneousTuple.h"

namespace Orrin::Core::ARAP {

using Vector = HomogeneousTuple<0>;

}  // namespace Orrin::Core::ARAP
