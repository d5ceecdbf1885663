#include "face/FaceLandmarkTessellation.h"

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "face/FaceLandmarkReader.h"
#include "face/FaceLandmarkTessellationIndex.h"
#include "gl/Driver.h"
#include "gl/FullScreenRenderPass.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<FaceLandmarkTessellation> kRegistration("WY_Face_Landmark_Tessellation");

const char* const kRedFragment = R"(void main() {
  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);
}
)";

GLShader* makeShader() {
    auto* shader = new GLShader(FaceLandmarkTessellation::kLandmarkVertexShader, kRedFragment);
    shader->addAttributeBinding("position", 0);
    return shader;
}

}  // namespace

const char* const FaceLandmarkTessellation::kLandmarkVertexShader = R"(attribute vec2 position;
uniform highp vec2 viewPort;
uniform vec2 offset;
uniform mat4 projection;
uniform lowp float flip;
uniform float pointSize;
void main() {
  vec2 vertex = vec2(position.x - viewPort.x * 0.5 + offset.x, viewPort.y * 0.5 - position.y + offset.y);
  gl_Position = projection * vec4(vertex, 0.0, 1.0);
  gl_Position.y *= flip;
  gl_PointSize = pointSize;
}
)";

FaceLandmarkTessellation::FaceLandmarkTessellation(RenderLayer* layer) : RenderEffect(layer), mShader(makeShader()) {}

FaceLandmarkTessellation::FaceLandmarkTessellation(const FaceLandmarkTessellation& other)
    : RenderEffect(other), mShader(makeShader()), mFaces(other.mFaces), mLineWidth(other.mLineWidth) {}

FaceLandmarkTessellation::~FaceLandmarkTessellation() { release(); }

void FaceLandmarkTessellation::release() {
    OpenGLSuite* gl = Driver::GL();
    if (gl != nullptr && mVertexBuffer != 0) gl->glDeleteBuffers(1, &mVertexBuffer);
    if (gl != nullptr && mIndexBuffer != 0) gl->glDeleteBuffers(1, &mIndexBuffer);
    mVertexBuffer = 0;
    mIndexBuffer = 0;
    mCopyPass.reset();
    mOutput = GLTexture();
}

void FaceLandmarkTessellation::unprepare() {
    release();
    RenderEffect::unprepare();
}

void FaceLandmarkTessellation::loadFromJson(const rapidjson::Value&, Config*) {}

GLTexture FaceLandmarkTessellation::getOutputTexture() {
    return mOutput.id != 0 ? mOutput : RenderEffect::getOutputTexture();
}

void FaceLandmarkTessellation::prepareForFrame(const TimeUnit& time) {
    if (!mCopyPass) {
        mCopyPass = std::make_unique<FullScreenRenderPass>(parent(), false, 0u, -1);
        mCopyPass->setJustCopy(true);
    }
    const Vec2i canvas = FaceLandmarkReader::canvasSize(*this);
    mFaces = FaceLandmarkReader::read(*this, canvas, 0);
    // The table reaches point 467: a face with fewer points would draw from beyond its values.
    std::erase_if(mFaces, [](const std::vector<float>& face) { return face.size() < 2 * kFaceLandmarkPointCount; });
    RenderEffect::prepareForFrame(time);
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) gl->glGenBuffers(1, &mVertexBuffer);
    if (mIndexBuffer == 0) {
        gl->glGenBuffers(1, &mIndexBuffer);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
        gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kFaceLandmarkTessellationIndex),
                         kFaceLandmarkTessellationIndex.data(), GL_STATIC_DRAW);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}

void FaceLandmarkTessellation::drawSelf(GLTexture texture, const TimeUnit& time) {
    if (mFaces.empty()) {
        mOutput = texture;
        return;
    }
    mOutput = GLTexture();
    mCopyPass->draw(texture, time);
    OpenGLSuite* gl = Driver::GL();
    gl->glEnable(GL_BLEND);
    mShader->useProgram();
    RenderLayer* layer = parent();
    const Vec2 offset = layer != nullptr ? layer->layerSizeExtendData().offset : Vec2();
    mShader->setUniform2f("offset", offset.x, -offset.y);
    const Vec2i canvas = FaceLandmarkReader::canvasSize(*this);
    if (canvas != mLastCanvas) {
        const float w = static_cast<float>(canvas.x), h = static_cast<float>(canvas.y);
        mProjection.setOrtho(-w / 2.0f, w / 2.0f, h / 2.0f, -h / 2.0f, -1.0f, 100.0f);
        mLastCanvas = canvas;
    }
    gl->glLineWidth(mLineWidth);
    mShader->setUniform1f("flip", 1.0f);
    mShader->setUniform1f("pointSize", 1.0f);
    mShader->setUniformMatrix4f("projection", mProjection, 1);
    mShader->setUniform2f("viewPort", static_cast<float>(canvas.x), static_cast<float>(canvas.y));
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    for (const std::vector<float>& face : mFaces) {
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(2 * kFaceLandmarkPointCount * sizeof(float)),
                         face.data(), GL_DYNAMIC_DRAW);
        mShader->setAttribute2fv(0, nullptr, 2 * sizeof(float));
        gl->glDrawElements(GL_LINES, kFaceLandmarkTessellationIndexCount, GL_UNSIGNED_INT, nullptr);
    }
    gl->glDisableVertexAttribArray(0);
    mShader->unuseProgram();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl->glDisable(GL_BLEND);
}

}  // namespace Orrin::Core
