#pragma once
// A parameter-list effect: its parameters arrive as a generic list (inline under "data", or in a
// data file of the template) instead of effect-specific JSON. A subclass declares the parameters it
// knows, one line each, in every one of its constructors (the copy constructor too: the base copies
// the parameters but never the declarations, which point at the members of their own object):
//
//     declareColor(1, &mKeyColor);
//     declareFloat(2, &mSimilarity).clamp(1.0f, 1000.0f);
//     declareFloat("Radius", &mRadius).byResolution();
//
// The declarations are bound after loading (a parameter that does not fit is refused with one log
// line) and prepareForFrame loads every bound value for the frame into its member before the base
// sizing (see EffectParamTable). Parameters naming a layer resolve through getLayerFromParam.
//
// Threading: loaded once on the loading thread; drawn on the GL thread under the draw lock.

#include <string>
#include <vector>

#include "comp/EffectParamTable.h"
#include "comp/RenderEffect.h"
#include "foundation/math/Vec2i.h"

namespace Orrin::Core {

class GeneralEffectParam1;

class GeneralEffectBase : public RenderEffect {
public:
    explicit GeneralEffectBase(RenderLayer* layer);
    GeneralEffectBase(RenderRoot* manager, bool useNewDestination);
    // Deep-copies the parameters and keeps the match name and original size, so that a copy can
    // itself be cloned and scales its values as the original does. The declarations start empty:
    // the subclass's copy constructor declares again, and they bind at the first frame.
    GeneralEffectBase(const GeneralEffectBase& other);
    ~GeneralEffectBase() override;

    // Reads "define_version", "name", "original_size" and "data" (a list, or a data-file name);
    // parameters are appended after those already present, then the declarations bound.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    // The declared parameters' values at the frame of time, then the base sizing.
    void prepareForFrame(const TimeUnit& time) override;
    // More than one parameter.
    bool hasAnimation() override;
    std::string matchName() const override { return mName; }

    float defineVersion() const { return mDefineVersion; }
    // The layer size the values were authored for; (0, 0) when not given.
    Vec2i orignalDataRatio() const { return mOriginalSize; }
    const std::vector<GeneralEffectParam1*>& params() const { return mParams; }
    GeneralEffectParam1* paramForIndex(int index) const;
    GeneralEffectParam1* paramForName(const std::string& name) const;
    // In the composition of the effect's layer: index 0 is the last layer of the list (drawn
    // last); null outside the list or when the layer is not visible at time.
    RenderLayer* getLayerFromParam(int index, const TimeUnit& time) const;
    RenderLayer* getLayerFromParam(const std::string& layerID, const TimeUnit& time) const;

protected:
    using ParamKey = EffectParamTable::Key;
    using DeclaredParam = EffectParamTable::Entry;
    // One declaration each; the reference (for clamp and byResolution) is good until the next one.
    DeclaredParam& declareFloat(ParamKey key, float* member);
    DeclaredParam& declareInt(ParamKey key, int* member);
    // A layer of the composition as the list counts it from 1, stored counted from 0.
    DeclaredParam& declareLayerIndex(ParamKey key, int* member);
    DeclaredParam& declareBool(ParamKey key, bool* member);
    DeclaredParam& declareColor(ParamKey key, Color* member);
    DeclaredParam& declarePoint(ParamKey key, Vec2* member);
    DeclaredParam& declareVec3(ParamKey key, Vec3* member);
    DeclaredParam& declareString(ParamKey key, std::string* member);
    // Binds when not yet bound (quietly: a copy's refusals were logged by its original), then
    // loads every declared value at the frame of time. prepareForFrame calls it.
    void loadDeclaredParams(const TimeUnit& time);
    const EffectParamTable& declaredParams() const { return mDeclared; }

private:
    // "data": the list inline or in the named data file.
    void loadData(const rapidjson::Value* data, Config* config);
    void appendParams(const rapidjson::Value& list);

    float mDefineVersion = 0.0f;
    std::string mName;
    Vec2i mOriginalSize;
    std::vector<GeneralEffectParam1*> mParams;
    EffectParamTable mDeclared;
};

}  // namespace Orrin::Core
