#pragma once
// The numeric attributes that the chroma key and the multiple colour key share: the tolerances
// (fractions, handed on in thousandths) and the edge thinning and feathering.
//
// Threading: as the effect that calls it.

#include <string>

#include "edit/public/KyWYVariant.h"

namespace Orrin::Core {
class ColorKeyControls;
}

namespace KyEdit {

class KyColorKeyAttributes {
public:
    // False for a name that is not one of the five.
    static bool apply(Orrin::Core::ColorKeyControls& key, const std::string& name, const KyWYVariant& value);
};

}  // namespace KyEdit
