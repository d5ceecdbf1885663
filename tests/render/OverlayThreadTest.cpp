// Overlay changes from another thread while the drawing thread draws frames: camera-template
// swaps and settings through the camera manager's own lock, filter changes under the draw lock as
// the public classes make them, filter removals queued for the next frame. Run under
// ThreadSanitizer as well (build-tsan), where an unguarded overlap shows.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "comp/LayerManager.h"
#include "foundation/SemaphoreGuard.h"
#include "foundation/ThreadTestUtil.h"
#include "render/CameraTemplateManager.h"
#include "render/FilterManager.h"
#include "render/RenderContext.h"
#include "render/SyntheticFeed.h"
#include "support/GLTestContext.h"
#include "support/TestUtil.h"
#include "template/Config.h"

using namespace Orrin::Core;

namespace {

const char* kCameraTemplate = R"({"version": "2.4.0", "type": 256, "fps": 25, "main": "main",
  "camera": {"camera_Key": "cam", "filling": 1},
  "assets": [],
  "comps": [{"name": "main", "size": [72, 128], "fps": 25, "duration": 20, "layers": [
    {"type": 1, "source": "cam", "range": [0, 0, 20]}]}]})";

const char* kFilter = R"({"version": "2.4.0", "type": 4, "fps": 25, "main": "tint",
  "assets": [{"key": "solid", "type": 4, "name": "#8000FF00", "size": [36, 64]}],
  "comps": [{"name": "tint", "size": [36, 64], "fps": 25, "duration": 10, "layers": [
    {"type": 1, "source": "solid", "range": [0, 0, 10], "transform": {"a": [18, 32], "p": [18, 32]}}]}]})";

class OverlayThreadTest : public kytest::GLTest {
protected:
    std::unique_ptr<Config> loadTemplate(const std::string& folder, const char* json) {
        EXPECT_TRUE(kytest::writeText(folder + "/config.json", json));
        return std::make_unique<Config>(folder + "/");
    }

    kytest::TempDir mCameraDir;
    kytest::TempDir mFilterDir;
    kytest::SyntheticFeed mFeed{128, 72, 0x00FF00FF, 0xFF00FFFF};
};

TEST_F(OverlayThreadTest, SwapsAndRemovalsFromAnotherThreadLandBetweenFrames) {
    std::unique_ptr<Config> cameraTemplate = loadTemplate(mCameraDir.path(), kCameraTemplate);
    std::unique_ptr<Config> filter = loadTemplate(mFilterDir.path(), kFilter);
    ASSERT_TRUE(cameraTemplate->isValid());
    ASSERT_TRUE(filter->isValid());
    Config root(72, 128, 25.0, 40, "root", TemplateNormal);
    auto context = std::make_unique<RenderContext>(&root, false, 0u, -1);
    CameraTemplateManager* camera = context->cameraTemplateManager();
    FilterManager* filters = context->filterManager();
    camera->setProvider(&mFeed);

    constexpr int kRounds = 12;
    std::atomic<int> frames{0};
    std::atomic<bool> done{false};
    std::thread requester([&] {
        for (int i = 0; i < kRounds; ++i) {
            const int seen = frames.load();
            const bool on = i % 2 == 0;
            camera->setTemplate(on ? cameraTemplate.get() : nullptr, nullptr);
            ChromaKeySettings key = camera->chromaKeySettings();
            key.enabled = on;
            key.similarity = 60 + i;
            camera->setChromaKeySettings(key);
            {
                // As the public classes change filters: holding the draw lock.
                SemaphoreGuard hold(context->drawLock());
                const std::string name = filters->addFilter(filter.get(), 0.0f, 0.0f);
                filters->translateFilter(name, FilterTranslateHorizontal, 0.05f * i);
                filters->setFilterAlpha(name, 0.5f);
                if (!on) filters->removeAll();
            }
            filters->hasVisibleFilter();
            // Each request is picked up by a frame before the next one is made.
            kytest::waitUntil([&] { return frames.load() >= seen + 2; }, "two frames drawn after a request");
        }
        done = true;
    });
    while (!done.load()) {
        context->draw(GLTexture());
        context->stepForward() || context->setCurrentCompTime(TimeUnit(static_cast<int64_t>(0), 25.0));
        ++frames;
    }
    requester.join();

    // The last round removed the template and queued the filter's removal; both went.
    context->draw(GLTexture());
    EXPECT_EQ(camera->currentTemplate(), nullptr);
    EXPECT_TRUE(filters->filterNames().empty());
    const std::vector<int> group = context->groupRange(LayerGroupTypeFilter);
    EXPECT_EQ(group[0], group[1]);
    EXPECT_TRUE(context->allComps().empty());
    // Only the camera feed is left.
    ASSERT_EQ(context->allSources().size(), 1u);
    EXPECT_EQ(context->allSources().begin()->first, "camera_source___0");
    EXPECT_FALSE(camera->chromaKeySettings().enabled);
    EXPECT_EQ(camera->dirtyFlags(), 0);
    context.reset();
}

}  // namespace
