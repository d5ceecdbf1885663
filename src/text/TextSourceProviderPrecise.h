#pragma once
// A text source that composites glyph by glyph without GL blending: every glyph is drawn over the
// result so far, read from the other of two ping-pong textures, by the program's own "over"
// formula, so overlapping glyphs combine exactly. It uses the indexed geometry of
// TextSourceProvider2 and costs one full-target copy per glyph; the provider factory never
// chooses it.
//
// Threading: as TextSourceProvider.

#include "text/TextSourceProvider2.h"

namespace Orrin::Core {

class TextSourceProviderPrecise : public TextSourceProvider2 {
public:
    TextSourceProviderPrecise(const std::string& path, RenderRoot* manager, bool parseAnimation);
    TextSourceProviderPrecise(const rapidjson::Value& description, RenderRoot* manager, bool parseAnimation);
    TextSourceProviderPrecise(TextBuilder* builder, RenderRoot* manager, bool parseAnimation);
    ~TextSourceProviderPrecise() override;

    // Both ping-pong textures become new empty RGBA textures of the size.
    void generateTexture(int width, int height);
    // Flips the index; clear: attaches and clears both textures; otherwise attaches the other one.
    // Afterwards the destination renders into the texture not at the index.
    void swapTexture(bool clear);
    // The ping-pong textures go with the target.
    void releaseTarget() override;

protected:
    void buildShader() override;
    bool drawFrame(int width, int height) override;

private:
    void deletePingPong();

    uint32_t mPingPongTextures[2] = {0, 0};
    int32_t mPingPongIndex = 0;
};

}  // namespace Orrin::Core
