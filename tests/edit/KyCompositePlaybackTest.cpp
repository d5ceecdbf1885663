// A project played frame after frame (as an export or a preview draws it) shows, frame for frame,
// what each frame drawn alone by a fresh session shows: nested composites at any depth, speed
// curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "EditTestUtil.h"
#include "support/PictureUtil.h"

using namespace KyEdit;

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFps = 30;

// A media track of a whole 3 s source laid exactly over a composite of the edit size.
std::string mediaTrack(const std::string& id, const std::string& pack, double seconds, const std::string& media = "") {
    return R"({"type":0,"base":{"id":")" + id + R"(","enable":true,"t_sta":0,"t_off":0,"t_dur":)" +
           std::to_string(seconds) + R"(,"mat":[80,60,1,1,0,1]},"media":{"speed":1,"pack":")" + pack + "\"" + media +
           "}}";
}

std::string composite(const std::string& name, const std::string& track, const std::string& trackId, int frames) {
    return R"({"name":")" + name + R"(","follow":false,"width":160,"height":120,"dur_f":)" + std::to_string(frames) +
           R"(,"fps":30.0,"tracks":[)" + track + R"(],"groups":[{"id":"g)" + name + R"(","tracks":[")" + trackId +
           "\"]}]}";
}

// The clip shown through depth nested composites (0: by the root itself).
std::string nestedProject(const std::string& clip, int depth) {
    std::string composites;
    std::string resources = R"({"type":4,"link_id":"clip","w":160,"h":120,"path":")" + clip + "\"}";
    std::string inner = "clip";
    for (int i = 0; i < depth; ++i) {
        const std::string name = "c" + std::to_string(i);
        if (i > 0) composites += ",";
        composites += composite(name, mediaTrack("t" + name, inner, 3.0), "t" + name, 90);
        resources += R"(,{"type":2,"link_id":")" + name + R"(","comp":")" + name + "\"}";
        inner = name;
    }
    return R"({"options":{"width":160,"height":120,"fps":30,"audio":false},"composite":[)" + composites +
           R"(],"base":)" + composite("ky_edit_manager_2021", mediaTrack("root", inner, 3.0), "root", 90) +
           R"(,"resources":[)" + resources + "]}";
}

std::unique_ptr<KyWYEditManager> load(const std::string& json) {
    auto session =
        std::make_unique<KyWYEditManager>(edittest::silentOptions(kWidth, kHeight, kFps), json, false, 0u, -1);
    EXPECT_EQ(session->loadError(), "");
    return session;
}

// Nothing drawn over the black background.
bool blank(const std::vector<uint8_t>& rgba) {
    for (size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i] != 0 || rgba[i + 1] != 0 || rgba[i + 2] != 0) return false;
    }
    return true;
}

// The frame as a fresh session draws it alone.
std::vector<uint8_t> drawnAlone(const std::string& json, int64_t frame) {
    auto session = load(json);
    return edittest::drawnFrame(*session, frame, kWidth, kHeight);
}

class KyCompositePlaybackTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("ffmpeg");
        // A test pattern with a frame counter: every frame differs from its neighbours.
        clip = dir.file("clip.mp4");
        edittest::run(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30:duration=3 -c:v libx264 "
            "-pix_fmt yuv420p -g 30 '" +
            clip + "'");
    }

    kytest::TempDir dir;
    std::string clip;
};

}  // namespace

// A clip inside one, two or three nested composites plays in a preview or an export exactly as
// its frames are drawn one by one, also after a seek back and forth.
TEST_F(KyCompositePlaybackTest, NestedCompositesPlayAsTheirFramesDrawnAlone) {
    for (int depth : {0, 1, 2, 3}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        const std::string json = nestedProject(clip, depth);
        auto session = load(json);
        // Played on from frame 0, then sought to later and earlier frames.
        const std::vector<int64_t> order = {0, 1, 2, 3, 4, 5, 45, 46, 89, 10};
        const std::vector<int64_t> checked = {1, 5, 45, 46, 89, 10};
        std::map<int64_t, std::vector<uint8_t>> played;
        for (int64_t frame : order) played[frame] = edittest::drawnFrame(*session, frame, kWidth, kHeight);
        for (int64_t frame : checked) {
            const std::vector<uint8_t> alone = drawnAlone(json, frame);
            ASSERT_EQ(played[frame].size(), alone.size());
            EXPECT_TRUE(played[frame] == alone) << "frame " << frame;
            EXPECT_FALSE(played[frame] == played[0]) << "frame " << frame << " shows frame 0";
        }
    }
}

namespace {

// The root showing a 6 s clip whose speed rises from 1 to 3 along a curve; speed is the document's
// "speed" member (none when empty).
std::string curveProject(const std::string& clip, const std::string& speed) {
    const std::string media = R"(,"speed_r":1,"speed_c":{"close":false,"points":[[0,1],[1,3]]})" +
                              (speed.empty() ? std::string() : ",\"speed\":" + speed);
    std::string track = mediaTrack("t", "clip", 6.0);
    track.replace(track.find(R"("speed":1,)"), std::string(R"("speed":1,)").size(), "");
    track.insert(track.size() - 2, media);
    return R"({"options":{"width":160,"height":120,"fps":30,"audio":false},"composite":[],"base":)" +
           composite("ky_edit_manager_2021", track, "t", 180) +
           R"(,"resources":[{"type":4,"link_id":"clip","w":160,"h":120,"path":")" + clip + "\"}]}";
}

}  // namespace

// A clip whose speed follows a curve ends when its source ends at the curve's speed, whatever
// average speed the document states, through any number of saves and loads; played frame after
// frame it shows what its frames drawn alone show.
TEST_F(KyCompositePlaybackTest, ASpeedCurveTrackEndsWithItsSource) {
    const std::string clip6 = dir.file("clip6.mp4");
    edittest::run(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=30:duration=6 -c:v libx264 "
        "-pix_fmt yuv420p -g 30 '" +
        clip6 + "'");
    // 6 s of source, from speed 1 to 3: about 3.46 s, 104 frames.
    auto made = edittest::newSession(kWidth, kHeight, kFps, false);
    auto* track = edittest::groupedMediaTrack(*made, clip6, 0.0);
    ASSERT_NE(track, nullptr);
    KyWYSegmentPath curve;
    curve.moveTo(0.0f, 1.0f);
    curve.lineTo(1.0f, 3.0f);
    track->setSpeedByCurve(curve, 1.0);
    const double mapped = track->trackDuration();
    EXPECT_NEAR(mapped, 3.46, 0.05);
    made->setDurationInFrame(180);
    const std::string saved = made->toJson();
    struct Case {
        const char* name;
        std::string json;
    };
    const Case cases[] = {
        {"saved by a session", saved},
        {"average speed 1", curveProject(clip6, "1")},
        {"average speed 3", curveProject(clip6, "3")},
        {"no average speed", curveProject(clip6, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string json = c.json;
        for (int round = 0; round < 3; ++round) {
            auto session = load(json);
            KyMediaTrackImpl* loaded = edittest::onlyMediaTrack(*session);
            ASSERT_NE(loaded, nullptr);
            EXPECT_NEAR(loaded->trackDuration(), mapped, 1.0 / kFps) << "round " << round;
            json = session->toJson();
        }
        auto session = load(json);
        const int64_t last = static_cast<int64_t>(mapped * kFps) - 1;
        const std::vector<int64_t> checked = {1, 30, 60, last - 1, last, last + 2, 150};
        std::map<int64_t, std::vector<uint8_t>> played;
        for (int64_t frame = 0; frame <= 150; ++frame) {
            std::vector<uint8_t> rgba = edittest::drawnFrame(*session, frame, kWidth, kHeight);
            if (std::find(checked.begin(), checked.end(), frame) != checked.end()) played[frame] = std::move(rgba);
        }
        for (int64_t frame : checked) {
            const std::vector<uint8_t> alone = drawnAlone(json, frame);
            EXPECT_TRUE(played[frame] == alone) << "frame " << frame;
            const bool shown = frame <= last;
            EXPECT_EQ(!blank(played[frame]), shown) << "frame " << frame;
        }
        // The last frame shown is the source's last.
        EXPECT_GE(kytest::psnr(played[last], kytest::ffmpegFrame(clip6, 179, "rgba")), 30.0);
    }
}
