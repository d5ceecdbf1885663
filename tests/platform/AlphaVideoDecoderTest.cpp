// VP8 and VP9 WebM clips with alpha, as ffmpeg's libvpx encoders write them: the decoder chosen for
// them is libvpx's, which reads the alpha; where FFmpeg has no libvpx decoder, its own decoder is
// taken (the picture drawn opaque) and one line, the file's name first, says so.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/VideoSourceProviderPrivate.h"
#include "support/LogCapture.h"
#include "support/TestUtil.h"

using namespace Orrin::Core;

TEST(AlphaVideoDecoderTest, LibvpxReadsTheAlphaOrItsLackIsSaid) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const struct {
        const char* encoder;  // and the decoder that reads its alpha
        const char* plain;    // FFmpeg's own decoder
        AVCodecID id;
    } cases[] = {{"libvpx-vp9", "vp9", AV_CODEC_ID_VP9}, {"libvpx", "vp8", AV_CODEC_ID_VP8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoder);
        const std::string clip = dir.file(std::string(c.plain) + ".webm");
        ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i color=c=red:size=64x48:rate=25:duration=0.2 -vf "
                                     "format=yuva420p -c:v " +
                                     std::string(c.encoder) + " -pix_fmt yuva420p -auto-alt-ref 0 '" + clip + "'"),
                  0);
        AVFormatContext* format = nullptr;
        ASSERT_TRUE(VideoSourceProviderPrivate::openUserMedia(clip, &format));
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ASSERT_GE(index, 0);
        const AVStream* video = format->streams[index];
        const AVCodec* withAlpha = VideoSourceProviderPrivate::decoderFor(video, clip);
        ASSERT_NE(withAlpha, nullptr);
        EXPECT_STREQ(withAlpha->name, c.encoder);
        const AVCodec* opaque = nullptr;
        const std::string log = kytest::captureLog([&] {
            opaque = VideoSourceProviderPrivate::decoderFor(video, clip,
                                                            [](const char*) -> const AVCodec* { return nullptr; });
        });
        ASSERT_NE(opaque, nullptr);
        EXPECT_STREQ(opaque->name, c.plain);
        EXPECT_EQ(opaque->id, c.id);
        EXPECT_NE(log.find(clip + ": its alpha cannot be read (FFmpeg has no " + c.encoder +
                           " decoder): the picture is drawn opaque"),
                  std::string::npos)
            << log;
        avformat_close_input(&format);
    }
}
