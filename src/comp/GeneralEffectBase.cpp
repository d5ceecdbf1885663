/*
 * Turns the JSON description of an effect into a list of heap-allocated parameters and feeds their
 * values, frame by frame, into the members a subclass has declared. Loading reads the header
 * fields, takes the parameter list inline or from a data file, and ends by binding the
 * declarations to it. Each frame then loads the bound values before the base class prepares
 * itself. The effect owns the parameters, and the declaration table only points at them, so they
 * must live as long as frames are prepared.
 */
#include "comp/GeneralEffectBase.h"

#include <rapidjson/document.h>

#include "comp/DataFileJson.h"
#include "comp/GeneralEffectParam1.h"
#include "comp/RenderComp.h"
#include "comp/RenderLayer.h"
#include "foundation/CoreLog.h"
#include "template/Config.h"

namespace Orrin::Core {

GeneralEffectBase::GeneralEffectBase(RenderLayer* layer) : RenderEffect(layer) {}

GeneralEffectBase::GeneralEffectBase(RenderRoot* manager, bool useNewDestination)
    : RenderEffect(manager, useNewDestination) {}

// mDeclared is left out of the initialiser list and so starts empty and unbound. Its entries would
// otherwise write into the members of other.
GeneralEffectBase::GeneralEffectBase(const GeneralEffectBase& other)
    : RenderEffect(other),
      mDefineVersion(other.mDefineVersion),
      mName(other.mName),
      mOriginalSize(other.mOriginalSize) {
    // Each effect deletes its own parameters on destruction, so copying only the pointers would
    // free them twice.
    for (const GeneralEffectParam1* param : other.mParams) {
        mParams.push_back(new GeneralEffectParam1(*param));
    }
}

GeneralEffectBase::~GeneralEffectBase() {
    for (GeneralEffectParam1* param : mParams) delete param;
}

// The list must be an array, as GetArray requires; both calls in loadData check this first. List
// order is kept, which decides between duplicates in the lookups below.
void GeneralEffectBase::appendParams(const rapidjson::Value& list) {
    // Collected in a flag so that a list with many bad items gives one warning, not one per item.
    bool skipped = false;
    for (const auto& item : list.GetArray()) {
        if (item.IsObject())
            mParams.push_back(new GeneralEffectParam1(item));
        else
            skipped = true;
    }
    if (skipped) WYLogWarn("GeneralEffectBase \"%s\": parameters that are no objects skipped", mName.c_str());
}

// A value that is no object returns before binding, so the table stays as it was. The name is read
// before the data because the warnings of the later steps quote it.
void GeneralEffectBase::loadFromJson(const rapidjson::Value& value, Config* config) {
    if (!value.IsObject()) return;
    auto member = [&value](const char* key) -> const rapidjson::Value* {
        auto it = value.FindMember(key);
        return it == value.MemberEnd() ? nullptr : &it->value;
    };
    if (const rapidjson::Value* v = member("define_version")) {
        if (v->IsNumber()) mDefineVersion = static_cast<float>(v->GetDouble());
    }
    if (const rapidjson::Value* v = member("name")) {
        if (v->IsString()) mName.assign(v->GetString(), v->GetStringLength());
    }
    if (const rapidjson::Value* v = member("original_size")) {
        // IsInt accepts only numbers written as integers: [1080, 1920] is taken, while [1080.0,
        // 1920] is ignored with a warning. An array of fewer than two elements is passed over
        // silently.
        if (v->IsArray() && v->Size() > 1 && (*v)[0].IsInt() && (*v)[1].IsInt()) {
            mOriginalSize.set((*v)[0].GetInt(), (*v)[1].GetInt());
        } else if (!v->IsArray() || v->Size() > 1) {
            WYLogWarn("GeneralEffectBase \"%s\": \"original_size\" is not two integers; ignored", mName.c_str());
        }
    }
    loadData(member("data"), config);
    // Must follow loadData, since binding searches the parameters present at that moment.
    mDeclared.bind(mParams, matchName(), true);
}

void GeneralEffectBase::loadData(const rapidjson::Value* data, Config* config) {
    if (data == nullptr) return;
    if (data->IsArray()) {
        appendParams(*data);
    } else if (data->IsString() && config != nullptr) {
        // The document may die at the end of this block: each parameter copies its name and values
        // out of the JSON while it is constructed.
        rapidjson::Document doc;
        if (!DataFileJson::read(config->dataFile(std::string(data->GetString(), data->GetStringLength())), doc,
                                "GeneralEffectBase")) {
            return;
        }
        if (doc.IsArray())
            appendParams(doc);
        else
            WYLogWarn("GeneralEffectBase \"%s\": parameter file holds no array; no parameters", mName.c_str());
    } else {
        // A file name also ends up here when there is no config to resolve it with.
        WYLogWarn("GeneralEffectBase \"%s\": \"data\" is neither a list nor a data-file name", mName.c_str());
    }
}

void GeneralEffectBase::prepareForFrame(const TimeUnit& time) {
    loadDeclaredParams(time);
    RenderEffect::prepareForFrame(time);
}

void GeneralEffectBase::loadDeclaredParams(const TimeUnit& time) {
    // Reached by a copy, or by an effect whose loadFromJson has not bound it. The copy constructor
    // above cannot bind, because the subclass has not yet made its declarations when it runs.
    if (!mDeclared.bound()) mDeclared.bind(mParams, matchName(), false);
    mDeclared.load(time.frame(false), [this](float pixels) { return convertByResolutionRatio(pixels); });
}

// This and the following declare functions fix which member type goes with which kind, so a
// subclass cannot pair, say, the Color kind with a float pointer.
GeneralEffectBase::DeclaredParam& GeneralEffectBase::declareFloat(ParamKey key, float* member) {
    return mDeclared.declare(std::move(key), EffectParamTable::Kind::Float, member);
}

GeneralEffectBase::DeclaredParam& GeneralEffectBase::declareInt(ParamKey key, int* member) {
    return mDeclared.declare(std::move(key), EffectParamTable::Kind::Int, member);
}

GeneralEffectBase::DeclaredParam& GeneralEffectBase::declareLayerIndex(ParamKey key, int* member) {
    return mDeclared.declare(std::move(key), EffectParamTable::Kind::LayerIndex, member);
}

GeneralEffectBase::DeclaredParam& GeneralEffectBase::declareBool(ParamKey key, bool* member) {
    return mDeclared.declare(std::move(key), EffectParamTable::Kind::Bool, member);
}

GeneralEffectBase::DeclaredParam& GeneralEffectBase::declareColor(ParamKey key, Color* member) {
    return mDeclared.declare(std::move(key), EffectParamTable::Kind::Color, member);
}

GeneralEffectBase::DeclaredParam& GeneralEffectBase::declarePoint(ParamKey key, Vec2* member) {
    return mDeclared.declare(std::move(key), EffectParamTable::Kind::Vec2, member);
}

GeneralEffectBase::DeclaredParam& GeneralEffectBase::declareVec3(ParamKey key, Vec3* member) {
    return mDeclared.declare(std::move(key), EffectParamTable::Kind::Vec3, member);
}

GeneralEffectBase::DeclaredParam& GeneralEffectBase::declareString(ParamKey key, std::string* member) {
    return mDeclared.declare(std::move(key), EffectParamTable::Kind::String, member);
}

bool GeneralEffectBase::hasAnimation() { return mParams.size() > 1; }

// With duplicate indices the first parameter in the list wins. The returned pointer stays owned by
// the effect.
GeneralEffectParam1* GeneralEffectBase::paramForIndex(int index) const {
    for (GeneralEffectParam1* param : mParams) {
        if (param->paramIndex() == index) return param;
    }
    return nullptr;
}

GeneralEffectParam1* GeneralEffectBase::paramForName(const std::string& name) const {
    for (GeneralEffectParam1* param : mParams) {
        if (param->name() == name) return param;
    }
    return nullptr;
}

// The index counts from the end of the layer vector: with five layers, 0 gives layers[4], 4 gives
// layers[0] and 5 gives null.
RenderLayer* GeneralEffectBase::getLayerFromParam(int index, const TimeUnit& time) const {
    RenderComp* comp = parent() != nullptr ? parent()->parentComp() : nullptr;
    if (comp == nullptr) return nullptr;
    const std::vector<RenderLayer*> layers = comp->layers();
    const int count = static_cast<int>(layers.size());
    // The negative case matters for a declared layer index: a stored 0 becomes -1 once it is made
    // 0-based, and so means no layer.
    if (index < 0 || index >= count) return nullptr;
    RenderLayer* layer = layers[static_cast<size_t>(count - 1 - index)];
    return layer != nullptr && layer->visibleAt(time) ? layer : nullptr;
}

RenderLayer* GeneralEffectBase::getLayerFromParam(const std::string& layerID, const TimeUnit& time) const {
    RenderComp* comp = parent() != nullptr ? parent()->parentComp() : nullptr;
    if (comp == nullptr || layerID.empty()) return nullptr;
    RenderLayer* layer = comp->layer(layerID);
    return layer != nullptr && layer->visibleAt(time) ? layer : nullptr;
}

}  // namespace Orrin::Core
