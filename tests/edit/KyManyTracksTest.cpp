// Projects of many tracks in a row: a track out of play makes no GL object until it is first
// drawn, so the first frame of a long project makes what the same frame of a short one makes, and
// draws the same picture; a frame drawn after every track was made is the frame drawn fresh.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "EditTestUtil.h"
#include "edit/KyAudioManagerImpl.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/public/KyWYShape.h"
#include "effect/TemplateEffectTestUtil.h"

using namespace KyEdit;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFps = 30;
constexpr double kTrackSeconds = 0.5;

std::vector<GLuint> liveNames(GLboolean (*isObject)(GLuint)) {
    std::vector<GLuint> names;
    for (GLuint name = 1; name < 16384; ++name) {
        if (isObject(name)) names.push_back(name);
    }
    return names;
}

struct GLCounts {
    size_t textures = 0, framebuffers = 0, programs = 0, buffers = 0;
};

GLCounts liveCounts() {
    return {liveNames(glIsTexture).size(), liveNames(glIsFramebuffer).size(), liveNames(glIsProgram).size(),
            liveNames(glIsBuffer).size()};
}

class KyManyTracksTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("ffmpeg");
        clip = dir.file("clip.mp4");
        picture = dir.file("picture.png");
        edittest::run(
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=30:duration=0.5 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100:duration=0.5 -c:v libx264 -preset veryfast -pix_fmt "
            "yuv420p -c:a aac -shortest '" +
            clip + "'");
        edittest::run("ffmpeg -v error -y -f lavfi -i smptebars=size=160x90 -frames:v 1 '" + picture + "'");
        sticker = KyWYResource(KyWYResourceTypeSticker,
                               templatetest::writeTemplate(dir, "sticker", 66, 100, 100, 50,
                                                           templatetest::solidAsset("c", "#FF20C0A0", 100, 100),
                                                           templatetest::solidLayer("c", 100, 100, 50)));
    }

    // The kind of track i of a row: a clip with effects and a mask, a picture, a text, a sticker.
    int kindOf(int i) const { return onlyKind >= 0 ? onlyKind : i % 4; }
    int onlyKind = -1;
    // What a clip (kind 0) carries.
    enum ClipPart { kFilter = 1, kVideoEffect = 2, kColourAdjustment = 4, kMask = 8, kAllParts = 15, kInverted = 16 };
    int clipParts = kAllParts;

    // n tracks of half a second one after another in one group, saved as a project document.
    std::string rowProject(int n) {
        auto session = edittest::newSession(kWidth, kHeight, kFps, true);
        session->setDurationInFrame(static_cast<int64_t>(n * kTrackSeconds * kFps));
        KyWYTrackGroup* group = session->addGroupAtIndex(-1);
        const std::string effects = std::string(KY_SOURCE_DIR) + "/examples/edit/effects/";
        for (int i = 0; i < n; ++i) {
            KyWYTrack* made = nullptr;
            switch (kindOf(i)) {
                case 0: {
                    auto* media = session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, clip),
                                                            kTrackSeconds, nullptr);
                    if (media == nullptr) return {};
                    auto* render = dynamic_cast<KyWYRenderTrack*>(media);
                    const bool effected =
                        (!(clipParts & kFilter) ||
                         render->addFilter(KyWYResource(KyWYResourceTypeFilter, effects + "filter-negative"),
                                           kTrackSeconds, -1, nullptr) != nullptr) &&
                        (!(clipParts & kVideoEffect) ||
                         render->addVideoEffect(KyWYResource(KyWYResourceTypeVideoEffect, effects + "video-frame"),
                                                kTrackSeconds, -1, nullptr) != nullptr) &&
                        (!(clipParts & kColourAdjustment) ||
                         render->addGenericEffect(KyWYGenericEffectColorAdjustment, kTrackSeconds, 0, nullptr) !=
                             nullptr);
                    if (!effected) return {};
                    if (clipParts & kMask) {
                        KyWYShape mask;
                        mask.ellipse(80.0f, 45.0f, 70.0f, 40.0f);
                        media->setMaskShape(mask);
                        if (clipParts & kInverted) media->setMaskShapeInverse(true);
                    }
                    made = media;
                    break;
                }
                case 1:
                    made = session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, picture), kTrackSeconds,
                                                     nullptr);
                    break;
                case 2: {
                    auto* text = dynamic_cast<KyTextTrackImpl*>(session->createTextTrack(kTrackSeconds, nullptr));
                    if (text != nullptr) text->setContent("Row");
                    made = text;
                    break;
                }
                default:
                    made = session->createStickerTrack(sticker, kTrackSeconds, nullptr);
                    break;
            }
            if (made == nullptr || !group->addTrack(made->trackId(), kTrackSeconds * i)) return {};
        }
        return session->toJson();
    }

    static std::unique_ptr<KyWYEditManager> load(const std::string& json) {
        KyWYOptions options(kWidth, kHeight, kFps);
        options.setEnableAudio(true);
        return std::make_unique<KyWYEditManager>(options, json, false, 0u, -1);
    }

    // The live GL objects before a row of n tracks is played, after its first 8 tracks and after
    // all of them, a frame in each; the objects after all are expected to be no more than after 8.
    struct PlayThrough {
        GLCounts before, early, late;
    };
    PlayThrough playThrough(int n) {
        PlayThrough counts;
        auto row = load(rowProject(n));
        EXPECT_EQ(row->tracks().size(), static_cast<size_t>(n));
        counts.before = liveCounts();
        for (int i = 0; i < n; ++i) {
            edittest::drawnFrame(*row, frameIn(i), kWidth, kHeight);
            if (i == 7) counts.early = liveCounts();
        }
        counts.late = liveCounts();
        EXPECT_LE(counts.late.textures, counts.early.textures);
        EXPECT_LE(counts.late.framebuffers, counts.early.framebuffers);
        EXPECT_LE(counts.late.programs, counts.early.programs);
        EXPECT_LE(counts.late.buffers, counts.early.buffers);
        return counts;
    }

    // The frame a quarter of a second into track i.
    static int64_t frameIn(int i) { return static_cast<int64_t>((kTrackSeconds * i + 0.25) * kFps); }

    kytest::TempDir dir;
    std::string clip, picture;
    KyWYResource sticker;
};

}  // namespace

// The first frame of a 64-track project in the middle of its row makes the GL objects the same
// frame of a 4-track project makes at its start (one track of each kind in play, the same kind),
// and shows the same picture.
TEST_F(KyManyTracksTest, TracksOutOfPlayMakeNoGLObjects) {
    const std::string shortRow = rowProject(4);
    const std::string longRow = rowProject(64);
    ASSERT_FALSE(shortRow.empty());
    ASSERT_FALSE(longRow.empty());
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        const GLCounts before = liveCounts();
        auto few = load(shortRow);
        ASSERT_EQ(few->tracks().size(), 4u);
        const std::vector<uint8_t> expected = edittest::drawnFrame(*few, frameIn(kind), kWidth, kHeight);
        const GLCounts afterFew = liveCounts();
        few.reset();

        const GLCounts beforeMany = liveCounts();
        auto many = load(longRow);
        ASSERT_EQ(many->tracks().size(), 64u);
        const GLCounts loaded = liveCounts();
        EXPECT_LE(loaded.textures, beforeMany.textures + (afterFew.textures - before.textures))
            << "textures made by loading the long project";
        const std::vector<uint8_t> drawn = edittest::drawnFrame(*many, frameIn(32 + kind), kWidth, kHeight);
        const GLCounts afterMany = liveCounts();
        EXPECT_EQ(afterMany.textures - beforeMany.textures, afterFew.textures - before.textures);
        EXPECT_EQ(afterMany.framebuffers - beforeMany.framebuffers, afterFew.framebuffers - before.framebuffers);
        ASSERT_EQ(drawn.size(), expected.size());
        EXPECT_TRUE(drawn == expected) << "the same track kind in play draws the same picture";
    }
}

// Every track drawn once (all made), then frames drawn again: each equals the frame a fresh
// session draws first.
TEST_F(KyManyTracksTest, FramesAfterEverythingWasMadeEqualFreshFrames) {
    const std::string row = rowProject(8);
    ASSERT_FALSE(row.empty());
    auto warm = load(row);
    for (int i = 0; i < 8; ++i) edittest::drawnFrame(*warm, frameIn(i), kWidth, kHeight);
    for (int i : {6, 1, 4, 3}) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> again = edittest::drawnFrame(*warm, frameIn(i), kWidth, kHeight);
        auto fresh = load(row);
        const std::vector<uint8_t> first = edittest::drawnFrame(*fresh, frameIn(i), kWidth, kHeight);
        EXPECT_TRUE(again == first);
    }
}

// Playing through a row of one kind keeps the GL objects of the tracks around the play position
// only: after 32 tracks as many textures and framebuffers live as after the first 8.
TEST_F(KyManyTracksTest, TracksLeftBehindLetGoOfTheirGLObjects) {
    const char* kinds[] = {"clip with effects and a mask", "picture", "text", "sticker"};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        onlyKind = kind;
        const PlayThrough counts = playThrough(32);
        EXPECT_GT(counts.early.textures, counts.before.textures);
    }
}

// The same for clips that carry one thing each: what a filter, a video effect, a colour
// adjustment or a mask makes is let go with the clip, programs and buffers included.
TEST_F(KyManyTracksTest, ClipPartsLeftBehindLetGoOfTheirGLObjects) {
    const struct {
        const char* name;
        int parts;
    } cases[] = {{"plain clip", 0},
                 {"filter", kFilter},
                 {"video effect", kVideoEffect},
                 {"colour adjustment", kColourAdjustment},
                 {"mask", kMask},
                 {"inverted mask", kMask | kInverted}};
    onlyKind = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clipParts = c.parts;
        const PlayThrough counts = playThrough(24);
        EXPECT_GT(counts.early.programs, counts.before.programs);
        EXPECT_GT(counts.early.buffers, counts.before.buffers);
    }
}

// Masked clips with every effect, drawn, left behind (their GL objects let go) and drawn again:
// each frame equals the frame a fresh session draws first, so the outline, its inversion, the
// filter and the effects survive the release.
TEST_F(KyManyTracksTest, ClipsDrawnAgainAfterLettingGoEqualFreshFrames) {
    onlyKind = 0;
    for (int parts : {int(kAllParts), kAllParts | kInverted}) {
        SCOPED_TRACE(parts);
        clipParts = parts;
        const std::string row = rowProject(8);
        ASSERT_FALSE(row.empty());
        auto warm = load(row);
        for (int i = 0; i < 8; ++i) edittest::drawnFrame(*warm, frameIn(i), kWidth, kHeight);
        for (int i : {0, 2}) {
            SCOPED_TRACE(i);
            const std::vector<uint8_t> again = edittest::drawnFrame(*warm, frameIn(i), kWidth, kHeight);
            auto fresh = load(row);
            const std::vector<uint8_t> first = edittest::drawnFrame(*fresh, frameIn(i), kWidth, kHeight);
            ASSERT_EQ(again.size(), first.size());
            EXPECT_TRUE(again == first);
            // The clip shows: the frame is not the empty background.
            EXPECT_NE(std::count(first.begin(), first.end(), uint8_t(0)), static_cast<long>(first.size()));
        }
    }
}

// 300 clips with sound one after another: loading the project opens none of their sounds, a seek
// late into the row plays the right clip's sound at once, and only the clips around the play
// position hold a decoder.
TEST_F(KyManyTracksTest, ClipsInARowOpenTheirSoundOnlyInPlay) {
    const std::string movie = dir.file("tone.mov");
    edittest::run(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=160x90:rate=30:duration=0.5 -f lavfi -i "
        "sine=frequency=660:sample_rate=44100:duration=0.5 -c:v libx264 -preset veryfast -pix_fmt yuv420p "
        "-c:a pcm_s16le -ac 2 -shortest '" +
        movie + "'");
    const std::string raw = dir.file("tone.f32");
    edittest::run("ffmpeg -v error -y -i '" + movie + "' -f f32le -ac 2 -ar 44100 '" + raw + "'");
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> reference(bytes.size() / sizeof(float));
    std::memcpy(reference.data(), bytes.data(), reference.size() * sizeof(float));
    ASSERT_GE(reference.size(), 2u * 22050u);

    constexpr int kClips = 300;
    std::string json;
    {
        auto session = edittest::newSession(kWidth, kHeight, kFps, true);
        session->setDurationInFrame(static_cast<int64_t>(kClips * kTrackSeconds * kFps));
        KyWYTrackGroup* group = session->addGroupAtIndex(-1);
        for (int i = 0; i < kClips; ++i) {
            KyWYTrack* clipTrack =
                session->createMediaTrack(KyWYResource(KyWYResourceTypeMediaFile, movie), kTrackSeconds, nullptr);
            ASSERT_NE(clipTrack, nullptr) << i;
            ASSERT_TRUE(group->addTrack(clipTrack->trackId(), kTrackSeconds * i));
        }
        json = session->toJson();
    }
    auto loaded = load(json);
    KyAudioManagerImpl* audio = loaded->internal()->audioManager();
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->mixer().allTracks().size(), static_cast<size_t>(kClips));
    EXPECT_EQ(audio->mixer().openTrackCount(), 0);

    // Clip 280 plays from 140 s: from 140.1 s, its sound from 0.1 s on.
    audio->setWaitBufferReady(true);
    audio->start(1024);
    audio->seek(140.1);
    std::vector<float> mix;
    for (int b = 0; b < 8; ++b) {
        std::vector<float*> block = audio->getNextBlock(1024);
        ASSERT_EQ(block.size(), 2u);
        for (int i = 0; i < 1024; ++i) {
            mix.push_back(block[0][i]);
            mix.push_back(block[1][i]);
        }
        for (float* channel : block) std::free(channel);
    }
    // The clip's samples from 0.1 s, give or take the one sample a float time may round away.
    double best = 1.0, level = 0;
    for (int shift = -1; shift <= 1; ++shift) {
        const size_t from = 2 * static_cast<size_t>(4410 + shift);
        double difference = 0;
        for (size_t i = 0; i < mix.size(); ++i) difference += std::pow(double(mix[i]) - reference[from + i], 2.0);
        best = std::min(best, std::sqrt(difference / mix.size()));
    }
    for (float v : mix) level += double(v) * v;
    EXPECT_LT(best, 1e-4);
    EXPECT_GT(std::sqrt(level / mix.size()), 0.05);
    EXPECT_LE(audio->mixer().openTrackCount(), 3);
}
