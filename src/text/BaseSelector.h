#pragma once
// A selector gives every character of a text a weight between -1 and 1 for the current frame;
// an animator scales its property values by these weights.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include <cstdint>
#include <vector>

namespace Orrin::Core {

class BaseSelector {
public:
    enum SelectorType : int32_t {
        SelectorTypeRange = 1,
    };

    // How a selector's weights V combine with the weights R of the selectors before it. Values
    // outside 1..6 may come from a preset; they leave R unchanged.
    enum MixMode : int32_t {
        MixModeAdd = 1,
        MixModeSubtract = 2,
        MixModeIntersect = 3,
        MixModeMin = 4,
        MixModeMax = 5,
        MixModeDifference = 6,
    };

    explicit BaseSelector(SelectorType type) : mType(type) {}
    virtual ~BaseSelector() = default;
    BaseSelector(const BaseSelector&) = delete;
    BaseSelector& operator=(const BaseSelector&) = delete;

    virtual void prepareForFrame(int64_t frame) = 0;
    virtual void prepareForFloatFrame(double frame) = 0;
    virtual bool changed() const = 0;
    virtual MixMode getMixMode() const = 0;
    // One weight per character; clears the change flag.
    virtual std::vector<float> readValue(uint32_t count) = 0;

    SelectorType selectorType() const { return mType; }

private:
    SelectorType mType;
};

}  // namespace Orrin::Core
