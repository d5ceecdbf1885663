/*
 * Replaces each pixel's colour with the one found for it in a table picture that another layer
 * supplies. Loading stores which layer, which table shape and the intensities; prepareForFrame
 * picks the frame's intensity, and drawSelf finds the layer, gets its texture and runs the pass.
 * When there is nothing to look up, mOutputTexture holds the input and getOutputTexture returns
 * it; an empty mOutputTexture means that the pass's own target is the result. The layer is looked
 * up anew on each use, so no pointer to it is kept between frames.
 */
#include "effects/color/LookUpImageEffect.h"

#include <rapidjson/document.h>

#include "comp/EffectParamTable.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderEffectManager.h"
#include "effects/EffectDataRecords.h"
#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLShader.h"
#include "source/AVSource.h"
#include "template/JsonUtil.h"

namespace Orrin::Core {

namespace {

const EffectRegistration<LookUpImageEffect> kRegistration("WY_Look_Up_Image");

constexpr const char* kWho = "LookUpImageEffect";

// The table of a type: levels per channel, tiles per row and the picture's side in texels.
struct TableShape {
    int levels;
    int tilesPerRow;
    int side;
};

// False for an unknown type, with shape left as it was. In both shapes the tiles per row squared
// equal the levels, and the side is tiles per row times levels: 8 x 64 = 512, 4 x 16 = 64.
bool shapeOf(int type, TableShape& shape) {
    if (type == 1) {
        shape = {64, 8, 512};
    } else if (type == 2) {
        shape = {16, 4, 64};
    } else {
        return false;
    }
    return true;
}

// The shape is compiled in as constants, so another table type needs another shader text. The ".0"
// makes them float literals, as GLSL ES does not convert integers by itself. LEVELS is the highest
// tile index, 63 or 15, not the count.
std::string fragmentFor(const TableShape& shape) {
    const std::string levels = std::to_string(shape.levels - 1) + ".0";
    const std::string tiles = std::to_string(shape.tilesPerRow) + ".0";
    const std::string side = std::to_string(shape.side) + ".0";
    // For type 1 a blue of 0.5 gives 31.5, so tiles 31 (row 3, column 7) and 32 (row 4, column 0)
    // are mixed half and half. The half-texel inset runs red from 0.5/512 to 63.5/512 in the first
    // tile, which keeps a filtered read out of the neighbouring tile.
    return "#define LEVELS " + levels + "\n#define TILES " + tiles + "\n#define SIDE " + side + "\n" +
           R"(varying highp vec2 textureCoords;
uniform sampler2D texture_v1e;
uniform sampler2D lookUpTexture;
uniform lowp float flip_source;
uniform highp float intensity;
// Inside a tile, red runs along x and green down the picture, each between the centres of the
// tile's outer texels.
highp vec2 tileCoords(highp float k, highp vec2 rg) {
  highp float tile = 1.0 / TILES;
  highp float texel = 1.0 / SIDE;
  highp float row = floor(k / TILES);
  highp float column = k - row * TILES;
  highp float x = column * tile + texel * 0.5 + (tile - texel) * rg.x;
  highp float y = 1.0 - (row * tile + texel * 0.5 + (tile - texel) * rg.y);
  return vec2(x, y * sign(flip_source) + step(flip_source, 0.0));
}
void main() {
  highp vec4 c = texture2D(texture_v1e, textureCoords);
  highp float b = c.b * LEVELS;
  highp vec4 n1 = texture2D(lookUpTexture, tileCoords(floor(b), c.rg));
  highp vec4 n2 = texture2D(lookUpTexture, tileCoords(ceil(b), c.rg));
  highp vec4 n = mix(n1, n2, fract(b));
  gl_FragColor = mix(c, vec4(n.rgb, c.a), intensity);
}
)";
}

}  // namespace

LookUpImageEffect::LookUpImageEffect(RenderLayer* layer) : RenderEffect(layer) {}

// The current intensity is not copied: it starts at 100 until prepareForFrame runs. mShaderType
// starts at 0, which no table shape uses, so the copy's first pass sets its own shader text.
LookUpImageEffect::LookUpImageEffect(const LookUpImageEffect& other)
    : RenderEffect(other),
      mIntensities(other.mIntensities),
      mLayerIndex(other.mLayerIndex),
      mLayerId(other.mLayerId),
      mTableType(other.mTableType) {}

LookUpImageEffect::~LookUpImageEffect() = default;

void LookUpImageEffect::unprepare() {
    mPass.release();
    RenderEffect::unprepare();
}

void LookUpImageEffect::loadFromJson(const rapidjson::Value& value, Config* config) {
    const rapidjson::Value* data = JsonUtil::member(value, "data");
    if (data == nullptr) return;
    if (!data->IsObject()) {
        WYLogWarn("%s: \"data\" is not an object; the input passes through", kWho);
        return;
    }
    if (const rapidjson::Value* layer = JsonUtil::member(*data, "layer")) {
        if (layer->IsInt()) {
            mLayerIndex = layer->GetInt();
        } else if (layer->IsString()) {
            mLayerId.assign(layer->GetString(), layer->GetStringLength());
        } else {
            WYLogWarn("%s: \"layer\" is neither a whole number nor a layer id; ignored", kWho);
        }
    }
    if (const rapidjson::Value* type = JsonUtil::member(*data, "type")) {
        if (type->IsInt()) {
            mTableType = type->GetInt();
        } else {
            WYLogWarn("%s: \"type\" is not a whole number; ignored", kWho);
        }
    }
    rapidjson::Document doc;
    // The result may point into doc, so doc must live until the numbers have been read. A result
    // equal to &doc marks a data file; only there is an array accepted, while inline the value
    // must be a single number.
    const rapidjson::Value* intensity = EffectDataRecords::resolve(*data, config, doc, kWho, "intensity");
    if (intensity == nullptr) return;
    // An intensity past the float range keeps the default, the whole table (100 %).
    if (!intensity->IsNumber() && !(intensity == &doc && doc.IsArray())) {
        WYLogWarn("%s: \"intensity\" is neither a number nor a data file of numbers; ignored", kWho);
        return;
    }
    EffectParamTable::frameNumbers(*intensity, intensity == &doc ? &doc : nullptr, 0.0f, 100.0f, false, 100.0f,
                                   mIntensities, kWho, "intensity");
}

RenderLayer* LookUpImageEffect::getLayer() const {
    RenderComp* comp = parent() != nullptr ? parent()->parentComp() : nullptr;
    if (comp == nullptr) return nullptr;
    // An id wins over a position, even when it matches no layer.
    if (!mLayerId.empty()) return comp->layer(mLayerId);
    const std::vector<RenderLayer*> layers = comp->layers();
    const int64_t count = static_cast<int64_t>(layers.size());
    if (mLayerIndex < 0 || mLayerIndex >= count) return nullptr;
    // The list runs from bottom to top while the position counts from the top: with 5 layers,
    // position 0 is element 4 and position 4 is element 0.
    return layers[static_cast<size_t>(count - 1 - mLayerIndex)];
}

// Without a list mIntensity is left as it is.
void LookUpImageEffect::prepareForFrame(const TimeUnit& time) {
    if (!mIntensities.empty()) {
        mIntensity = mIntensities[EffectDataRecords::frameIndex(time.frame(false), mIntensities.size())];
    }
    RenderEffect::prepareForFrame(time);
}

bool LookUpImageEffect::hasAnimation() {
    if (mIntensities.size() > 1) return true;
    // The table layer may be this effect's own layer, or carry a table effect that looks back at
    // it: the question is not asked again while it is being answered.
    RenderLayer* table = getLayer();
    // A nested call that comes back here answers false, which ends the loop; the outer call still
    // reports what the table layer says.
    if (table == nullptr || table == parent() || mAskingTable) return false;
    mAskingTable = true;
    const bool animated = table->hasAnimation();
    mAskingTable = false;
    return animated;
}

// Adds nothing when the table is this effect's own layer, is not visible at the time, or has no
// picture source. The time is converted to the table's source time before its source is asked.
void LookUpImageEffect::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& times) {
    RenderLayer* table = getLayer();
    if (table == nullptr || table == parent() || !table->visibleAt(time) ||
        (table->layerType() & RenderLayer::kTypeAV) == 0) {
        return;
    }
    auto* av = dynamic_cast<RenderAVLayer*>(table);
    AVSource* source = av != nullptr ? av->avSource() : nullptr;
    if (source != nullptr) source->generateSourceTime(av, table->parentTimeToSourceTime(time), times);
}

GLTexture LookUpImageEffect::getOutputTexture() {
    return mOutputTexture.id != 0 ? mOutputTexture : RenderEffect::getOutputTexture();
}

// The warning comes once per absence: drawSelf clears mReportedMissing when it finds the layer
// again, so a later loss is logged anew.
void LookUpImageEffect::passThrough(GLTexture input, bool missingLayer) {
    mOutputTexture = input;
    if (!missingLayer) return;
    if (!mReportedMissing) {
        if (mLayerId.empty()) {
            WYLogWarn("%s: no table layer at position %d of the composition; the input passes through", kWho,
                      mLayerIndex);
        } else {
            WYLogWarn("%s: no table layer \"%s\" in the composition; the input passes through", kWho, mLayerId.c_str());
        }
    }
    mReportedMissing = true;
}

// The checks run in this order so that an empty input is never reported as a missing layer, and an
// unknown type passes through silently.
void LookUpImageEffect::drawSelf(GLTexture texture, const TimeUnit& time) {
    RenderLayer* table = getLayer();
    TableShape shape{};
    if (texture.id == 0) return passThrough(texture, false);
    if (table == nullptr) return passThrough(texture, true);
    mReportedMissing = false;
    if (!shapeOf(mTableType, shape)) return passThrough(texture, false);
    // The table layer may be hidden, and so not drawn by its composition: its picture is brought
    // to the time here. The effect's own layer is already prepared.
    if (table != parent() && !isIndependent() && (table->layerType() & RenderLayer::kTypeAV) != 0) {
        table->prepareForFrame(time);
    }
    const GLTexture lookUp = table->getSourceTexture();
    if (lookUp.id == 0) return passThrough(texture, false);
    // Clearing this makes getOutputTexture return the pass's target instead of an input kept from
    // an earlier frame.
    mOutputTexture = GLTexture();
    if (mShaderType != mTableType) {
        mPass.setFragment(fragmentFor(shape));
        mShaderType = mTableType;
    }
    GLShader* shader = mPass.begin(texture);
    // A negative value makes the shader mirror the table's y, so that tile rows are still counted
    // from the top of the picture.
    shader->setUniform1f("flip_source", lookUp.flip ? -1.0f : 1.0f);
    shader->setUniform1f("intensity", mIntensity / 100.0f);
    shader->setUniformTexture("lookUpTexture", GL_TEXTURE_2D, static_cast<int>(lookUp.id), 1);
    mPass.draw();
    OpenGLSuite* gl = Driver::GL();
    // The table is unbound from unit 1, and unit 0 is made active again for later code that binds
    // without choosing a unit.
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
}

}  // namespace Orrin::Core
