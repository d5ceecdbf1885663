#include "face/FaceSticker.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/EffectQuad.h"
#include "effects/EffectSinglePass.h"
#include "face/FaceLandmarkReader.h"
#include "foundation/CoreLog.h"
#include "foundation/math/Euler.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vec3.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "gl/blend/BlendModes.h"
#include "source/ImageTexture.h"
#include "template/Config.h"
#include "template/TemplatePath.h"

namespace Orrin::Core {

namespace {

constexpr int kPoints = 468;
// The blend modes the sticker program defines, in the order it tests them.
constexpr int kBlendModes[] = {0, 1, 3, 12, 13, 10, 5};

const char* const kStickerVertex = R"(attribute vec2 position;
attribute vec2 inCoords;
uniform lowp float flip_previous;
varying vec2 textureCoords;
varying vec2 location;
void main() {
  gl_Position = vec4(position, 0.0, 1.0);
  textureCoords = position;
  location = vec2(inCoords.x, inCoords.y * sign(flip_previous) + step(flip_previous, 0.0));
}
)";

// The sticker over the picture beneath, composited in the shader; the target is cleared first and
// written without GL blending, so nothing of an earlier frame shows through.
std::string createFragmentShader() {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << "varying vec2 textureCoords;\nvarying vec2 location;\n"
         "uniform sampler2D previousTexture;\nuniform sampler2D texture_v1e;\n"
         "uniform lowp float flip_previous;\nuniform lowp float flip_sticker;\nuniform int blend_mode;\n";
    for (int mode : kBlendModes) s << BlendModes::GetBlendDefineStr(static_cast<BlendMode>(mode)) << "\n";
    s << "uniform float affine[6];\nuniform mat4 matrix;\n"
         "vec2 transform(vec2 p) {\n"
         "  return vec2(affine[0] * p.x + affine[1] * p.y + affine[2], affine[3] * p.x + affine[4] * p.y + "
         "affine[5]);\n}\n"
         "vec4 getColor(vec2 p) {\n"
         "  if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) return vec4(0.0);\n"
         "  return texture2D(texture_v1e, vec2(p.x, p.y * sign(flip_sticker) + step(flip_sticker, 0.0)));\n}\n"
         "void main() {\n"
         "  vec4 cp = texture2D(previousTexture, location);\n"
         "  vec4 vertex = matrix * vec4(textureCoords, 0.0, 1.0);\n"
         "  vec4 cs = getColor(transform(vertex.xy) / 2.0 + 0.5);\n"
         "  float fa = cs.a + cp.a * (1.0 - cs.a);\n"
         "  if (fa <= 0.0) {\n    gl_FragColor = vec4(0.0);\n    return;\n  }\n"
         "  vec3 b = cs.rgb;\n";
    bool first = true;
    for (int mode : kBlendModes) {
        s << (first ? "  if" : "  else if") << " (blend_mode == " << mode
          << ") b = " << BlendModes::GetBlendName(static_cast<BlendMode>(mode)) << "(cp.rgb, cs.rgb);\n";
        first = false;
    }
    s << "  float k = cs.a / fa;\n"
         "  gl_FragColor = vec4((1.0 - k) * cp.rgb + k * ((1.0 - cp.a) * cs.rgb + cp.a * b), fa);\n}\n";
    return s.str();
}

bool readInt(const rapidjson::Value& item, const char* key, int& out) {
    auto it = item.FindMember(key);
    if (it == item.MemberEnd() || !it->value.IsInt()) return false;
    out = it->value.GetInt();
    return true;
}

void readFloat(const rapidjson::Value& item, const char* key, float& out) {
    auto it = item.FindMember(key);
    if (it != item.MemberEnd() && it->value.IsNumber()) out = static_cast<float>(it->value.GetDouble());
}

bool validIndex(int index) { return index >= 0 && index < kPoints; }

}  // namespace

FaceSticker::FaceSticker(RenderLayer* layer)
    : RenderEffect(layer), mCopy(std::make_unique<EffectSinglePass>(FaceWarpEffect::kCopyFragment)) {}

FaceSticker::FaceSticker(const FaceSticker& other)
    : RenderEffect(other), mCopy(std::make_unique<EffectSinglePass>(FaceWarpEffect::kCopyFragment)) {}

FaceSticker::~FaceSticker() {
    releaseStickerTextures();
    GLQuad::deleteBuffer(mVertexBuffer);
}

void FaceSticker::unprepare() {
    mStickerShader.reset();
    GLQuad::deleteBuffer(mVertexBuffer);
    mCopy->release();
    mSurface.reset();
    // Decoded again on their next draw.
    releaseStickerTextures();
    RenderEffect::unprepare();
}

void FaceSticker::releaseStickerTextures() {
    OpenGLSuite* gl = Driver::GL();
    for (FaceStickerInfo& sticker : mStickers) {
        for (GLTexture& texture : sticker.textures) {
            if (gl != nullptr && texture.id != 0) gl->glDeleteTextures(1, &texture.id);
            texture = GLTexture();
        }
        std::fill(sticker.tried.begin(), sticker.tried.end(), false);
        sticker.shown = -1;
    }
}

void FaceSticker::clearStickers() {
    releaseStickerTextures();
    mStickers.clear();
}

void FaceSticker::addFace(const float* values, size_t count, const Mat4& transform) {
    if (values == nullptr || count != 2 * static_cast<size_t>(kPoints)) return;
    FaceInfo face;
    face.updateLandmark(values, count, FaceWarpTopology::mesh468());
    face.transform = transform;
    mFaces.push_back(std::move(face));
}

std::string FaceSticker::sequencePath(const std::string& name, int64_t index) {
    const size_t dot = name.rfind('.');
    const std::string number = std::to_string(index);
    if (dot == std::string::npos) return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

void FaceSticker::calculateCenterIndexs(FaceStickerInfo& s) {
    static const std::vector<int> kDefaults[] = {{4}, {9}, {33, 133}, {362, 263}, {4, 6}, {13}};
    if (s.centerIndexList.empty() && s.position >= 1 && s.position <= 6) s.centerIndexList = kDefaults[s.position - 1];
    switch (s.position) {
        case 1:
            s.startIndex = 127, s.endIndex = 356;
            break;
        case 3:
            s.startIndex = 33, s.endIndex = 133;
            break;
        case 4:
            s.startIndex = 362, s.endIndex = 263;
            break;
        case 6:
            s.startIndex = 57, s.endIndex = 287;
            break;
        default:
            break;
    }
}

bool FaceSticker::readSticker(const rapidjson::Value& item, Config* config, FaceStickerInfo& s) const {
    readInt(item, "position", s.position);
    readInt(item, "startIndex", s.startIndex);
    readInt(item, "endIndex", s.endIndex);
    readFloat(item, "offsetX", s.offsetX);
    readFloat(item, "offsetY", s.offsetY);
    readFloat(item, "baseScale", s.baseScale);
    readInt(item, "width", s.width);
    readInt(item, "height", s.height);
    readInt(item, "frames", s.frames);
    readInt(item, "frameDuration", s.frameDuration);
    readInt(item, "duration", s.duration);
    readInt(item, "blend", s.blend);
    if (auto it = item.FindMember("name"); it != item.MemberEnd() && it->value.IsString()) {
        s.name = it->value.GetString();
    }
    if (auto it = item.FindMember("centerIndexList"); it != item.MemberEnd() && it->value.IsArray()) {
        for (const rapidjson::Value& index : it->value.GetArray()) {
            if (index.IsInt() && s.centerIndexList.size() < static_cast<size_t>(kPoints)) {
                s.centerIndexList.push_back(index.GetInt());
            }
        }
    }
    calculateCenterIndexs(s);
    // A sequence of no pictures would divide the frame counter by zero.
    if (s.frames <= 0 || s.frames > kMaxFrames) {
        WYLogError("face sticker %s: %d frames; one picture is shown", s.name.c_str(), s.frames);
        s.frames = 1;
    }
    if (std::find(std::begin(kBlendModes), std::end(kBlendModes), s.blend) == std::end(kBlendModes)) {
        WYLogError("face sticker %s: blend mode %d is drawn as normal", s.name.c_str(), s.blend);
        s.blend = 0;
    }
    bool indices = validIndex(s.startIndex) && validIndex(s.endIndex) && !s.centerIndexList.empty();
    for (int index : s.centerIndexList) indices = indices && validIndex(index);
    if (!indices) {
        WYLogError("face sticker %s: a landmark index is outside the face's %d points", s.name.c_str(), kPoints);
        return false;
    }
    if (s.name.empty()) {
        WYLogError("face sticker error: invalid file path");
        return false;
    }
    if (config == nullptr || config->folder().empty() || !TemplatePath::allow(s.name)) {
        WYLogError("face sticker error: invalid file path %s", s.name.c_str());
        return false;
    }
    s.folder = config->folder();
    return true;
}

void FaceSticker::loadFromJson(const rapidjson::Value& value, Config* config) {
    clearStickers();
    if (!value.IsObject()) return;
    auto items = value.FindMember("items");
    if (items == value.MemberEnd() || !items->value.IsArray()) return;
    for (const rapidjson::Value& item : items->value.GetArray()) {
        if (!item.IsObject()) continue;
        if (static_cast<int>(mStickers.size()) == kMaxStickers) {
            WYLogError("face sticker: more than %d stickers; the rest are ignored", kMaxStickers);
            break;
        }
        FaceStickerInfo sticker;
        sticker.usable = readSticker(item, config, sticker);
        sticker.textures.resize(static_cast<size_t>(sticker.frames));
        sticker.tried.resize(static_cast<size_t>(sticker.frames), false);
        if (sticker.usable) updateImageTexture(sticker, 0);
        mStickers.push_back(std::move(sticker));
    }
}

bool FaceSticker::updateImageTexture(FaceStickerInfo& s, int64_t index) {
    if (!s.usable || index < 0 || index >= s.frames) return false;
    const auto at = static_cast<size_t>(index);
    if (!s.tried[at]) {
        s.tried[at] = true;
        const std::string name = s.frames == 1 ? s.name : sequencePath(s.name, index);
        const std::string path = TemplatePath::join(s.folder, name, s.folder);
        int w = 0, h = 0;
        if (!path.empty() && UpdateImageTexture(path, &s.textures[at], &w, &h)) {
            s.loaded = true;
            if (s.pictureWidth == 0) s.pictureWidth = w, s.pictureHeight = h;
        } else {
            WYLogError("face sticker: picture %s not loaded", name.c_str());
        }
    }
    // A sequence picture that failed keeps the one shown before.
    if (s.textures[at].id != 0) s.shown = static_cast<int>(index);
    return s.shown >= 0 && s.textures[static_cast<size_t>(s.shown)].id != 0;
}

void FaceSticker::prepareForFrame(const TimeUnit& time) {
    clearFaces();
    // The library gives no pose: the identity, no roll. The faces lie in the layer's own pixels.
    for (const std::vector<float>& face :
         FaceLandmarkReader::read(*this, FaceLandmarkReader::layerSize(*this), kPoints)) {
        addFace(face.data(), face.size(), Mat4(true));
    }
    RenderEffect::prepareForFrame(time);
}

float FaceSticker::scaleOf(const FaceStickerInfo& s, const FaceInfo& face, int w) {
    if (w <= 0) return 0.0f;
    const Vec2 a = face.getLandmark(static_cast<size_t>(s.startIndex));
    const Vec2 b = face.getLandmark(static_cast<size_t>(s.endIndex));
    return a.distance(b) / static_cast<float>(w) * s.baseScale;
}

Vec2 FaceSticker::anchorOf(const FaceStickerInfo& s, const FaceInfo& face) {
    Vec2 c;
    if (s.position == 3) {
        c = face.leftEyeCenter;
    } else if (s.position == 4) {
        c = face.rightEyeCenter;
    } else if (!s.centerIndexList.empty()) {
        for (int index : s.centerIndexList) c += face.getLandmark(static_cast<size_t>(index));
        c = c / static_cast<float>(s.centerIndexList.size());
    }
    return c;
}

Affine FaceSticker::placement(float scale, float aspect, float rollDegrees, Vec2 anchor, int w, int h) {
    // Applied to a point in this order: scale, roll, the canvas's aspect, then the move to the anchor.
    const double t = rollDegrees * 3.14159265358979323846 / 180.0;
    const double cs = std::cos(t), sn = std::sin(t);
    const double sx = scale, sy = static_cast<double>(scale) * aspect;
    const double ky = h > 0 ? static_cast<double>(w) / h : 1.0;
    const double a = cs * sx, c = -sn * sy;
    const double b = ky * sn * sx, d = ky * cs * sy;
    const double tx = w > 0 ? 2.0 * (anchor.x - static_cast<double>(w / 2)) / w : 0.0;
    const double ty = h > 0 ? -2.0 * (anchor.y - static_cast<double>(h / 2)) / h : 0.0;
    return Affine(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), static_cast<float>(d),
                  static_cast<float>(tx), static_cast<float>(ty));
}

bool FaceSticker::drawSticker(FaceStickerInfo& s, const FaceInfo& face, GLTexture previous) {
    if (!s.loaded || (s.duration > 0 && s.duration < mDrawCounter)) return false;
    const int64_t index = mDrawCounter % s.frames;
    ++mDrawCounter;
    if (!updateImageTexture(s, index)) return false;
    const GLTexture picture = s.textures[static_cast<size_t>(s.shown)];
    Vec3 position, scale;
    Quaternion rotation;
    face.transform.decompose(position, rotation, scale);
    Euler euler;
    euler.setWithQuaternion(rotation, Euler::Keep);
    const float roll = 57.29578f * euler.z;
    const Vec2i canvas = FaceLandmarkReader::canvasSize(*this);
    const float size = scaleOf(s, face, canvas.x);
    // Proportions from the description, else from the picture itself.
    const int w = s.width > 0 && s.height > 0 ? s.width : s.pictureWidth;
    const int h = s.width > 0 && s.height > 0 ? s.height : s.pictureHeight;
    const float aspect = w > 0 && h > 0 ? static_cast<float>(h) / static_cast<float>(w) : 1.0f;
    Vec2 offset(size * s.offsetX, size * s.offsetY);
    offset.rotate(-roll);
    // Where the face lies in this canvas: the layer's pixels, wherever earlier effects put them.
    const Vec2 anchor = anchorOf(s, face) + offset + FaceLandmarkReader::layerOffset(*this);
    Affine inverse;
    if (!placement(size, aspect, roll, anchor, canvas.x, canvas.y).inverse(inverse)) inverse = Affine(true);
    const float values[6] = {inverse.a, inverse.c, inverse.tx, inverse.b, inverse.d, inverse.ty};

    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    // Built again after the layer was unprepared: every uniform is set below.
    if (mStickerShader == nullptr) {
        mStickerShader.reset(GLQuad::createShader(kStickerVertex, createFragmentShader().c_str()));
    }
    mStickerShader->useProgram();
    mStickerShader->setUniform1f("flip_previous", previous.flip ? -1.0f : 1.0f);
    mStickerShader->setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(previous.id), 1);
    mStickerShader->setUniform1i("blend_mode", s.blend);
    mStickerShader->setUniform1fv("affine", values, 6);
    mStickerShader->setUniformMatrix4f("matrix", Mat4(true), 1);
    mStickerShader->setUniform1f("flip_sticker", picture.flip ? -1.0f : 1.0f);
    mStickerShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(picture.id), 0);
    GLQuad::draw(mStickerShader.get(), mVertexBuffer, GL_TRIANGLE_FAN);
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    return true;
}

void FaceSticker::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_BLEND);
    mCopy->begin(texture);
    mCopy->draw();
    GLRenderDestination* own = getDestination();
    GLFrameBufferManager* frameBuffers = manager() != nullptr ? manager()->frameBufferManager() : nullptr;
    if (mFaces.empty() || mStickers.empty() || own == nullptr || frameBuffers == nullptr) return;
    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    if (!mSurface || mSurface->width() != own->width() || mSurface->height() != own->height()) {
        mSurface = std::make_unique<GLRenderDestination>(own->width(), own->height(), -1, true, -1);
    }
    // The stickers go back and forth between the second surface and the own target, each reading
    // the picture the one before wrote; only the first face gets them.
    const FaceInfo& face = mFaces.front();
    bool inSurface = false;
    for (FaceStickerInfo& sticker : mStickers) {
        if (!inSurface) {
            frameBuffers->pushDestination(mSurface.get());
            const bool drawn = drawSticker(sticker, face, own->grabTextureForRead(false));
            frameBuffers->popDestination(false);
            inSurface = drawn;
        } else {
            inSurface = !drawSticker(sticker, face, mSurface->grabTextureForRead(false));
        }
    }
    // The effect's output is its own target.
    if (inSurface) {
        mCopy->begin(mSurface->grabTextureForRead(false));
        mCopy->draw();
    }
}

}  // namespace Orrin::Core
