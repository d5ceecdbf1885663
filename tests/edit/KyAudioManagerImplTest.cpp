#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "EditTestUtil.h"
#include "edit/KyAudioManagerImpl.h"
#include "edit/KyAudioTrackImpl.h"
#include "edit/KyEditManagerInternal.h"

using namespace KyEdit;

namespace {

class KyAudioManagerImplTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("ffmpeg");
    }
    // Interleaved stereo floats of the file at 44.1 kHz, decoded by ffmpeg.
    std::vector<float> reference(const std::string& path) {
        const std::string raw = dir.file("ref.f32");
        edittest::run("ffmpeg -v error -y -i '" + path + "' -f f32le -ac 2 -ar 44100 '" + raw + "'");
        std::ifstream in(raw, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<float> out(bytes.size() / sizeof(float));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
        return out;
    }
    // blocks x 1024 samples of the mix, interleaved.
    // The edits made here are the document side's, outside a document call: they are published
    // to the mixer first, as the end of a call or a draw publishes them.
    std::vector<float> pull(KyWYAudioManager* audio, int blocks) {
        static_cast<KyAudioManagerImpl*>(audio)->publish();
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            std::vector<float*> block = audio->getNextBlock(1024);
            EXPECT_EQ(block.size(), 2u);
            if (block.size() != 2) return out;
            for (int i = 0; i < 1024; ++i) {
                out.push_back(block[0][i]);
                out.push_back(block[1][i]);
            }
            for (float* channel : block) std::free(channel);
        }
        return out;
    }
    static double rms(const float* a, size_t count) {
        double sum = 0;
        for (size_t i = 0; i < count; ++i) sum += double(a[i]) * a[i];
        return std::sqrt(sum / count);
    }
    kytest::TempDir dir;
};

}  // namespace

TEST_F(KyAudioManagerImplTest, GroupedTrackMixesTheFile) {
    const std::string wav = edittest::sineWav(dir, "tone.wav", 1000, 44100, 2, 2.0);
    const std::vector<float> ref = reference(wav);
    auto session = edittest::newSession();
    auto* audio = static_cast<KyAudioManagerImpl*>(session->audioManager());
    ASSERT_NE(audio, nullptr);
    audio->setWaitBufferReady(true);
    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    KyWYAudioTrack* t = session->createAudioTrack(KyWYResource(KyWYResourceTypeAudioFile, wav), &error);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    EXPECT_NEAR(t->trackDuration(), 2.0, 1e-3);
    EXPECT_EQ(audio->tracks().size(), 1u);

    // In no group: silent.
    audio->start(1024);
    std::vector<float> mix = pull(audio, 8);
    EXPECT_LT(rms(mix.data(), mix.size()), 1e-6);

    KyWYTrackGroup* group = session->addGroupAtIndex(0);
    ASSERT_TRUE(group->addTrack(t, 0.0));
    audio->seek(0);
    mix = pull(audio, 40);
    ASSERT_GE(ref.size(), mix.size());
    std::vector<float> diff(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) diff[i] = mix[i] - ref[i];
    EXPECT_LT(rms(diff.data(), diff.size()), 1e-3);
    const double full = rms(mix.data() + 4096, mix.size() - 4096);
    EXPECT_GT(full, 0.05);

    t->setVolume(0.5f);
    audio->seek(0);
    mix = pull(audio, 40);
    EXPECT_NEAR(rms(mix.data() + 4096, mix.size() - 4096) / full, 0.5, 0.01);
}

TEST_F(KyAudioManagerImplTest, CreationErrors) {
    auto muted = edittest::newSession(1280, 720, 30, false);
    KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
    EXPECT_EQ(muted->audioManager(), nullptr);
    const std::string wav = edittest::sineWav(dir, "tone.wav", 440, 44100, 1, 0.5);
    EXPECT_EQ(muted->createAudioTrack(KyWYResource(KyWYResourceTypeAudioFile, wav), &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_AUDIO_DISABLED);

    auto session = edittest::newSession();
    EXPECT_EQ(session->createAudioTrack(KyWYResource(), &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
    EXPECT_EQ(session->createAudioTrack(KyWYResource(0u, 4, 4, true), &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_RESOURCE_TYPE);
    session->internal()->audioManager()->removeTrack("unknown");
}

TEST_F(KyAudioManagerImplTest, TrackTimesSpeedAndEnable) {
    const std::string wav = edittest::sineWav(dir, "tone.wav", 440, 44100, 1, 12.0);
    auto session = edittest::newSession();
    KyAudioTrackImpl* t = edittest::audioTrack(*session, wav);
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(t->trackDuration(), 12.0, 1e-3);
    EXPECT_FALSE(t->audioTrackInfo().enabled) << "silent until a group takes it";
    t->markDirty(false);
    t->setVolume(1.0f + 1e-7f);
    EXPECT_FALSE(t->isDirty());
    t->setSpeed(2.0f);
    t->setDuration(5.0);
    EXPECT_NEAR(t->trackSourceDuration(), 6.0, 1e-3);
    // Speeds that would divide by zero are refused.
    t->setSpeed(0.0f);
    t->setSpeed(-1.0f);
    EXPECT_FLOAT_EQ(t->speed(), 2.0f);
    EXPECT_TRUE(std::isfinite(t->trackDuration()));
    t->moveToTime(3.0);
    EXPECT_NEAR(t->trackDisplayTime(), 3.0, 1e-6);
    EXPECT_NEAR(t->trackDuration(), 5.0, 1e-5);
}

// Save and load keep the disabled flag, the display time of a trimmed track at speed 2, and the
// link id of the shared file.
TEST_F(KyAudioManagerImplTest, ProjectRoundTrip) {
    KY_REQUIRE_TOOLS("md5sum");
    const std::string wav = edittest::sineWav(dir, "tone.wav", 440, 44100, 1, 10.0);
    auto session = edittest::newSession();
    KyWYResource resource(KyWYResourceTypeAudioFile, wav);
    KyWYAudioTrack* a = session->createAudioTrack(resource, nullptr);
    KyWYAudioTrack* b = session->createAudioTrack(resource, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    KyWYTrackGroup* group = session->addGroupAtIndex(0);
    group->addTrack(a, 0.0);
    group->addTrack(b, 0.0);
    b->setSpeed(2.0f);
    b->setOffsetTime(1.0);
    b->setDuration(2.0);
    b->moveToTime(3.0);
    b->setEnable(false);
    b->setField("label", "b");
    const std::string bId = b->trackId();
    const double display = b->trackDisplayTime(), duration = b->trackDuration(), offset = b->trackOffsetTime();

    const std::string text = session->toJson();
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    ASSERT_TRUE(doc["resources"].IsArray());
    ASSERT_EQ(doc["resources"].Size(), 1u);
    std::string md5;
    ASSERT_EQ(kytest::runCommand("printf '%s' '" + wav + "' | md5sum", &md5), 0);
    EXPECT_EQ(std::string(doc["resources"][0]["link_id"].GetString()), md5.substr(0, 32));
    EXPECT_EQ(std::string(doc["base"]["tracks"][0]["pack"].GetString()), md5.substr(0, 32));

    auto loaded = edittest::newSession();
    ASSERT_TRUE(loaded->loadFromJson(text));
    KyWYTrack* reloaded = loaded->track(bId);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_FALSE(reloaded->enabled());
    EXPECT_FALSE(static_cast<KyAudioTrackImpl*>(reloaded)->audioTrackInfo().enabled);
    EXPECT_NEAR(reloaded->trackDisplayTime(), display, 1e-5);
    EXPECT_NEAR(reloaded->trackDuration(), duration, 1e-5);
    EXPECT_NEAR(reloaded->trackOffsetTime(), offset, 1e-5);
    EXPECT_EQ(reloaded->groupId(), group->uuid());
    EXPECT_EQ(reloaded->getField("label"), "b");
    EXPECT_EQ(loaded->internal()->getResource(md5.substr(0, 32)), nullptr) << "the registry is emptied";
    EXPECT_EQ(loaded->toJson(), text) << "save, load, save gives the same text";
}

TEST_F(KyAudioManagerImplTest, GroupSplitsATrack) {
    const std::string wav = edittest::sineWav(dir, "tone.wav", 440, 44100, 1, 10.0);
    auto session = edittest::newSession();
    KyWYAudioTrack* t = session->createAudioTrack(KyWYResource(KyWYResourceTypeAudioFile, wav), nullptr);
    ASSERT_NE(t, nullptr);
    KyWYTrackGroup* group = session->addGroupAtIndex(0);
    ASSERT_TRUE(group->addTrack(t, 1.0));
    for (double bad : {0.0, -1.0, 10.0, 12.0}) EXPECT_EQ(group->splitTrack(t->trackId(), bad), nullptr) << bad;
    KyWYTrack* second = group->splitTrack(t->trackId(), 4.0);
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR(t->trackDuration(), 4.0, 1e-5);
    EXPECT_NEAR(second->trackDuration(), 6.0, 1e-5);
    EXPECT_NEAR(second->trackDisplayTime(), t->trackDisplayTime() + 4.0, 1e-5);
    EXPECT_NEAR(second->trackOffsetTime(), t->trackOffsetTime() + 4.0, 1e-5);
    const std::vector<KyWYTrack*> order = group->tracks();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[1], second);
    EXPECT_EQ(group->findNextTrack(t->trackId()), second);
    EXPECT_EQ(group->findPreviousTrack(t->trackId()), nullptr);
    EXPECT_NEAR(group->duration(false), 11.0, 1e-5);
    EXPECT_DOUBLE_EQ(group->duration(true), 0.0);
    EXPECT_TRUE(group->moveTrackTo(second->trackId(), -1));
    EXPECT_TRUE(group->moveTrackTo(second->trackId(), 0));
    EXPECT_EQ(group->tracks()[0], second);

    // Moving into another group leaves the first; deleting removes it everywhere.
    KyWYTrackGroup* other = session->addGroupAtIndex(1);
    ASSERT_TRUE(other->addTrack(second->trackId(), 2.0));
    EXPECT_EQ(group->track(second->trackId()), nullptr);
    const std::string id = second->trackId();
    session->deleteTrack(id);
    EXPECT_EQ(other->track(id), nullptr);
    EXPECT_EQ(session->track(id), nullptr);
    EXPECT_EQ(session->audioManager()->tracks().size(), 1u);

    // A track of another composite is refused.
    KyWYComposite* nested = session->createComposite(100, nullptr);
    KyWYAudioTrack* foreign = nested->createAudioTrack(KyWYResource(KyWYResourceTypeAudioFile, wav), nullptr);
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(group->addTrack(foreign, 0.0));
}

// A project's fades sound as FFmpeg's afade (curve=tri) gives them over the same samples, from
// silence at the track's first sample and back to silence after its last, and the session played
// twice sounds the same both times. (The first 20 ms of a 0.2 s fade-in used to be near full level,
// a fade-out ended at a quarter of it, and a second playing started from the gain the first ended at.)
TEST_F(KyAudioManagerImplTest, AProjectsFadesAreFfmpegsAfadeEveryTimeItPlays) {
    const std::string wav = edittest::sineWav(dir, "tone.wav", 440, 44100, 2, 1.0);
    const std::string faded = dir.file("faded.wav");
    edittest::run("ffmpeg -v error -y -i '" + wav +
                  "' -af 'aformat=sample_fmts=fltp,afade=t=in:curve=tri:st=0:d=0.2,"
                  "afade=t=out:curve=tri:st=0.7:d=0.3,volume=0.5' -c:a pcm_f32le '" +
                  faded + "'");
    const std::vector<float> expected = reference(faded);
    ASSERT_EQ(expected.size(), 2u * 44100u);
    const std::string doc =
        R"({"options":{"width":64,"height":64,"fps":30},"base":{"dur_f":36,"fps":30.0,"tracks":[{"type":3,)"
        R"("pack":"s","id":"a","enable":true,"start":0,"offset":0,"dur":1,"vol":0.5,"fade_in":0.2,)"
        R"("fade_out":0.3,"speed":1,"pitch":1,"loop":false}],"groups":[{"id":"g0","tracks":["a"]}]},)"
        R"("resources":[{"type":3,"link_id":"s","path":")" +
        wav + R"("}]})";
    auto session = edittest::newSession(64, 64, 30, true);
    ASSERT_TRUE(session->loadFromJson(doc)) << session->loadError();
    auto* audio = static_cast<KyAudioManagerImpl*>(session->audioManager());
    ASSERT_NE(audio, nullptr);
    audio->setWaitBufferReady(true);
    std::vector<float> first;
    for (int pass = 0; pass < 2; ++pass) {
        // As an export starts.
        audio->seek(0);
        audio->start(1024);
        const std::vector<float> mix = pull(audio, 50);  // 1.16 s
        ASSERT_GT(mix.size(), expected.size() + 2000);
        float worst = 0;
        size_t worstAt = 0;
        for (size_t i = 0; i < mix.size(); ++i) {
            const float want = i < expected.size() ? expected[i] : 0.0f;
            if (std::fabs(mix[i] - want) > worst) {
                worst = std::fabs(mix[i] - want);
                worstAt = i / 2;
            }
        }
        EXPECT_LT(worst, 1e-4f) << "pass " << pass << ", worst at sample " << worstAt;
        if (pass == 0) {
            first = mix;
        } else {
            EXPECT_TRUE(mix == first) << "the second playing";
        }
    }
}

// The source seconds of an audio track are saved as they were read: "dur" and "offset" used to be
// worked back from the track's seconds (x / speed x speed) and moved by a unit in the last place.
TEST_F(KyAudioManagerImplTest, AnAudioTracksNumbersAreSavedAsRead) {
    const std::string wav = edittest::sineWav(dir, "tone.wav", 440, 44100, 2, 2.0);
    const std::string doc =
        R"({"options":{"width":64,"height":64,"fps":30},"base":{"dur_f":30,"fps":30.0,"tracks":[{"type":3,)"
        R"("pack":"s","id":"a","enable":true,"start":0.1234567890123,"offset":0.1234567890123,)"
        R"("dur":0.9046232799118645,"vol":0.5,"fade_in":0,"fade_out":0,"speed":3.3,"pitch":1,"loop":false}],)"
        R"("groups":[{"id":"g0","tracks":["a"]}]},"resources":[{"type":3,"link_id":"s","path":")" +
        wav + R"("}]})";
    auto session = edittest::newSession(64, 64, 30, true);
    ASSERT_TRUE(session->loadFromJson(doc)) << session->loadError();
    const std::string saved = session->toJson();
    rapidjson::Document read;
    read.Parse<rapidjson::kParseFullPrecisionFlag>(saved.c_str());
    ASSERT_FALSE(read.HasParseError()) << saved;
    ASSERT_TRUE(read["base"]["tracks"].IsArray() && read["base"]["tracks"].Size() == 1u) << saved;
    const rapidjson::Value& track = read["base"]["tracks"][0];
    EXPECT_EQ(track["dur"].GetDouble(), 0.9046232799118645) << saved;
    EXPECT_EQ(track["offset"].GetDouble(), 0.1234567890123) << saved;
    EXPECT_EQ(track["start"].GetDouble(), 0.1234567890123) << saved;
}

// A video file as an audio track is a sound of its own, placed from the file's start: an MP3 in
// Matroska (written at 0, its picture at 0.025 s, the encoder's delay) keeps its first 0.025 s, as
// ffmpeg decodes it. The same file on a media track sounds under its picture, from the picture's
// start: that lead is cut.
TEST_F(KyAudioManagerImplTest, AnAudioTrackPlacesAVideosSoundFromTheFileAMediaTrackFromThePicture) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string clip = dir.file("clip.mkv");
    edittest::run(
        "ffmpeg -nostdin -v error -y -f lavfi -i color=black:s=32x24:r=25:d=2 -f lavfi -i "
        "sine=f=440:r=44100:d=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a libmp3lame '" +
        clip + "'");
    std::string starts;
    ASSERT_EQ(kytest::runCommand(
                  "ffprobe -v error -show_entries stream=start_time -of default=nw=1:nk=1 '" + clip + "'", &starts),
              0);
    ASSERT_EQ(starts, "0.025000\n0.000000\n") << "the picture 0.025 s after the sound";
    auto session = edittest::newSession();
    KyAudioTrackImpl* audio = edittest::audioTrack(*session, clip);
    ASSERT_NE(audio, nullptr);
    KyMediaTrackImpl* media = edittest::groupedMediaTrack(*session, clip, 0);
    ASSERT_NE(media, nullptr);
    ASSERT_NE(media->mediaAudioTrack(), nullptr);
    Orrin::Audio::AudioTrackManager& mixer = session->internal()->audioManager()->mixer();
    Orrin::Audio::AudioTrackInfo file, picture;
    ASSERT_TRUE(mixer.getTrackInfo(audio->trackId(), file));
    ASSERT_TRUE(mixer.getTrackInfo(media->mediaAudioTrack()->trackId(), picture));
    EXPECT_EQ(file.placement, Orrin::Audio::SoundPlacement::File);
    EXPECT_EQ(picture.placement, Orrin::Audio::SoundPlacement::Picture);
    // ffmpeg's decoding of the sound lasts 2.025 s from the file's start (the last frame's padding
    // cut); Matroska times it to the millisecond.
    EXPECT_NEAR(file.sourceDuration, 2.025, 0.0015);
    EXPECT_NEAR(picture.sourceDuration, 2.0, 0.0015);
}
