// A nested composite played by a track of the session: its picture is a function of the time, so
// that a frame drawn after seeks elsewhere (back as well as forth) equals the first drawing of it
// and kyhost edit's drawing of the session's save, at speeds below and above 1. Its sound is heard
// over the span of the track that plays it, and not at all once no track plays it, in the
// session's export as in kyhost edit's export of the save. A change of the composite's length, or
// of its track's timing, after a draw is drawn as kyhost edit draws the save.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EditApiTestUtil.h"
#include "api/edit/KyComposite.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyGenericEffect.h"
#include "api/edit/KyMediaTrack.h"
#include "api/edit/KyRenderTrack.h"
#include "api/edit/KyTrackGroup.h"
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

// The columns [from, from + width) of RGBA rows of the given width.
std::vector<uint8_t> columns(const std::vector<uint8_t>& rgba, int rowWidth, int from, int width) {
    std::vector<uint8_t> out;
    const size_t row = static_cast<size_t>(rowWidth) * 4;
    for (size_t y = 0; y + row <= rgba.size(); y += row) {
        out.insert(out.end(), rgba.begin() + static_cast<std::ptrdiff_t>(y + from * 4),
                   rgba.begin() + static_cast<std::ptrdiff_t>(y + (from + width) * 4));
    }
    return out;
}

// A change made inside a nested composite, one level down (the left half of the picture) and two
// levels down (the right half), after a frame was drawn: a redraw of that same frame shows it, as
// kyhost edit draws the save. A composite's picture is kept for its time only while nothing in
// it changed.
TEST(KyNestedCompositeTest, AChangeInsideANestedCompositeIsDrawnOnTheSameFrame) {
    const std::string kyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
    KY_REQUIRE_TOOLS("ffmpeg", "convert", kyhost);
    kytest::TempDir dir;
    const std::string clip = editapitest::makeMedia(dir, "clip-160x90.mp4", "testsrc=size=160x90:rate=25:duration=2",
                                                    "-c:v libx264 -pix_fmt yuv420p -crf 18");
    const std::string bars = editapitest::makeMedia(dir, "bars-80x44.mp4", "smptebars=size=80x44:rate=25:duration=2",
                                                    "-c:v libx264 -pix_fmt yuv420p -crf 18");
    // A composite holding the tracks: its clip track (the whole picture) and its bars track (a
    // smaller picture over it).
    struct Holder {
        std::shared_ptr<KyComposite> composite;
        std::shared_ptr<KyRenderTrack> clip;
        std::shared_ptr<KyRenderTrack> bars;
    };
    const struct {
        const char* name;
        std::function<void(const Holder&)> change;
    } changes[] = {
        {"a track deleted", [](const Holder& h) { h.composite->deleteTrack(h.bars->trackId()); }},
        {"a track added",
         [&bars](const Holder& h) {
             auto added = std::dynamic_pointer_cast<KyRenderTrack>(
                 h.composite->createMediaTrack(KyResource(KyResource::MediaFile, bars)));
             auto group = h.composite->addNewGroup();
             ASSERT_TRUE(added && group && group->addTrack(*added, 0.0));
             added->setPosition(KyPoint{30.0, 60.0});
         }},
        {"an effect added",
         [](const Holder& h) {
             auto adjust = h.clip->addGenericEffect(KyGenericEffect::ColorAdjustment, -1);
             ASSERT_TRUE(adjust);
             ASSERT_TRUE(adjust->setAttributeFloat("brightness", 0.5f));
         }},
        {"a track's position and opacity",
         [](const Holder& h) {
             h.bars->setPosition(KyPoint{120.0, 25.0});
             h.bars->setOpacity(0.25f);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        auto manager = KyEditManager::create(editapitest::sessionOptions(320, 90, 25));
        ASSERT_TRUE(manager);
        manager->setDurationInFrame(40);
        // Shows what from the root on a group of its own, its centre at x; false when it could not.
        auto showFromRoot = [&manager](KyComposite& what, double x) {
            auto shown = std::dynamic_pointer_cast<KyRenderTrack>(manager->createMediaTrack(KyResource(what)));
            auto group = manager->addNewGroup();
            if (!shown || !group || !group->addTrack(*shown, 0.0)) return false;
            shown->setPosition(KyPoint{x, 45.0});
            return true;
        };
        // The tracks in composite; its bars track null when they could not be made.
        auto holder = [&](const std::shared_ptr<KyComposite>& composite) {
            Holder h{composite,
                     std::dynamic_pointer_cast<KyRenderTrack>(
                         composite->createMediaTrack(KyResource(KyResource::MediaFile, clip))),
                     std::dynamic_pointer_cast<KyRenderTrack>(
                         composite->createMediaTrack(KyResource(KyResource::MediaFile, bars)))};
            auto under = composite->addNewGroup();
            auto over = composite->addNewGroup();
            if (!h.clip || !h.bars || !under || !over || !under->addTrack(*h.clip, 0.0) ||
                !over->addTrack(*h.bars, 0.0)) {
                h.bars.reset();
            }
            return h;
        };
        auto one = manager->createComposite(160, 90, 40);
        ASSERT_TRUE(one);
        const Holder oneDown = holder(one);
        ASSERT_TRUE(oneDown.bars && showFromRoot(*one, 80.0));
        // Two levels down: the root shows outer, which shows inner, which holds the tracks.
        auto outer = manager->createComposite(160, 90, 40);
        auto inner = manager->createComposite(160, 90, 40);
        ASSERT_TRUE(outer && inner);
        const Holder twoDown = holder(inner);
        ASSERT_TRUE(twoDown.bars);
        auto shows = outer->createMediaTrack(KyResource(*inner));
        auto outerGroup = outer->addNewGroup();
        ASSERT_TRUE(shows && outerGroup && outerGroup->addTrack(*shows, 0.0));
        ASSERT_TRUE(showFromRoot(*outer, 240.0));

        const std::vector<uint8_t> before = editapitest::drawnFrame(*manager, 12);
        ASSERT_FALSE(before.empty());
        c.change(oneDown);
        c.change(twoDown);
        const std::vector<uint8_t> after = editapitest::drawnFrame(*manager, 12);
        ASSERT_EQ(after.size(), before.size());
        const std::vector<uint8_t> host = editapitest::kyhostFrame(dir, *manager, 12);
        ASSERT_EQ(host.size(), after.size());
        for (const auto& [half, from] : {std::pair{"one level down", 0}, std::pair{"two levels down", 160}}) {
            SCOPED_TRACE(half);
            EXPECT_LT(kytest::psnr(columns(before, 320, from, 160), columns(host, 320, from, 160)), 35.0)
                << "the change shows in kyhost edit of the save";
            EXPECT_GE(kytest::psnr(columns(after, 320, from, 160), columns(host, 320, from, 160)), 40.0)
                << "the redraw against kyhost edit of the save";
        }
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
