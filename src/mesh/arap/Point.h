#pragma once
// Homogeneous position: w = 1, moved by translations.

#include "mesh/arap/HomogeneousTuple.h"

namespace Orrin::Core::ARAP {

using Point = HomogeneousTuple<1>;

}  // namespace Orrin::Core::ARAP
