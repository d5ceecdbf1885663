/*
 * Turns a curve number into an interpolator object or a name. Both switches expand the lists that
 * also declare the classes, so number, class and name cannot drift apart.
 */
#include "edit/animation/ProgressInterpolator.h"

#include "edit/animation/EasingInterpolators.h"

namespace Orrin::Core {

ProgressInterpolator::~ProgressInterpolator() = default;

std::unique_ptr<ProgressInterpolator> ProgressInterpolator::create(int type) {
    switch (type) {
        case ProgressInterpolatorLinear:
            // The base class itself serves as the linear curve.
            return std::make_unique<ProgressInterpolator>();
#define KY_CREATE_EASING_CURVE(number, Name) \
    case number:                             \
        return std::make_unique<Name##Interpolator>();
            // A number listed twice would be a duplicate case and fail to compile.
            KY_EASING_CURVES(KY_CREATE_EASING_CURVE)
#undef KY_CREATE_EASING_CURVE
#define KY_CREATE_BOUNCE_CURVE(number, Name) \
    case number:                             \
        return std::make_unique<Name##Interpolator>(kBounceAmplitude);
            KY_BOUNCE_CURVES(KY_CREATE_BOUNCE_CURVE)
#undef KY_CREATE_BOUNCE_CURVE
        default:
            // Callers must check for null before using the result.
            return nullptr;
    }
}

std::string ProgressInterpolator::typeName(int type) {
    switch (type) {
        case ProgressInterpolatorLinear:
            return "Linear";
// Stringizes the list entry without the class suffix, so 5 gives CubicIn.
#define KY_NAME_CURVE(number, Name) \
    case number:                    \
        return #Name;
            KY_EASING_CURVES(KY_NAME_CURVE)
            KY_BOUNCE_CURVES(KY_NAME_CURVE)
#undef KY_NAME_CURVE
        default:
            // An unknown number gives an empty name.
            return {};
    }
}

}  // namespace Orrin::Core
