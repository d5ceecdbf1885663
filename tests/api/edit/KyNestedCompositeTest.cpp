// A nested composite played by a track of the session: its picture is a function of the time, so
// that a frame drawn after seeks elsewhere (back as well as forth) equals the first drawing of it
// and kyhost edit's drawing of the session's save, at speeds below and above 1. Its sound is heard
// over the span of the track that plays it, and not at all once no track plays it, in the
// session's export as in kyhost edit's export of the save. A change of the composite's length, or
// of its track's timing, after a draw is drawn as kyhost edit draws the save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EditApiTestUtil.h"
#include "api/edit/KyComposite.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyMediaTrack.h"
#include "support/PictureUtil.h"
#include "support/SoundFixtures.h"

namespace {

// A session of width × height at 25 fps, frames long, whose one track plays, from at seconds, a
// nested composite of the clip on its own, of the clip's size and nestedFrames long; outer is null
// when something could not be made.
struct NestedSession {
    std::shared_ptr<KyEditManager> manager;
    std::shared_ptr<KyMediaTrack> outer;
};

NestedSession playNested(int width, int height, int64_t frames, const std::string& clip, int clipWidth, int clipHeight,
                         int64_t nestedFrames, double at) {
    NestedSession made;
    made.manager = KyEditManager::create(editapitest::sessionOptions(width, height, 25));
    if (!made.manager) return made;
    made.manager->setDurationInFrame(frames);
    auto nested = made.manager->createComposite(clipWidth, clipHeight, nestedFrames);
    if (!nested) return made;
    auto inner = nested->createMediaTrack(KyResource(KyResource::MediaFile, clip));
    auto innerGroup = nested->addNewGroup();
    if (!inner || !innerGroup || !innerGroup->addTrack(*inner, 0.0)) return made;
    auto outer = std::dynamic_pointer_cast<KyMediaTrack>(made.manager->createMediaTrack(KyResource(*nested)));
    auto group = made.manager->addNewGroup();
    if (outer && group && group->addTrack(*outer, at)) made.outer = outer;
    return made;
}

TEST(KyNestedCompositeTest, ASlowedCompositeShowsTheFrameOfItsTimeAfterASeekBack) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    // Every frame of the clip is a picture of its own (the counter of testsrc moves each frame), at
    // a rate other than the session's: a slowed composite's frames 18 and 19 then fall in one frame
    // of the composite and in two frames of the clip.
    const std::string clip = editapitest::makeMedia(dir, "clip-320x180.mp4", "testsrc=size=320x180:rate=30:duration=2",
                                                    "-c:v libx264 -pix_fmt yuv420p -g 5 -crf 18");
    const struct {
        double speed;
        bool apart;  // frames 18 and 19 show two frames of the clip
    } table[] = {{0.7, false}, {0.84, true}, {1.3, true}};
    for (const auto& [speed, apart] : table) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        auto [manager, outer] = playNested(240, 136, 40, clip, 320, 180, 60, 0.0);
        ASSERT_TRUE(outer);
        outer->setSpeed(speed);
        const std::string saved = manager->toJson().value_or("");
        EXPECT_LT(saved.size(), 2048u) << saved;

        const std::vector<uint8_t> first = editapitest::drawnFrame(*manager, 18);
        ASSERT_FALSE(first.empty());
        editapitest::drawnFrame(*manager, 22);
        const std::vector<uint8_t> next = editapitest::drawnFrame(*manager, 19);
        EXPECT_EQ(next != first, apart) << "frames 18 and 19";
        const std::vector<uint8_t> again = editapitest::drawnFrame(*manager, 18);
        EXPECT_TRUE(again == first) << "frame 18 after a seek back: " << kytest::psnr(again, first)
                                    << " dB from its first drawing, " << kytest::psnr(again, next) << " dB from 19";
        const std::vector<uint8_t> host = editapitest::kyhostFrame(dir, *manager, 18);
        ASSERT_EQ(host.size(), first.size());
        EXPECT_GE(kytest::psnr(first, host), 40.0) << "kyhost edit of the save";
        manager->stop();
    }
}

// The RMS of each tenth of a second of the file's sound, as ffmpeg decodes it at 44.1 kHz mono.
std::vector<double> tenthLevels(const std::string& path) {
    const std::vector<float> sound = kytest::ffmpegFloats(path, "-map 0:a -ac 1 -ar 44100");
    std::vector<double> levels;
    for (size_t from = 0; from + 4410 <= sound.size(); from += 4410) {
        double sum = 0;
        for (size_t i = from; i < from + 4410; ++i) sum += double{sound[i]} * sound[i];
        levels.push_back(std::sqrt(sum / 4410.0));
    }
    return levels;
}

TEST(KyNestedCompositeTest, ACompositeSoundsOnlyWhereATrackPlaysIt) {
    const std::string kyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
    KY_REQUIRE_TOOLS("ffmpeg", kyhost);
    kytest::TempDir dir;
    // A tone of rms 0.088 under a clip of one second.
    const std::string clip = editapitest::makeMedia(
        dir, "clip-sound.mp4",
        "testsrc=size=160x90:rate=25:duration=1[out0];sine=frequency=440:sample_rate=44100:duration=1[out1]",
        "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest");
    const std::string picture = editapitest::makeMedia(dir, "picture.png", "color=c=blue:size=160x90", "-frames:v 1");
    enum class Then { Keep, Replace, ExportThenReplace, ExportThenMove, Delete };
    const struct {
        const char* name;
        Then then;
        double from, to;  // where the composite sounds, in seconds; none when from == to
    } table[] = {
        {"played from 0.5 s", Then::Keep, 0.5, 1.5},
        {"its track given a picture", Then::Replace, 0, 0},
        {"its track given a picture after an export", Then::ExportThenReplace, 0, 0},
        {"its track moved to 1 s after an export", Then::ExportThenMove, 1.0, 2.0},
        {"its track deleted", Then::Delete, 0, 0},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        auto [manager, outer] = playNested(160, 90, 50, clip, 160, 90, 25, 0.5);
        ASSERT_TRUE(outer);
        if (c.then == Then::ExportThenReplace || c.then == Then::ExportThenMove) {
            ASSERT_TRUE(editapitest::exportSession(*manager, dir.file("first.mp4")));
        }
        if (c.then == Then::Replace || c.then == Then::ExportThenReplace) {
            ASSERT_TRUE(outer->setResource(KyResource(KyResource::MediaFile, picture)));
        } else if (c.then == Then::ExportThenMove) {
            outer->moveToTime(1.0);
        } else if (c.then == Then::Delete) {
            manager->deleteTrack(outer->trackId());
        }
        const std::string saved = manager->toJson().value_or("");
        EXPECT_LT(saved.size(), 2048u) << saved;
        const std::string project = dir.file("project.json");
        ASSERT_TRUE(kytest::writeText(project, saved));
        const std::string live = dir.file("live.mp4");
        const std::string host = dir.file("host.mp4");
        std::filesystem::remove(live);
        std::filesystem::remove(host);
        ASSERT_TRUE(editapitest::exportSession(*manager, live));
        const std::string err = dir.file("kyhost.err");
        ASSERT_EQ(
            kytest::runCommand("'" + kyhost + "' edit '" + project + "' '" + host + "' >/dev/null 2>'" + err + "'"), 0)
            << kytest::readText(err);
        // Each tenth that sounds where it should not, or is silent where it should sound; AAC
        // spreads a step in level over a few milliseconds, so the tenths at a step are not judged.
        auto wrongTenths = [&c](const std::vector<double>& levels) {
            if (levels.size() < 19) return "only " + std::to_string(levels.size()) + " tenths of sound";
            std::string wrong;
            for (size_t i = 0; i < 19; ++i) {
                const double at = 0.1 * static_cast<double>(i);
                auto atStep = [&](double edge) { return c.from != c.to && at < edge + 0.05 && at + 0.1 > edge - 0.05; };
                if (atStep(c.from) || atStep(c.to)) continue;
                const bool sounds = at >= c.from && at + 0.1 <= c.to;
                if ((levels[i] > 0.05) != sounds)
                    wrong += " " + std::to_string(at) + " s: " + std::to_string(levels[i]);
            }
            return wrong;
        };
        EXPECT_EQ(wrongTenths(tenthLevels(live)), "") << "the session's export, rms of tenths";
        EXPECT_EQ(wrongTenths(tenthLevels(host)), "") << "kyhost edit's export of the save, rms of tenths";
        manager->stop();
    }
}

// A composite on a speed curve or at a constant speed, changed after the session drew it: its
// length (longer and shorter, before or after its track is lengthened to match) or the settings
// of the track that plays it that its time map is made of (curve, speed, span, offset). The frames
// after the change are drawn as kyhost edit draws the session's save.
TEST(KyNestedCompositeTest, ATimeMapChangedAfterADrawIsDrawnAsTheSaveDrawsIt) {
    const std::string kyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
    KY_REQUIRE_TOOLS("ffmpeg", "convert", kyhost);
    kytest::TempDir dir;
    // 3 s of a counter that moves every frame: every moment of the clip is a picture of its own.
    const std::string clip = editapitest::makeMedia(dir, "clip-3s.mp4", "testsrc=size=160x90:rate=25:duration=3",
                                                    "-c:v libx264 -pix_fmt yuv420p -g 5 -crf 18");
    auto line = [](double from, double to) {
        KyBezierPath path;
        path.moveToPoint(KyPoint{0, from});
        path.addLineToPoint(KyPoint{1, to});
        return path;
    };
    using Change = std::function<void(KyComposite&, KyMediaTrack&)>;
    const struct {
        const char* name;
        bool curve;      // on the curve 0.7 -> 1.3, else at 0.8
        int64_t frames;  // the composite's length at first
        double span;     // the track's span at first, in seconds; 0 for the composite's length
        Change change;
    } table[] = {
        {"lengthened, then its track", true, 40, 0,
         [](KyComposite& c, KyMediaTrack& t) {
             c.setDurationInFrame(90);
             t.setDuration(3.8);
         }},
        {"lengthened, then its track, constant speed", false, 40, 0,
         [](KyComposite& c, KyMediaTrack& t) {
             c.setDurationInFrame(90);
             t.setDuration(3.8);
         }},
        {"lengthened under a longer track", true, 40, 3.8,
         [](KyComposite& c, KyMediaTrack&) { c.setDurationInFrame(90); }},
        {"shortened", true, 90, 3.8, [](KyComposite& c, KyMediaTrack&) { c.setDurationInFrame(50); }},
        {"shortened, constant speed", false, 90, 3.8, [](KyComposite& c, KyMediaTrack&) { c.setDurationInFrame(50); }},
        {"the track's curve, span and offset", true, 90, 3.8,
         [&line](KyComposite&, KyMediaTrack& t) {
             t.setSpeedByCurve(line(1.4, 0.6), 1.0);
             t.setDuration(3.0);
             t.setOffsetTime(0.4);
         }},
        {"the track's speed, span and offset", false, 90, 3.8,
         [](KyComposite&, KyMediaTrack& t) {
             t.setSpeed(1.25);
             t.setDuration(2.6);
             t.setOffsetTime(0.3);
         }},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        auto [manager, outer] = playNested(160, 90, 100, clip, 160, 90, c.frames, 0.0);
        ASSERT_TRUE(outer);
        std::shared_ptr<KyComposite> nested = outer->composite();
        ASSERT_TRUE(nested);
        if (c.curve) {
            outer->setSpeedByCurve(line(0.7, 1.3), 1.0);
        } else {
            outer->setSpeed(0.8);
        }
        if (c.span > 0) outer->setDuration(c.span);
        // The time map is made and used before the change.
        ASSERT_FALSE(editapitest::drawnFrame(*manager, 70).empty());
        c.change(*nested, *outer);
        // 2.8 s: past the end of the composites of 40 frames and of those shortened to 50, within
        // every track's span.
        const std::vector<uint8_t> drawn = editapitest::drawnFrame(*manager, 70);
        const std::vector<uint8_t> host = editapitest::kyhostFrame(dir, *manager, 70);
        ASSERT_EQ(drawn.size(), host.size());
        EXPECT_GE(kytest::psnr(drawn, host), 40.0) << "frame 70 against kyhost edit of the save";
        manager->stop();
    }
}

}  // namespace
