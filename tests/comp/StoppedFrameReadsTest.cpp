// A job stopped while its frame is prepared (an export cancelled while a layer's photo decodes)
// reads no more sources for that frame: not the layers after the one at work, nor those of a
// nested composition. Each source is a frame provider that counts its reads; the first read of
// the stopped frame raises the stop, as a cancel from another thread would during a decode.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "comp/CompGLTest.h"
#include "comp/RenderComp.h"
#include "render/RenderManager.h"
#include "render/SyntheticFeed.h"
#include "source/AVSource.h"
#include "template/RenderSettings.h"

using namespace Orrin::Core;

namespace {

constexpr int kW = 16;
constexpr int kH = 8;

std::atomic<bool> g_running{true};
// Set: the next read of any feed stops the job.
bool g_stopOnRead = false;

class StoppingFeed : public kytest::SyntheticFeed {
public:
    StoppingFeed() : kytest::SyntheticFeed(kW, kH, 0xFF0000FF, 0x00FF00FF) {}
    bool readFrame(RenderRoot* manager, const TimeUnit& time) override {
        if (g_stopOnRead) {
            g_running = false;
            g_stopOnRead = false;
        }
        return kytest::SyntheticFeed::readFrame(manager, time);
    }
};

class StoppedFrameReadsTest : public kytest::CompGLTest {
protected:
    void SetUp() override {
        kytest::CompGLTest::SetUp();
        make(kW, kH, true);
        g_running = true;
        g_stopOnRead = false;
    }
    void TearDown() override {
        if (mManager) mManager->getRenderSettings()->setRunningFlag(nullptr);
        kytest::CompGLTest::TearDown();
    }
    void feedSource(const std::string& key, StoppingFeed& feed) { new AVSource(key, mManager.get(), &feed, 25.0); }
    int reads() const {
        int all = 0;
        for (const auto& feed : mFeeds) all += feed->framesRead.load();
        return all;
    }
    void draw(int frame) { mManager->draw(GLTexture(), TimeUnit(int64_t{frame}, 25.0)); }

    std::vector<std::unique_ptr<StoppingFeed>> mFeeds;
};

struct Layout {
    const char* what;
    // The root composition's layers, each showing one of the sources "f0".."f2" or the nested
    // composition "nested" (whose one layer shows "f3").
    const char* layers;
};

TEST_F(StoppedFrameReadsTest, NoSourceIsReadAfterTheStop) {
    const Layout layouts[] = {
        {"three layers of feeds",
         R"([{"type": 1, "source": "f0", "range": [0, 10]}, {"type": 1, "source": "f1", "range": [0, 10]},
             {"type": 1, "source": "f2", "range": [0, 10]}])"},
        {"a feed under a nested composition of a feed",
         R"([{"type": 1, "source": "f0", "range": [0, 10]}, {"type": 1, "source": "nested", "range": [0, 10]}])"},
        {"a nested composition of a feed under a feed",
         R"([{"type": 1, "source": "nested", "range": [0, 10]}, {"type": 1, "source": "f1", "range": [0, 10]}])"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        make(kW, kH, true);
        mFeeds.clear();
        for (int i = 0; i < 4; ++i) {
            mFeeds.push_back(std::make_unique<StoppingFeed>());
            feedSource("f" + std::to_string(i), *mFeeds.back());
        }
        mManager->createPreComp(kW, kH, 10, 25.0, "nestedComp");
        RenderComp* nested = mManager->comp("nestedComp");
        ASSERT_NE(nested, nullptr);
        load(nested, R"({"layers": [{"type": 1, "source": "f3", "range": [0, 10]}]})");
        nested->contentLoaded();
        new AVSource("nested", mManager.get(), nested);
        load(mManager.get(), std::string(R"({"layers": )") + layout.layers + "}");
        mManager->contentLoaded();
        mManager->getRenderSettings()->setRunningFlag(&g_running);
        g_running = true;

        // Running: every layer's source is read.
        draw(0);
        const int whole = reads();
        EXPECT_GE(whole, 2);
        // Stopped by the frame's first read: that read is the frame's last.
        const int before = reads();
        g_stopOnRead = true;
        draw(1);
        EXPECT_FALSE(g_running.load());
        EXPECT_EQ(reads() - before, 1);
        // Running again, the next frame reads every source again.
        g_running = true;
        const int again = reads();
        draw(2);
        EXPECT_GE(reads() - again, 2);
        mManager->getRenderSettings()->setRunningFlag(nullptr);
        mManager.reset();
    }
}

}  // namespace
