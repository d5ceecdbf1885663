#pragma once
// Shared pieces of the composition tests: a render manager over a folderless 64 x 32 template at
// 25 frames per second, and layers made from JSON text inside it.

#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "comp/RenderComp.h"
#include "comp/RenderLayer.h"
#include "render/RenderManager.h"
#include "template/Config.h"

namespace kytest {

inline rapidjson::Document parseJson(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    EXPECT_FALSE(d.HasParseError()) << text;
    return d;
}

class CompTest : public ::testing::Test {
protected:
    void SetUp() override {
        mConfig = std::make_unique<Orrin::Core::Config>(64, 32, 25.0, 50, "main", Orrin::Core::TemplateNormal);
        mManager = std::make_unique<Orrin::Core::RenderManager>(mConfig.get(), false, 0u, -1);
    }
    void TearDown() override {
        mManager.reset();
        mConfig.reset();
    }
    // A layer of comp (the manager when null), in the template group, loaded from text.
    Orrin::Core::RenderLayer* addLayer(const std::string& json, int64_t type = 0,
                                       Orrin::Core::RenderComp* comp = nullptr, Orrin::Core::Config* config = nullptr) {
        Orrin::Core::RenderComp* owner = comp != nullptr ? comp : mManager.get();
        auto* layer = new Orrin::Core::RenderLayer(owner, type, false);
        rapidjson::Document d = parseJson(json);
        layer->loadFromJson(d, config != nullptr ? config : mConfig.get());
        owner->addLayer(layer, false, Orrin::Core::LayerGroupTypeTemplate);
        return layer;
    }

    std::unique_ptr<Orrin::Core::Config> mConfig;
    std::unique_ptr<Orrin::Core::RenderManager> mManager;
};

}  // namespace kytest
