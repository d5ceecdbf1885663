#pragma once
// What differs between the three exporters that write MP4 files through Mp4Writer (the template
// renderer, the edit export and the player's recording): failure codes and texts, log prefixes,
// timestamps, sound block sizes. One table, looked up by exporter.
//
// Threading: constant data; any thread.

#include <cstdint>
#include <string>

namespace Orrin::Core {

enum class Mp4Exporter { TemplateRenderer = 0, EditExport = 1, PlayerRecording = 2, VideoCompositor = 3 };

// The steps whose failure an exporter reports, each with its own code and text.
enum class Mp4WriterStep {
    AddInput = 0,  // the file, the muxer or the video encoder could not be set up
    TextureCache,  // the read-back buffers could not be made
    RenderTarget,  // the render target texture could not be made
    Texture,       // the render target could not be attached for drawing
    SoundInput,    // the sound encoder could not be set up
    FrameAppend,   // a frame could not be encoded or written
    SoundAppend,   // a sound block could not be encoded or written
    Finish,        // the file could not be completed
    Count
};

struct Mp4StepText {
    int32_t code;
    const char* message;  // the error's "error message"; "%d" takes the failing call's status
    const char* logLine;  // null: no log line of its own
    int logLevel;
};

struct Mp4WriterProfile {
    Mp4Exporter exporter;
    const char* logPrefix;  // "KyTemplateRender: "
    int frameFailLogLevel;  // level of "Error appending pixel mBuffer at time: %s"
    bool finishSoundOnFrameFailure;
    // Presentation time of frame n: n × timeValuePerFrame over timescale(frame rate).
    int timescaleFactor;  // 1000 keeps rates such as 29.97 exact; 1 truncates the rate
    Mp4StepText steps[static_cast<int>(Mp4WriterStep::Count)];

    static const Mp4WriterProfile& forExporter(Mp4Exporter exporter);

    const Mp4StepText& step(Mp4WriterStep s) const { return steps[static_cast<int>(s)]; }
    // The error text of a step, with the status filled in where the text takes one.
    std::string message(Mp4WriterStep s, int status = 0) const;
    // frame rate to the nearest thousandth × timescaleFactor, truncated.
    int64_t timescale(double frameRate) const;
    int64_t timeValue(int64_t frameIndex) const { return frameIndex * timescaleFactor; }
};

// Average video bit rate: width × height × frame rate × bits per pixel, truncated.
int64_t Mp4AverageBitRate(int width, int height, double frameRate, double bitsPerPixel);
// Sound samples per channel in the block that goes with each frame: sample rate / frame rate,
// truncated (0 for a rate of 0).
int Mp4SamplesPerFrame(int sampleRate, double frameRate);

}  // namespace Orrin::Core
