/*
 * Finds the layer a parameter names and returns its source picture, or lists the source times that
 * picture needs. Both paths look the layer up by id and treat the effect's own layer apart,
 * because that layer is already being drawn. The two parameter readers return values for a frame
 * and leave the effect's members alone.
 */
#include "effects/LayerPicture.h"

#include "comp/GeneralEffectBase.h"
#include "comp/GeneralEffectParam1.h"
#include "comp/LayerSizeExtendData.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "foundation/TimeUnit.h"
#include "source/AVSource.h"

namespace Orrin::Core {

namespace {
// GeneralEffectParam1's stream type of text values.
constexpr int32_t kTextType = 9;
}  // namespace

GLTexture LayerPicture::take(GeneralEffectBase& effect, const std::string& id, const TimeUnit& time, GLTexture input,
                             Vec2i* sourceSize) {
    // The answer for each case below that finds no picture, including a named layer that is no AV
    // layer.
    GLTexture picture = effect.manager() != nullptr ? effect.manager()->transparentTexture() : GLTexture();
    if (effect.isIndependent()) return picture;
    RenderLayer* other = effect.getLayerFromParam(id, time);
    if (other == nullptr) return picture;
    if (other == effect.parent() && other->isAdjustmentLayer()) {
        // Without an input the transparent picture stays.
        if (input.id != 0) picture = input;
    } else if (auto* av = dynamic_cast<RenderAVLayer*>(other)) {
        // The own layer is already prepared for this frame: its chain is running.
        if (other != effect.parent()) other->prepareForFrame(time);
        picture = av->getPureSourceTexture();
    }
    // Written for a layer of any kind, so a size can arrive together with the transparent picture.
    if (sourceSize != nullptr) *sourceSize = other->layerSizeExtendData().sourceSize;
    return picture;
}

void LayerPicture::requestSourceTimes(const GeneralEffectBase& effect, const std::string& id, const TimeUnit& time,
                                      std::map<std::string, std::vector<double>>& times) {
    RenderLayer* other = effect.getLayerFromParam(id, time);
    auto* av = dynamic_cast<RenderAVLayer*>(other);
    // The cast gives null for a missing layer as well as for one of another kind, so this one test
    // covers both.
    if (av == nullptr || other == effect.parent() || av->avSource() == nullptr) return;
    // The time is moved from the composition's clock to the layer's own source before the source
    // is asked.
    av->avSource()->generateSourceTime(av, other->parentTimeToSourceTime(time), times);
}

std::string LayerPicture::idAt(const GeneralEffectBase& effect, int index, int64_t frame) {
    std::string id;
    const GeneralEffectParam1* param = effect.paramForIndex(index);
    // Checked before loading, so a parameter of another type or with incomplete records yields the
    // empty id.
    if (param != nullptr && param->type() == kTextType && param->recordsComplete()) {
        GeneralEffectParam1::LoadParamValueForFrame(param, frame, id);
    }
    return id;
}

bool LayerPicture::switchAt(const GeneralEffectBase& effect, int index, int64_t frame, bool fallback) {
    bool on = fallback;
    const GeneralEffectParam1* param = effect.paramForIndex(index);
    // The reverse of the test in idAt(): a text parameter cannot serve as a switch and leaves
    // fallback.
    if (param != nullptr && param->type() != kTextType && param->recordsComplete()) {
        GeneralEffectParam1::LoadParamValueForFrame(param, frame, on);
    }
    return on;
}

}  // namespace Orrin::Core
