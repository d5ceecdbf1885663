/*
 * Draws a layer as a mosaic by feeding thirteen settings, fixed or animated, to a generated
 * program over one quad. loadFromJson puts fixed numbers straight into mCurrent, or keeps a data
 * file's keys and lists; prepareForFrame then rewrites mCurrent for the frame, and drawSelf reads
 * only that result. A Field number is the shared index of kFields, mSteps, mLists and assign, so
 * their order must agree. mRenderParam is derived from mCurrent and has to be refreshed whenever
 * mCurrent changes, before drawing.
 */
#include "effects/stylize/SuperMosaic.h"

#include <algorithm>
#include <cmath>

#include <rapidjson/document.h>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderEffectManager.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "effects/EffectDataRecords.h"
#include "effects/EffectPassSize.h"
#include "effects/EffectQuad.h"
#include "effects/LayerPlacement.h"
#include "effects/stylize/LineTransition.h"
#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLQuad.h"
#include "gl/GLShader.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<SuperMosaic> kRegistration("WY_Super_Mosaic");

constexpr const char* kWho = "SuperMosaic";

struct FieldRule {
    const char* key;
    KeyedRecords::Bounds bounds;
    // Stepped keys rather than a per-frame list in a data file.
    bool stepped;
    // The value AnimationData starts with, which a number past the float range keeps.
    float fallback;
};

// In the order of the inline array. Cells are at least a pixel and at most a large picture's
// side; more doubling levels than 10 would only overflow the cell identifiers; the other bounds
// keep the arithmetic finite.
const FieldRule kFields[SuperMosaic::kFieldCount] = {
    {"shape_type", {-1.0e6f, 1.0e6f, true}, true, 1.0f},
    {"size", {1.0f, 4096.0f, true}, false, 10.0f},
    {"ratio", {0.01f, 100.0f}, false, 1.0f},
    {"size_random", {0.0f, 100.0f, false, 100.0f}, false, 0.0f},
    {"size_level", {0.0f, 10.0f, true}, false, 1.0f},
    {"size_random_seed", {-1.0e6f, 1.0e6f, true}, false, 0.0f},
    {"dissolve", {0.0f, 100.0f, false, 100.0f}, false, 0.0f},
    {"dissolve_random_seed", {-1.0e6f, 1.0e6f, true}, false, 0.0f},
    {"transition_type", {-1.0e6f, 1.0e6f, true}, true, 1.0f},
    {"transition_progress", {-1000.0f, 1000.0f, false, 100.0f}, false, 0.0f},
    {"feather", {0.0f, 1.0e5f, true}, false, 0.0f},
    {"direction", {-1.0e6f, 1.0e6f}, false, 0.0f},
    {"use_alpha", {-1.0e6f, 1.0e6f, true}, true, 1.0f},
};

}  // namespace

SuperMosaic::SuperMosaic(RenderLayer* layer) : RenderEffect(layer) {}

// The vertex buffer and the programs are left out: each object deletes its own, so a shared buffer
// id would be deleted twice. The copy starts with id 0 and creates its buffer at its first draw.
SuperMosaic::SuperMosaic(const SuperMosaic& other)
    : RenderEffect(other),
      mAnimated(other.mAnimated),
      mSteps(other.mSteps),
      mLists(other.mLists),
      mCurrent(other.mCurrent),
      mRenderParam(other.mRenderParam) {}

SuperMosaic::~SuperMosaic() { GLQuad::deleteBuffer(mVertexBuffer); }

// Settings, keys and lists stay, so drawing again needs no reload. drawSelf creates a buffer only
// when mVertexBuffer is 0, so a stale id must not remain after this.
void SuperMosaic::unprepare() {
    mShaderManager.purgeAllShaders();
    GLQuad::deleteBuffer(mVertexBuffer);
    RenderEffect::unprepare();
}

void SuperMosaic::assign(AnimationData& values, int field, float value) {
    // Truncates towards zero, so 12.9 becomes 12. The cast runs for float settings too, so value
    // must fit an int32; the limits in kFields go no further than a million, which a float also
    // holds exactly.
    const auto whole = static_cast<int32_t>(value);
    switch (field) {
        case kShapeType:
            values.shapeType = whole;
            break;
        case kSize:
            values.size = whole;
            break;
        case kRatio:
            values.ratio = value;
            break;
        case kSizeRandom:
            values.sizeRandom = value;
            break;
        case kSizeLevel:
            values.sizeLevel = whole;
            break;
        case kSizeRandomSeed:
            values.sizeRandomSeed = whole;
            break;
        case kDissolve:
            values.dissolve = value;
            break;
        case kDissolveRandomSeed:
            values.dissolveRandomSeed = whole;
            break;
        case kTransitionType:
            values.transitionType = whole;
            break;
        case kTransitionProgress:
            values.transitionProgress = value;
            break;
        case kFeather:
            values.feather = whole;
            break;
        case kDirection:
            values.direction = value;
            break;
        case kUseAlpha:
            values.useAlpha = whole;
            break;
        default:
            break;
    }
}

// Picks the program that drawSelf will ask for. A feather of 0 selects the unfeathered one, 1 or
// more the feathered one.
void SuperMosaic::updateRenderParam() {
    mRenderParam.shapeType = mCurrent.shapeType;
    mRenderParam.transitionType = mCurrent.transitionType;
    mRenderParam.feathered = mCurrent.feather >= 1;
}

void SuperMosaic::loadFromJson(const rapidjson::Value& value, Config* config) {
    mAnimated = false;
    rapidjson::Document doc;
    const rapidjson::Value* data = EffectDataRecords::resolve(value, config, doc, kWho);
    if (data == nullptr) return;
    // The address tells the two sources apart: a pointer to doc means a parsed data file, any
    // other an inline array. doc is declared outside the call because data may point to it.
    if (data != &doc) {
        if (!KeyedRecords::isNumberArray(*data, kFieldCount, kWho)) return;
        for (int f = 0; f < kFieldCount; ++f) {
            assign(mCurrent, f, KeyedRecords::number((*data)[f], kFields[f].bounds, kFields[f].fallback));
        }
        // Needed here because prepareForFrame refreshes the key only for animated data.
        updateRenderParam();
        return;
    }
    if (!data->IsObject()) {
        WYLogWarn("%s: the data file does not hold an object; ignored", kWho);
        return;
    }
    mAnimated = true;
    for (int f = 0; f < kFieldCount; ++f) {
        const FieldRule& field = kFields[f];
        const rapidjson::Value* object = JsonUtil::getObject(*data, field.key);
        // A setting the file leaves out does not touch mCurrent.
        if (object == nullptr) continue;
        if (field.stepped) {
            int32_t first = 0;
            if (KeyedRecords::readSteps(*object, field.bounds, static_cast<int32_t>(field.fallback), mSteps[f], first,
                                        kWho, field.key)) {
                // The first key goes into mCurrent because valuesAt consults keys only when there
                // are at least two; a single key takes effect here alone.
                assign(mCurrent, f, static_cast<float>(first));
            }
        } else if (KeyedRecords::readList(*object, field.bounds, field.fallback, mLists[f], kWho, field.key) &&
                   !mLists[f].empty()) {
            assign(mCurrent, f, mLists[f].values.front());
        }
    }
    updateRenderParam();
}

// Starts from mCurrent and overwrites just the settings with several keys or list values. Being
// const, it lets chainReach ask about a time without disturbing the frame being drawn.
SuperMosaic::AnimationData SuperMosaic::valuesAt(const TimeUnit& time) const {
    AnimationData values = mCurrent;
    if (!mAnimated) return values;
    const int64_t frame = time.frame(false);
    for (int f = 0; f < kFieldCount; ++f) {
        if (mSteps[f].keys.size() > 1) assign(values, f, static_cast<float>(mSteps[f].at(frame)));
        if (mLists[f].values.size() > 1) assign(values, f, mLists[f].at(frame));
    }
    return values;
}

void SuperMosaic::prepareForFrame(const TimeUnit& time) {
    if (mAnimated) {
        // The result can replace its own starting point: settings that vary are overwritten at
        // each call and the others never change, so the order in which frames are visited does not
        // matter.
        mCurrent = valuesAt(time);
        updateRenderParam();
    }
    RenderEffect::prepareForFrame(time);
}

int SuperMosaic::chainReach(const TimeUnit& time) const {
    const AnimationData values = valuesAt(time);
    // A cell's colour is read at its centre: within a block's height of its pixel across, and
    // along the rows within a block's width and the triangles' shear of half a width more. A
    // block is a cell, or, when sizes are drawn at random, up to sizeLevel doublings of it.
    const double levels = values.sizeRandom > 0.0f ? std::exp2(static_cast<double>(values.sizeLevel)) : 1.0;
    // With size 10, ratio 1 and no random sizes, high is 10 and the reach 10 x 2.5 + 2 = 27. With
    // random sizes over 3 levels, high is 80 and the reach 202.
    const double high = static_cast<double>(values.size) * levels;
    const double reach = high * (1.5 * static_cast<double>(values.ratio) + 1.0) + 2.0;
    // Size 4096, 10 levels and ratio 100 would give some 633 million pixels; the result stops at
    // one million.
    return static_cast<int>(std::min(std::ceil(reach), 1.0e6));
}

void SuperMosaic::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0) return;
    RenderSettings* settings = manager() != nullptr ? manager()->getRenderSettings() : nullptr;
    // Cells and fronts are measured in whole pixels of the full-size output, rounded as the
    // settings round them; a chain drawn at a fraction of its size draws them seen smaller.
    const float drawing = drawingScale();
    // The tolerance absorbs float error from the scaling: 14.9997 becomes 15, where flooring alone
    // would lose a pixel, while 14.7 becomes 14.
    auto toOutput = [this, drawing](int pixels) {
        const float x = convertByResolutionRatio(static_cast<float>(pixels)) / drawing;
        const float nearest = std::round(x);
        return static_cast<int>(std::fabs(x - nearest) < 0.001f ? nearest : std::floor(x));
    };
    const Vec2i extended = EffectPassSize::of(this);
    // The pass size stands in when the effect is independent, has no layer, or the layer has no
    // positive size recorded.
    Vec2i before = extended;
    if (!isIndependent() && parent() != nullptr) {
        const Vec2i received = parent()->layerSizeExtendData().sizeBeforeEffect;
        if (received.x > 0 && received.y > 0) {
            before = settings != nullptr ? settings->convertByResolutionRatio(received) : received;
        }
    }
    // A small cell on a reduced output can floor to 0, so it is held at one pixel.
    const auto s = static_cast<float>(std::max(1, toOutput(mCurrent.size)));
    const auto feather = static_cast<float>(std::max(0, toOutput(mCurrent.feather)));
    const auto levels = std::exp2(static_cast<float>(mCurrent.sizeLevel));
    // Cells, random draws and fronts are laid over the layer's own picture.
    const LayerPlacement placement = LayerPlacement::of(*this, extended);
    // Back from drawn to full-size pixels: 540 drawn at a scale of 0.5 is 1080.
    const float w = placement.size.x / drawing;
    const float h = placement.size.y / drawing;

    if (mVertexBuffer == 0) mVertexBuffer = GLQuad::createBuffer(EffectQuad::kVertices);
    GLShader* shader = mShaderManager.getShader(mRenderParam);
    // Without blending the quad's colour and alpha replace what the target holds.
    Driver::GL()->glDisable(GL_BLEND);
    shader->useProgram();
    shader->setUniform1f("flip", texture.flip ? -1.0f : 1.0f);
    shader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    // No dissolve is sent as -0.1, below the 0 to 1 range of real amounts; 0.25 goes through
    // unchanged.
    shader->setUniform1f("fadePercent", std::fabs(mCurrent.dissolve) <= 1e-6f ? -0.1f : mCurrent.dissolve);
    shader->setUniform1f("sizeRandomSeed", static_cast<float>(mCurrent.sizeRandomSeed));
    shader->setUniform1f("dissolveRandomSeed", static_cast<float>(mCurrent.dissolveRandomSeed));
    shader->setUniform1f("dissolveTransitionPercent", mCurrent.transitionProgress);
    // Degrees to radians, so 90 becomes about -1.571. The sign must match the negated direction
    // passed to LineTransition::corner below.
    shader->setUniform1f("linearTransitionAngle", -mCurrent.direction * 0.017453292f);
    Vec2 start;
    Vec4 corner;
    if (LineTransition::corner(-mCurrent.direction, w, h, start, corner)) {
        shader->setUniform2f("linearTransitionStartPoint", start);
        shader->setUniform4f("linearTransitionCorner", corner);
    }
    // Half the picture's diagonal, the distance from centre to corner: about 1101 for 1920 x 1080.
    shader->setUniform1f("maxSideLength", std::sqrt(w * 0.5f * w * 0.5f + h * 0.5f * h * 0.5f));
    shader->setUniform1f("sizeLevel", static_cast<float>(mCurrent.sizeLevel));
    shader->setUniform1f("sizeRandomLimit", mCurrent.sizeRandom);
    shader->setUniform1f("dissolveFeather", feather);
    shader->setUniform1f("useAlpha", mCurrent.useAlpha != 0 ? 1.0f : 0.0f);
    shader->setUniform2f("normalBlockSize", s * mCurrent.ratio, s);
    // Size 10, ratio 2 and 3 levels give a normal block of 20 x 10 and a largest one of 160 x 80.
    // Unlike in chainReach, the doublings count here even when sizeRandom is 0.
    shader->setUniform2f("maxBlockSize", s * mCurrent.ratio * levels, s * levels);
    shader->setUniform2f("texSize", static_cast<float>(before.x), static_cast<float>(before.y));
    // The origin stays in drawn pixels while layerSize is full-size; the drawing scale sent with
    // them relates the two.
    shader->setUniform2f("layerOrigin", placement.origin);
    shader->setUniform2f("layerSize", Vec2(w, h));
    shader->setUniform1f("drawing", drawing);
    GLQuad::draw(shader, mVertexBuffer, GL_TRIANGLE_FAN);
}

}  // namespace Orrin::Core
