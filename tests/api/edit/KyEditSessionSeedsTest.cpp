// A live edit session draws and exports what kyhost edit makes of its save at that moment, picture
// and sound, whatever the session did before. Sessions are built from a seed through the public
// handles with every kind of track the edit API makes: pictures, clips and GIFs at speeds and on
// speed curves (some frozen), nested composites at speeds other than 1 and on speed curves, texts
// with fonts, styles, bubbles and text animations, stickers, sound tracks at speeds and pitches;
// crops and masks, video effects (size-adapting ones among them, over crops), filters, in and out
// animations, generic effects, track animations, transitions, keyframes, fades and volumes. Some
// tracks are drawn before they are set up, some settings are taken back or changed after a draw,
// and the session is edited between draws. Then the session draws frames far apart (more than a
// second from a track, both ways) and a few frames back, exports twice with draws between, and
// draws again: every picture is held against kyhost edit's PNG of that frame of the save, every
// export against kyhost edit's export of the save (frames and sound), and a reload of the save
// draws what kyhost draws and saves the same text.
// 24 seeds by default, and seeds long runs found, in twelve tests; KY_EDIT_SESSION_SEEDS sets how
// many (a few hundred for a long run, e.g. 300), KY_EDIT_SESSION_FIRST_SEED the first,
// KY_EDIT_SESSION_PRINT prints each save, and KY_EDIT_SESSION_KEEP keeps each seed's folder (its
// save, kyhost's pictures and exports, the live pictures that differ). A failing seed is reported
// with what was made, the steps the session took and where its pictures or sound left kyhost's; the
// seeds after it are still checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "EditApiTestUtil.h"
#include "api/edit/KyAnimationEffect.h"
#include "api/edit/KyAudioTrack.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyFilterEffect.h"
#include "api/edit/KyGenericEffect.h"
#include "api/edit/KyMediaTrack.h"
#include "api/edit/KyShape.h"
#include "api/edit/KyStickerTrack.h"
#include "api/edit/KyTextAnimationEffect.h"
#include "api/edit/KyTextTrack.h"
#include "api/edit/KyTrackAnimationEffect.h"
#include "edit/effect/EffectTemplateFolders.h"
#include "edit/effect/TemplateEffectTestUtil.h"
#include "support/PictureUtil.h"
#include "support/SoundFixtures.h"

namespace {

using Picture = std::vector<uint8_t>;

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kExamples = std::string(KY_SOURCE_DIR) + "/examples/edit/effects/";
const std::string kFonts = "/usr/share/fonts/truetype/dejavu/";

constexpr int kW = 128;
constexpr int kH = 72;
constexpr int kFps = 25;
constexpr int kFrames = 50;  // 2 s
constexpr double kLength = static_cast<double>(kFrames) / kFps;

// What a session was asked to do, in order, for the report of a seed that fails.
class Steps {
public:
    // The number of the step added.
    int add(const std::string& step) {
        mText += (mText.empty() ? "" : ", ") + std::to_string(++mCount) + ": " + step;
        return mCount;
    }
    const std::string& text() const { return mText; }

private:
    std::string mText;
    int mCount = 0;
};

KyEditOptions options(bool audio) {
    KyEditOptions o = editapitest::sessionOptions(kW, kH, kFps);
    o.enableAudioManager = audio;
    return o;
}

std::string fixed(double value, int decimals = 2) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

// How two pictures of one size (channels bytes a pixel) differ: PSNR, the largest difference,
// the box of the pixels that differ by more than 24 and how many do.
std::string pictureDifference(const Picture& a, const Picture& b, int channels) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    const size_t step = static_cast<size_t>(channels);
    const int width = kW;
    int left = width, top = 1 << 30, right = -1, bottom = -1, count = 0;
    for (size_t i = 0; i + step <= a.size(); i += step) {
        int most = 0;
        for (size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int{a[i + c]} - int{b[i + c]}));
        if (most <= 24) continue;
        const int pixel = static_cast<int>(i / step);
        ++count;
        left = std::min(left, pixel % width);
        right = std::max(right, pixel % width);
        top = std::min(top, pixel / width);
        bottom = std::max(bottom, pixel / width);
    }
    std::string text = "PSNR " + fixed(kytest::psnr(a, b, channels), 1) + " dB, largest difference " +
                       std::to_string(kytest::largestDifference(a, b));
    if (count > 0) {
        text += ", " + std::to_string(count) + " pixels differ by more than 24 in " + std::to_string(left) + "," +
                std::to_string(top) + " to " + std::to_string(right) + "," + std::to_string(bottom);
    }
    return text;
}

// The RMS of count samples from from.
double rms(const std::vector<float>& samples, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count && i < samples.size(); ++i) sum += double{samples[i]} * samples[i];
    return std::sqrt(sum / static_cast<double>(std::max<size_t>(count, 1)));
}

// Where two soundtracks of 44.1 kHz mono differ in level: "" when no 40 ms window does by more
// than AAC's coding of one sound lets through, else the first and the largest such window.
std::string soundDifference(const std::vector<float>& a, const std::vector<float>& b) {
    constexpr size_t kWindow = 1764;
    if (a.empty() || b.empty())
        return "no sound decoded (" + std::to_string(a.size()) + ", " + std::to_string(b.size()) + " samples)";
    if (std::max(a.size(), b.size()) - std::min(a.size(), b.size()) > kWindow) {
        return "lengths " + fixed(a.size() / 44100.0, 3) + " s and " + fixed(b.size() / 44100.0, 3) + " s";
    }
    std::string first;
    double worst = 0;
    std::string worstText;
    int windows = 0;
    for (size_t from = 0; from + kWindow <= std::min(a.size(), b.size()); from += kWindow) {
        const double ra = rms(a, from, kWindow);
        const double rb = rms(b, from, kWindow);
        const double gap = std::fabs(ra - rb);
        if (gap <= 0.004 + 0.05 * std::max(ra, rb)) continue;
        ++windows;
        const std::string text = fixed(from / 44100.0, 2) + " to " + fixed((from + kWindow) / 44100.0, 2) + " s: rms " +
                                 fixed(ra, 4) + " and " + fixed(rb, 4);
        if (first.empty()) first = text;
        if (gap > worst) worst = gap, worstText = text;
    }
    if (windows == 0) return {};
    return std::to_string(windows) + " windows of 40 ms differ; first " + first + "; largest " + worstText;
}

// Frames far apart and back: from each anchor to an end of the project (more than a second away)
// and back, then a few frames on, one frame back and the anchor again. kyhost draws the anchors,
// the frames after them and the ends (in set).
struct Walk {
    std::vector<int> frames;
    std::set<int> hosted;
};

class KyEditSessionSeedsTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        sDir = new kytest::TempDir();
        // The media once for every test process of the build.
        const auto shared = [](const std::string& name, const std::string& command) {
            const std::string made = kytest::sharedFixture(command, std::filesystem::path(name).extension().string());
            if (!made.empty()) std::filesystem::copy_file(made, sDir->file(name));
        };
        shared("picture.png", "ffmpeg -v error -y -f lavfi -i testsrc2=size=80x60:rate=1 -frames:v 1 {out}");
        // At another rate than the session's: a composite's time between two of its frames shows.
        shared("clip.mp4",
               "ffmpeg -v error -y -f lavfi -i testsrc=size=64x36:rate=30:duration=2.4 -f lavfi -i "
               "sine=frequency=440:sample_rate=44100:duration=2.4 -c:v libx264 -pix_fmt yuv420p -g 10 -c:a aac "
               "-shortest {out}");
        // A tone whose level rises and falls, so that a sound out of place in time shows in its level.
        shared("tone.wav",
               "ffmpeg -v error -y -f lavfi -i "
               "'aevalsrc=0.5*sin(2*PI*330*t)*(0.55+0.45*sin(2*PI*1.7*t)):s=44100:d=3' -c:a pcm_s16le {out}");
        kytest::makeGif("-size 24x24 -delay 20 xc:red xc:lime xc:blue", sDir->file("anim.gif"));
        effecttest::writeCrossfade(sDir->file("transition"), kW, kH);
        kytest::runCommand("mkdir -p '" + sDir->file("spin") + "'");
        kytest::writeText(sDir->file("spin/config.json"),
                          R"({"version":"1.0","mod_type":5,"uuid":"spin","size":[100,100],"fps":25,"duration":50,)"
                          R"("comps":[],"transform":{"index":0,"value":[)"
                          R"({"a":[50,50,0],"p":[50,50,0],"s":[1,1,1],"r":0,"t":1},)"
                          R"({"a":[50,50,0],"p":[50,50,0],"s":[1,1,1],"r":40,"t":0.5}]}})");
        // A sticker: a red square with a blue one in its middle.
        templatetest::writeTemplate(*sDir, "sticker", 66, 40, 40, 50,
                                    templatetest::solidAsset("c", "#FFFF0000", 40, 40) + "," +
                                        templatetest::solidAsset("d", "#FF2040F0", 20, 20),
                                    templatetest::solidLayer("c", 40, 40, 50) + "," +
                                        R"({"type":1,"source":"d","range":[0,0,50],)"
                                        R"("transform":{"a":[10,10],"p":[20,20]}})");
        templatetest::writeTemplate(*sDir, "style", 7, 100, 50, 50, "", "",
                                    R"("style":{"fill":"#FF00FF00","stroke":"#FFFF0000","width":3,)"
                                    R"("strokeOverFill":true},)");
        const std::string slot = R"({"key":"txt","type":6,"text_anim":"t.json","size":[80,40]})";
        templatetest::writeTemplate(
            *sDir, "bubble", 6, 80, 40, 50, templatetest::solidAsset("bg", "#FF3366CC", 80, 40) + "," + slot,
            templatetest::solidLayer("bg", 80, 40, 50) + "," +
                R"({"type":1,"source":"txt","range":[0,0,50],"transform":{"a":[40,20],"p":[40,20]}})",
            R"("bubble":{"text_source":"txt"},)");
        kytest::runCommand("mkdir -p '" + sDir->file("bubble/datas") + "'");
        kytest::writeText(sDir->file("bubble/datas/t.json"),
                          R"({"text_property":{"type":3,"default":"slot","size":14,"fill":"#FFFFFFFF","align":2,)"
                          R"("box_text":1,"bound":[0,0,80,40]}})");
        // Video effects that keep the template's size and that take the track's, beside the sample
        // that fits the track's picture in its frame.
        templatetest::videoEffect(*sDir, "effect-fixed", 96, 54, 0, 0.7);
        templatetest::videoEffect(*sDir, "effect-track", 64, 64, 2, 0.8);
    }
    static void TearDownTestSuite() {
        // Kept on asking: the saves, kyhost's pictures and exports, and the media they name.
        if (std::getenv("KY_EDIT_SESSION_KEEP") != nullptr) {
            std::printf("the seeds' folders are kept in %s\n", sDir->path().c_str());
        } else {
            delete sDir;
        }
        sDir = nullptr;
    }
    void SetUp() override { KY_REQUIRE_TOOLS("ffmpeg", "convert", kKyhost); }

    // A session of the seed, built through the public handles; note says what was made, steps
    // the draws and edits on the way.
    std::shared_ptr<KyEditManager> generate(uint32_t seed, std::string& note, Steps& steps);
    void check(uint32_t seed);
    static std::vector<std::string> compare(KyEditManager& session, const std::string& saved, const Walk& w,
                                            const std::string& folder, Steps& steps);

    static kytest::TempDir* sDir;
};

kytest::TempDir* KyEditSessionSeedsTest::sDir = nullptr;

std::shared_ptr<KyEditManager> KyEditSessionSeedsTest::generate(uint32_t seed, std::string& note, Steps& steps) {
    std::mt19937 random(seed);
    const auto real = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto whole = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto chance = [&random](double p) { return std::bernoulli_distribution(p)(random); };
    auto manager = KyEditManager::create(options(true));
    if (!manager) return nullptr;
    const auto draw = [&](const char* why) {
        const int frame = whole(0, kFrames - 1);
        steps.add(std::string(why) + " draw " + std::to_string(frame));
        editapitest::drawnFrame(*manager, frame);
    };
    manager->setDurationInFrame(kFrames);
    manager->setBackgroundColor(real(0, 1), real(0, 1), real(0, 1));
    std::vector<std::shared_ptr<KyTrackGroup>> groups{manager->addNewGroup()};
    if (chance(0.5)) groups.push_back(manager->addNewGroup());
    const int count = whole(1, 5);
    for (int i = 0; i < count; ++i) {
        const int kind = whole(0, 7);
        auto group = groups[static_cast<size_t>(whole(0, static_cast<int>(groups.size()) - 1))];
        // Short tracks anywhere: many end or start more than a second from one end of the project.
        const double at = std::round(real(0.0, kLength * 0.75) * kFps) / kFps;
        if (kind == 7) {
            auto sound = std::dynamic_pointer_cast<KyAudioTrack>(
                manager->createAudioTrack(KyResource(KyResource::AudioFile, sDir->file("tone.wav"))));
            if (!sound) continue;
            note += " sound@" + fixed(at);
            sound->setVolume(static_cast<float>(real(0.2, 1.0)));
            sound->setDuration(real(0.3, 1.2));
            sound->setFadeInDuration(static_cast<float>(real(0.0, 0.2)));
            sound->setFadeOutDuration(static_cast<float>(real(0.0, 0.2)));
            // The speed and pitch before the track is placed, or after it played in a draw.
            const bool later = chance(0.5);
            if (later) {
                group->addTrack(*sound, at);
                draw("sound placed,");
            }
            if (chance(0.7)) {
                const float speed = static_cast<float>(real(0.5, 2.0));
                note += " speed " + fixed(speed);
                sound->setSpeed(speed);
            }
            if (chance(0.5)) {
                const float pitch = static_cast<float>(real(0.6, 1.6));
                note += " pitch " + fixed(pitch);
                sound->setPitch(pitch);
            }
            if (!later) group->addTrack(*sound, at);
            continue;
        }
        // Some tracks are shown and drawn before they are set up: what a draw leaves must not
        // outlive the settings made after it.
        const bool early = chance(0.5);
        const auto drawEarly = [&](const std::shared_ptr<KyTrack>& made) {
            if (!early || !made) return;
            group->addTrack(*made, at);
            draw("early");
        };
        std::shared_ptr<KyRenderTrack> track;
        std::shared_ptr<KyMediaTrack> media;
        if (kind == 5) {
            auto text = std::dynamic_pointer_cast<KyTextTrack>(manager->createTextTrack(real(0.2, 0.7)));
            if (!text) continue;
            note += " text@" + fixed(at);
            drawEarly(text);
            static const char* const kWords[] = {"Hello", "Ky", "Wg"};
            text->setContent(kWords[whole(0, 2)]);
            if (chance(0.6)) {
                static const char* const kFaces[] = {"DejaVuSans.ttf", "DejaVuSerif-Bold.ttf"};
                note += " font";
                text->setFontFile(kFonts + kFaces[whole(0, 1)]);
            }
            text->setFontSize(static_cast<float>(real(12.0, 30.0)));
            text->setFillColor(real(0, 1), real(0, 1), real(0, 1));
            if (chance(0.5)) {
                note += " stroke";
                text->setStrokeColor(real(0, 1), real(0, 1), real(0, 1));
                text->setStrokeWidth(static_cast<float>(real(0.5, 3.0)));
                text->setStrokeStyle(static_cast<uint32_t>(whole(0, 1)));
            }
            text->setTracking(whole(-20, 60));
            text->setAlignment(static_cast<uint32_t>(whole(0, 2)));
            if (chance(0.3)) {
                note += " style";
                text->setTextStyle(KyResource(KyResource::TextStyle, sDir->file("style")));
            }
            if (chance(0.15)) {
                note += " bubble";
                text->setBubble(KyResource(KyResource::TextBubble, sDir->file("bubble")));
            }
            if (chance(0.35)) {
                note += " rise";
                if (auto rise = text->addTextAnimation(
                        KyResource(KyResource::TextAnimation, kExamples + "textanim/rise"), -1)) {
                    rise->setDuration(real(0.2, 0.5));
                }
            }
            track = text;
        } else if (kind == 6) {
            track = std::dynamic_pointer_cast<KyRenderTrack>(
                manager->createStickerTrack(KyResource(KyResource::Sticker, sDir->file("sticker")), real(0.2, 0.8)));
            if (!track) continue;
            note += " sticker@" + fixed(at);
            drawEarly(track);
        } else if (kind == 4) {
            auto nested = manager->createComposite(48, 27, kFrames);
            if (!nested) continue;
            auto innerGroup = nested->addNewGroup();
            auto inner = std::dynamic_pointer_cast<KyMediaTrack>(
                nested->createMediaTrack(KyResource(KyResource::MediaFile, sDir->file("clip.mp4"))));
            if (!inner || !innerGroup) continue;
            innerGroup->addTrack(*inner, 0.0);
            inner->setPosition(KyPoint{real(16, 32), real(9, 18)});
            if (chance(0.3)) inner->setSpeed(real(0.5, 2.0));
            media = std::dynamic_pointer_cast<KyMediaTrack>(manager->createMediaTrack(KyResource(*nested)));
            if (!media) continue;
            note += " nested@" + fixed(at);
            drawEarly(media);
            media->setDuration(real(0.4, 1.2));
            track = media;
        } else {
            static const char* const kFiles[] = {"picture.png", "clip.mp4", "anim.gif", "picture.png"};
            media = std::dynamic_pointer_cast<KyMediaTrack>(
                manager->createMediaTrack(KyResource(KyResource::MediaFile, sDir->file(kFiles[kind]))));
            if (!media) continue;
            note += std::string(" ") + kFiles[kind] + "@" + fixed(at);
            drawEarly(media);
            media->setDuration(real(0.3, 1.2));
            track = media;
        }
        if (media && (kind == 1 || kind == 2 || kind == 4)) {
            const int how = whole(0, 3);
            if (how == 0) {
                note += " curve";
                KyBezierPath path;
                path.moveToPoint(KyPoint{0, real(0.5, 2.0)});
                path.addLineToPoint(KyPoint{1, real(0.5, 2.0)});
                media->setSpeedByCurve(path, 1.0);
            } else {
                // A nested composite most often just under 1, where a slowed time map meets seeks.
                const double speed = kind == 4 && how == 1 ? real(0.7, 0.95) : real(0.5, 2.0);
                note += " speed " + fixed(speed);
                media->setSpeed(speed);
            }
            if (kind != 4) media->setOffsetTime(real(0.0, 0.3));
            if (kind != 4 && chance(0.2)) {
                note += " freeze";
                media->setFreezeTime(real(0.0, 0.5));
            }
        }
        if (media && kind == 1 && media->hasAudio()) {
            media->setVolume(static_cast<float>(real(0.1, 1.0)));
            media->setFadeInDuration(real(0.0, 0.3));
            media->setFadeOutDuration(real(0.0, 0.3));
            if (chance(0.4)) {
                const float pitch = static_cast<float>(real(0.6, 1.6));
                note += " pitch " + fixed(pitch);
                media->setPitch(pitch);
            }
        }
        // A crop under a video effect, either set first.
        const bool crop = media && chance(0.5);
        const bool effectFirst = chance(0.5);
        const int effect = chance(0.4) ? whole(0, 2) : -1;
        const auto addVideoEffect = [&] {
            if (effect < 0) return;
            static const char* const kEffectNames[] = {"frame", "fixed", "track"};
            note += std::string(" effect-") + kEffectNames[effect];
            const std::string folder = effect == 0   ? kExamples + "video-frame"
                                       : effect == 1 ? sDir->file("effect-fixed")
                                                     : sDir->file("effect-track");
            track->addVideoEffect(KyResource(KyResource::VideoEffect, folder), -1);
        };
        if (effectFirst) addVideoEffect();
        if (crop) {
            note += " crop";
            const KySize size = media->getTrackSize();
            media->cropMediaWithSize(KySize{std::max(4.0, std::floor(size.width * real(0.3, 1.0))),
                                            std::max(4.0, std::floor(size.height * real(0.3, 1.0)))},
                                     KyAffineTransform{1, 0, 0, 1, -std::floor(real(0, size.width / 2)),
                                                       -std::floor(real(0, size.height / 2))});
        }
        if (!effectFirst) addVideoEffect();
        if (early) draw("early");
        if (media && chance(0.3)) {
            note += " mask";
            KyShape shape;
            shape.ellipse(KyPoint{real(5, 20), real(5, 15)}, real(4, 20), real(4, 15));
            media->setMaskShape(&shape);
            media->setInverseMaskShape(chance(0.5));
        }
        if (media && chance(0.25)) media->setBlendMode(static_cast<uint32_t>(whole(0, 3)));
        if (early) note += " (drawn early)";
        track->setPosition(KyPoint{real(0, kW), real(0, kH)});
        const double scale = real(0.5, 1.5);
        track->setScale(KyPoint{scale, scale});
        track->setRotation(real(-45, 45));
        track->setOpacity(static_cast<float>(real(0.5, 1.0)));
        if (chance(0.25)) track->setHorizontalFlip(true);
        if (chance(0.15)) track->setVerticalFlip(true);
        if (chance(0.5)) {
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
        if (kind != 5 && chance(0.3)) {
            note += " adjust";
            if (auto adjust = track->addGenericEffect(KyGenericEffect::ColorAdjustment, -1)) {
                adjust->setAttributeFloat("brightness", static_cast<float>(real(-0.5, 0.5)));
                adjust->setAttributeFloat("saturation", static_cast<float>(real(-0.5, 0.5)));
            }
        }
        if (chance(0.25)) {
            note += " filter";
            if (auto filter = track->addFilter(KyResource(KyResource::Filter, kExamples + "filter-negative"), -1)) {
                filter->setAlpha(static_cast<float>(real(0.3, 1.0)));
            }
        }
        if (chance(0.2)) {
            note += " zoom";
            if (auto zoom =
                    track->addAnimation(KyResource(KyResource::Animation, kExamples + "animation-zoom-in"), -1)) {
                zoom->setDuration(real(0.2, 0.5));
            }
        }
        if (chance(0.2)) {
            note += " spin";
            if (auto spin = track->addTrackAnimation(KyResource(KyResource::TrackAnimation, sDir->file("spin")), -1)) {
                spin->setDuration(real(0.2, 0.6));
            }
        }
        if (chance(0.25)) {
            note += " transition";
            track->setTransition(KyResource(KyResource::Transition, sDir->file("transition")), real(0.1, 0.3));
        }
        if (early && chance(0.5)) {
            // Edits taken back after a draw.
            note += " undone";
            draw("before undoing,");
            if (media) {
                if (chance(0.5)) media->setMaskShape(nullptr);
                if (chance(0.5)) media->cancelFreeze();
                if (chance(0.5)) {
                    const KySize size = media->getTrackSize();
                    media->cropMediaWithSize(size, KyAffineTransform{1, 0, 0, 1, 0, 0});
                }
            }
            if (chance(0.5)) track->removeTransition();
            if (chance(0.5)) track->clearKeyFrames(static_cast<uint32_t>(whole(0, 3)));
            if (auto effects = track->getGenericEffects(); effects && !effects->empty() && chance(0.5)) {
                track->removeGenericEffect(effects->front()->effectId());
            }
        }
        group->addTrack(*track, at);
    }
    // Edits of the session as a whole, each after a draw.
    const int edits = whole(0, 3);
    for (int e = 0; e < edits; ++e) {
        draw("before an edit,");
        auto target = groups[static_cast<size_t>(whole(0, static_cast<int>(groups.size()) - 1))];
        const auto members = target->tracks();
        if (members.empty()) continue;
        auto member = members[static_cast<size_t>(whole(0, static_cast<int>(members.size()) - 1))];
        switch (whole(0, 7)) {
            case 0:
                note += " split";
                target->splitTrack(member->trackId(), real(0.05, 0.5));
                break;
            case 1:
                note += " moved";
                member->moveToTime(std::round(real(0.0, kLength * 0.75) * kFps) / kFps);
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
                target->arrangeTracks(chance(0.5));
                break;
            case 5:
                note += " replaced";
                if (auto replaced = std::dynamic_pointer_cast<KyMediaTrack>(member)) {
                    replaced->setResource(KyResource(KyResource::MediaFile, sDir->file("clip.mp4")));
                }
                break;
            case 6:
                // A speed changed once the session played the track.
                if (auto sound = std::dynamic_pointer_cast<KyAudioTrack>(member)) {
                    const float speed = static_cast<float>(real(0.5, 2.0));
                    note += " resped " + fixed(speed);
                    sound->setSpeed(speed);
                } else if (auto played = std::dynamic_pointer_cast<KyMediaTrack>(member)) {
                    const double speed = real(0.6, 1.6);
                    note += " resped " + fixed(speed);
                    played->setSpeed(speed);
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

Walk walk(std::mt19937& random) {
    const auto whole = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Walk w;
    for (int k = 0; k < 2; ++k) {
        const int anchor = whole(0, kFrames - 6);
        const int far = anchor < kFrames / 2 ? kFrames - 1 : 0;
        w.frames.insert(w.frames.end(), {anchor, far, anchor, anchor + whole(2, 5), anchor + 1, anchor});
        w.hosted.insert({anchor, anchor + 1, far});
    }
    return w;
}

// kyhost edit's PNG of each of frames of project (RGBA rows) and its export of project into
// exported, a few processes side by side; a frame kyhost could not draw is left out, and what
// kyhost said is in why.
std::map<int, Picture> hostRun(const std::string& project, const std::set<int>& frames, const std::string& exported,
                               std::string& why) {
    const std::string folder = std::filesystem::path(project).parent_path().string();
    std::string command =
        "'" + kKyhost + "' edit '" + project + "' '" + exported + "' >/dev/null 2>'" + folder + "/export.err' & ";
    for (int f : frames) {
        const std::string name = folder + "/host-" + std::to_string(f);
        command += "'" + kKyhost + "' edit '" + project + "' " + std::to_string(f) + " '" + name + ".png' 2>'" + name +
                   ".err' & ";
    }
    kytest::runCommand(command + "wait");
    std::map<int, Picture> pictures;
    for (int f : frames) {
        const std::string name = folder + "/host-" + std::to_string(f);
        if (std::filesystem::exists(name + ".png")) {
            pictures[f] = kytest::magickRGBA(name + ".png");
        } else {
            why += "frame " + std::to_string(f) + ": " + kytest::readText(name + ".err");
        }
    }
    if (!std::filesystem::exists(exported)) why += "export: " + kytest::readText(folder + "/export.err");
    return pictures;
}

// Where an export differs from kyhost's export of the save: "" when the files are the same bytes
// (one encoder given the same pictures and sound writes the same file), else the frames and the
// sound windows that differ as ffmpeg decodes them.
std::vector<std::string> exportDifferences(const std::string& path, const std::string& host) {
    if (kytest::readBytes(path) == kytest::readBytes(host)) return {};
    std::vector<std::string> found;
    std::vector<int> indices(kFrames);
    for (int f = 0; f < kFrames; ++f) indices[static_cast<size_t>(f)] = f;
    const auto made = kytest::ffmpegFramesRGB(path, indices);
    const auto expected = kytest::ffmpegFramesRGB(host, indices);
    if (made.size() != expected.size()) {
        found.push_back(std::to_string(made.size()) + " frames, kyhost's " + std::to_string(expected.size()));
    }
    // A frame drawn alike is encoded alike but for what it takes from frames that differ: within
    // 45 dB.
    int differing = 0;
    int unequal = 0;
    double lowest = 99;
    std::string first;
    std::string worst;
    for (const auto& [f, picture] : made) {
        if (expected.count(f) == 0 || picture == expected.at(f)) continue;
        ++unequal;
        const double db = kytest::psnr(picture, expected.at(f), 3);
        lowest = std::min(lowest, db);
        if (db >= 45.0) continue;
        ++differing;
        const std::string text = "frame " + std::to_string(f) + " (" + fixed(static_cast<double>(f) / kFps) +
                                 " s): " + pictureDifference(picture, expected.at(f), 3);
        if (first.empty()) first = text;
        if (db <= lowest) worst = text;
    }
    if (differing > 0) {
        found.push_back(std::to_string(differing) + " frames differ from kyhost's export; first " + first + "; most " +
                        worst);
    }
    const std::vector<float> sound = kytest::ffmpegFloats(path, "-map 0:a -ac 1 -ar 44100");
    const std::vector<float> hostSound = kytest::ffmpegFloats(host, "-map 0:a -ac 1 -ar 44100");
    if (const std::string level = soundDifference(sound, hostSound); !level.empty()) {
        found.push_back("its sound against kyhost's: " + level);
    }
    if (found.empty()) {
        // Close in picture and level, but not what kyhost made: say how close.
        double largest = 0;
        size_t at = 0;
        for (size_t i = 0; i < std::min(sound.size(), hostSound.size()); ++i) {
            if (std::fabs(sound[i] - hostSound[i]) > largest) largest = std::fabs(sound[i] - hostSound[i]), at = i;
        }
        found.push_back("other bytes than kyhost's: " + std::to_string(unequal) + " frames decode otherwise (" +
                        fixed(lowest, 1) + " dB at least), the sound's largest sample difference " + fixed(largest, 4) +
                        " at " + fixed(static_cast<double>(at) / 44100, 3) +
                        " s, no 40 ms window's level beyond AAC's tolerance");
    }
    return found;
}

// Draws the frames of w with the session saved as saved (in folder), then exports it twice with
// draws far apart between, and draws them again; a reload of the save draws them once each, forwards.
// What differs from kyhost edit's pictures and export of the save (the reload's pictures where
// kyhost drew none), each naming its step.
std::vector<std::string> KyEditSessionSeedsTest::compare(KyEditManager& session, const std::string& saved,
                                                         const Walk& w, const std::string& folder, Steps& steps) {
    KyEditManager* manager = &session;
    std::vector<std::string> problems;
    const std::string project = folder + "/project.json";
    if (!kytest::writeText(project, saved)) return {"the save could not be written"};
    // kyhost's pictures of some of the frames the session is to draw, and its export.
    std::string why;
    const std::map<int, Picture> host = hostRun(project, w.hosted, folder + "/host.mp4", why);
    if (!why.empty()) problems.push_back("kyhost edit failed: " + why);

    // A reload of the save saves the same text and draws what kyhost draws; the frames kyhost did
    // not draw, the reload draws once each and forwards only, as kyhost would.
    std::map<int, Picture> reference;
    std::map<int, std::string> referenceName;
    auto reload = KyEditManager::create(options(true), saved);
    if (!reload || !reload->loadError().empty()) {
        problems.push_back("the save's load failed: " + (reload ? reload->loadError() : std::string()));
    } else {
        if (reload->toJson().value_or("") != saved) problems.push_back("the save's load saves another text");
        for (int f : std::set<int>(w.frames.begin(), w.frames.end())) {
            const Picture loaded = editapitest::drawnFrame(*reload, f);
            if (host.count(f) == 0) {
                reference[f] = loaded;
                referenceName[f] = "the save's reload";
            } else if (loaded != host.at(f)) {
                problems.push_back("frame " + std::to_string(f) + " of the save's reload against kyhost's PNG: " +
                                   pictureDifference(loaded, host.at(f), 4));
            }
        }
        reload->stop();
    }
    for (const auto& [f, picture] : host) {
        reference[f] = picture;
        referenceName[f] = "kyhost's PNG";
    }

    const auto drawWalk = [&](const std::string& when) {
        for (int f : w.frames) {
            const int step = steps.add("draw " + std::to_string(f));
            const Picture live = editapitest::drawnFrame(*manager, f);
            if (reference.count(f) == 0 || live == reference.at(f)) continue;
            if (std::getenv("KY_EDIT_SESSION_KEEP") != nullptr) {
                kytest::writeMagickPicture(folder + "/live-" + std::to_string(step) + ".png", live, kW, kH);
                kytest::writeMagickPicture(folder + "/reference-" + std::to_string(f) + ".png", reference.at(f), kW,
                                           kH);
            }
            problems.push_back("step " + std::to_string(step) + " (" + when + "): frame " + std::to_string(f) + " (" +
                               fixed(static_cast<double>(f) / kFps) + " s) drawn live against " + referenceName[f] +
                               ": " + pictureDifference(live, reference.at(f), 4));
        }
    };
    drawWalk("before the exports");

    // Two exports, with draws far apart between them, against kyhost's export of the save.
    for (const char* name : {"a.mp4", "b.mp4"}) {
        if (name[0] == 'b') {
            for (int f : {w.frames[0], w.frames[0] < kFrames / 2 ? kFrames - 1 : 0, w.frames[0]}) {
                steps.add("draw " + std::to_string(f));
                editapitest::drawnFrame(*manager, f);
            }
        }
        const int step = steps.add(std::string("export ") + name);
        const std::string path = folder + "/" + name;
        if (!editapitest::exportSession(*manager, path)) continue;
        for (const std::string& found : exportDifferences(path, folder + "/host.mp4")) {
            problems.push_back("step " + std::to_string(step) + ": export " + name + ", " + found);
        }
    }
    drawWalk("after the exports");
    manager->stop();

    return problems;
}

void KyEditSessionSeedsTest::check(uint32_t seed) {
    std::string note;
    Steps steps;
    auto manager = generate(seed, note, steps);
    ASSERT_TRUE(manager) << "seed " << seed;
    std::mt19937 random(seed * 7919u);
    const auto whole = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const std::string folder = sDir->file("seed-" + std::to_string(seed));
    std::filesystem::create_directories(folder);

    // What the session did before it is saved: nothing, draws anywhere, or an export too.
    const int before = whole(0, 2);
    for (int i = 0; before >= 1 && i < 3; ++i) {
        const int frame = whole(0, kFrames - 1);
        steps.add("draw " + std::to_string(frame));
        editapitest::drawnFrame(*manager, frame);
    }
    if (before == 2) {
        steps.add("export");
        editapitest::exportSession(*manager, folder + "/before.mp4");
    }
    const std::string saved = manager->toJson().value_or("");
    if (std::getenv("KY_EDIT_SESSION_PRINT") != nullptr) std::printf("seed %u\n%s\n", seed, saved.c_str());
    const std::vector<std::string> problems = compare(*manager, saved, walk(random), folder, steps);
    if (problems.empty()) return;
    std::string report;
    for (size_t i = 0; i < problems.size() && i < 8; ++i) report += "\n  " + problems[i];
    if (problems.size() > 8) report += "\n  (and " + std::to_string(problems.size() - 8) + " more)";
    ADD_FAILURE() << "seed " << seed << ":" << note << "\nsteps: " << steps.text() << report << "\nsave: " << saved;
}
// Sessions the seeds found, each on its own: a text drawn again after a frame more than a second
// from it; a cropped picture in a video effect that fits the track's picture to its frame; a
// nested composite slowed to 0.84, drawn after a seek back.
TEST_F(KyEditSessionSeedsTest, FoundSessionsDrawAndExportWhatKyhostMakesOfTheirSaves) {
    struct Case {
        const char* what;
        std::function<void(KyEditManager&, KyTrackGroup&)> build;
        Walk walk;
    };
    const std::vector<Case> cases = {
        {"a text from 0.2 s to 0.6 s, drawn after frame 44",
         [](KyEditManager& manager, KyTrackGroup& group) {
             auto text = std::dynamic_pointer_cast<KyTextTrack>(manager.createTextTrack(0.4));
             ASSERT_TRUE(text);
             text->setContent("Hello");
             text->setFontFile(kFonts + "DejaVuSans.ttf");
             text->setFontSize(28.6f);
             text->setFillColor(1, 1, 1);
             text->setStrokeColor(0.9, 0.2, 0.1);
             text->setStrokeWidth(2);
             text->setPosition(KyPoint{kW / 2.0, kH / 2.0});
             ASSERT_TRUE(group.addTrack(*text, 0.2));
         },
         {{10, 44, 10}, {10, 44}}},
        {"a picture cropped to 76 x 32 in the sample frame effect",
         [](KyEditManager& manager, KyTrackGroup& group) {
             auto media = std::dynamic_pointer_cast<KyMediaTrack>(
                 manager.createMediaTrack(KyResource(KyResource::MediaFile, sDir->file("picture.png"))));
             ASSERT_TRUE(media);
             media->setDuration(kLength);
             media->cropMediaWithSize(KySize{76, 32}, KyAffineTransform{1, 0, 0, 1, -2, -14});
             ASSERT_TRUE(media->addVideoEffect(KyResource(KyResource::VideoEffect, kExamples + "video-frame"), -1));
             media->setPosition(KyPoint{kW / 2.0, kH / 2.0});
             ASSERT_TRUE(group.addTrack(*media, 0.0));
         },
         {{10}, {10}}},
        {"a nested composite of a clip at speed 0.84, drawn at frames 18, 22, 19 and 18",
         [](KyEditManager& manager, KyTrackGroup& group) {
             // The clip off the composite's middle: the composite is drawn, not handed the clip's picture.
             auto nested = manager.createComposite(320, 180, 60);
             ASSERT_TRUE(nested);
             auto clip = std::dynamic_pointer_cast<KyMediaTrack>(
                 nested->createMediaTrack(KyResource(KyResource::MediaFile, sDir->file("clip.mp4"))));
             ASSERT_TRUE(clip && nested->addNewGroup()->addTrack(*clip, 0.0));
             clip->setPosition(KyPoint{100, 60});
             clip->setScale(KyPoint{3, 3});
             auto media = std::dynamic_pointer_cast<KyMediaTrack>(manager.createMediaTrack(KyResource(*nested)));
             ASSERT_TRUE(media && group.addTrack(*media, 0.0));
             media->setSpeed(0.84);
         },
         {{18, 22, 19, 18}, {18, 19, 22}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto manager = KyEditManager::create(options(true));
        ASSERT_TRUE(manager);
        manager->setDurationInFrame(kFrames);
        c.build(*manager, *manager->addNewGroup());
        if (HasFatalFailure()) return;
        const std::string saved = manager->toJson().value_or("");
        EXPECT_LT(saved.size(), 2048u) << saved;
        const std::string folder = sDir->file("found-" + std::to_string(++n));
        std::filesystem::create_directories(folder);
        Steps steps;
        const std::vector<std::string> problems = compare(*manager, saved, c.walk, folder, steps);
        std::string report;
        for (const std::string& problem : problems) report += "\n  " + problem;
        EXPECT_TRUE(problems.empty()) << "steps: " << steps.text() << report << "\nsave: " << saved;
    }
}

uint32_t seedCount() {
    if (const char* given = std::getenv("KY_EDIT_SESSION_SEEDS")) {
        const long n = std::strtol(given, nullptr, 10);
        if (n > 0) return static_cast<uint32_t>(n);
    }
    return 24;
}

// The seeds are checked in blocks, each a test of its own (a process of its own under ctest).
constexpr int kBlocks = 12;

// Seeds of long runs whose sessions left kyhost's (sound tracks at speeds and pitches, one of them
// sped anew after the session played it), checked with the others when no first seed is given.
constexpr uint32_t kFoundSeeds[] = {137, 202};

TEST_P(KyEditSessionSeedsTest, ALiveSessionDrawsAndExportsWhatKyhostMakesOfItsSave) {
    std::vector<uint32_t> seeds;
    uint32_t first = 1;
    if (const char* given = std::getenv("KY_EDIT_SESSION_FIRST_SEED")) {
        first = static_cast<uint32_t>(std::atol(given));
    } else {
        seeds.assign(std::begin(kFoundSeeds), std::end(kFoundSeeds));
    }
    for (uint32_t seed = first; seed < first + seedCount(); ++seed) seeds.push_back(seed);
    for (size_t i = 0; i < seeds.size(); ++i) {
        if (static_cast<int>(i % kBlocks) == GetParam()) check(seeds[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, KyEditSessionSeedsTest, ::testing::Range(0, kBlocks));

}  // namespace
