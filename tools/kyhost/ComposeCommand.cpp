// kyhost compose: the media tool "watermark and music overlay" on the public video compositor.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CompositorRun.h"
#include "HostInput.h"
#include "HostOptions.h"
#include "api/KyVideoCompositor.h"
#include "audio/AudioFFmpegReader.h"
#include "source/ImageLoader.h"

namespace {

// One --watermark as given on the command line. The range counts only when hasRange is set;
// otherwise the mark covers the whole output, whose length is not known until the compositor is
// open.
struct WatermarkOption {
    std::string path;
    double x = 0, y = 0;
    bool hasRange = false;
    KyTimeRange range;
};

// Comma-separated numbers (at least one).
bool parseNumbers(const std::string& text, std::vector<double>& values) {
    // Cleared first, so a caller may reuse its vector. When the result is false the vector may
    // still hold the numbers read before the bad one and must not be used.
    values.clear();
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        double value = 0;
        // from_chars ignores the locale and takes neither leading spaces nor a plus sign, so "1,
        // 2" is refused. It does accept "inf" and "nan", which is why the value is also tested for
        // being finite.
        const auto [next, error] = std::from_chars(p, end, value);
        if (error != std::errc() || !std::isfinite(value)) return false;
        values.push_back(value);
        p = next;
        if (p == end) break;
        // After a number that is not the last, a comma and something behind it must follow.
        // "10,20" gives 10 and 20; "10," fails because the step past the comma reaches the end,
        // and "10x" fails at the x.
        if (*p != ',' || ++p == end) return false;
    }
    return !values.empty();
}

// Splits PNG@X,Y or PNG@X,Y,START,DURATION. X and Y may be negative, START may not, and DURATION
// must be above zero. The mark may be partly filled when the result is false, so the caller drops
// it then.
bool parseWatermark(const std::string& text, WatermarkOption& mark) {
    const size_t at = text.rfind('@');
    std::vector<double> values;
    if (at == std::string::npos || at == 0 || !parseNumbers(text.substr(at + 1), values)) return false;
    if (values.size() != 2 && values.size() != 4) return false;
    mark.path = text.substr(0, at);
    mark.x = values[0];
    mark.y = values[1];
    if (values.size() == 4) {
        if (values[2] < 0 || values[3] <= 0) return false;
        mark.hasRange = true;
        mark.range = {values[2], values[3]};
    }
    return true;
}

// Why a watermark picture cannot be drawn, or empty: the compositor would leave it out of the
// video, so it is read whole here, before anything is written.
std::string watermarkProblem(const std::string& path) {
    using Orrin::Core::ImageLoader;
    // The checks go from cheap to costly: can the file be read, does its header give a size, is
    // that size allowed, and only then is it decoded. Each has its own message.
    if (std::string why = kyhost::unreadableFile(path); !why.empty()) return why;
    int width = 0, height = 0;
    if (!ImageLoader::instance()->getImageInfo(path, width, height) || width <= 0 || height <= 0) {
        // A picture of a kind read whose header or blocks are damaged says why.
        const std::string why = ImageLoader::lastFailure();
        return path + ": not a picture kyhost can read" + (why.empty() ? "" : " (" + why + ")");
    }
    // The casts to unsigned rely on both sides being positive, as tested above. The product is
    // taken in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
    if (static_cast<unsigned>(width) > ImageLoader::kMaxSide || static_cast<unsigned>(height) > ImageLoader::kMaxSide ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > ImageLoader::kMaxPixels) {
        return path + ": a picture of " + std::to_string(width) + "x" + std::to_string(height) +
               ", larger than a watermark can be (" + std::to_string(ImageLoader::kMaxSide) + " pixels a side at most)";
    }
    int w = 0, h = 0;
    Orrin::Core::ColorFormat format = Orrin::Core::ColorFormatUnknown;
    bool bottomUp = false;
    // Decoding finds damage that a good header hides. Only success matters here, so the pixels are
    // released at once and the compositor is later given the path.
    unsigned char* pixels = ImageLoader::instance()->load(path, w, h, format, bottomUp);
    if (pixels == nullptr) {
        const std::string why = ImageLoader::lastFailure();
        return path + ": the picture cannot be decoded" + (why.empty() ? "" : " (" + why + ")");
    }
    std::free(pixels);
    return {};
}

// Why no sound can be taken from a music file, or empty: it is opened before anything is written,
// as the compositor would otherwise fail only once the picture is done.
std::string musicProblem(const std::string& path) {
    if (std::string why = kyhost::unreadableFile(path); !why.empty()) return why;
    const Orrin::Audio::AudioFFmpegReader reader(path, Orrin::Audio::SoundPlacement::File);
    // A reader can be valid and still report no rate or no samples, so all three are tested. This
    // also keeps the division below from having a zero divisor.
    if (!reader.valid() || reader.sampleRate <= 0 || reader.lengthInSamples <= 0) {
        return path + ": " + (reader.valid() ? Orrin::Audio::AudioFFmpegReader::refusal(path) : reader.refusal());
    }
    // The compositor takes no clip that short: refused here rather than left out of the output.
    const double seconds = static_cast<double>(reader.lengthInSamples) / reader.sampleRate;
    // The limit itself is refused too: music must last longer than kMinMusicClip, as the message
    // says.
    if (seconds <= KyVideoCompositor::kMinMusicClip) {
        char text[96];
        std::snprintf(text, sizeof text, ": the music lasts %.3f s, music must last longer than %.1f s", seconds,
                      KyVideoCompositor::kMinMusicClip);
        return path + text;
    }
    return {};
}

// Names the option, what it takes and what it was given, then returns the usage error's status so
// that the parser can leave in one statement.
int badValue(const std::string& option, const std::string& value, const char* expected) {
    std::fprintf(stderr, "kyhost: %s takes %s, not \"%s\"\n", option.c_str(), expected, value.c_str());
    return usageError("compose");
}

}  // namespace

// Works in a fixed order: parse all arguments, check music and pictures, open the compositor with
// its output, set the cut, add marks and music, run. Whatever can be refused from the sound and
// picture files alone is refused before an output is opened.
int composeVideo(const HostOptions& options) {
    std::vector<std::string> positional;
    std::vector<WatermarkOption> marks;
    std::string music, meta;
    bool loop = false, hasMeta = false, hasRange = false;
    KyTimeRange range;
    int fps = 0, preset = KyVideoCompositor::PresetHighest;
    double volume = 1, sourceVolume = 1;
    const std::vector<std::string>& args = options.args;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--loop") {
            loop = true;
            continue;
        }
        // Only a leading "--" marks an option, so a name with a single dash counts as a file.
        if (arg.rfind("--", 0) != 0) {
            positional.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "kyhost: %s needs a value\n", arg.c_str());
            return usageError("compose");
        }
        // The next argument is taken as the value whatever it looks like, and the index moves past
        // it so that it is not read again as a file or an option.
        const std::string& value = args[++i];
        std::vector<double> numbers;
        if (arg == "--watermark") {
            WatermarkOption mark;
            if (!parseWatermark(value, mark)) return badValue(arg, value, "PNG@X,Y or PNG@X,Y,START,DURATION");
            marks.push_back(mark);
        } else if (arg == "--music") {
            music = value;
        } else if (arg == "--meta") {
            meta = value;
            hasMeta = true;
        } else if (arg == "--range") {
            if (!parseNumbers(value, numbers) || numbers.size() != 2 || numbers[0] < 0 || numbers[1] <= 0) {
                return badValue(arg, value, "START,DURATION in seconds");
            }
            range = {numbers[0], numbers[1]};
            hasRange = true;
        } else if (arg == "--fps" || arg == "--preset") {
            // Both options take one whole number and share the test: "30" and "30.0" pass, "30.5"
            // differs from its integer part and is refused. Zero is a valid preset but not a valid
            // rate.
            if (!parseNumbers(value, numbers) || numbers.size() != 1 || numbers[0] != static_cast<int>(numbers[0]) ||
                numbers[0] < (arg == "--fps" ? 1 : 0) || numbers[0] > (arg == "--fps" ? 240 : 3)) {
                return badValue(arg, value, arg == "--fps" ? "a whole number from 1 to 240" : "0, 1, 2 or 3");
            }
            (arg == "--fps" ? fps : preset) = static_cast<int>(numbers[0]);
        } else if (arg == "--volume" || arg == "--source-volume") {
            if (!parseNumbers(value, numbers) || numbers.size() != 1 || numbers[0] < 0 || numbers[0] > 16) {
                return badValue(arg, value, "a factor from 0 to 16");
            }
            (arg == "--volume" ? volume : sourceVolume) = numbers[0];
        } else {
            positional.push_back(arg);
        }
    }
    // Exactly one input and one output must remain, and --loop makes no sense without music to
    // repeat.
    if (positional.size() != 2 || (loop && music.empty())) return usageError("compose");
    const std::string& input = positional[0];
    const std::string& output = positional[1];
    if (!music.empty()) {
        if (const std::string why = musicProblem(music); !why.empty()) return kyhost::compositorFail("compose", why);
    }
    for (const WatermarkOption& mark : marks) {
        if (const std::string why = watermarkProblem(mark.path); !why.empty()) {
            return kyhost::compositorFail("compose", why);
        }
    }
    // Everything read besides the input is listed, so that an output naming the music or a
    // watermark picture is refused before it could replace that file.
    std::vector<std::string> alsoRead = {music};
    for (const WatermarkOption& mark : marks) alsoRead.push_back(mark.path);
    OutputFile out;
    std::unique_ptr<KyVideoCompositor> compositor =
        kyhost::openCompositor("compose", input, output, options, out, alsoRead);
    if (!compositor) return 1;
    // Ranges and the repeat of music are measured on the output, so the cut comes first.
    const KyTimeRange inputRange = compositor->outputRange();  // the whole input until a range is set
    // A start exactly at the end is refused as well, since nothing would be left to write: for a 5
    // s input, 5 is too late and 4.9 is accepted.
    if (hasRange && range.start >= inputRange.duration) {
        char text[160];
        std::snprintf(text, sizeof text, "the range starts at %.3f s, after the end of %s (%.3f s long)", range.start,
                      input.c_str(), inputRange.duration);
        return kyhost::compositorFail("compose", text);
    }
    // Zero means that --fps was not given, as the parser accepts nothing below 1; the compositor's
    // own rate then stands.
    if (fps > 0) compositor->setOutputFrameRate(fps);
    if (hasRange) compositor->setOutputRange(range);
    if (hasMeta) compositor->setOutputMetaString(meta);
    compositor->setOutputVolume(static_cast<float>(volume));
    compositor->setSourceVolume(static_cast<float>(sourceVolume));
    // Read again after the cut has been set, because a mark without a range must span the output
    // and not the input.
    const KyTimeRange whole{0, compositor->outputRange().duration};
    for (const WatermarkOption& mark : marks) {
        compositor->addWatermarkAt(mark.path, {mark.x, mark.y}, mark.hasRange ? mark.range : whole);
    }
    if (!music.empty()) {
        if (loop) {
            compositor->addRepeatMusic(music, 1.0f);
        } else {
            compositor->addMusicOver(music, {0, 0}, {0, 0}, 1.0f, false);
        }
    }
    return kyhost::runCompositor("compose", *compositor, preset, output, options, out);
}
