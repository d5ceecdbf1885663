/*
 * Builds the overlay program on the first begin, then on each call selects it and sets the
 * placement uniforms, leaving pointSize and the fragment stage's own uniforms to the caller.
 */
#include "face/LandmarkOverlayShader.h"

#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const char* const kVertex = R"(attribute vec2 position;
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

}  // namespace

// Only the pointer is kept, so the text must outlive this object: a begin after release reads it
// again.
LandmarkOverlayShader::LandmarkOverlayShader(const char* fragment) : mFragment(fragment) {}

LandmarkOverlayShader::~LandmarkOverlayShader() = default;

void LandmarkOverlayShader::release() { mShader.reset(); }

GLShader* LandmarkOverlayShader::begin(Vec2 offset, Vec2 canvas, float flip) {
    if (mShader == nullptr) {
        mShader = std::make_unique<GLShader>(kVertex, mFragment);
        mShader->addAttributeBinding("position", 0);
    }
    mShader->useProgram();
    // The vertex stage turns y upwards (canvas height 100, y 20 gives 30), so a downward offset is
    // negated to match.
    mShader->setUniform2f("offset", offset.x, -offset.y);
    if (canvas.x != mLastCanvas.x || canvas.y != mLastCanvas.y) {
        const float w = canvas.x, h = canvas.y;
        mProjection.setOrtho(-w / 2.0f, w / 2.0f, h / 2.0f, -h / 2.0f, -1.0f, 100.0f);
        mLastCanvas = canvas;
    }
    mShader->setUniform1f("flip", flip);
    mShader->setUniformMatrix4f("projection", mProjection, 1);
    mShader->setUniform2f("viewPort", canvas.x, canvas.y);
    return mShader.get();
}

}  // namespace Orrin::Core
