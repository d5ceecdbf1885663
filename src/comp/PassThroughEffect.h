#pragma once
// The effect that stands for a registered match name whose effect class is not part of this
// build yet: it hands its input on unchanged, so the layer draws as if the effect were off. The
// first one made under a name says so in the log.
//
// Threading: as RenderEffect.

#include <string>

#include "comp/RenderEffect.h"

namespace Orrin::Core {

class PassThroughEffect : public RenderEffect {
public:
    PassThroughEffect(RenderLayer* layer, std::string name);
    PassThroughEffect(const PassThroughEffect& other);
    ~PassThroughEffect() override;

    std::string matchName() const override { return mName; }
    // No target of its own: nothing is drawn.
    void prepareForFrame(const TimeUnit& time) override;
    void drawSelf(GLTexture texture, const TimeUnit& time) override;
    // The texture of the last draw.
    GLTexture getOutputTexture() override { return mInput; }

private:
    std::string mName;
    GLTexture mInput;
};

}  // namespace Orrin::Core
