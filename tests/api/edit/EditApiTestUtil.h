#pragma once
// Helpers of the public edit API tests: media made by ffmpeg, a delegate that records what an
// edit manager reports, waiting for it on the SDK's main queue, and a frame as a session draws it
// and as kyhost edit draws the session's save.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/KyCommon.h"
#include "api/edit/KyEditManager.h"
#include "source/MediaFixtures.h"
#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace editapitest {

// The file is made once for every test process of the build (ctest runs each case as a process of
// its own) and copied into dir, which the test may change as it likes.
inline std::string makeMedia(const kytest::TempDir& dir, const std::string& name, const std::string& lavfi,
                             const std::string& codec) {
    const std::string path = dir.file(name);
    const std::string extension = std::filesystem::path(name).extension().string();
    const std::string made =
        kytest::sharedFixture("ffmpeg -v error -y -f lavfi -i '" + lavfi + "' " + codec + " {out}", extension);
    std::error_code error;
    EXPECT_TRUE(!made.empty() &&
                std::filesystem::copy_file(made, path, std::filesystem::copy_options::overwrite_existing, error))
        << lavfi << " " << error.message();
    return path;
}

// testsrc at 1280 × 720, 30 fps, for the given seconds.
inline std::string testsrcClip(const kytest::TempDir& dir, double seconds) {
    return makeMedia(dir, "testsrc.mp4", "testsrc=size=1280x720:rate=30:duration=" + std::to_string(seconds),
                     "-c:v libx264 -pix_fmt yuv420p -crf 18");
}

inline std::string sineWav(const kytest::TempDir& dir, double seconds) {
    return makeMedia(dir, "sine.wav", "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds),
                     "-ac 2 -c:a pcm_s16le");
}

// Options of a session of width × height pixels at fps, the rest at their defaults.
inline KyEditOptions sessionOptions(int width, int height, int fps) {
    KyEditOptions options;
    options.width = width;
    options.height = height;
    options.fps = fps;
    return options;
}

// Drains the main queue in short slices until condition() holds (it may turn true on another
// thread, with nothing queued); false after the timeout.
inline bool drainUntil(const std::function<bool()>& condition, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        KyCommon::drainMainQueueUntil(condition, std::chrono::milliseconds(20));
    }
    return true;
}

// The RGBA rows of frame as the session draws it on a seek; empty when none was drawn.
inline std::vector<uint8_t> drawnFrame(KyEditManager& manager, int64_t frame) {
    // Half a frame on: the seek snaps down to the frame whatever the float's rounding.
    const float seconds = static_cast<float>((static_cast<double>(frame) + 0.5) / manager.fps());
    if (!manager.seek(seconds)) return {};
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
    if (!manager.snapshot(rgba, width, height)) return {};
    return rgba;
}

// The RGBA rows of frame as kyhost edit draws the session's save (written into dir); empty, with
// a failure that says why, when kyhost failed.
inline std::vector<uint8_t> kyhostFrame(const kytest::TempDir& dir, KyEditManager& manager, int64_t frame) {
    const std::string project = dir.file("kyhost-project.json");
    const std::string png = dir.file("kyhost-" + std::to_string(frame) + ".png");
    const std::string err = dir.file("kyhost-err.txt");
    if (!kytest::writeText(project, manager.toJson().value_or(""))) return {};
    const std::string kyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
    std::filesystem::remove(png);
    if (kytest::runCommand("'" + kyhost + "' edit '" + project + "' " + std::to_string(frame) + " '" + png +
                           "' >/dev/null 2>'" + err + "'") != 0) {
        const std::vector<uint8_t> said = kytest::readBytes(err);
        ADD_FAILURE() << "kyhost edit of the save: " << std::string(said.begin(), said.end());
        return {};
    }
    return kytest::magickRGBA(png);
}

class Recorder : public KyEditManagerDelegate {
public:
    void playFrameIndex(int64_t frame) override {
        std::lock_guard<std::mutex> lock(mutex);
        shown.push_back(frame);
    }
    void renderStarted() override { add("started"); }
    void renderProgress(float p) override {
        std::lock_guard<std::mutex> lock(mutex);
        progress.push_back(p);
    }
    void renderFinished(const std::string& path) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finishedPath = path;
        }
        add("finished");
        ended = true;
    }
    void renderFailed(const KyError& e) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            errorCode = e.code;
        }
        add("failed " + e.message());
        ended = true;
    }
    void renderCancelled() override {
        add("cancelled");
        ended = true;
    }
    std::vector<std::string> eventList() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    // Drains the main queue until the export ended.
    bool waitEnd(std::chrono::seconds timeout = std::chrono::seconds(120)) {
        return KyCommon::drainMainQueueUntil([this] { return ended.load(); }, timeout);
    }

    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<float> progress;
    std::vector<int64_t> shown;
    std::string finishedPath;
    int errorCode = 0;
    std::atomic<bool> ended{false};

private:
    void add(const std::string& e) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    }
};

// Exports the session into path; false, with a failure added, when the export did not finish.
inline bool exportSession(KyEditManager& manager, const std::string& path) {
    auto recorder = std::make_shared<Recorder>();
    manager.setDelegate(recorder);
    manager.setOutputPath(path);
    if (!manager.startRender() || !recorder->waitEnd()) {
        ADD_FAILURE() << "the export of " << path << " did not start or end";
        return false;
    }
    KyCommon::drainMainQueue();
    const std::vector<std::string> events = recorder->eventList();
    if (events.empty() || events.back() != "finished") {
        ADD_FAILURE() << "the export did not finish: " << (events.empty() ? "" : events.back());
        return false;
    }
    return true;
}

}  // namespace editapitest
