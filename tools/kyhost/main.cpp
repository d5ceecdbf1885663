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
//                            <outDir>/frame_<index>.png and the sound to <outDir>/sound.wav
//   kyhost export <template> <out.mp4> [userFile...]
//                            exports the template folder (or a video file as a video template),
//                            its replaceable slots filled with the user files
//                            in order, to an MP4 file; a progress bar on a terminal, plain lines
//                            otherwise; Ctrl-C cancels and leaves no file
//   kyhost render <dir> <frame> <out.png> [userFile...]
//                            draws one frame of the template, its slots filled as by export, as PNG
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

int usage() {
    std::fprintf(stderr,
                 "usage: kyhost info\n       kyhost config <templateDir>\n"
                 "       kyhost analyse <templateDir> [userFile...]\n"
                 "       kyhost play <template> [replacement...] --frames N --snapshot-every K <outDir>\n"
                 "       kyhost export <template> <out.mp4> [userFile...]\n"
                 "       kyhost render <templateDir> <frame> <out.png> [userFile...]\n");
    return 2;
}

std::string typeText(int type) {
    using namespace Orrin::Core;
    static const std::pair<int, const char*> kFlags[] = {
        {TemplateNormal, "normal"},   {TemplateDynamic, "dynamic"}, {TemplateFilter, "filter"},
        {TemplateGenerated, "generated"}, {TemplateSticker, "sticker"}, {TemplateCamera, "camera"},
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
        case 1: return "media";
        case 3: return "composition";
        case 4: return "solid";
        case 6: return "text";
        default: return "none";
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
    // Template strings may hold any bytes: invalid UTF-8 is printed as U+FFFD, as the analyser does.
    const auto shown = [](const std::string& text) { return StringUtil::toValidUTF8(text); };
    Config config(folder);
    std::printf("template: %s\n", shown(config.folder()).c_str());
    std::printf("valid: %s\n", config.isValid() ? "yes" : "no");
    if (!config.isValid()) return 1;
    std::printf("version: %s\n", shown(config.version()).c_str());
    std::printf("type: %d (%s)\n", config.templateType(), typeText(config.templateType()).c_str());
    if (!config.description().empty()) std::printf("description: %s\n", shown(config.description()).c_str());
    std::printf("main composition: %s (prefix %s)\n", shown(config.mainCompName()).c_str(), shown(config.prefix()).c_str());
    std::printf("size: %dx%d\n", config.mainCompWidth(), config.mainCompHeight());
    std::printf("frame rate: %g\n", config.frameRate());
    const uint64_t frames = config.duration();
    std::printf("duration: %llu frames (%.3f s)\n", static_cast<unsigned long long>(frames),
                config.frameRate() > 0 ? static_cast<double>(frames) / config.frameRate() : 0.0);
    std::printf("background: %s\n", config.backgroundColor().toHexString(true).c_str());
    std::printf("music: %s\n", config.musicFile().empty() ? "none" : shown(config.musicFile()).c_str());

    const std::vector<AssetConfig*> assets = config.getAssets();
    std::printf("assets: %zu\n", assets.size());
    for (const AssetConfig* asset : assets) {
        std::printf("  %-24s %-11s %s", shown(asset->key).c_str(), assetKind(asset->type),
                    asset->type == 6 ? shown(asset->textAnim).c_str() : shown(asset->name).c_str());
        if (asset->width > 0 || asset->height > 0) std::printf(" %dx%d", asset->width, asset->height);
        const std::string path = assetPath(config, *asset);
        if (!path.empty()) std::printf(" [%s]", FileManager::isFile(path) ? "found" : "MISSING");
        std::printf("\n");
    }
    const std::vector<AssetConfig*> slots = config.getReplaceableAssets();
    std::printf("replaceable slots: %zu\n", slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        const AssetConfig* slot = slots[i];
        std::printf("  %zu. ui_key=%s kind=%s key=%s", i + 1, shown(slot->uiKey).c_str(), assetKind(slot->type),
                    shown(slot->key).c_str());
        if (!slot->uiExtra.empty()) std::printf(" \"%s\"", shown(slot->uiExtra).c_str());
        std::printf("\n");
    }
    return 0;
}

// Sends the engine's log lines (standard output) to standard error while alive, so that standard
// output carries nothing but the document a command prints.
class LogToStderr {
public:
    LogToStderr() {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        if (saved_ >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~LogToStderr() {
        std::cout.flush();
        std::fflush(stdout);
        if (saved_ < 0) return;
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    LogToStderr(const LogToStderr&) = delete;
    LogToStderr& operator=(const LogToStderr&) = delete;

private:
    int saved_ = -1;
};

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
        LogToStderr quiet;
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
    std::printf("%s\n", buffer.GetString());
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

int playTemplate(const std::vector<std::string>& args) {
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
            if (end == args[i + 1].c_str() || *end != '\0' || value <= 0) return usage();
            (args[i] == "--frames" ? frames : every) = value;
            ++i;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() < 2 || frames <= 0 || every <= 0) return usage();
    templatePath = positional.front();
    outDir = positional.back();
    replacements.assign(positional.begin() + 1, positional.end() - 1);
    std::error_code made;
    std::filesystem::create_directories(outDir, made);
    if (!Orrin::Core::FileManager::isDirectory(outDir)) {
        std::fprintf(stderr, "kyhost play: cannot make %s\n", outDir.c_str());
        return 1;
    }

    std::shared_ptr<KyTemplate> kyTemplate = Orrin::Core::FileManager::isDirectory(templatePath)
                                                 ? KyTemplate::create(templatePath, KyTemplate::TypePreview)
                                                 : KyTemplate::createWithVideo(templatePath, KyTemplate::TypePreview);
    if (!kyTemplate || !kyTemplate->isVaild()) {
        std::fprintf(stderr, "kyhost play: %s is not a template\n", templatePath.c_str());
        return 1;
    }
    if (!replacements.empty()) kyTemplate->setReplaceableFilePaths(replacements);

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

    if (!player->start()) {
        std::fprintf(stderr, "kyhost play: the template cannot play\n");
        return 1;
    }
    // Bounded: the frames at the template's rate, plus a margin.
    const double rate = kyTemplate->frameRate() > 0 ? kyTemplate->frameRate() : 25.0;
    const auto limit = std::chrono::milliseconds(static_cast<int64_t>(frames / rate * 1000.0) + 10000);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool finished = KyCommon::drainMainQueueUntil(
            [&] { return shown.load() >= frames || !player->isPlay(); }, std::chrono::milliseconds(50));
        if (finished) break;
    }
    player->stop();
    KyCommon::drainMainQueue();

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
    std::printf("played %ld frames (%lld reported), %d snapshots, sound in %s\n",
                std::min<long>(shown.load(), frames), static_cast<long long>(counter->reported.load()), written,
                wav.c_str());
    return shown.load() > 0 ? 0 : 1;
}

// Reports of one export, drawn as a bar on a terminal and as a line per tenth otherwise.
class ExportReporter : public KyTemplateRenderDelegate {
public:
    ExportReporter(int totalFrames, bool terminal) : total_(std::max(totalFrames, 1)), terminal_(terminal) {}

    void templateRenderStarted() override { begin_ = std::chrono::steady_clock::now(); }
    void templateRenderProgress(float progress) override {
        const int done = std::clamp(static_cast<int>(std::lround(progress * total_)), 0, total_);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count();
        const double fps = seconds > 0 ? done / seconds : 0.0;
        const double left = fps > 0 ? (total_ - done) / fps : 0.0;
        if (terminal_) {
            const int width = 30;
            const int filled = done * width / total_;
            std::fprintf(stderr, "\r[%s%s] %d/%d frames  %.1f fps  %.0f s left   ", std::string(filled, '#').c_str(),
                         std::string(width - filled, '.').c_str(), done, total_, fps, left);
            std::fflush(stderr);
        } else if (done * 10 / total_ != lastTenth_ || done == total_) {
            lastTenth_ = done * 10 / total_;
            std::fprintf(stderr, "exported %d/%d frames, %.1f fps, %.0f s left\n", done, total_, fps, left);
        }
    }
    void templateRenderFinished(const std::string& path) override {
        endLine();
        path_ = path;
        state_ = 1;
    }
    void templateRenderFailed(const KyError& error) override {
        endLine();
        std::fprintf(stderr, "export failed: %d %s\n", error.code, error.message().c_str());
        state_ = 2;
    }
    void templateRenderCancelled() override {
        endLine();
        std::fprintf(stderr, "export cancelled\n");
        state_ = 3;
    }
    int state() const { return state_.load(); }
    const std::string& path() const { return path_; }

private:
    void endLine() {
        if (terminal_) std::fprintf(stderr, "\n");
    }
    const int total_;
    const bool terminal_;
    int lastTenth_ = -1;
    std::chrono::steady_clock::time_point begin_ = std::chrono::steady_clock::now();
    std::atomic<int> state_{0};  // 0 running, 1 finished, 2 failed, 3 cancelled
    std::string path_;
};

std::atomic<bool> g_interrupted{false};

int exportTemplate(const std::string& folder, const std::string& output, const std::vector<std::string>& userFiles) {
    // Standard output carries only the delivered file's path.
    auto quiet = std::make_unique<LogToStderr>();
    // A folder is a template; a video file becomes a video template.
    auto kyTemplate = Orrin::Core::FileManager::isDirectory(folder) ? KyTemplate::create(folder, KyTemplate::TypeExport)
                                                                     : KyTemplate::createWithVideo(folder, KyTemplate::TypeExport);
    if (!kyTemplate || !kyTemplate->isVaild()) {
        std::fprintf(stderr, "kyhost: %s is not a template that can be exported\n", folder.c_str());
        return 1;
    }
    if (!userFiles.empty()) kyTemplate->setReplaceableFilePaths(userFiles);
    // The sound of the user's clips goes into the export with the template's music.
    kyTemplate->setIsKeepAssetVoice(true);
    auto render = KyTemplateRender::create(kyTemplate);
    if (!render) return 1;
    auto reporter = std::make_shared<ExportReporter>(kyTemplate->videoDuration(), isatty(STDERR_FILENO) != 0);
    render->setDelegate(reporter);
    render->setOutputPath(output);
    std::signal(SIGINT, [](int) { g_interrupted = true; });
    if (!render->start()) {
        std::fprintf(stderr, "kyhost: the template could not be started\n");
        return 1;
    }
    while (reporter->state() == 0) {
        KyCommon::drainMainQueueUntil([&] { return reporter->state() != 0 || g_interrupted.load(); },
                                      std::chrono::milliseconds(200));
        if (g_interrupted.exchange(false)) render->cancel();
    }
    render.reset();
    KyCommon::drainMainQueue();
    // The renderer's GL context went back to the pool; nothing else will draw in this process.
    Orrin::Core::DrainGLContextPool();
    quiet.reset();
    if (reporter->state() != 1) return 1;
    std::printf("%s\n", reporter->path().c_str());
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

int renderTemplateFrame(const std::vector<std::string>& args);  // RenderCommand.cpp

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    loadHostFonts();
    if (std::strcmp(argv[1], "info") == 0) {
        std::printf("KySdk %s\n", KY_SDK_VERSION);
        std::printf("GL: %s\n", glRenderer().c_str());
        std::printf("libavformat %s, libavcodec %s, libavutil %s\n", versionText(avformat_version()).c_str(),
                    versionText(avcodec_version()).c_str(), versionText(avutil_version()).c_str());
        return 0;
    }
    if (std::strcmp(argv[1], "config") == 0) {
        if (argc < 3) return usage();
        return printConfig(argv[2]);
    }
    if (std::strcmp(argv[1], "export") == 0) {
        if (argc < 4) return usage();
        return exportTemplate(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
    }
    if (std::strcmp(argv[1], "analyse") == 0) {
        if (argc < 3) return usage();
        return printAnalysis(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    }
    if (std::strcmp(argv[1], "play") == 0) {
        return playTemplate(std::vector<std::string>(argv + 2, argv + argc));
    }
    if (std::strcmp(argv[1], "render") == 0) return renderTemplateFrame(std::vector<std::string>(argv + 2, argv + argc));
    return usage();
}
