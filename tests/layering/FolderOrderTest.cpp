// The house rules about includes, read from the sources:
// - the engine is built bottom-up: a folder of src/ includes headers of its own step or an earlier
//   one, never a later one; no engine folder includes platform/ or api/; effects, face and mesh
//   never reach the render manager. A lower folder reaches a higher one only through an interface
//   it declares itself, so the allow-list below stays empty;
// - an include between two folders of the same step is listed, so that a new tie between them is
//   a decision and not an accident;
// - an outside library is included only in the folders that link it;
// - the public headers include each other as a host does (<kysdk/api/...>) and no outside
//   library;
// - no source of the tree climbs out of its folder with "../".

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Step of each folder under src/; folders of one step may include each other where listed below.
const std::map<std::string, int> kStep = {
    {"foundation", 1}, {"template", 2}, {"gl", 3},       {"comp", 4}, {"source", 4},
    {"audio", 4},      {"text", 4},     {"effects", 5},  {"face", 5}, {"mesh", 5},
    {"render", 5},     {"edit", 6},     {"platform", 7}, {"api", 8},  {"tools", 9},
};
const std::set<std::string> kHostOnly = {"platform", "api"};
// Headers a folder must not include although the order allows it.
const std::set<std::pair<std::string, std::string>> kForbidden = {
    {"effects", "render/RenderManager.h"}, {"face", "render/RenderManager.h"}, {"mesh", "render/RenderManager.h"}};
// (file under src/, included header) that break the order: empty on purpose.
const std::set<std::pair<std::string, std::string>> kAllowed = {};

// Every include between two folders of the same step, as (file under src/, included header). A new
// one fails until it is added here; one that is gone fails until its line is removed.
const std::set<std::pair<std::string, std::string>> kSameStep = {
    // Layers hold their media sources.
    {"comp/CompTreeQuery.cpp", "source/AVSource.h"},
    {"comp/RenderAVLayer.cpp", "source/AVSource.h"},
    {"comp/RenderComp.cpp", "source/AVSource.h"},
    // Sources ask the composition tree which of their times are needed, and make text providers.
    {"source/AVSource.cpp", "comp/CompTreeQuery.h"},
    {"source/AVSource.cpp", "comp/RenderAVLayer.h"},
    {"source/AVSource.cpp", "comp/RenderComp.h"},
    {"source/AVSource.cpp", "comp/RenderRoot.h"},
    {"source/SourceManager.cpp", "comp/CompTreeQuery.h"},
    {"source/SourceManager.cpp", "comp/RenderRoot.h"},
    {"source/AVSource.cpp", "text/TextProviderFactory.h"},
    {"source/AVSource.cpp", "text/TextSourceProvider.h"},
    {"source/AVSource.cpp", "text/UserTextData.h"},
    // Text providers are frame providers that ask the root for fonts and settings.
    {"text/TextSourceProvider.cpp", "comp/RenderRoot.h"},
    {"text/TextSourceProvider2.cpp", "comp/RenderRoot.h"},
    {"text/TextSourceProviderPrecise.cpp", "comp/RenderRoot.h"},
    {"text/TextSourceProvider.h", "source/BaseVideoSourceProvider.h"},
    // A text saved as a picture goes through the one picture writer that checks every write.
    {"text/TextBuilder.cpp", "source/ImageLoader.h"},
    // The skin effects draw with the effects' passes and render targets.
    {"face/BeautyAdjustFilter.cpp", "effects/EffectQuad.h"},
    {"face/BeautyComplexionFilter.cpp", "effects/EffectQuad.h"},
    {"face/BeautyFilterPass.cpp", "effects/EffectQuad.h"},
    {"face/BeautyHighPassFilter.cpp", "effects/EffectQuad.h"},
    {"face/FaceBeauty.cpp", "effects/EffectPassSize.h"},
    // Faces lie on the layer's own pixels wherever an earlier effect put them in the canvas.
    {"face/FaceBeauty.h", "effects/LayerPlacement.h"},
    // The retouch states its reach from its blur amount at the frame asked, not the last prepared.
    {"face/FaceTouch.cpp", "effects/EffectParamAt.h"},
    // The reshape's input part is the read box the warps share.
    {"face/FaceWarpEffect.cpp", "effects/geometry/WarpReadBox.h"},
    {"face/FaceBeauty.cpp", "effects/EffectTargetLoan.h"},
    {"face/FaceSticker.cpp", "effects/EffectQuad.h"},
    {"face/FaceSticker.cpp", "effects/EffectSinglePass.h"},
    {"face/FaceTouch.cpp", "effects/EffectPassSize.h"},
    {"face/FaceTouch.cpp", "effects/EffectQuad.h"},
    {"face/FaceWarpEffect.cpp", "effects/EffectQuad.h"},
    {"face/FaceWarpEffect.cpp", "effects/EffectSinglePass.h"},
    {"face/FastBlurLowQuality.cpp", "effects/EffectPassSize.h"},
    {"face/FastBlurLowQuality.cpp", "effects/EffectTargetLoan.h"},
    // The puppet mesh is drawn by the corner pin's projective pass.
    {"mesh/puppet/PuppetEffect.cpp", "effects/geometry/ProjectiveWarpPass.h"},
    // Camera templates and dynamic fill modes run effects of their own.
    {"render/CameraTemplateManager.cpp", "effects/blur/GaussianBlurEffect.h"},
    {"render/CameraTemplateManager.cpp", "effects/key/ChromaKeyEffect.h"},
    {"render/DynamicSourceComp.cpp", "effects/blur/GaussianBlurEffect.h"},
    {"render/CameraTemplateManager.cpp", "face/FaceBeauty.h"},
    {"render/CameraTemplateManager.cpp", "face/FaceReshape.h"},
    {"render/CameraTemplateManager.cpp", "face/FaceTouch.h"},
};

// Outside libraries by the headers that name them, and the places under src/ that may include them
// (a folder "x/" or one file). A library missing here is open to every folder; to let a folder use
// one, add the folder here and the library to its ky_add_subsystem line in src/CMakeLists.txt.
// No public header includes any of them.
struct Library {
    const char* name;
    std::vector<std::string> headers;  // prefixes of the included path
    std::vector<std::string> places;   // prefixes of the including file under src/; "" is everywhere
};
const std::vector<Library> kLibraries = {
    {"FFmpeg",
     {"libavformat/", "libavcodec/", "libavutil/", "libavfilter/", "libavdevice/", "libswscale/", "libswresample/"},
     {"platform/", "audio/"}},                               // audio/ reads and resamples sound files itself
    {"EGL", {"EGL/"}, {"platform/", "gl/OpenGLSuite.cpp"}},  // the GL entry points come from eglGetProcAddress
    {"ALSA", {"alsa/"}, {"platform/"}},
    {"V4L2", {"linux/videodev2.h", "libv4l"}, {"platform/"}},
    {"dlopen", {"dlfcn.h"}, {"platform/"}},
    {"fontconfig", {"fontconfig/"}, {"template/", "platform/"}},
    {"FriBidi", {"fribidi"}, {"text/"}},
    {"FreeType", {"ft2build.h", "freetype/"}, {"template/", "text/"}},
    {"HarfBuzz", {"hb.h", "hb-", "harfbuzz/"}, {"text/"}},
    {"FreeImage", {"FreeImage.h"}, {"source/", "text/"}},
    {"giflib", {"gif_lib.h"}, {"source/"}},
    {"libtiff", {"tiffio.h", "tiff.h"}, {"source/"}},
    {"libsonic", {"sonic.h"}, {"audio/"}},
    {"Clipper", {"polyclipping/"}, {"gl/"}},
    {"CGAL", {"CGAL/", "gmp"}, {"mesh/"}},
    {"easylogging++", {"easylogging++.h"}, {"foundation/CoreLog.cpp"}},
    {"GLES", {"GLES2/", "GLES3/", "KHR/"}, {""}},
    {"RapidJSON", {"rapidjson/"}, {""}},
};

// The prefix under which public headers include each other, as installed.
const std::string kPublicPrefix = "kysdk/";

struct Include {
    std::string file;  // relative to the tree's root, e.g. "src/gl/RenderPass.cpp"
    int line;
    std::string header;
};

bool isSource(const fs::path& path) {
    static const std::set<std::string> kExtensions = {".h", ".hpp", ".cpp", ".cc", ".c", ".inl"};
    return kExtensions.count(path.extension().string()) != 0;
}

std::vector<Include> includesOf(const fs::path& root, const std::string& folder) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*[<"]([^">]+)[">])");
    std::vector<Include> found;
    if (!fs::is_directory(root / folder)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
        if (!entry.is_regular_file() || !isSource(entry.path())) continue;
        std::ifstream in(entry.path());
        std::string text;
        int line = 0;
        while (std::getline(in, text)) {
            ++line;
            std::smatch m;
            if (std::regex_search(text, m, kInclude)) {
                found.push_back({fs::relative(entry.path(), root).generic_string(), line, m[1].str()});
            }
        }
    }
    return found;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string folderOf(const std::string& path) {
    const size_t slash = path.find('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A header of src/api/ that is installed for hosts (internal/ folders are not).
bool isPublicHeader(const std::string& file) {
    return startsWith(file, "api/") && file.find("/internal/") == std::string::npos &&
           fs::path(file).extension() == ".h";
}

const Library* libraryOf(const std::string& header) {
    for (const Library& library : kLibraries) {
        for (const std::string& prefix : library.headers) {
            if (startsWith(header, prefix)) return &library;
        }
    }
    return nullptr;
}

std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + (item.empty() ? "every folder" : item);
    return text;
}

// The faults of one include line, empty when it keeps the rules. file is relative to the tree's root.
std::string check(const Include& inc) {
    const std::string at = inc.file + ":" + std::to_string(inc.line) + ": ";
    if (inc.header.find("../") != std::string::npos) {
        return at + "includes " + inc.header + ": name it from its source root (src/ or tests/), not with ../";
    }
    if (!startsWith(inc.file, "src/")) return "";
    const std::string file = inc.file.substr(4);
    const std::string from = folderOf(file);
    if (kStep.count(from) == 0) return "";

    if (const Library* library = libraryOf(inc.header)) {
        if (isPublicHeader(file)) {
            return at + "is a public header and includes " + inc.header + " (" + library->name +
                   "): hosts have only the SDK's headers";
        }
        for (const std::string& place : library->places) {
            if (startsWith(file, place)) return "";
        }
        return at + "includes " + inc.header + ": " + library->name + " is for " + join(library->places) +
               " only (the library table of this test)";
    }
    if (isPublicHeader(file) && startsWith(inc.header, "api/")) {
        return at + "is a public header and includes " + inc.header + ": include it as installed, <" + kPublicPrefix +
               inc.header + ">";
    }

    // A public header named as installed is the api/ header for the order.
    const std::string header =
        startsWith(inc.header, kPublicPrefix) ? inc.header.substr(kPublicPrefix.size()) : inc.header;
    const std::string to = folderOf(header);
    if (kStep.count(to) == 0) return "";
    if (kAllowed.count({file, header}) != 0) return "";
    const std::string where = at + from + "/ ";
    if (kStep.at(to) > kStep.at(from)) {
        return where + "(step " + std::to_string(kStep.at(from)) + ") includes " + header + " (step " +
               std::to_string(kStep.at(to)) + ")";
    }
    if (kStep.at(from) < kStep.at("platform") && kHostOnly.count(to) != 0) {
        return where + "is engine code and includes " + header;
    }
    if (kForbidden.count({from, header}) != 0) return where + "must not include " + header;
    if (to != from && kStep.at(to) == kStep.at(from) && kSameStep.count({file, header}) == 0) {
        return where + "includes " + header + " of the same step: list {\"" + file + "\", \"" + header +
               "\"} in kSameStep with the reason, or reach it through an interface";
    }
    return "";
}

const fs::path kRoot = fs::path(KY_SOURCE_DIR);
const fs::path kSrc = kRoot / "src";

TEST(FolderOrder, EveryFolderOfSrcHasAStep) {
    for (const auto& entry : fs::directory_iterator(kSrc)) {
        if (!entry.is_directory()) continue;
        EXPECT_EQ(kStep.count(entry.path().filename().string()), 1u)
            << "src/" << entry.path().filename().string() << " has no place in the folder order";
    }
}

TEST(FolderOrder, EveryIncludeKeepsTheRules) {
    std::vector<Include> includes;
    for (const char* folder : {"src", "tests", "tools", "bench", "examples"}) {
        const std::vector<Include> found = includesOf(kRoot, folder);
        includes.insert(includes.end(), found.begin(), found.end());
    }
    ASSERT_GT(includesOf(kRoot, "src").size(), 100u) << "no sources under " << kSrc;
    std::string faults;
    for (const Include& inc : includes) {
        const std::string fault = check(inc);
        if (!fault.empty()) faults += fault + "\n";
    }
    EXPECT_TRUE(faults.empty()) << faults;
}

// The list of same-step includes holds what the sources do, nothing more.
TEST(FolderOrder, EverySameStepIncludeListedIsStillMade) {
    std::set<std::pair<std::string, std::string>> made;
    for (const Include& inc : includesOf(kRoot, "src")) made.insert({inc.file.substr(4), inc.header});
    for (const auto& listed : kSameStep) {
        EXPECT_EQ(made.count(listed), 1u)
            << "src/" << listed.first << " no longer includes " << listed.second << ": remove its line from kSameStep";
    }
}

// The checker itself: each kind of fault is caught, and allowed lines pass.
TEST(FolderOrder, CheckerCatchesEachKindOfFault) {
    const struct {
        const char* file;
        const char* header;
        bool fault;
    } kCases[] = {
        {"src/gl/RenderPass.cpp", "comp/RenderLayer.h", true},                 // a later step
        {"src/template/RenderSettings.cpp", "gl/shape/Shape.h", true},         // a later step
        {"src/comp/RenderLayer.cpp", "render/RenderManager.h", true},          // a later step
        {"src/render/RenderContext.cpp", "platform/GLContextPool.h", true},    // host only
        {"src/edit/Anything.cpp", "api/KyCommon.h", true},                     // host only
        {"src/edit/Anything.cpp", "kysdk/api/KyCommon.h", true},               // host only, named as installed
        {"src/effects/blur/Blur.cpp", "render/RenderManager.h", true},         // same step, forbidden
        {"src/mesh/puppet/PuppetEffect.cpp", "render/RenderManager.h", true},  // same step, forbidden
        {"src/face/FaceTouch.cpp", "render/RenderManager.h", true},            // same step, forbidden
        {"src/render/NewClass.cpp", "face/FaceTouch.h", true},                 // same step, not listed
        {"src/comp/RenderLayer.cpp", "text/TextSourceProvider.h", true},       // same step, not listed
        {"src/comp/RenderLayer.cpp", "../gl/RenderPass.h", true},              // climbs with ../
        {"tests/edit/effect/EffectTestUtil.h", "../EditTestUtil.h", true},     // climbs with ../
        {"examples/host/main.cpp", "../../src/api/KyCommon.h", true},          // climbs with ../
        {"src/edit/EditAudio.cpp", "libavformat/avformat.h", true},            // FFmpeg outside its folders
        {"src/source/VideoThing.cpp", "libswscale/swscale.h", true},           // FFmpeg outside its folders
        {"src/gl/Driver.cpp", "EGL/egl.h", true},                              // EGL outside the loader
        {"src/render/RenderContext.cpp", "EGL/eglext.h", true},                // EGL outside its folders
        {"src/audio/AudioDevice.cpp", "alsa/asoundlib.h", true},               // ALSA outside platform/
        {"src/source/CameraFeed.cpp", "linux/videodev2.h", true},              // V4L2 outside platform/
        {"src/face/FaceLandmarks.cpp", "dlfcn.h", true},                       // dlopen outside platform/
        {"src/api/template/KyTemplate.h", "rapidjson/document.h", true},       // RapidJSON in a public header
        {"src/api/KyCommon.h", "GLES3/gl3.h", true},                           // GL in a public header
        {"src/api/edit/KyTrack.h", "api/KyExport.h", true},                    // public header by its tree path
        {"src/comp/RenderLayer.cpp", "gl/RenderPass.h", false},
        {"src/source/AVSource.cpp", "text/TextSourceProvider.h", false},      // same step, listed
        {"src/render/CameraTemplateManager.cpp", "face/FaceTouch.h", false},  // same step, listed
        {"src/render/RenderManager.cpp", "comp/RenderRoot.h", false},
        {"src/platform/VideoSourceProvider.cpp", "source/AVSource.h", false},
        {"src/api/KyCommon.cpp", "platform/MainDispatcher.h", false},
        {"src/gl/OpenGLSuite.cpp", "EGL/egl.h", false},
        {"src/platform/GLContextPool.h", "EGL/egl.h", false},
        {"src/audio/AudioFileReader.cpp", "libavformat/avformat.h", false},
        {"src/platform/AlsaAudioSink.cpp", "alsa/asoundlib.h", false},
        {"src/platform/FontFallback.cpp", "fontconfig/fontconfig.h", false},
        {"src/text/TextShaper.cpp", "fribidi.h", false},
        {"src/api/template/internal/Thing.h", "rapidjson/document.h", false},  // not installed
        {"src/api/template/KyTemplate.cpp", "rapidjson/document.h", false},
        {"src/api/edit/KyTrack.h", "kysdk/api/KyExport.h", false},
        {"src/api/edit/KyTrack.cpp", "api/edit/KyTrack.h", false},
        {"tests/edit/effect/EffectTestUtil.h", "edit/EditTestUtil.h", false},
        {"tools/kyhost/main.cpp", "libavformat/avformat.h", false},  // outside src/
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(!check({c.file, 1, c.header}).empty(), c.fault) << c.file << " -> " << c.header;
    }
}

}  // namespace
