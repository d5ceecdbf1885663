#include <gtest/gtest.h>

#include <regex>

#include "api/ApiTestUtil.h"
#include "api/KyAudioPlayer.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyAudioItem.h"
#include "api/template/KyTemplate.h"
#include "audio/AudioTrackManager.h"
#include "foundation/ThreadTestUtil.h"
#include "platform/WavFileAudioSink.h"

namespace {

using Spans = std::vector<std::pair<double, double>>;

// Silent spans of a file as ffmpeg's silencedetect reports them (an open end at the file's end).
Spans silences(const std::string& path, double fileSeconds) {
    std::string out;
    kytest::runCommand("ffmpeg -v info -i '" + path + "' -af silencedetect=n=-50dB:d=0.3 -f null - 2>&1", &out);
    Spans spans;
    std::smatch m;
    std::string rest = out;
    const std::regex token(R"(silence_(start|end): ([0-9.]+))");
    while (std::regex_search(rest, m, token)) {
        const double t = std::stod(m[2]);
        if (m[1] == "start")
            spans.emplace_back(t, fileSeconds);
        else if (!spans.empty())
            spans.back().second = t;
        rest = m.suffix();
    }
    return spans;
}

// Mixes `items` into a 10 s template's mixer and plays the whole mix into a WAV file.
std::string playItems(const kytest::TempDir& dir, const std::string& name, std::vector<KyAudioItem*> items) {
    Orrin::Audio::AudioTrackManager mixer;
    mixer.setTotalLength(10.0f);
    for (KyAudioItem* item : items) EngineAccess::putAudioItemIntoMixer(mixer, *item, 10.0f);
    const std::string wav = dir.file(name);
    auto sink = std::make_unique<Orrin::Core::WavFileAudioSink>(wav, false, 10 * 44100);
    auto* wavSink = sink.get();
    auto playerOwned = EngineAccess::makeAudioPlayer(&mixer, std::move(sink));
    KyAudioPlayer& player = *playerOwned;
    EXPECT_TRUE(player.start());
    kytest::waitUntil([&] { return !wavSink->isRunning(); }, "10 s mixed");
    player.stop();
    return wav;
}

void expectSpans(const Spans& actual, const Spans& expected, const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].first, expected[i].first, 0.05) << what << " span " << i;
        EXPECT_NEAR(actual[i].second, expected[i].second, 0.05) << what << " span " << i;
    }
}

}  // namespace

TEST(KyTemplateAudioTest, ItemsSoundWhereTheTemplateSays) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string gapTone = dir.file("gap_tone.wav"), tone = dir.file("tone.wav");
    // 1 s of silence, then 2 s of tone.
    ASSERT_EQ(
        kytest::runCommand("ffmpeg -v error -y -f lavfi -i anullsrc=r=44100:cl=stereo:d=1 -f lavfi -i sine=f=440:d=2 "
                           "-filter_complex '[1]aformat=channel_layouts=stereo[t];[0][t]concat=n=2:v=0:a=1' '" +
                           gapTone + "'"),
        0);
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=f=660:d=10 -ac 2 '" + tone + "'"), 0);

    // The stretch 1..3 s of the file (the tone) repeats from 0 for 5 s: three tracks, 0-2, 2-4, 4-5.
    KyAudioItem looped(gapTone);
    looped.setStartTime(1);
    looped.setEndTime(3);
    looped.setInPoint(0);
    looped.setDuration(5);
    looped.setIsLoop(true);
    expectSpans(silences(playItems(dir, "looped.wav", {&looped}), 10.0), {{5.0, 10.0}}, "looped stretch");
    EXPECT_EQ(looped.audioIds().size(), 3u);
    // Without the loop only the first piece sounds.
    looped.setIsLoop(false);
    expectSpans(silences(playItems(dir, "once.wav", {&looped}), 10.0), {{2.0, 10.0}}, "one piece");
    EXPECT_EQ(looped.audioIds().size(), 1u);

    // A 10 s tone placed at 2 s with no length sounds until the template ends, from its start.
    KyAudioItem late(tone);
    late.setInPoint(2);
    expectSpans(silences(playItems(dir, "late.wav", {&late}), 10.0), {{0.0, 2.0}}, "late item");
    EXPECT_EQ(late.audioIds().size(), 1u);

    // An invalid item gets no track; ids of a former mix are dropped.
    KyAudioItem broken(tone);
    broken.setStartTime(5);
    broken.setEndTime(3);
    broken.getAudioIds().push_back("old");
    Orrin::Audio::AudioTrackManager mixer;
    EngineAccess::putAudioItemIntoMixer(mixer, broken, 10.0f);
    EXPECT_TRUE(broken.audioIds().empty());
    EXPECT_TRUE(mixer.allTracks().empty());
}

TEST(KyTemplateAudioTest, ItemsAreRecordedOnceAndLoopAudioRepeatsToTheEnd) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    auto t = KyTemplate::create(std::string(KY_SOURCE_DIR) + "/examples/templates/basic/", KyTemplate::TypePreview);
    auto item = std::make_shared<KyAudioItem>(dir.file("a.wav"));
    t->addAudioTrack(item);
    t->addAudioTrack(item);
    EXPECT_EQ(t->audioTrackArray().size(), 1u);
    t->deleteAudioTrack(item);
    EXPECT_TRUE(t->audioTrackArray().empty());

    const std::string loop = dir.file("loop.wav");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i sine=f=440:d=1.5 -ac 2 '" + loop + "'"), 0);
    Orrin::Audio::AudioTrackManager mixer;
    mixer.setTotalLength(10.0f);
    EXPECT_FALSE(EngineAccess::putLoopAudioIntoMixer(mixer, loop, 4.0f).empty());
    EXPECT_TRUE(EngineAccess::putLoopAudioIntoMixer(mixer, "", 4.0f).empty());
    const std::string wav = dir.file("loop_out.wav");
    {
        auto sink = std::make_unique<Orrin::Core::WavFileAudioSink>(wav, false, 6 * 44100);
        auto* wavSink = sink.get();
        auto playerOwned = EngineAccess::makeAudioPlayer(&mixer, std::move(sink));
        KyAudioPlayer& player = *playerOwned;
        ASSERT_TRUE(player.start());
        kytest::waitUntil([&] { return !wavSink->isRunning(); }, "6 s mixed");
    }
    // A 1.5 s file looped until the composition's 4 s end, then silence.
    expectSpans(silences(wav, 6.0), {{4.0, 6.0}}, "loop audio");
}
