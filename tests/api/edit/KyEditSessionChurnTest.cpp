// A session previewing with its sound on while two host threads make random document calls of
// every kind (tracks with and without sound created, deleted, split, arranged, moved between
// groups, effects added and removed, composites made, shown and deleted, exports started, stopped
// and cancelled, seeks) for a bounded time: nothing crashes, every export that started ends with
// exactly one report, and the final save loads and draws as kyhost edit draws it.
//
// KY_CHURN_SEED and KY_CHURN_SECONDS (the environment) choose another seed and length; the seed is
// printed, so that a failing run can be made again. scripts/tsan-churn runs it under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EditApiTestUtil.h"
#include "api/KyCommon.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyGenericEffect.h"
#include "api/edit/KyMediaTrack.h"
#include "api/edit/KyTrackGroup.h"
#include "support/PictureUtil.h"

using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFps = 25;
constexpr double kLength = 4.0;

uint64_t envNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtoull(text, nullptr, 10);
}

// Counts every export's reports: ends beyond one per start, or a report of an export that never
// started, are faults.
class ExportCounter : public KyEditManagerDelegate {
public:
    void renderStarted() override { ++started; }
    void renderProgress(float) override {}
    void renderFinished(const std::string&) override { ++ended; }
    void renderFailed(const KyError& error) override {
        ++ended;
        std::lock_guard<std::mutex> lock(mutex);
        failures.push_back(error.message());
    }
    void renderCancelled() override { ++ended; }
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::mutex mutex;
    std::vector<std::string> failures;
};

// What the host threads share: the handles of everything made so far (ids may be stale: a call
// on something another thread deleted must be refused, never crash).
struct Shared {
    std::mutex mutex;
    std::vector<std::shared_ptr<KyComposite>> composites;  // the root first
    std::vector<std::shared_ptr<KyTrack>> tracks;
    std::vector<std::shared_ptr<KyTrackGroup>> groups;
};

class Churner {
public:
    Churner(KyEditManager& manager, Shared& shared, uint64_t seed, const std::string& clip, const std::string& tone,
            const std::string& output)
        : mManager(manager), mShared(shared), mRandom(seed), mClip(clip), mTone(tone), mOutput(output) {}

    void run(std::chrono::steady_clock::time_point until) {
        while (std::chrono::steady_clock::now() < until) step();
    }
    int calls = 0;

private:
    int whole(int from, int to) { return std::uniform_int_distribution<int>(from, to)(mRandom); }
    double real(double from, double to) { return std::uniform_real_distribution<double>(from, to)(mRandom); }
    template <typename T>
    std::shared_ptr<T> pick(const std::vector<std::shared_ptr<T>>& from) {
        std::lock_guard<std::mutex> lock(mShared.mutex);
        if (from.empty()) return nullptr;
        return from[static_cast<size_t>(whole(0, static_cast<int>(from.size()) - 1))];
    }
    template <typename T>
    void keep(std::vector<std::shared_ptr<T>>& into, std::shared_ptr<T> made) {
        if (!made) return;
        std::lock_guard<std::mutex> lock(mShared.mutex);
        into.push_back(std::move(made));
    }
    std::shared_ptr<KyTrackGroup> groupOf(KyComposite& composite) {
        std::vector<std::shared_ptr<KyTrackGroup>> all = composite.groups();
        if (all.empty() || whole(0, 5) == 0) {
            auto made = composite.addNewGroup();
            keep(mShared.groups, made);
            return made;
        }
        return all[static_cast<size_t>(whole(0, static_cast<int>(all.size()) - 1))];
    }

    // The composite that holds track (the root when it is not among those made here).
    std::shared_ptr<KyComposite> ownerOf(const KyTrack& track) {
        std::lock_guard<std::mutex> lock(mShared.mutex);
        for (const auto& composite : mShared.composites) {
            if (composite->compositeId() == track.compositeId()) return composite;
        }
        return mShared.composites.front();
    }

    std::shared_ptr<KyComposite> ownerOf(const KyTrackGroup& group) {
        std::lock_guard<std::mutex> lock(mShared.mutex);
        for (const auto& composite : mShared.composites) {
            if (composite->compositeId() == group.compositeId()) return composite;
        }
        return nullptr;
    }

    void step() {
        ++calls;
        auto composite = pick(mShared.composites);
        auto track = pick(mShared.tracks);
        auto owner = track ? ownerOf(*track) : composite;
        auto media = std::dynamic_pointer_cast<KyMediaTrack>(track);
        switch (whole(0, 17)) {
            case 0:
            case 1: {  // a clip with sound, placed in a group
                auto made = composite->createMediaTrack(KyResource(KyResource::MediaFile, mClip));
                if (auto group = made ? groupOf(*composite) : nullptr) group->addTrack(*made, real(0.0, kLength));
                keep(mShared.tracks, made);
                break;
            }
            case 2: {  // a sound of its own
                auto made = composite->createAudioTrack(KyResource(KyResource::AudioFile, mTone));
                if (auto group = made ? groupOf(*composite) : nullptr) group->addTrack(*made, real(0.0, kLength));
                keep(mShared.tracks, made);
                break;
            }
            case 3:
                if (track) owner->deleteTrack(track->trackId());
                break;
            case 4:
                if (auto group = pick(mShared.groups)) group->arrangeTracks(whole(0, 1) == 1);
                break;
            case 5:
                if (track) {
                    if (auto in = track->groupId()) {
                        if (auto group = owner->group(*in)) {
                            keep(mShared.tracks, group->splitTrack(track->trackId(), real(0.05, 1.0)));
                        }
                    }
                }
                break;
            case 6:  // moved from its group into another one of its composite
                if (track) {
                    if (auto from = track->groupId()) {
                        if (auto old = owner->group(*from)) old->removeTrack(track->trackId());
                    }
                    if (auto group = groupOf(*owner)) group->addTrack(*track, real(0.0, kLength));
                }
                break;
            case 7:
                if (auto render = std::dynamic_pointer_cast<KyRenderTrack>(track)) {
                    if (whole(0, 1) == 0) {
                        if (auto effect = render->addGenericEffect(KyGenericEffect::ColorAdjustment, -1)) {
                            effect->setAttributeFloat("brightness", static_cast<float>(real(-0.5, 0.5)));
                        }
                    } else if (auto effects = render->getGenericEffects(); effects && !effects->empty()) {
                        render->removeGenericEffect(effects->front()->effectId());
                    }
                }
                break;
            case 8: {  // a composite holding a clip with sound, shown by the root
                auto made = mManager.createComposite(kWidth / 2, kHeight / 2, whole(10, 60));
                if (!made) break;
                auto inner = made->createMediaTrack(KyResource(KyResource::MediaFile, mClip));
                if (auto group = inner ? made->addNewGroup() : nullptr) group->addTrack(*inner, 0.0);
                auto host =
                    composite.get() == &mManager || whole(0, 1) == 0 ? std::shared_ptr<KyComposite>() : composite;
                KyComposite& owner = host ? *host : static_cast<KyComposite&>(mManager);
                auto shower = owner.createMediaTrack(KyResource(*made));
                if (auto group = shower ? groupOf(owner) : nullptr) group->addTrack(*shower, real(0.0, kLength / 2));
                keep(mShared.composites, made);
                keep(mShared.tracks, inner);
                keep(mShared.tracks, shower);
                break;
            }
            case 9:
                if (composite && composite.get() != &mManager && whole(0, 2) == 0) {
                    mManager.deleteComposite(composite->compositeId());
                }
                break;
            case 10:
                if (whole(0, 3) == 0) {
                    mManager.setOutputPath(mOutput);
                    mManager.startRender();
                }
                break;
            case 11:
                if (whole(0, 1) == 0) {
                    mManager.cancelRender();
                } else {
                    mManager.stopRender();
                }
                break;
            case 12:
                mManager.seek(static_cast<float>(real(0.0, kLength)));
                break;
            case 13:
                if (!mManager.isPlay()) mManager.start();
                break;
            case 14:
                if (media) {
                    media->setVolume(static_cast<float>(real(0.1, 1.0)));
                    media->setAudioEnable(whole(0, 3) != 0);
                    media->setFadeInDuration(real(0.0, 0.3));
                }
                break;
            case 15:
                if (track) {
                    track->setEnabled(whole(0, 4) != 0);
                    track->moveToTime(real(0.0, kLength));
                }
                break;
            case 16:
                if (media) media->setSpeed(real(0.5, 2.0));
                break;
            case 17:
                if (track) keep(mShared.tracks, owner->cloneTrack(track->trackId()));
                if (whole(0, 5) == 0) {
                    if (auto group = pick(mShared.groups)) {
                        if (auto in = ownerOf(*group)) in->deleteGroup(group->groupId());
                    }
                }
                break;
        }
    }

    KyEditManager& mManager;
    Shared& mShared;
    std::mt19937_64 mRandom;
    std::string mClip;
    std::string mTone;
    std::string mOutput;
};

TEST(KyEditSessionChurnTest, TwoHostThreadsEditAPlayingSessionWithSound) {
    const std::string kyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
    KY_REQUIRE_TOOLS("ffmpeg", "convert", kyhost);
    const uint64_t seed = envNumber("KY_CHURN_SEED", 143);
    const uint64_t seconds = envNumber("KY_CHURN_SECONDS", 12);
    std::cout << "churn: seed " << seed << ", " << seconds << " s (KY_CHURN_SEED, KY_CHURN_SECONDS)" << std::endl;
    kytest::TempDir dir;
    const std::string clip = editapitest::makeMedia(
        dir, "clip-sound.mp4",
        "testsrc=size=160x90:rate=25:duration=2[out0];sine=frequency=440:sample_rate=44100:duration=2[out1]",
        "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest");
    const std::string tone = editapitest::sineWav(dir, 3.0);

    KyEditOptions options = editapitest::sessionOptions(kWidth, kHeight, kFps);
    auto manager = KyEditManager::create(options);
    ASSERT_TRUE(manager);
    manager->setDuration(kLength);
    auto counter = std::make_shared<ExportCounter>();
    manager->setDelegate(counter);
    Shared shared;
    // The root is held through an aliasing handle: the manager outlives every thread here.
    shared.composites.push_back(std::shared_ptr<KyComposite>(manager, manager.get()));
    ASSERT_TRUE(manager->start());

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::unique_ptr<Churner>> churners;
    std::vector<std::thread> threads;
    for (uint64_t i = 0; i < 2; ++i) {
        churners.push_back(std::make_unique<Churner>(*manager, shared, seed * 2 + i, clip, tone,
                                                     dir.file("export-" + std::to_string(i) + ".mp4")));
    }
    for (auto& churner : churners) threads.emplace_back([&churner, until] { churner->run(until); });
    // The reports come on the main queue, which this thread drains meanwhile.
    KyCommon::drainMainQueueUntil([&] { return std::chrono::steady_clock::now() >= until; },
                                  std::chrono::seconds(seconds + 1));
    for (std::thread& thread : threads) thread.join();
    std::cout << "churn: " << churners[0]->calls + churners[1]->calls << " calls, " << counter->started.load()
              << " exports" << std::endl;

    // Whatever export still runs is cancelled; every export started has ended exactly once.
    manager->cancelRender();
    EXPECT_TRUE(KyCommon::drainMainQueueUntil([&] { return counter->ended.load() >= counter->started.load(); }, 60s));
    KyCommon::drainMainQueueUntil([] { return false; }, 200ms);
    EXPECT_EQ(counter->ended.load(), counter->started.load()) << "one end report per export";
    EXPECT_FALSE(manager->isRender());
    {
        std::lock_guard<std::mutex> lock(counter->mutex);
        for (const std::string& failure : counter->failures) ADD_FAILURE() << "an export failed: " << failure;
    }
    manager->pause();

    // The session as it was left draws as its save does.
    const std::string saved = manager->toJson().value_or("");
    auto loaded = KyEditManager::create(options, saved);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->loadError(), "");
    loaded->stop();
    for (int64_t frame : {int64_t{12}, int64_t{61}}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const std::vector<uint8_t> drawn = editapitest::drawnFrame(*manager, frame);
        const std::vector<uint8_t> host = editapitest::kyhostFrame(dir, *manager, frame);
        ASSERT_EQ(drawn.size(), host.size());
        EXPECT_GE(kytest::psnr(drawn, host), 40.0) << "kyhost edit of the save";
    }
    manager->stop();
}

}  // namespace
