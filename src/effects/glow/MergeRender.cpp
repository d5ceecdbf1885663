/*
 * Sums the glow levels with one draw of a fixed five-slot shader. Textures and weights are first
 * paired into records, then every slot's uniforms are set, the quad is drawn, and the texture
 * units are released. The shader comes with the object, the vertex buffer with the first draw.
 */
#include "effects/glow/MergeRender.h"

#include <string>

#include "effects/EffectQuad.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"

namespace Orrin::Core {

namespace {

const char* const kMergeFragment = R"(varying highp vec2 textureCoords;
uniform sampler2D t0;
uniform sampler2D t1;
uniform sampler2D t2;
uniform sampler2D t3;
uniform sampler2D t4;
uniform vec2 m0;
uniform vec2 m1;
uniform vec2 m2;
uniform vec2 m3;
uniform vec2 m4;
void main() {
  gl_FragColor = texture2D(t0, textureCoords) * m0.x + m0.y + texture2D(t1, textureCoords) * m1.x + m1.y
               + texture2D(t2, textureCoords) * m2.x + m2.y + texture2D(t3, textureCoords) * m3.x + m3.y
               + texture2D(t4, textureCoords) * m4.x + m4.y;
}
)";

}  // namespace

std::vector<MergeData> MergeData::Alloc(const std::vector<uint32_t>& textures, const std::vector<float>& weights) {
    std::vector<MergeData> records;
    // A mismatch yields no records, so the draw still runs but with all weights zero, and writes
    // transparent black when blending is off.
    if (weights.size() != 2 * textures.size()) return records;
    for (size_t i = 0; i < textures.size(); ++i) records.push_back({textures[i], weights[2 * i], weights[2 * i + 1]});
    return records;
}

MergeRender::MergeRender() : mShader(GLQuad::createShader(EffectQuad::kPlainVertexShader, kMergeFragment)) {}

MergeRender::~MergeRender() { GLQuad::deleteBuffer(mVertexBuffer); }

void MergeRender::draw(const std::vector<uint32_t>& textures, const std::vector<float>& weights) {
    const std::vector<MergeData> records = MergeData::Alloc(textures, weights);
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    mShader->useProgram();
    for (int k = 0; k < kSlots; ++k) {
        // Uniforms keep their values between draws, so all five slots are written each time; going
        // from five levels to three would otherwise still add the old t3 and t4.
        const MergeData record = k < static_cast<int>(records.size()) ? records[static_cast<size_t>(k)] : MergeData();
        const std::string slot = std::to_string(k);
        // The names built here, m0 to m4 and t0 to t4, must match the uniforms in kMergeFragment,
        // and kSlots its number of terms.
        mShader->setUniform2f("m" + slot, record.scale, record.bias);
        mShader->setUniformTexture("t" + slot, GL_TEXTURE_2D, static_cast<int>(record.texture), k);
    }
    GLQuad::draw(mShader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
    // GLQuad clears unit 0 only; the level textures stay bound to no unit after the merge.
    OpenGLSuite* gl = Driver::GL();
    for (int k = 1; k < kSlots; ++k) {
        gl->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(k));
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Leaves unit 0 active, so that later binds which don't choose a unit land there.
    gl->glActiveTexture(GL_TEXTURE0);
}

}  // namespace Orrin::Core
