/*
 * Multiplies a layer's alpha by a value computed from a second picture, which comes from a file
 * source held by the render manager. The setters only record a change; prepareForFrame acts on it
 * by opening the source, building the shader and bringing the matte to the frame's time. drawSelf
 * uses what prepareForFrame left and draws nothing without a shader or vertex buffer, so a frame
 * has to be prepared before it is drawn, also after unprepare.
 */
#include "effects/key/TrackMatteEffect.h"

#include <algorithm>

#include "comp/RenderAVLayer.h"
#include "comp/RenderRoot.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectQuad.h"
#include "effects/LayerPlacement.h"
#include "foundation/Unique.h"
#include "foundation/math/Vec4.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "source/AVSource.h"

namespace Orrin::Core {

namespace {

// The matte value m of the matte pixel M for each type.
const char* matteValue(int type) {
    // Luma is weighted by the matte's own alpha: a grey of 0.5 at alpha 0.5 gives 0.25, and 0.75
    // when inverted. A layer pixel of alpha 0.8 then ends at 0.2 or 0.6.
    switch (type) {
        case 0:
            return "dot(M.rgb, vec3(0.299, 0.587, 0.114)) * M.a";
        case 1:
            return "1.0 - dot(M.rgb, vec3(0.299, 0.587, 0.114)) * M.a";
        case 2:
            return "M.a";
        case 3:
            return "1.0 - M.a";
        default:
            return "1.0";
    }
}

// The matte expression is pasted into the source, so each type needs its own shader. A flip of -1
// turns y into 1 - y (sign gives -1, step gives 1); a flip of 1 leaves y as it is.
std::string fragmentFor(int type) {
    return std::string(R"(varying highp vec2 textureCoords;
uniform highp sampler2D texture_v1e;
uniform highp sampler2D matteTexture;
uniform lowp float flip_t;
uniform lowp float flip_m;
uniform highp vec4 layerRect;
void main() {
  vec2 uv = textureCoords;
  highp vec2 onLayer = (gl_FragCoord.xy - layerRect.xy) / layerRect.zw;
  vec4 M = texture2D(matteTexture, vec2(onLayer.x, onLayer.y * sign(flip_m) + step(flip_m, 0.0)));
  float m = )") +
           matteValue(type) + R"(;
  vec4 L = texture2D(texture_v1e, vec2(uv.x, uv.y * sign(flip_t) + step(flip_t, 0.0)));
  gl_FragColor = vec4(L.rgb, L.a * m);
}
)";
}

}  // namespace

TrackMatteEffect::TrackMatteEffect(RenderLayer* layer) : RenderEffect(layer) {}

TrackMatteEffect::TrackMatteEffect(RenderRoot* manager, bool useNewDestination)
    : RenderEffect(manager, useNewDestination) {}

TrackMatteEffect::TrackMatteEffect(const TrackMatteEffect& other)
    : RenderEffect(other), mMatteFile(other.mMatteFile), mMatteType(other.mMatteType) {}

TrackMatteEffect::~TrackMatteEffect() {
    delete mShader;
    GLQuad::deleteBuffer(mVertexBuffer);
    releaseSource();
}

RenderAVLayer* TrackMatteEffect::avLayer() const { return dynamic_cast<RenderAVLayer*>(parent()); }

void TrackMatteEffect::releaseSource() {
    if (mMatteSource == nullptr) return;
    AVSource* source = mMatteSource;
    // The member is cleared before the removal, so that a second call returns at once.
    mMatteSource = nullptr;
    if (manager() != nullptr) manager()->removeSource(source->key(), true);
}

void TrackMatteEffect::setMatteFile(const std::string& path) {
    if (mMatteSource != nullptr && mMatteSource->mainFile() == path) return;
    mMatteFile = path;
    mFileChanged = true;
}

void TrackMatteEffect::setMatteType(int type) {
    if (type == mMatteType) return;
    mMatteType = type;
    // The shader is rebuilt in prepareForFrame, so this setter makes no GL calls.
    mShaderDirty = true;
}

void TrackMatteEffect::prepareForFrame(const TimeUnit& time) {
    RenderEffect::prepareForFrame(time);
    RenderRoot* renderManager = manager();
    // A file that failed to open leaves mMatteSource null, so opening is tried again at each
    // prepared frame, even though mFileChanged has been cleared. The old source is released before
    // its successor is created.
    if ((mMatteSource == nullptr || mFileChanged) && renderManager != nullptr) {
        releaseSource();
        const std::string key = renderManager->createAVFileSource(mMatteFile, Unique::GenerateID(), 0.0, "");
        mMatteSource = key.empty() ? nullptr : renderManager->source(key);
        if (mMatteSource != nullptr && avLayer() != nullptr) mMatteSource->useThisSource(avLayer());
        mFileChanged = false;
    }
    if (mShader == nullptr || mShaderDirty) {
        delete mShader;
        mShader = GLQuad::createShader(EffectQuad::kPlainVertexShader, fragmentFor(mMatteType).c_str());
        mShaderDirty = false;
    }
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    if (mMatteSource != nullptr && avLayer() != nullptr) mMatteSource->update(avLayer(), time, true);
}

void TrackMatteEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0 || mShader == nullptr || mVertexBuffer == 0) return;
    OpenGLSuite* gl = Driver::GL();
    // The shader writes the final alpha itself; blending would mix it with what the target already
    // holds.
    gl->glDisable(GL_BLEND);
    mShader->useProgram();
    mShader->setUniform1f("flip_t", texture.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    GLTexture matte;
    if (mMatteSource != nullptr && mMatteSource->isValid()) {
        matte = mMatteSource->glTexture();
    } else if (manager() != nullptr) {
        matte = manager()->transparentTexture();
    }
    mShader->setUniform1f("flip_m", matte.flip ? -1.0f : 1.0f);
    mShader->setUniformTexture("matteTexture", GL_TEXTURE_2D, static_cast<int>(matte.id), 1);
    // The matte is stretched over the layer's own picture, wherever the canvas holds it.
    const LayerPlacement placement = LayerPlacement::of(*this, EffectPassSize::of(this));
    // A size below one pixel is raised to 1, because the shader divides by it. With origin 100 and
    // width 200, a fragment at x = 150 reads the matte at 0.25.
    mShader->setUniform4f("layerRect", Vec4(placement.origin.x, placement.origin.y, std::max(placement.size.x, 1.0f),
                                            std::max(placement.size.y, 1.0f)));
    GLQuad::draw(mShader, mVertexBuffer, GL_TRIANGLE_FAN);
    // Unit 1 is emptied and unit 0 made active again, so that later binds do not land on the
    // matte's unit.
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
}

void TrackMatteEffect::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) {
    if (mMatteSource == nullptr || !mMatteSource->isValid() || avLayer() == nullptr) return;
    mMatteSource->generateSourceTime(avLayer(), time, times);
}

void TrackMatteEffect::unprepare() {
    delete mShader;
    mShader = nullptr;
    // The null pointer alone already forces a rebuild at the next prepareForFrame; the vertex
    // buffer is made again there too.
    mShaderDirty = true;
    GLQuad::deleteBuffer(mVertexBuffer);
    if (mMatteSource != nullptr && avLayer() != nullptr) mMatteSource->unload(avLayer());
    RenderEffect::unprepare();
}

}  // namespace Orrin::Core
