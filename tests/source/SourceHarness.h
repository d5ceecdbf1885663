#pragma once
// A render manager of a generated template at 25 frames per second, and one layer that shows the
// sources made through it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderAVLayer.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "template/Config.h"
#include "template/TemplateType.h"

namespace kytest {

class SourceHarness {
public:
    // On or Off: the settings switch the frame cache so and the manager makes it (or none);
    // Untouched: the settings stay as they are and no cache is made.
    enum class Cache { Untouched, Off, On };
    explicit SourceHarness(int width = 640, int height = 480, Cache cache = Cache::Untouched)
        : config(width, height, 25.0, 250, "main", Orrin::Core::TemplateNormal),
          manager(std::make_unique<Orrin::Core::RenderManager>(&config, false, 0u, -1)) {
        if (cache != Cache::Untouched) {
            manager->getRenderSettings()->enableSourceCache(cache == Cache::On);
            manager->createSourceManager();
        }
        layer = std::make_unique<Orrin::Core::RenderAVLayer>(manager.get());
    }
    ~SourceHarness() {
        layer.reset();
        manager.reset();
    }
    SourceHarness(const SourceHarness&) = delete;
    SourceHarness& operator=(const SourceHarness&) = delete;

    // A source of the manager, deleted with it.
    template <typename... Args>
    Orrin::Core::AVSource* make(Args&&... args) {
        auto* source =
            new Orrin::Core::AVSource("s" + std::to_string(++count), manager.get(), std::forward<Args>(args)...);
        source->useThisSource(layer.get());
        return source;
    }

    // The position the layer needs at a layer time.
    double needed(Orrin::Core::AVSource* source, double seconds) {
        std::map<std::string, std::vector<double>> positions;
        source->generateSourceTime(layer.get(), Orrin::Core::TimeUnit(seconds, 25.0), positions);
        const auto it = positions.find(source->key());
        return it == positions.end() || it->second.size() != 1 ? -1.0 : it->second.front();
    }

    Orrin::Core::RenderSettings* settings() { return manager->getRenderSettings(); }

    Orrin::Core::Config config;
    std::unique_ptr<Orrin::Core::RenderManager> manager;
    std::unique_ptr<Orrin::Core::RenderAVLayer> layer;
    int count = 0;
};

}  // namespace kytest
