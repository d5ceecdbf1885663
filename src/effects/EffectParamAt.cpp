/*
 * Reads an effect's parameter at one frame, or its extreme over the stored values, without
 * changing the effect. The lookups by index and by name meet in one helper, and both extremes
 * share one scan, where the smallest is found as the largest of the negated values. The caller's
 * current value is the answer wherever the effect has no parameter of a fitting type.
 */
#include "effects/EffectParamAt.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "comp/GeneralEffectBase.h"
#include "comp/GeneralEffectParam1.h"

namespace Orrin::Core {

namespace {

bool floatOf(const GeneralEffectParam1* param, int64_t frame, float current, float& out) {
    // Set first, so that an absent parameter or one of a type without floats answers with current;
    // the finite test at the end then covers current too.
    out = current;
    if (param != nullptr && GeneralEffectParam1::floatsOfType(param->type()) > 0) {
        GeneralEffectParam1::LoadParamValueForFrame(param, frame, out, false);
    }
    return std::isfinite(out);
}

}  // namespace

bool EffectParamAt::floatAt(const GeneralEffectBase& effect, int index, int64_t frame, float current, float& out) {
    return floatOf(effect.paramForIndex(index), frame, current, out);
}

bool EffectParamAt::floatAt(const GeneralEffectBase& effect, const std::string& name, int64_t frame, float current,
                            float& out) {
    return floatOf(effect.paramForName(name), frame, current, out);
}

namespace {

// The largest first float of the parameter of index at any frame (of its negation when negated).
float mostOf(const GeneralEffectBase& effect, int index, float current, bool negated) {
    const GeneralEffectParam1* param = effect.paramForIndex(index);
    if (param == nullptr || GeneralEffectParam1::floatsOfType(param->type()) == 0) return current;
    float most = -std::numeric_limits<float>::infinity();
    const int64_t first = param->startFrame();
    for (size_t i = 0; i < param->values().size(); ++i) {
        float value = 0.0f;
        GeneralEffectParam1::LoadParamValueForFrame(param, first + static_cast<int64_t>(i), value, false);
        if (negated) value = -value;
        // An infinity once reached stays, since max cannot lower it. Negated, the values 3, -2 and
        // 5 become -3, 2 and -5: most is 2, and -2 is returned.
        most = std::isfinite(value) ? std::max(most, value) : std::numeric_limits<float>::infinity();
    }
    // Without this, a parameter that holds no values would answer with the infinity the scan
    // starts from.
    if (param->values().empty()) return 0.0f;
    return negated ? -most : most;
}

}  // namespace

float EffectParamAt::largest(const GeneralEffectBase& effect, int index, float current) {
    return mostOf(effect, index, current, false);
}

float EffectParamAt::smallest(const GeneralEffectBase& effect, int index, float current) {
    return mostOf(effect, index, current, true);
}

int EffectParamAt::intAt(const GeneralEffectBase& effect, int index, int64_t frame, int current) {
    int out = current;
    const GeneralEffectParam1* param = effect.paramForIndex(index);
    // A parameter of another type is not loaded and leaves current in out.
    if (param != nullptr && (param->type() == 5 || param->type() == 10)) {
        GeneralEffectParam1::LoadParamValueForFrame(param, frame, out, false);
    }
    return out;
}

}  // namespace Orrin::Core
