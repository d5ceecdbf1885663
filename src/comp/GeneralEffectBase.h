#pragma once
// A parameter-list effect: its parameters arrive as a generic list (inline under "data", or in a
// data file of the template) instead of effect-specific JSON. A subclass binds the parameters it
// knows by index or name after loading and reads them per frame through
// GeneralEffectParam1::LoadParamValueForFrame; parameters naming a layer resolve through
// getLayerFromParam.
//
// Threading: loaded once on the loading thread; drawn on the GL thread under the draw lock.

#include <string>
#include <vector>

#include "comp/RenderEffect.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class GeneralEffectParam1;

class GeneralEffectBase : public RenderEffect {
public:
    explicit GeneralEffectBase(RenderLayer* layer);
    GeneralEffectBase(RenderRoot* manager, bool useNewDestination);
    // Deep-copies the parameters and keeps the match name and original size, so that a copy can
    // itself be cloned and scales its values as the original does.
    GeneralEffectBase(const GeneralEffectBase& other);
    ~GeneralEffectBase() override;

    // Reads "define_version", "name", "original_size" and "data" (a list, or a data-file name);
    // parameters are appended after those already present.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // More than one parameter.
    bool hasAnimation() override;
    std::string matchName() const override { return name_; }

    float defineVersion() const { return defineVersion_; }
    // The layer size the values were authored for; (0, 0) when not given.
    Vec2i orignalDataRatio() const { return originalSize_; }
    const std::vector<GeneralEffectParam1*>& params() const { return params_; }
    GeneralEffectParam1* paramForIndex(int index) const;
    GeneralEffectParam1* paramForName(const std::string& name) const;
    // In the composition of the effect's layer: index 0 is the last layer of the list (drawn
    // last); null outside the list or when the layer is not visible at time.
    RenderLayer* getLayerFromParam(int index, const TimeUnit& time) const;
    RenderLayer* getLayerFromParam(const std::string& layerID, const TimeUnit& time) const;

private:
    void appendParams(const rapidjson::Value& list);

    float defineVersion_ = 0.0f;
    std::string name_;
    Vec2i originalSize_;
    std::vector<GeneralEffectParam1*> params_;
};

}  // namespace Orrin::Core
