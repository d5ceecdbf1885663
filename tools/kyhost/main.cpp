// kyhost: the command-line host of the SDK.
//   kyhost info              SDK version, GL renderer on a headless EGL context, FFmpeg versions
//   kyhost config <dir>      what the SDK reads from a template folder: size, rate, length, type,
//                            assets and replaceable slots
//   kyhost analyse <dir> [userFile...]
//                            the template analyser's view as JSON: size, rate, length, replaceable
//                            assets with kinds, keys and time spans; for a dynamic template the
//                            length and the assets of each user file laid over its segments
//   kyhost play <template> [replacement...] --frames N --snapshot-every K <outDir>
//                            previews a template folder (or a video file as a video template)
//                            headless for N frames at its own rate: every K-th shown frame goes to
//                            <outDir>/mFrame<index>.png and the sound to <outDir>/sound.wav
//   kyhost play --camera <device-or-file> <cameraTemplate> [outDir]
//                            previews a camera template over a camera (CameraCommand.cpp)
//   kyhost export <template> <out.mp4> [userFile...]
//                            exports the template folder (or a video file as a video template),
//                            its media slots filled with the user files in order (fitted by
//                            --fit) and its text slots by --text, to an MP4 file; a progress bar on
//                            a terminal, plain lines otherwise; Ctrl-C cancels (exit 130) and
//                            SIGTERM too (exit 143), leaving no file
//   kyhost render <dir> <frame> <out.png> [userFile...]
//                            draws one frame of the template, its slots filled as by export, as PNG
//   kyhost compose <in> <out.mp4> [--watermark png@x,y,start,dur] [--music file --loop] ...
//   kyhost gif2mp4 <in.gif> <out.mp4>
//                            the video compositor (ComposeCommand.cpp, GifCommand.cpp)
//   kyhost edit <project.json> <frame> <out.png>
//                            one frame of an edit project (EditCommand.cpp)
//   kyhost edit <project.json> <out.mp4>
//                            the edit project exported (EditExportCommand.cpp)
//   kyhost reverse <in> <out.mp4>
//                            the video played backwards (ReverseCommand.cpp)
// Options shared by the verbs are in HostOptions.cpp (kyhost --help). Standard output carries only
// a command's result; log lines and progress go to standard error. Exit status: 0 done, 1 failed,
// 2 a malformed command line, 128 + the signal when interrupted.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HostInput.h"
#include "HostOptions.h"
#include "OutputFile.h"
#include "RecordOption.h"
#include "api/KyCommon.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyTemplate.h"
#include "api/template/KyTemplatePlayer.h"
#include "api/template/KyTemplateRender.h"
#include "foundation/FileManager.h"
#include "foundation/StringUtil.h"
#include "platform/GLContextPool.h"
#include "platform/WavFileAudioSink.h"
#include "source/ImageLoader.h"
#include "template/Config.h"
#include "template/ConfigUtils.h"
#include "template/RenderSettings.h"
#include "template/filecodec/FileCodec.h"

namespace {

std::string versionText(unsigned v) {
    return std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) + "." +
           std::to_string(AV_VERSION_MICRO(v));
}

std::string glRenderer() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return "unavailable (no eglGetPlatformDisplayEXT)";
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return "unavailable (EGL)";
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext ctx = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    std::string result = "unavailable (context)";
    if (ctx != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        result = std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))) + " / " +
                 reinterpret_cast<const char*>(glGetString(GL_VERSION));
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, ctx);
    }
    eglTerminate(display);
    return result;
}

std::string typeText(int type) {
    using namespace Orrin::Core;
    static const std::pair<int, const char*> kFlags[] = {
        {TemplateNormal, "normal"},         {TemplateDynamic, "dynamic"}, {TemplateFilter, "filter"},
        {TemplateGenerated, "generated"},   {TemplateSticker, "sticker"}, {TemplateCamera, "camera"},
        {TemplateLegacyText, "legacy-text"}};
    std::string text;
    for (const auto& [flag, name] : kFlags) {
        if (!(type & flag)) continue;
        if (!text.empty()) text += "|";
        text += name;
    }
    return text.empty() ? "none" : text;
}

const char* assetKind(int type) {
    switch (type) {
        case 1:
            return "media";
        case 3:
            return "composition";
        case 4:
            return "solid";
        case 6:
            return "text";
        default:
            return "none";
    }
}

// The asset's file in the template folder, when it names one.
std::string assetPath(const Orrin::Core::Config& config, const Orrin::Core::AssetConfig& asset) {
    if (asset.type == 1) return asset.replaced ? asset.name : config.assetFile(asset.name);
    if (asset.type == 6) return config.dataFile(asset.textAnim);
    return "";
}

int printConfig(const std::string& folder) {
    using namespace Orrin::Core;
    std::FILE* out = resultStream();
    // Template strings may hold any bytes: invalid UTF-8 is printed as U+FFFD, as the analyser does.
    const auto shown = [](const std::string& text) { return StringUtil::toValidUTF8(text); };
    Config config(folder);
    std::fprintf(out, "template: %s\n", shown(config.folder()).c_str());
    std::fprintf(out, "valid: %s\n", config.isValid() ? "yes" : "no");
    if (!config.isValid()) return 1;
    std::fprintf(out, "version: %s\n", shown(config.version()).c_str());
    std::fprintf(out, "type: %d (%s)\n", config.templateType(), typeText(config.templateType()).c_str());
    if (!config.description().empty()) std::fprintf(out, "description: %s\n", shown(config.description()).c_str());
    std::fprintf(out, "main composition: %s (prefix %s)\n", shown(config.mainCompName()).c_str(),
                 shown(config.prefix()).c_str());
    std::fprintf(out, "size: %dx%d\n", config.mainCompWidth(), config.mainCompHeight());
    std::fprintf(out, "frame rate: %g\n", config.frameRate());
    const uint64_t frames = config.duration();
    std::fprintf(out, "duration: %llu frames (%.3f s)\n", static_cast<unsigned long long>(frames),
                 config.frameRate() > 0 ? static_cast<double>(frames) / config.frameRate() : 0.0);
    std::fprintf(out, "background: %s\n", config.backgroundColor().toHexString(true).c_str());
    std::fprintf(out, "music: %s\n", config.musicFile().empty() ? "none" : shown(config.musicFile()).c_str());

    const std::vector<AssetConfig*> assets = config.getAssets();
    std::fprintf(out, "assets: %zu\n", assets.size());
    for (const AssetConfig* asset : assets) {
        std::fprintf(out, "  %-24s %-11s %s", shown(asset->key).c_str(), assetKind(asset->type),
                     asset->type == 6 ? shown(asset->textAnim).c_str() : shown(asset->name).c_str());
        if (asset->width > 0 || asset->height > 0) std::fprintf(out, " %dx%d", asset->width, asset->height);
        const std::string path = assetPath(config, *asset);
        if (!path.empty()) std::fprintf(out, " [%s]", FileManager::isFile(path) ? "found" : "MISSING");
        std::fprintf(out, "\n");
    }
    const std::vector<AssetConfig*> slots = config.getReplaceableAssets();
    std::fprintf(out, "replaceable slots: %zu\n", slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        const AssetConfig* slot = slots[i];
        std::fprintf(out, "  %zu. ui_key=%s kind=%s key=%s", i + 1, shown(slot->uiKey).c_str(), assetKind(slot->type),
                     shown(slot->key).c_str());
        if (slot->width > 0 && slot->height > 0) std::fprintf(out, " size=%dx%d", slot->width, slot->height);
        if (!slot->uiExtra.empty()) std::fprintf(out, " \"%s\"", shown(slot->uiExtra).c_str());
        std::fprintf(out, "\n");
    }
    return 0;
}

using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// Template strings may hold any bytes: invalid UTF-8 is written as U+FFFD so that every JSON
// parser accepts the output.
void writeString(JsonWriter& w, const std::string& text) {
    const std::string valid = StringUtil::toValidUTF8(text);
    w.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}

// JSON has no infinity or not-a-number: such values are written as null.
void writeNumber(JsonWriter& w, double value) {
    if (std::isfinite(value)) {
        w.Double(value);
    } else {
        w.Null();
    }
}

// A single-precision value written with the digits it holds (13.8, not 13.800000190734864).
void writeNumber(JsonWriter& w, float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
    writeNumber(w, std::strtod(text, nullptr));
}

void writeAsset(JsonWriter& w, const Orrin::Core::TemplateAsset& asset) {
    w.Key("key");
    writeString(w, asset.key);
    w.Key("ui_key");
    writeString(w, asset.uiKey);
    w.Key("kind");
    w.String(assetKind(asset.sourceType));
    w.Key("name");
    writeString(w, asset.name);
    if (asset.isReplaceable) {
        w.Key("replace_type");
        w.Int(asset.replaceType);
    }
    if (asset.width > 0 || asset.height > 0) {
        w.Key("size");
        w.StartArray();
        w.Int(asset.width);
        w.Int(asset.height);
        w.EndArray();
    }
}

int printAnalysis(std::string folder, const std::vector<std::string>& userFiles) {
    using namespace Orrin::Core;
    if (!folder.empty() && folder.back() != '/') folder += "/";
    const std::string path = folder + "config.json";
    std::vector<WyReplaceableAssetInfo> files;
    for (const std::string& file : userFiles) {
        WyReplaceableAssetInfo info;
        info.filePath = file;
        files.push_back(info);
    }

    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.SetIndent(' ', 2);
    w.SetFormatOptions(rapidjson::kFormatSingleLineArray);
    bool valid = false;
    {
        std::string text;
        if (FileManager::isFile(path)) {
            FileCodec codec(FileCodec::getFileCodecVersion(path));
            codec.decodePack(path);
            text.assign(codec.mText.data(), std::min<size_t>(codec.mLength, codec.mText.size()));
        }
        const ConfigUtils utils(text, files, false);
        valid = utils.isValid();
        const bool dynamic = (utils.getTemplateType() & TemplateDynamic) != 0;

        w.StartObject();
        w.Key("template");
        writeString(w, folder);
        w.Key("valid");
        w.Bool(valid);
        if (valid) {
            w.Key("version");
            writeString(w, utils.getVersion());
            w.Key("type");
            w.Uint(utils.getTemplateType());
            w.Key("type_names");
            writeString(w, typeText(static_cast<int>(utils.getTemplateType())));
            if (!utils.getDescription().empty()) {
                w.Key("description");
                writeString(w, utils.getDescription());
            }
            w.Key("size");
            w.StartArray();
            w.Uint64(utils.getWidth());
            w.Uint64(utils.getHeight());
            w.EndArray();
            w.Key("fps");
            writeNumber(w, utils.getFps());
            w.Key("frames");
            w.Uint64(utils.getFrameCount());
            w.Key("duration");
            writeNumber(w, utils.getDuration());

            const std::vector<TemplateAsset> assets = utils.getReplaceableAsset();
            const std::vector<TemplateAssetTimeRange> ranges = utils.getReplaceableAssetTimeRange();
            w.Key("replaceable");
            w.StartArray();
            for (size_t i = 0; i < assets.size(); ++i) {
                w.StartObject();
                writeAsset(w, assets[i]);
                if (i < ranges.size()) {
                    // Spans of template time, in seconds, in which the asset is on screen.
                    w.Key("time_ranges");
                    w.StartArray();
                    for (const auto& span : ranges[i].timeRanges) {
                        w.StartArray();
                        writeNumber(w, span.start);
                        writeNumber(w, span.end);
                        w.EndArray();
                    }
                    w.EndArray();
                }
                w.EndObject();
            }
            w.EndArray();

            if (!files.empty()) {
                w.Key("files");
                w.StartArray();
                for (size_t i = 0; i < files.size(); ++i) {
                    w.StartObject();
                    w.Key("path");
                    writeString(w, files[i].filePath);
                    if (dynamic) {
                        w.Key("related");
                        w.StartArray();
                        for (const TemplateAsset& asset : utils.getRelatedAssetForFile(static_cast<int32_t>(i))) {
                            w.StartObject();
                            writeAsset(w, asset);
                            w.EndObject();
                        }
                        w.EndArray();
                    }
                    w.EndObject();
                }
                w.EndArray();
            }
        }
        w.EndObject();
    }
    std::fprintf(resultStream(), "%s\n", buffer.GetString());
    return valid ? 0 : 1;
}

// Counts the frames the player reports (main queue).
class PlayCounter : public KyTemplatePlayerDelegate {
public:
    void playFrameIndex(int64_t frameIndex) override {
        (void)frameIndex;
        ++reported;
    }
    std::atomic<int64_t> reported{0};
};

int playTemplate(std::vector<std::string> args, const HostOptions& options) {
    kyhost::PlayRecorder recorder;  // --record (RecordOption.cpp)
    if (std::string why; !recorder.take(args, options, why)) {
        std::fprintf(stderr, "kyhost play: %s\n", why.c_str());
        return 1;
    }
    std::string templatePath;
    std::string outDir;
    std::vector<std::string> replacements;
    long frames = -1;
    long every = -1;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--frames" || args[i] == "--snapshot-every") && i + 1 < args.size()) {
            char* end = nullptr;
            const long value = std::strtol(args[i + 1].c_str(), &end, 10);
            if (end == args[i + 1].c_str() || *end != '\0' || value <= 0) return usageError("play");
            (args[i] == "--frames" ? frames : every) = value;
            ++i;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 2 || frames <= 0 || every <= 0) return usageError("play");
    templatePath = positional.front();
    outDir = positional.back();
    replacements.assign(positional.begin() + 1, positional.end() - 1);
    std::string why;
    std::shared_ptr<KyTemplate> kyTemplate = kyhost::openTemplate(templatePath, KyTemplate::TypePreview, true, why);
    if (!kyTemplate) {
        std::fprintf(stderr, "kyhost play: %s\n", why.c_str());
        return 1;
    }
    for (const std::string& file : replacements) {
        if (!(why = kyhost::checkUserFile(file)).empty()) {
            std::fprintf(stderr, "kyhost play: %s\n", why.c_str());
            return 1;
        }
    }
    if (!kyhost::fillSlots(*kyTemplate, replacements, options, why)) {
        std::fprintf(stderr, "kyhost play: %s\n", why.c_str());
        return 1;
    }
    std::error_code made;
    std::filesystem::create_directories(outDir, made);
    if (!Orrin::Core::FileManager::isDirectory(outDir)) {
        std::fprintf(stderr, "kyhost play: cannot make %s\n", outDir.c_str());
        return 1;
    }

    const std::string wav = outDir + "/sound.wav";
    auto player = EngineAccess::makeTemplatePlayer(kyTemplate, "", [wav]() -> std::unique_ptr<Orrin::Core::AudioSink> {
        return std::make_unique<Orrin::Core::WavFileAudioSink>(wav, true);
    });
    if (!player) return 1;
    auto counter = std::make_shared<PlayCounter>();
    player->setDelegate(counter);

    // Frames are copied on the display thread and written afterwards, so that encoding does not
    // hold up the pacing.
    std::mutex shotsMutex;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> shots;
    int shotWidth = 0, shotHeight = 0;
    std::atomic<long> shown{0};
    player->getPlayerView()->setFrameCallback([&](const uint8_t* rgba, int width, int height, int64_t index) {
        const long n = shown++;
        if (n >= frames || n % every != 0) return;
        std::lock_guard<std::mutex> lock(shotsMutex);
        shots.emplace_back(index, std::vector<uint8_t>(rgba, rgba + size_t(width) * height * 4));
        shotWidth = width;
        shotHeight = height;
    });

    if (recorder.active()) recorder.start(*player, counter);
    if (!player->start()) {
        std::fprintf(stderr, "kyhost play: the template cannot play\n");
        return 1;
    }
    // Bounded: the frames at the template's rate, plus a margin.
    const double rate = kyTemplate->frameRate() > 0 ? kyTemplate->frameRate() : 25.0;
    const auto limit = std::chrono::milliseconds(static_cast<int64_t>(frames / rate * 1000.0) + 10000);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool finished = KyCommon::drainMainQueueUntil([&] { return shown.load() >= frames || !player->isPlay(); },
                                                            std::chrono::milliseconds(50));
        if (finished) break;
    }
    const int recorded = recorder.active() ? recorder.finish(*player) : 0;
    player->stop();
    KyCommon::drainMainQueue();
    if (recorded != 0) return recorded;

    std::lock_guard<std::mutex> lock(shotsMutex);
    int written = 0;
    for (const auto& [index, rgba] : shots) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05lld.png", static_cast<long long>(index));
        if (Orrin::Core::ImageLoader::instance()->saveToPng(rgba.data(), shotWidth, shotHeight, shotWidth * 4,
                                                            outDir + "/" + name)) {
            ++written;
        }
    }
    std::fprintf(resultStream(), "played %ld frames (%lld reported), %d snapshots, sound in %s\n",
                 std::min<long>(shown.load(), frames), static_cast<long long>(counter->reported.load()), written,
                 wav.c_str());
    return shown.load() > 0 ? 0 : 1;
}

// Reports of one export, drawn as a bar on a terminal and as a line per tenth otherwise; nothing
// with -q. The time left is said once a few frames are measured, from the rate since the first
// frame (the start-up is not a frame's cost).
class ExportReporter : public KyTemplateRenderDelegate {
public:
    ExportReporter(int totalFrames, bool terminal, bool quiet)
        : mTotal(std::max(totalFrames, 1)), mTerminal(terminal), mQuiet(quiet) {}

    // Frames measured before the time left is estimated.
    static constexpr int kMeasuredFrames = 10;

    void templateRenderStarted() override {}
    void templateRenderProgress(float progress) override {
        const int done = std::clamp(static_cast<int>(std::lround(progress * mTotal)), 0, mTotal);
        const auto now = std::chrono::steady_clock::now();
        if (mFirstDone < 0) {
            mFirstDone = done;
            mFirst = now;
        }
        const double seconds = std::chrono::duration<double>(now - mFirst).count();
        const int measured = done - mFirstDone;
        const double fps = seconds > 0 && measured > 0 ? measured / seconds : 0.0;
        std::string rate = "estimating time left";
        if (measured >= kMeasuredFrames && fps > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%.1f fps, %.0f s left", fps, (mTotal - done) / fps);
            rate = text;
        }
        if (mQuiet) return;
        if (mTerminal) {
            const int width = 30;
            const int filled = done * width / mTotal;
            std::fprintf(stderr, "\r[%s%s] %d/%d frames  %s   ", std::string(filled, '#').c_str(),
                         std::string(width - filled, '.').c_str(), done, mTotal, rate.c_str());
            std::fflush(stderr);
        } else if (done * 10 / mTotal != mLastTenth || done == mTotal) {
            mLastTenth = done * 10 / mTotal;
            std::fprintf(stderr, "exported %d/%d frames, %s\n", done, mTotal, rate.c_str());
        }
    }
    void templateRenderFinished(const std::string& path) override {
        endLine();
        (void)path;
        mState = 1;
    }
    void templateRenderFailed(const KyError& error) override {
        endLine();
        std::fprintf(stderr, "kyhost export: failed: %d %s\n", error.code, error.message().c_str());
        mState = 2;
    }
    void templateRenderCancelled() override {
        endLine();
        if (!mQuiet) std::fprintf(stderr, "export cancelled\n");
        mState = 3;
    }
    int state() const { return mState.load(); }

private:
    void endLine() {
        if (mTerminal && !mQuiet) std::fprintf(stderr, "\n");
    }
    const int mTotal;
    const bool mTerminal;
    const bool mQuiet;
    int mLastTenth = -1;
    int mFirstDone = -1;
    std::chrono::steady_clock::time_point mFirst;
    std::atomic<int> mState{0};  // 0 running, 1 finished, 2 failed, 3 cancelled
};

int exportFail(const std::string& why) {
    std::fprintf(stderr, "kyhost export: %s\n", why.c_str());
    return 1;
}

int exportTemplate(const HostOptions& options) {
    if (options.args.size() < 2) return usageError("export");
    const std::string& folder = options.args[0];
    const std::string& output = options.args[1];
    const std::vector<std::string> userFiles(options.args.begin() + 2, options.args.end());
    // Everything the user gave is checked before the template is drawn.
    std::string why;
    auto kyTemplate = kyhost::openTemplate(folder, KyTemplate::TypeExport, true, why);
    if (!kyTemplate) return exportFail(why);
    for (const std::string& file : userFiles) {
        if (!(why = kyhost::checkUserFile(file)).empty()) return exportFail(why);
    }
    if (!kyhost::fillSlots(*kyTemplate, userFiles, options, why)) return exportFail(why);
    if (!(why = kyhost::findMissingAsset(*kyTemplate, userFiles.size())).empty()) return exportFail(why);
    OutputFile out;
    if (!out.open(output, {".mp4", ".m4v"}, "MP4", options.overwrite, why)) return exportFail(why);

    // The sound of the user's clips goes into the export with the template's music.
    kyTemplate->setIsKeepAssetVoice(true);
    auto render = KyTemplateRender::create(kyTemplate);
    if (!render) return exportFail("the template cannot be exported");
    auto reporter = std::make_shared<ExportReporter>(kyTemplate->videoDuration(), isatty(STDERR_FILENO) != 0,
                                                     options.verbosity < 0);
    render->setDelegate(reporter);
    render->setOutputPath(out.temporaryPath());
    if (!render->start()) return exportFail("the template could not be started");
    bool cancelling = false;
    while (reporter->state() == 0) {
        KyCommon::drainMainQueueUntil([&] { return reporter->state() != 0 || interruptSignal() != 0; },
                                      std::chrono::milliseconds(200));
        if (interruptSignal() != 0 && !cancelling) {
            cancelling = true;
            render->cancel();
        }
    }
    render.reset();
    KyCommon::drainMainQueue();
    // The renderer's GL context went back to the pool; nothing else will draw in this process.
    Orrin::Core::DrainGLContextPool();
    if (const int signal = interruptSignal(); signal != 0) {
        out.discard();
        return 128 + signal;
    }
    if (reporter->state() != 1) return 1;
    if (!out.commit(why)) return exportFail(why);
    std::fprintf(resultStream(), "%s\n", output.c_str());
    return 0;
}

}  // namespace

// Fonts are process-wide and the host's to choose: the folder named by KY_FONT_DIR, else the
// system's DejaVu fonts, with DejaVu Sans as the default for texts whose font is not found.
void loadHostFonts() {
    const char* env = std::getenv("KY_FONT_DIR");
    const std::string folder = env != nullptr && *env != '\0' ? env : "/usr/share/fonts/truetype/dejavu";
    if (!std::filesystem::is_directory(folder)) return;
    Orrin::Core::RenderSettings::loadFontFromFolder(folder);
    const std::string fallback = folder + "/DejaVuSans.ttf";
    if (std::filesystem::exists(fallback)) Orrin::Core::RenderSettings::setDefaultFont(fallback);
}

int renderTemplateFrame(const HostOptions& options);      // RenderCommand.cpp
int drawText(const HostOptions& options);                 // TextCommand.cpp
int composeVideo(const HostOptions& options);             // ComposeCommand.cpp
int gifToVideo(const HostOptions& options);               // GifCommand.cpp
int renderEditFrame(const HostOptions& options);          // EditCommand.cpp
int reverseVideo(const HostOptions& options);             // ReverseCommand.cpp
bool isCameraPlay(const std::vector<std::string>& args);  // CameraCommand.cpp
int playCamera(const HostOptions& options);               // CameraCommand.cpp

int main(int argc, char** argv) {
    keepStandardOutputForResults();
    const HostOptions options = parseHostOptions(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "kyhost: %s\n", options.error.c_str());
        return usageError(options.verb);
    }
    if (options.version) {
        std::fprintf(resultStream(), "kyhost %s\n", KY_SDK_VERSION);
        return 0;
    }
    if (options.help) {
        printUsage(resultStream(), options.verb);
        return 0;
    }
    if (options.verb.empty()) return usageError("");
    if (!knownVerb(options.verb)) {
        std::fprintf(stderr, "kyhost: unknown command \"%s\" (kyhost --help lists the commands)\n",
                     options.verb.c_str());
        return 2;
    }
    applyVerbosity(options.verbosity);
    installInterruptHandlers();
    loadHostFonts();
    const std::vector<std::string>& args = options.args;
    if (options.verb == "info") {
        std::FILE* out = resultStream();
        std::fprintf(out, "KySdk %s\n", KY_SDK_VERSION);
        std::fprintf(out, "GL: %s\n", glRenderer().c_str());
        std::fprintf(out, "libavformat %s, libavcodec %s, libavutil %s\n", versionText(avformat_version()).c_str(),
                     versionText(avcodec_version()).c_str(), versionText(avutil_version()).c_str());
        return 0;
    }
    if (options.verb == "config") {
        if (args.size() != 1) return usageError("config");
        return printConfig(args[0]);
    }
    if (options.verb == "export") return exportTemplate(options);
    if (options.verb == "analyse") {
        if (args.empty()) return usageError("analyse");
        return printAnalysis(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    }
    if (options.verb == "play" && isCameraPlay(args)) return playCamera(options);
    if (options.verb == "play") return playTemplate(args, options);
    if (options.verb == "text") return drawText(options);
    if (options.verb == "compose") return composeVideo(options);
    if (options.verb == "gif2mp4") return gifToVideo(options);
    if (options.verb == "edit") return renderEditFrame(options);
    if (options.verb == "reverse") return reverseVideo(options);
    return renderTemplateFrame(options);
}
