/*
 * Turns a text's glyphs into indexed triangles on the CPU and draws them with a single call.
 * buildVertexBuffer fills the vertex and index arrays for a frame; drawFrame then prepares target
 * and program, has buildVBO upload the arrays, draws, and releases the bindings. vertexFloats,
 * pushOptional, buildVBO and the bindings in buildIndexedShader share one attribute order
 * (position, uv, opacity, fill, stroke), so they must change together.
 */
#include "text/TextSourceProvider2.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderRoot.h"
#include "foundation/math/Affine.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {
constexpr double kLargest = 2147483647.0;
}

TextSourceProvider2::TextSourceProvider2(const std::string& path, RenderRoot* manager, bool parseAnimation)
    : TextSourceProvider(path, manager, parseAnimation) {}

TextSourceProvider2::TextSourceProvider2(const rapidjson::Value& description, RenderRoot* manager, bool parseAnimation)
    : TextSourceProvider(description, manager, parseAnimation) {}

TextSourceProvider2::TextSourceProvider2(TextBuilder* builder, RenderRoot* manager, bool parseAnimation)
    : TextSourceProvider(builder, manager, parseAnimation) {}

TextSourceProvider2::~TextSourceProvider2() {
    if (mIndexBuffer != 0) Driver::GL()->glDeleteBuffers(1, &mIndexBuffer);
}

// Position and uv take four floats; with opacity, fill and stroke a vertex has 4 + 1 + 4 + 4 = 13,
// which buildVBO turns into a stride of 52 bytes.
int TextSourceProvider2::vertexFloats() const {
    return 4 + (hasOpacity() ? 1 : 0) + (hasFill() ? 4 : 0) + (hasStroke() ? 4 : 0);
}

// Needs mGlyphImage, whose size scales the atlas coordinates, and pairs record i with layout entry
// i, stopping at the shorter list.
void TextSourceProvider2::buildVertexBuffer(const std::vector<AnimationData>& records) {
    mInstanceCount = static_cast<int32_t>(records.size());
    mVertexData.clear();
    mIndexData.clear();
    const float aw = static_cast<float>(mGlyphImage->width), ah = static_cast<float>(mGlyphImage->height);
    double x0 = kLargest, y0 = kLargest, x1 = -kLargest, y1 = -kLargest;
    for (size_t i = 0; i < records.size() && i < mLayoutData.size(); ++i) {
        Rect r;
        const Affine g = glyphTransform(i, records[i], r);
        Vec2 c[4] = {{r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}};
        for (Vec2& p : c) {
            p = g.getTransform(p);
            x0 = std::min(x0, static_cast<double>(p.x));
            y0 = std::min(y0, static_cast<double>(p.y));
            x1 = std::max(x1, static_cast<double>(p.x));
            y1 = std::max(y1, static_cast<double>(p.y));
        }
        // Texture coordinates come from the layout's atlas cell, not from the animated r, so
        // animation moves the quad but not what it samples. A cell at x 128, 64 wide, in an atlas
        // 512 wide gives u 0.25 and du 0.125.
        const Rect& cell = mLayoutData[i].atlasRect;
        const float u = cell.x / aw, v = cell.y / ah, du = cell.width / aw, dv = cell.height / ah;
        // Swapping the last two entries of c makes the order go round the quad, which the index
        // pattern below relies on.
        const struct {
            Vec2 p;
            float u, v;
        } corners[4] = {{c[0], u, v}, {c[1], u, v + dv}, {c[3], u + du, v + dv}, {c[2], u + du, v}};
        for (const auto& corner : corners) {
            mVertexData.insert(mVertexData.end(), {corner.p.x, corner.p.y, corner.u, corner.v});
            pushOptional(records[i]);
        }
        // Two triangles share the diagonal from corner 0 to corner 2; glyph 2 starts at vertex 8
        // and gives 8, 9, 10 and 10, 8, 11.
        const uint32_t b = static_cast<uint32_t>(4 * i);
        mIndexData.insert(mIndexData.end(), {b, b + 1, b + 2, b + 2, b, b + 3});
    }
    finishGeometry(x0, y0, x1, y1);
    if (mTextRect.width <= 0.0f) mIndexData.clear();
}

void TextSourceProvider2::buildVBO() {
    OpenGLSuite* gl = Driver::GL();
    if (mInstanceBuffer == 0) gl->glGenBuffers(1, &mInstanceBuffer);
    if (mIndexBuffer == 0) gl->glGenBuffers(1, &mIndexBuffer);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
    gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mIndexData.size() * sizeof(uint32_t)),
                     mIndexData.empty() ? nullptr : mIndexData.data(), GL_DYNAMIC_DRAW);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mInstanceBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mVertexData.size() * sizeof(float)),
                     mVertexData.empty() ? nullptr : mVertexData.data(), GL_DYNAMIC_DRAW);
    const GLsizei stride = vertexFloats() * 4;
    GLuint index = 0;
    size_t offset = 0;
    // An absent attribute takes neither a location nor space: without opacity, fill sits at
    // location 2 and byte 16, with it at location 3 and byte 20. glVertexAttribPointer records the
    // buffer bound to GL_ARRAY_BUFFER, so that binding has to come first.
    auto attribute = [&](int components) {
        gl->glEnableVertexAttribArray(index);
        gl->glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offset * sizeof(float)));
        ++index;
        offset += static_cast<size_t>(components);
    };
    attribute(2);
    attribute(2);
    if (hasOpacity()) attribute(1);
    if (hasFill()) attribute(4);
    if (hasStroke()) attribute(4);
    mEnabledAttributes = static_cast<int>(index);
}

// The vertex stage puts the point at offset in the top left of a space centred on the target, with
// y upward: for a sourceSize of 200 by 100, a position equal to offset becomes (-100, 50).
void TextSourceProvider2::buildIndexedShader(const std::string& extraDeclarations, const std::string& tail) {
    mShader.reset();
    const std::string vertex = "attribute vec2 position;\nattribute vec2 input_uv;\n" +
                               optionalAttributeDeclarations() +
                               "uniform mat4 projection;\nuniform vec2 sourceSize;\nuniform vec2 offset;\n"
                               "varying vec2 uv;\n"
                               "void main() {\n"
                               "    uv = input_uv;\n"
                               "    vec2 v = vec2(position.x - offset.x - sourceSize.x * 0.5,\n"
                               "                  sourceSize.y * 0.5 - (position.y - offset.y));\n"
                               "    gl_Position = projection * vec4(v, 0.0, 1.0);\n" +
                               optionalAttributeCopies() + "}\n";
    GLProgramCache::Bindings bindings = {{"position", 0}, {"input_uv", 1}};
    bindOptionalAttributes(bindings, 2);
    mShader = makeShader(vertex, fragmentSource(extraDeclarations, tail), bindings);
}

void TextSourceProvider2::buildShader() { buildIndexedShader("", ""); }

// With an element buffer bound, the last argument of glDrawElements is a byte offset into it, so
// this must run between buildVBO and releaseBindings; index 6 lies at byte 24.
void TextSourceProvider2::drawIndexed(int firstIndex, int count) {
    const GLsizei n = count < 0 ? static_cast<GLsizei>(mIndexData.size()) : count;
    Driver::GL()->glDrawElements(GL_TRIANGLES, n, GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(static_cast<size_t>(firstIndex) * sizeof(uint32_t)));
}

// Without vertex array objects the enabled arrays are state of the whole context, and one left on
// would affect later draws.
void TextSourceProvider2::releaseBindings() {
    OpenGLSuite* gl = Driver::GL();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    for (int i = 0; i < mEnabledAttributes; ++i) gl->glDisableVertexAttribArray(static_cast<GLuint>(i));
    mEnabledAttributes = 0;
}

bool TextSourceProvider2::drawFrame(int width, int height) {
    if (!beginBlendedTarget(width, height)) return false;
    if (mShader == nullptr || (mDirtyFlags & (kDirtyGlyphMap | kDirtyShader)) != 0) buildShader();
    setCommonUniforms(width, height);
    buildVBO();
    drawIndexed(0, -1);
    mShader->unuseProgram();
    releaseBindings();
    return true;
}

}  // namespace Orrin::Core
