// A live edit session is a function of its document and the time: whatever the session drew or
// exported before, a frame it draws equals that frame of a fresh load of its save, a frame sought
// twice is drawn the same, two exports are the same picture, and a load of the save saves the same
// text. Sessions are built through the public handles from a seed (pictures, clips, GIFs, texts,
// crops, masks, sounds with fades and volumes, speeds and speed curves, freezes, nested composites,
// groups, generic effects, track animations, transitions and keyframes), some of them drawn before
// they are set up and some settings taken back after a draw, and edits of the session (splits, moves, loops,
// arranged groups, replaced media, moved groups) between draws. 24 seeds by default in six tests;
// KY_EDIT_SESSION_SEEDS sets how many (a few hundred for a long run, e.g. 300), KY_EDIT_SESSION_FIRST_SEED
// the first, and KY_EDIT_SESSION_PRINT prints each save.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "EditApiTestUtil.h"
#include "api/edit/KyAudioTrack.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyGenericEffect.h"
#include "api/edit/KyMediaTrack.h"
#include "api/edit/KyShape.h"
#include "api/edit/KyTextTrack.h"
#include "api/edit/KyTrackAnimationEffect.h"
#include "edit/effect/EffectTemplateFolders.h"
#include "support/PictureUtil.h"

using editapitest::Recorder;

namespace {

using Picture = std::vector<uint8_t>;

// The picture of frame as the session draws it on a seek; empty when none was drawn.
Picture drawn(KyEditManager& manager, int64_t frame) {
    // Half a frame on: the seek snaps down to the frame whatever the float's rounding.
    const float seconds = static_cast<float>((static_cast<double>(frame) + 0.5) / manager.fps());
    if (!manager.seek(seconds)) return {};
    Picture rgba;
    int width = 0;
    int height = 0;
    if (!manager.snapshot(rgba, width, height)) return {};
    return rgba;
}

// Pixels that are not black (the background here), of RGBA or RGB rows.
int litPixels(const Picture& pixels, size_t channels = 4) {
    int lit = 0;
    for (size_t i = 0; i + channels <= pixels.size(); i += channels) {
        lit += std::max({pixels[i], pixels[i + 1], pixels[i + 2]}) > 24 ? 1 : 0;
    }
    return lit;
}

// Where two pictures of one size differ: the box of the pixels that do, "" when none do.
std::string differenceBox(const Picture& a, const Picture& b, int width) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    int left = width, top = 1 << 30, right = -1, bottom = -1;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        const int pixel = static_cast<int>(i / 4);
        left = std::min(left, pixel % width);
        right = std::max(right, pixel % width);
        top = std::min(top, pixel / width);
        bottom = std::max(bottom, pixel / width);
    }
    if (right < 0) return {};
    return "pixels " + std::to_string(left) + "," + std::to_string(top) + " to " + std::to_string(right) + "," +
           std::to_string(bottom);
}

// The frames of an export of the session into path, as ffmpeg decodes them (RGB rows); empty when
// the export failed.
std::map<int, Picture> exported(KyEditManager& manager, const std::string& path, int frames) {
    auto recorder = std::make_shared<Recorder>();
    manager.setDelegate(recorder);
    manager.setOutputPath(path);
    if (!manager.startRender() || !recorder->waitEnd()) return {};
    KyCommon::drainMainQueue();
    const std::vector<std::string> events = recorder->eventList();
    if (events.empty() || events.back() != "finished") {
        ADD_FAILURE() << "the export did not finish: " << (events.empty() ? "" : events.back());
        return {};
    }
    std::vector<int> indices(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) indices[static_cast<size_t>(i)] = i;
    return kytest::ffmpegFramesRGB(path, indices);
}

KyEditOptions options(int width, int height, int fps, bool audio) {
    KyEditOptions o = editapitest::sessionOptions(width, height, fps);
    o.enableAudioManager = audio;
    return o;
}

// A cropped picture is drawn by every draw of its session: the same frame drawn again after a
// frame far from the track (which lets the track release what it drew), a second export, and the
// reload of its save show it as the first draw did.
TEST(KyEditSessionDocumentTest, ACroppedPictureIsDrawnByEveryDrawAndExport) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string png = dir.file("picture.png");
    ASSERT_EQ(kytest::runCommand("convert -size 160x120 xc:'#e03020' '" + png + "'"), 0);
    constexpr int kW = 240;
    constexpr int kH = 136;
    constexpr int kFps = 30;
    constexpr int kFrames = 41;
    constexpr int kShown = 9;  // frames 0 to 8: 0.3 s
    auto manager = KyEditManager::create(options(kW, kH, kFps, false));
    ASSERT_TRUE(manager);
    manager->setDurationInFrame(kFrames);
    auto track =
        std::dynamic_pointer_cast<KyMediaTrack>(manager->createMediaTrack(KyResource(KyResource::MediaFile, png)));
    ASSERT_TRUE(track);
    auto group = manager->addNewGroup();
    ASSERT_TRUE(group && group->addTrack(*track, 0.0));
    track->setDuration(static_cast<double>(kShown) / kFps);
    // The picture's middle 80 × 60, shown at its own size.
    track->cropMediaWithSize(KySize{80, 60}, KyAffineTransform{1, 0, 0, 1, -40, -30});
    const std::string saved = manager->toJson().value_or("");
    ASSERT_LT(saved.size(), 2048u) << saved;

    const Picture first = drawn(*manager, 0);
    EXPECT_EQ(litPixels(first), 80 * 60) << "the cropped picture";
    EXPECT_EQ(litPixels(drawn(*manager, kFrames - 1)), 0) << "the last frame, past the track";
    EXPECT_EQ(drawn(*manager, 0), first) << "frame 0 drawn again";
    const auto a = exported(*manager, dir.file("a.mp4"), kFrames);
    const auto b = exported(*manager, dir.file("b.mp4"), kFrames);
    ASSERT_EQ(a.size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(b.size(), a.size());
    for (int f = 0; f < kFrames; ++f) {
        EXPECT_EQ(a.at(f), b.at(f)) << "frame " << f << " of two exports";
        // RGB after H.264: the picture's edge may blur by a pixel.
        EXPECT_NEAR(litPixels(a.at(f), 3), f < kShown ? 80 * 60 : 0, f < kShown ? 300 : 0)
            << "frame " << f << " of the first export";
    }
    EXPECT_EQ(drawn(*manager, 0), first) << "frame 0 after two exports";
    auto reload = KyEditManager::create(options(kW, kH, kFps, false), saved);
    ASSERT_EQ(reload->loadError(), "");
    EXPECT_EQ(drawn(*reload, 0), first) << "frame 0 of the save's reload";
    reload->stop();
    manager->stop();
}

// ---- sessions from a seed ----

constexpr int kW = 64;
constexpr int kH = 36;
constexpr int kFps = 10;
constexpr int kFrames = 8;

class KyEditSessionPropertyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sDir = new kytest::TempDir();
        const auto make = [](const std::string& command) { kytest::runCommand(command); };
        make("ffmpeg -v error -y -f lavfi -i testsrc2=size=48x32:rate=1 -frames:v 1 '" + sDir->file("picture.png") +
             "'");
        make(
            "ffmpeg -v error -y -f lavfi -i testsrc=size=40x30:rate=10:duration=2 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100:duration=2 -c:v libx264 -pix_fmt yuv420p -g 5 -c:a aac -shortest '" +
            sDir->file("clip.mp4") + "'");
        make("ffmpeg -v error -y -f lavfi -i sine=frequency=330:sample_rate=44100:duration=2 '" +
             sDir->file("tone.wav") + "'");
        kytest::makeGif("-size 24x24 -delay 20 xc:red xc:lime xc:blue", sDir->file("anim.gif"));
        // A crossfade transition and a track animation: template folders of their module types.
        const auto folder = [](const std::string& name, int type, const std::string& extra) {
            const std::string path = sDir->file(name);
            kytest::runCommand("mkdir -p '" + path + "'");
            kytest::writeText(path + "/config.json",
                              R"({"version":"1.0","mod_type":)" + std::to_string(type) + R"(,"uuid":")" + name +
                                  R"(","size":[100,100],"fps":25,"duration":50,"comps":[])" + extra + "}");
        };
        effecttest::writeCrossfade(sDir->file("transition"), kW, kH);
        folder("spin", 5,
               R"(,"transform":{"index":0,"value":[{"a":[50,50,0],"p":[50,50,0],"s":[1,1,1],"r":0,"t":1},)"
               R"({"a":[50,50,0],"p":[50,50,0],"s":[1,1,1],"r":40,"t":0.5}]})");
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }
    void SetUp() override { KY_REQUIRE_TOOLS("ffmpeg", "convert"); }

    // A session of the seed, built through the public handles; note says what was made.
    std::shared_ptr<KyEditManager> generate(uint32_t seed, std::string& note) {
        std::mt19937 random(seed);
        const auto real = [&random](double low, double high) {
            return std::uniform_real_distribution<double>(low, high)(random);
        };
        const auto whole = [&random](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        auto manager = KyEditManager::create(options(kW, kH, kFps, true));
        if (!manager) return nullptr;
        manager->setDurationInFrame(kFrames);
        manager->setBackgroundColor(real(0, 1), real(0, 1), real(0, 1));
        const double length = static_cast<double>(kFrames) / kFps;
        std::vector<std::shared_ptr<KyTrackGroup>> groups{manager->addNewGroup()};
        if (whole(0, 1) == 1) groups.push_back(manager->addNewGroup());
        const int count = whole(1, 4);
        for (int i = 0; i < count; ++i) {
            const int kind = whole(0, 6);
            auto group = groups[static_cast<size_t>(whole(0, static_cast<int>(groups.size()) - 1))];
            const double at = std::round(real(0.0, length * 0.6) * kFps) / kFps;
            if (kind == 6) {
                note += " sound";
                auto sound = std::dynamic_pointer_cast<KyAudioTrack>(
                    manager->createAudioTrack(KyResource(KyResource::AudioFile, sDir->file("tone.wav"))));
                if (!sound) continue;
                sound->setVolume(static_cast<float>(real(0.1, 1.0)));
                sound->setDuration(real(0.3, 1.0));
                sound->setFadeInDuration(static_cast<float>(real(0.0, 0.2)));
                sound->setFadeOutDuration(static_cast<float>(real(0.0, 0.2)));
                group->addTrack(*sound, at);
                continue;
            }
            // Some tracks are shown and drawn before they are set up: what a draw leaves must not
            // outlive the settings made after it.
            const bool early = whole(0, 1) == 1;
            const auto drawEarly = [&](const std::shared_ptr<KyTrack>& made) {
                if (!early || !made) return;
                group->addTrack(*made, at);
                drawn(*manager, whole(0, kFrames - 1));
            };
            std::shared_ptr<KyRenderTrack> track;
            if (kind == 5) {
                note += " text";
                auto text = std::dynamic_pointer_cast<KyTextTrack>(manager->createTextTrack(real(0.3, length)));
                if (!text) continue;
                drawEarly(text);
                text->setContent("T" + std::to_string(seed % 100));
                text->setFontSize(static_cast<float>(real(8.0, 16.0)));
                text->setFillColor(real(0, 1), real(0, 1), real(0, 1));
                if (whole(0, 1) == 1) {
                    note += " stroke";
                    text->setStrokeColor(real(0, 1), real(0, 1), real(0, 1));
                    text->setStrokeWidth(static_cast<float>(real(0.5, 3.0)));
                    text->setStrokeStyle(static_cast<uint32_t>(whole(0, 1)));
                }
                text->setTracking(whole(-20, 60));
                text->setAlignment(static_cast<uint32_t>(whole(0, 2)));
                track = text;
            } else if (kind == 4) {
                note += " nested";
                auto nested = manager->createComposite(32, 24, kFrames);
                if (!nested) continue;
                auto inner = nested->createMediaTrack(KyResource(KyResource::MediaFile, sDir->file("picture.png")));
                auto innerGroup = nested->addNewGroup();
                if (!inner || !innerGroup) continue;
                innerGroup->addTrack(*inner, 0.0);
                auto innerMedia = std::dynamic_pointer_cast<KyRenderTrack>(inner);
                if (innerMedia) innerMedia->setPosition(KyPoint{real(0, 32), real(0, 24)});
                track = std::dynamic_pointer_cast<KyRenderTrack>(manager->createMediaTrack(KyResource(*nested)));
                drawEarly(track);
            } else {
                static const char* const kFiles[] = {"picture.png", "clip.mp4", "anim.gif", "picture.png"};
                note += std::string(" ") + kFiles[kind];
                auto media = std::dynamic_pointer_cast<KyMediaTrack>(
                    manager->createMediaTrack(KyResource(KyResource::MediaFile, sDir->file(kFiles[kind]))));
                if (!media) continue;
                drawEarly(media);
                media->setDuration(real(0.3, length));
                if (kind == 1 || kind == 2) {
                    if (whole(0, 2) == 0) {
                        note += " curve";
                        KyBezierPath path;
                        path.moveToPoint(KyPoint{0, real(0.5, 2.0)});
                        path.addLineToPoint(KyPoint{1, real(0.5, 2.0)});
                        media->setSpeedByCurve(path, 1.0);
                    } else {
                        media->setSpeed(real(0.5, 2.0));
                    }
                    media->setOffsetTime(real(0.0, 0.3));
                    if (whole(0, 3) == 0) {
                        note += " freeze";
                        media->setFreezeTime(real(0.0, 0.5));
                    }
                }
                if (kind == 1 && media->hasAudio()) {
                    media->setVolume(static_cast<float>(real(0.1, 1.0)));
                    media->setFadeInDuration(real(0.0, 0.3));
                    media->setFadeOutDuration(real(0.0, 0.3));
                }
                if (whole(0, 1) == 1) {
                    note += " crop";
                    const KySize size = media->getTrackSize();
                    media->cropMediaWithSize(KySize{std::max(4.0, std::floor(size.width * real(0.3, 1.0))),
                                                    std::max(4.0, std::floor(size.height * real(0.3, 1.0)))},
                                             KyAffineTransform{1, 0, 0, 1, -std::floor(real(0, size.width / 2)),
                                                               -std::floor(real(0, size.height / 2))});
                }
                if (early) drawn(*manager, whole(0, kFrames - 1));
                if (whole(0, 2) == 0) {
                    note += " mask";
                    KyShape shape;
                    shape.ellipse(KyPoint{real(5, 20), real(5, 15)}, real(4, 20), real(4, 15));
                    media->setMaskShape(&shape);
                    media->setInverseMaskShape(whole(0, 1) == 1);
                }
                if (whole(0, 3) == 0) media->setBlendMode(static_cast<uint32_t>(whole(0, 3)));
                track = media;
            }
            if (!track) continue;
            if (early) note += " (drawn early)";
            track->setPosition(KyPoint{real(0, kW), real(0, kH)});
            const double scale = real(0.4, 1.5);
            track->setScale(KyPoint{scale, scale});
            track->setRotation(real(-45, 45));
            track->setOpacity(static_cast<float>(real(0.4, 1.0)));
            if (whole(0, 3) == 0) track->setHorizontalFlip(true);
            if (whole(0, 5) == 0) track->setVerticalFlip(true);
            if (whole(0, 1) == 1) {
                note += " keyframes";
                const uint32_t type = static_cast<uint32_t>(whole(0, 3));
                const auto value = [&](void) -> KyRenderTrack::KeyframeValue {
                    if (type == KyRenderTrack::KeyframePosition) return KyPoint{real(0, kW), real(0, kH)};
                    if (type == KyRenderTrack::KeyframeScale) return KyPoint{real(0.5, 1.5), real(0.5, 1.5)};
                    if (type == KyRenderTrack::KeyframeRotation) return static_cast<float>(real(-90, 90));
                    return static_cast<float>(real(0.2, 1));
                };
                const uint32_t easing = static_cast<uint32_t>(whole(0, 31));
                track->addKeyframeData(type, 0, value(), easing);
                track->addKeyframeData(type, whole(100, 700), value(), easing);
            }
            if (kind != 5 && whole(0, 2) == 0) {
                note += " adjust";
                if (auto effect = track->addGenericEffect(KyGenericEffect::ColorAdjustment, -1)) {
                    effect->setAttributeFloat("brightness", static_cast<float>(real(-0.5, 0.5)));
                    effect->setAttributeFloat("saturation", static_cast<float>(real(-0.5, 0.5)));
                }
            }
            if (whole(0, 3) == 0) {
                note += " spin";
                if (auto spin =
                        track->addTrackAnimation(KyResource(KyResource::TrackAnimation, sDir->file("spin")), -1))
                    spin->setDuration(real(0.2, 0.6));
            }
            if (whole(0, 3) == 0) {
                note += " transition";
                track->setTransition(KyResource(KyResource::Transition, sDir->file("transition")), real(0.1, 0.3));
            }
            if (early && whole(0, 1) == 1) {
                // Edits taken back after a draw.
                note += " undone";
                drawn(*manager, whole(0, kFrames - 1));
                if (auto media = std::dynamic_pointer_cast<KyMediaTrack>(track)) {
                    if (whole(0, 1) == 1) media->setMaskShape(nullptr);
                    if (whole(0, 1) == 1) media->cancelFreeze();
                    if (whole(0, 1) == 1) {
                        const KySize size = media->getTrackSize();
                        media->cropMediaWithSize(size, KyAffineTransform{1, 0, 0, 1, 0, 0});
                    }
                }
                if (whole(0, 1) == 1) track->removeTransition();
                if (whole(0, 1) == 1) track->clearKeyFrames(static_cast<uint32_t>(whole(0, 3)));
                if (auto effects = track->getGenericEffects(); effects && !effects->empty() && whole(0, 1) == 1) {
                    track->removeGenericEffect(effects->front()->effectId());
                }
            }
            group->addTrack(*track, at);
        }
        // Edits of the session as a whole, each after a draw.
        const int edits = whole(0, 3);
        for (int e = 0; e < edits; ++e) {
            drawn(*manager, whole(0, kFrames - 1));
            auto target = groups[static_cast<size_t>(whole(0, static_cast<int>(groups.size()) - 1))];
            const auto members = target->tracks();
            if (members.empty()) continue;
            auto member = members[static_cast<size_t>(whole(0, static_cast<int>(members.size()) - 1))];
            switch (whole(0, 6)) {
                case 0:
                    note += " split";
                    target->splitTrack(member->trackId(), real(0.05, 0.5));
                    break;
                case 1:
                    note += " moved";
                    member->moveToTime(std::round(real(0.0, length * 0.5) * kFps) / kFps);
                    break;
                case 2:
                    note += " display";
                    member->setDisplayTime(member->startTime() + real(0.0, 0.3));
                    break;
                case 3:
                    note += " loop";
                    member->setLoop(true);
                    break;
                case 4:
                    note += " arranged";
                    target->arrangeTracks(whole(0, 1) == 1);
                    break;
                case 5:
                    note += " replaced";
                    if (auto media = std::dynamic_pointer_cast<KyMediaTrack>(member)) {
                        media->setResource(KyResource(KyResource::MediaFile, sDir->file("clip.mp4")));
                    }
                    break;
                default:
                    note += " regrouped";
                    manager->moveGroup(target->groupId(), 0);
                    break;
            }
        }
        return manager;
    }

    static kytest::TempDir* sDir;
};

kytest::TempDir* KyEditSessionPropertyTest::sDir = nullptr;

// A picture over another with a blend mode other than normal: the reload of the save
// draws it as the session does, and a copy of the track blends as the track does.
TEST_F(KyEditSessionPropertyTest, ABlendModeIsSavedAndCopied) {
    auto manager = KyEditManager::create(options(kW, kH, kFps, false));
    ASSERT_TRUE(manager);
    manager->setDurationInFrame(kFrames);
    // The picture twice, the second one over the first, shifted.
    auto below = std::dynamic_pointer_cast<KyMediaTrack>(
        manager->createMediaTrack(KyResource(KyResource::MediaFile, sDir->file("picture.png"))));
    auto media = std::dynamic_pointer_cast<KyMediaTrack>(
        manager->createMediaTrack(KyResource(KyResource::MediaFile, sDir->file("picture.png"))));
    ASSERT_TRUE(below && media);
    below->setPosition(KyPoint{24, 18});
    media->setPosition(KyPoint{40, 18});
    ASSERT_TRUE(manager->addNewGroup()->addTrack(*below, 0.0));
    ASSERT_TRUE(manager->addNewGroup()->addTrack(*media, 0.0));
    const Picture normal = drawn(*manager, 0);
    media->setBlendMode(1);  // multiply
    const Picture multiplied = drawn(*manager, 0);
    ASSERT_LT(kytest::psnr(normal, multiplied), 30.0) << "the blend mode changes the picture";
    const std::string saved = manager->toJson().value_or("");
    auto reload = KyEditManager::create(options(kW, kH, kFps, false), saved);
    ASSERT_EQ(reload->loadError(), "");
    EXPECT_TRUE(drawn(*reload, 0) == multiplied) << saved;
    EXPECT_EQ(reload->toJson().value_or(""), saved);
    // A copy in the place of the track.
    auto copy = std::dynamic_pointer_cast<KyMediaTrack>(manager->cloneTrack(media->trackId()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->blendMode(), 1u);
    reload->stop();
    manager->stop();
}

// A cropped GIF shows the picture of the frame drawn, whatever frame was drawn before: the crop
// reads the media at every frame, not the picture the media held when the crop took over.
TEST_F(KyEditSessionPropertyTest, ACroppedClipShowsTheFrameOfItsTime) {
    auto manager = KyEditManager::create(options(kW, kH, kFps, false));
    ASSERT_TRUE(manager);
    manager->setDurationInFrame(kFrames);
    auto media = std::dynamic_pointer_cast<KyMediaTrack>(
        manager->createMediaTrack(KyResource(KyResource::MediaFile, sDir->file("anim.gif"))));
    ASSERT_TRUE(media);
    media->setDuration(0.6);
    media->cropMediaWithSize(KySize{20, 16}, KyAffineTransform{1, 0, 0, 1, -2, -4});
    ASSERT_TRUE(manager->addNewGroup()->addTrack(*media, 0.0));
    const std::string saved = manager->toJson().value_or("");
    auto reload = KyEditManager::create(options(kW, kH, kFps, false), saved);
    ASSERT_EQ(reload->loadError(), "");
    // Red, then lime from 0.2 s, then blue from 0.4 s.
    const Picture red = drawn(*reload, 0);
    const Picture blue = drawn(*reload, 5);
    ASSERT_LT(kytest::psnr(red, blue), 20.0) << "frame 5 of the reload shows the GIF's third picture, not its first";
    for (int f : {5, 0, 3, 0}) {
        const Picture live = drawn(*manager, f);
        EXPECT_TRUE(live == drawn(*reload, f)) << "frame " << f << ", PSNR " << kytest::psnr(live, drawn(*reload, f));
    }
    reload->stop();
    manager->stop();
}

// A frame drawn right after a frame inside a track animation (the track still linked to the
// animation's layer) and the same frame drawn after another frame past it are one picture, for a
// track with a colour adjustment whose scale is keyframed.
TEST_F(KyEditSessionPropertyTest, AFrameAfterATrackAnimationIsDrawnTheSameWhateverCameBefore) {
    auto manager = KyEditManager::create(options(kW, kH, kFps, false));
    ASSERT_TRUE(manager);
    manager->setDurationInFrame(kFrames);
    auto media = std::dynamic_pointer_cast<KyMediaTrack>(
        manager->createMediaTrack(KyResource(KyResource::MediaFile, sDir->file("picture.png"))));
    ASSERT_TRUE(media);
    media->setDuration(0.6);
    media->setPosition(KyPoint{40, 10});
    auto spin = media->addTrackAnimation(KyResource(KyResource::TrackAnimation, sDir->file("spin")), -1);
    ASSERT_TRUE(spin);
    spin->setDuration(0.35);
    auto effect = media->addGenericEffect(KyGenericEffect::ColorAdjustment, -1);
    ASSERT_TRUE(effect);
    effect->setAttributeFloat("brightness", 0.25f);
    ASSERT_TRUE(media->addKeyframeData(KyRenderTrack::KeyframeScale, 0, KyPoint{1.4, 0.8}, 1));
    ASSERT_TRUE(media->addKeyframeData(KyRenderTrack::KeyframeScale, 250, KyPoint{1.0, 0.8}, 1));
    ASSERT_TRUE(manager->addNewGroup()->addTrack(*media, 0.2));
    for (int f : {0, 3, 1, 4, 5, 6, 7}) drawn(*manager, f);
    const Picture afterLater = drawn(*manager, 6);
    drawn(*manager, 2);  // inside the animation
    const Picture afterAnimation = drawn(*manager, 6);
    EXPECT_TRUE(afterAnimation == afterLater) << "PSNR " << kytest::psnr(afterAnimation, afterLater);
    manager->stop();
}

uint32_t seedCount() {
    if (const char* given = std::getenv("KY_EDIT_SESSION_SEEDS")) {
        const long n = std::strtol(given, nullptr, 10);
        if (n > 0) return static_cast<uint32_t>(n);
    }
    return 24;
}

// The seeds are checked in blocks, each a test of its own (a process of its own under ctest).
constexpr int kBlocks = 6;

class KyEditSessionSeedsTest : public KyEditSessionPropertyTest, public ::testing::WithParamInterface<int> {
protected:
    void check(uint32_t seed) {
        std::string note;
        auto manager = generate(seed, note);
        SCOPED_TRACE("seed " + std::to_string(seed) + ":" + note);
        ASSERT_TRUE(manager);
        std::mt19937 random(seed * 7919u);
        const auto whole = [&random](int low, int high) {
            return std::uniform_int_distribution<int>(low, high)(random);
        };
        // What the session did before it is saved: nothing, draws in any order, or an export.
        const int before = whole(0, 2);
        if (before >= 1) {
            for (int i = 0; i < 3; ++i) drawn(*manager, whole(0, kFrames - 1));
        }
        if (before == 2) exported(*manager, sDir->file("before.mp4"), kFrames);
        const std::string saved = manager->toJson().value_or("");
        if (std::getenv("KY_EDIT_SESSION_PRINT") != nullptr) std::printf("seed %u\n%s\n", seed, saved.c_str());
        auto reload = KyEditManager::create(options(kW, kH, kFps, true), saved);
        ASSERT_EQ(reload->loadError(), "");
        EXPECT_EQ(reload->toJson().value_or(""), saved) << "the save's load saved";
        // Every frame, in a shuffled order, live and reloaded.
        std::vector<int> order(kFrames);
        for (int f = 0; f < kFrames; ++f) order[static_cast<size_t>(f)] = f;
        std::shuffle(order.begin(), order.end(), random);
        std::map<int, Picture> live;
        for (int f : order) live[f] = drawn(*manager, f);
        std::shuffle(order.begin(), order.end(), random);
        for (int f : order) {
            const Picture loaded = drawn(*reload, f);
            EXPECT_TRUE(loaded == live[f])
                << "frame " << f << " live and reloaded, PSNR " << kytest::psnr(loaded, live[f]) << ", "
                << differenceBox(loaded, live[f], kW);
        }
        // The same frames again, in another order: sought twice, drawn the same.
        std::shuffle(order.begin(), order.end(), random);
        for (int f : order) {
            const Picture again = drawn(*manager, f);
            EXPECT_TRUE(again == live[f]) << "frame " << f << " sought again, PSNR " << kytest::psnr(again, live[f]);
        }
        // Two exports.
        const auto a = exported(*manager, sDir->file("a.mp4"), kFrames);
        const auto b = exported(*manager, sDir->file("b.mp4"), kFrames);
        EXPECT_EQ(a.size(), static_cast<size_t>(kFrames));
        EXPECT_EQ(b.size(), a.size());
        for (const auto& [f, picture] : a) {
            EXPECT_TRUE(b.count(f) != 0 && b.at(f) == picture) << "frame " << f << " of two exports";
            // The export's H.264 picture against the live one (RGB against RGBA): at 64 x 36 the
            // 4:2:0 chroma of sharp colour edges costs up to some 22 dB, a layer too many or too
            // few far more.
            Picture rgb;
            for (size_t p = 0; p + 3 < live[f].size(); p += 4) rgb.insert(rgb.end(), &live[f][p], &live[f][p + 3]);
            EXPECT_GE(kytest::psnr(picture, rgb, 3), 18.0) << "frame " << f << " exported and drawn live";
        }
        // And the live session draws what it drew before its exports.
        for (int f : order) {
            const Picture after = drawn(*manager, f);
            EXPECT_TRUE(after == live[f])
                << "frame " << f << " after the exports, PSNR " << kytest::psnr(after, live[f]);
        }
        reload->stop();
        manager->stop();
    }
};

TEST_P(KyEditSessionSeedsTest, ALiveSessionDrawsWhatItsSaveDraws) {
    uint32_t first = 1;
    if (const char* given = std::getenv("KY_EDIT_SESSION_FIRST_SEED")) first = static_cast<uint32_t>(std::atol(given));
    const uint32_t seeds = seedCount();
    for (uint32_t seed = first; seed < first + seeds; ++seed) {
        if (static_cast<int>((seed - first) % kBlocks) != GetParam()) continue;
        check(seed);
        if (HasFailure()) break;  // one seed's report is enough
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, KyEditSessionSeedsTest, ::testing::Range(0, kBlocks));

}  // namespace
