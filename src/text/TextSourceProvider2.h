#pragma once
// The text source for OpenGL ES 2 contexts (no instancing, no vertex array objects): the per-frame
// road of TextSourceProvider, with each glyph turned into four transformed vertices and six
// indices on the CPU and all glyphs drawn with one indexed draw. The inherited instance buffer
// serves as the vertex buffer.
//
// Threading: as TextSourceProvider.

#include "text/TextSourceProvider.h"

namespace Orrin::Core {

class TextSourceProvider2 : public TextSourceProvider {
public:
    TextSourceProvider2(const std::string& path, RenderRoot* manager, bool parseAnimation);
    TextSourceProvider2(const rapidjson::Value& description, RenderRoot* manager, bool parseAnimation);
    TextSourceProvider2(TextBuilder* builder, RenderRoot* manager, bool parseAnimation);
    ~TextSourceProvider2() override;

    const std::vector<uint32_t>& indexData() const { return mIndexData; }
    // Floats per vertex for the current attribute set.
    int vertexFloats() const;

protected:
    void buildVertexBuffer(const std::vector<AnimationData>& records) override;
    // Uploads indices and vertices and points the attributes; the buffers stay bound.
    void buildVBO() override;
    void buildShader() override;
    bool drawFrame(int width, int height) override;

    // The program of this geometry; extra and tail go into the fragment stage.
    void buildIndexedShader(const std::string& extraDeclarations, const std::string& tail);
    // Draws six indices from firstIndex (all of them when count is negative).
    void drawIndexed(int firstIndex, int count);
    // Unbinds the buffers and disables the attribute arrays buildVBO enabled.
    void releaseBindings();

    std::vector<uint32_t> mIndexData;
    uint32_t mIndexBuffer = 0;

private:
    int mEnabledAttributes = 0;
};

}  // namespace Orrin::Core
