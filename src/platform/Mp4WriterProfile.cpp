/*
 * Holds one constant row of codes, texts and timing rules per exporter, and does the arithmetic
 * that turns a frame rate into a timescale, a bit rate and a sound block size. Rows are found by
 * position, and so are the steps inside a row, so both must keep the order of their enums. A row's
 * timescaleFactor enters both the timescale computed here and the header's timeValue, so the two
 * must be used from the same profile for a frame's time to come out right.
 */
#include "platform/Mp4WriterProfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Orrin::Core {

namespace {
// Step order: AddInput, TextureCache, RenderTarget, Texture, SoundInput, FrameAppend, SoundAppend, Finish.
const Mp4WriterProfile kProfiles[] = {
    {Mp4Exporter::TemplateRenderer,
     "KyTemplateRender: ",
     2,
     true,
     1000,
     {{1100, "fail to add asset writer input", "KyTemplateRender: fail to add asset writer input", 2},
      {1100, "fail to create CVOpenGLESTextureCache %d", "KyTemplateRender: fail to create CVOpenGLESTextureCache", 2},
      {1100, "render target creation fail %d", "KyTemplateRender: render target creation fail %d", 2},
      {1100, "fail to create TextureFromImage", "KyTemplateRender: fail to create TextureFromImage", 2},
      {1300, "render error: fail to add audio writer input", "KyEditManager: fail to add audio writer input", 2},
      {1100, "Error appending pixel mBuffer", nullptr, 2},
      {1100, "compositor error : Error appending SampleBuffer", nullptr, 5},
      {1100, "render error: fail to finish writing", "KyTemplateRender: fail to finish writing", 5}}},
    {Mp4Exporter::EditExport,
     "KyEditManager: ",
     5,
     true,
     1,
     {{1300, "render error: fail to add asset writer input", "KyEditManager: fail to add asset writer input", 2},
      {1300, "render error: fail to create CVOpenGLESTextureCache %d",
       "KyEditManager: fail to create CVOpenGLESTextureCache", 2},
      {1300, "render error: render target creation fail %d", "KyEditManager: render target creation fail %d", 2},
      {1100, "render error: fail to create TextureFromImage", "KyEditManager: fail to create TextureFromImage", 2},
      {1300, "render error: fail to add asset writer input", "KyEditManager: fail to add audio writer input", 2},
      {1100, "compositor error : Error appending pixel mBuffer", nullptr, 5},
      {1100, "compositor error : Error appending SampleBuffer", nullptr, 5},
      {1100, "render error: fail to finish writing", "KyEditManager: fail to finish writing", 5}}},
    {Mp4Exporter::PlayerRecording,
     "KyTemplatePlayer: ",
     5,
     false,
     1,
     {{1300, "record error: fail to add asset writer input", nullptr, 2},
      {1300, "record error: fail to create CVOpenGLESTextureCache %d", nullptr, 2},
      {1300, "record error: record target creation fail %d", nullptr, 2},
      {1100, "record error: fail to create TextureFromImage", nullptr, 2},
      {1300, "render error: fail to add asset writer input", "KyEditManager: fail to add audio writer input", 2},
      {1100, "compositor error : Error appending pixel mBuffer", nullptr, 5},
      {1100, "compositor error : Error appending SampleBuffer", nullptr, 5},
      {1100, "record compositor error: 视频导出错误", "KyTemplatePlayer: fail to finish writing", 5}}},
    {Mp4Exporter::VideoCompositor,
     "KyVideoCompositor: ",
     5,
     true,
     1,
     {{1100, "fail to add asset writer input", nullptr, 2},
      {1100, "writer error %d", nullptr, 5},
      {1100, "writer error %d", nullptr, 5},
      {1100, "writer error %d", nullptr, 5},
      {1300, "fail to add asset writer input", nullptr, 2},
      {1100, "writer error %d", nullptr, 5},
      {1100, "writer error %d", nullptr, 5},
      {1100, "writer error %d", nullptr, 5}}},
};
}  // namespace

// The enum's value is the row index; the row's own exporter field is not compared. The reference
// points to static data, so a caller may keep it.
const Mp4WriterProfile& Mp4WriterProfile::forExporter(Mp4Exporter exporter) {
    return kProfiles[static_cast<int>(exporter)];
}

std::string Mp4WriterProfile::message(Mp4WriterStep s, int status) const {
    const char* text = step(s).message;
    // The table's text itself serves as the format string and one int is passed with it, so a text
    // may hold a single %d and no other conversion. Texts without %d skip formatting and ignore
    // the status. With status -5, "writer error %d" becomes "writer error -5".
    if (!std::strstr(text, "%d")) {
        return text;
    }
    char buffer[256];
    // Output is cut at 255 characters plus the terminator.
    std::snprintf(buffer, sizeof(buffer), text, status);
    return buffer;
}

int64_t Mp4WriterProfile::timescale(double frameRate) const {
    // Templates write their rate to three decimals at most, and it may arrive here through a float
    // (29.97 as 29.9699993…): the rate is taken back to the nearest thousandth first, then scaled
    // and truncated, so that 29.97 gives 29970 with the factor 1000 and 29 with the factor 1.
    const int64_t thousandths = std::llround(frameRate * 1000.0);
    // Multiplying before dividing keeps the decimals: 29970 × 1000 / 1000 is 29970, while dividing
    // first would leave 29000.
    return thousandths * timescaleFactor / 1000;
}

int64_t Mp4AverageBitRate(int width, int height, double frameRate, double bitsPerPixel) {
    // The sides become doubles before multiplying, so the product cannot overflow int. 1280 × 720
    // at 30 frames and 0.25 bits gives 6,912,000.
    return static_cast<int64_t>(double(width) * double(height) * frameRate * bitsPerPixel);
}

int Mp4SamplesPerFrame(int sampleRate, double frameRate) {
    // Negative rates also give 0, and the division below never sees a zero.
    if (frameRate <= 0) {
        return 0;
    }
    // The small addend keeps a quotient that should be whole from rounding down to one sample
    // less. 44,100 / 30 gives 1470; 44,100 / 29.97 is about 1471.47 and gives 1471.
    return static_cast<int>(std::floor(double(sampleRate) / frameRate + 1e-9));
}

}  // namespace Orrin::Core
