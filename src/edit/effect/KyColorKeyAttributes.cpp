/*
 * Translates five named attributes into calls on a key's controls, and reports by its result
 * whether the name was one of them.
 */
#include "edit/effect/KyColorKeyAttributes.h"

#include "effects/key/ColorKeyControls.h"

namespace KyEdit {

bool KyColorKeyAttributes::apply(Orrin::Core::ColorKeyControls& key, const std::string& name,
                                 const KyWYVariant& value) {
    if (name == "similarity") {
        // The controls work in thousandths: a similarity of 0.15 arrives as 150.
        key.setSimilarity(value.getFloat() * 1000.0f);
    } else if (name == "smoothness") {
        key.setSmoothness(value.getFloat() * 1000.0f);
    } else if (name == "spill_reduce") {
        key.setSpillReduce(value.getFloat() * 1000.0f);
    } else if (name == "edge_thin") {
        // Edge values are whole numbers and are not scaled, unlike the three fractions above.
        key.setEdgeThin(static_cast<float>(value.getInt()));
    } else if (name == "edge_feather") {
        key.setEdgeFeather(value.getInt());
    } else {
        return false;
    }
    return true;
}

}  // namespace KyEdit
