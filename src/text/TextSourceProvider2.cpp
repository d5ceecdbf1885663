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

TextSourceProvider2::TextSourceProvider2(const rapidjson::Value& description, RenderRoot* manager,
                                         bool parseAnimation)
    : TextSourceProvider(description, manager, parseAnimation) {}

TextSourceProvider2::TextSourceProvider2(TextBuilder* builder, RenderRoot* manager, bool parseAnimation)
    : TextSourceProvider(builder, manager, parseAnimation) {}

TextSourceProvider2::~TextSourceProvider2() {
    if (indexBuffer_ != 0) Driver::GL()->glDeleteBuffers(1, &indexBuffer_);
}

int TextSourceProvider2::vertexFloats() const {
    return 4 + (hasOpacity() ? 1 : 0) + (hasFill() ? 4 : 0) + (hasStroke() ? 4 : 0);
}

void TextSourceProvider2::buildVertexBuffer(const std::vector<AnimationData>& records) {
    instanceCount_ = static_cast<int32_t>(records.size());
    vertexData_.clear();
    indexData_.clear();
    const float aw = static_cast<float>(glyphImage_->width), ah = static_cast<float>(glyphImage_->height);
    double x0 = kLargest, y0 = kLargest, x1 = -kLargest, y1 = -kLargest;
    for (size_t i = 0; i < records.size() && i < layoutData_.size(); ++i) {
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
        const Rect& cell = layoutData_[i].atlasRect;
        const float u = cell.x / aw, v = cell.y / ah, du = cell.width / aw, dv = cell.height / ah;
        const struct {
            Vec2 p;
            float u, v;
        } corners[4] = {{c[0], u, v}, {c[1], u, v + dv}, {c[3], u + du, v + dv}, {c[2], u + du, v}};
        for (const auto& corner : corners) {
            vertexData_.insert(vertexData_.end(), {corner.p.x, corner.p.y, corner.u, corner.v});
            pushOptional(records[i]);
        }
        const uint32_t b = static_cast<uint32_t>(4 * i);
        indexData_.insert(indexData_.end(), {b, b + 1, b + 2, b + 2, b, b + 3});
    }
    finishGeometry(x0, y0, x1, y1);
    if (textRect_.width <= 0.0f) indexData_.clear();
}

void TextSourceProvider2::buildVBO() {
    OpenGLSuite* gl = Driver::GL();
    if (instanceBuffer_ == 0) gl->glGenBuffers(1, &instanceBuffer_);
    if (indexBuffer_ == 0) gl->glGenBuffers(1, &indexBuffer_);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexData_.size() * sizeof(uint32_t)),
                     indexData_.empty() ? nullptr : indexData_.data(), GL_DYNAMIC_DRAW);
    gl->glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexData_.size() * sizeof(float)),
                     vertexData_.empty() ? nullptr : vertexData_.data(), GL_DYNAMIC_DRAW);
    const GLsizei stride = vertexFloats() * 4;
    GLuint index = 0;
    size_t offset = 0;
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
    enabledAttributes_ = static_cast<int>(index);
}

void TextSourceProvider2::buildIndexedShader(const std::string& extraDeclarations, const std::string& tail) {
    delete shader_;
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
    shader_ = makeShader(vertex, fragmentSource(extraDeclarations, tail));
    shader_->addAttributeBinding("position", 0);
    shader_->addAttributeBinding("input_uv", 1);
    bindOptionalAttributes(shader_, 2);
}

void TextSourceProvider2::buildShader() { buildIndexedShader("", ""); }

void TextSourceProvider2::drawIndexed(int firstIndex, int count) {
    const GLsizei n = count < 0 ? static_cast<GLsizei>(indexData_.size()) : count;
    Driver::GL()->glDrawElements(GL_TRIANGLES, n, GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(static_cast<size_t>(firstIndex) * sizeof(uint32_t)));
}

void TextSourceProvider2::releaseBindings() {
    OpenGLSuite* gl = Driver::GL();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    for (int i = 0; i < enabledAttributes_; ++i) gl->glDisableVertexAttribArray(static_cast<GLuint>(i));
    enabledAttributes_ = 0;
}

bool TextSourceProvider2::drawFrame(int width, int height) {
    if (!beginBlendedTarget(width, height)) return false;
    if (shader_ == nullptr || (dirtyFlags_ & (kDirtyGlyphMap | kDirtyShader)) != 0) buildShader();
    setCommonUniforms(width, height);
    buildVBO();
    drawIndexed(0, -1);
    shader_->unuseProgram();
    releaseBindings();
    return true;
}

}  // namespace Orrin::Core
