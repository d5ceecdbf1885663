// The engine is built bottom-up: a folder of src/ includes headers of its own step or an earlier
// one, never a later one; no engine folder includes platform/ or api/; effects never reach the
// render manager. A lower folder reaches a higher one only through an interface it declares
// itself, so the allow-list below stays empty.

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

// Step of each folder under src/; folders of one step may include each other.
const std::map<std::string, int> kStep = {
    {"foundation", 1}, {"template", 2}, {"gl", 3},       {"comp", 4}, {"source", 4},
    {"audio", 4},      {"text", 4},     {"effects", 5},  {"face", 5}, {"mesh", 5},
    {"render", 5},     {"edit", 6},     {"platform", 7}, {"api", 8},  {"tools", 9},
};
const std::set<std::string> kHostOnly = {"platform", "api"};
// Headers a folder must not include although the order allows it.
const std::set<std::pair<std::string, std::string>> kForbidden = {{"effects", "render/RenderManager.h"},
                                                                  {"face", "render/RenderManager.h"}};
// (file under src/, included header): empty on purpose.
const std::set<std::pair<std::string, std::string>> kAllowed = {};

struct Include {
    std::string file;  // relative to src/
    int line;
    std::string header;
};

std::vector<Include> includesOf(const fs::path& src) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*[<"]([^">]+)[">])");
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".hpp" && ext != ".cpp" && ext != ".c" && ext != ".inl") continue;
        std::ifstream in(entry.path());
        std::string text;
        int line = 0;
        while (std::getline(in, text)) {
            ++line;
            std::smatch m;
            if (std::regex_search(text, m, kInclude)) {
                found.push_back({fs::relative(entry.path(), src).generic_string(), line, m[1].str()});
            }
        }
    }
    return found;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The faults of one include line, empty when it keeps the order.
std::string check(const Include& inc) {
    const std::string from = folderOf(inc.file);
    const std::string to = folderOf(inc.header);
    if (kStep.count(from) == 0 || kStep.count(to) == 0) return "";
    if (kAllowed.count({inc.file, inc.header}) != 0) return "";
    const std::string where = inc.file + ":" + std::to_string(inc.line) + ": " + from + "/ ";
    if (kStep.at(to) > kStep.at(from)) {
        return where + "(step " + std::to_string(kStep.at(from)) + ") includes " + inc.header + " (step " +
               std::to_string(kStep.at(to)) + ")";
    }
    if (kStep.at(from) < kStep.at("platform") && kHostOnly.count(to) != 0) {
        return where + "is engine code and includes " + inc.header;
    }
    if (kForbidden.count({from, inc.header}) != 0) return where + "must not include " + inc.header;
    return "";
}

const fs::path kSrc = fs::path(KY_SOURCE_DIR) / "src";

TEST(FolderOrder, EveryFolderOfSrcHasAStep) {
    for (const auto& entry : fs::directory_iterator(kSrc)) {
        if (!entry.is_directory()) continue;
        EXPECT_EQ(kStep.count(entry.path().filename().string()), 1u)
            << "src/" << entry.path().filename().string() << " has no place in the folder order";
    }
}

TEST(FolderOrder, NoIncludeReachesALaterFolder) {
    const std::vector<Include> includes = includesOf(kSrc);
    ASSERT_GT(includes.size(), 100u) << "no sources under " << kSrc;
    std::string faults;
    for (const Include& inc : includes) {
        const std::string fault = check(inc);
        if (!fault.empty()) faults += fault + "\n";
    }
    EXPECT_TRUE(faults.empty()) << faults;
}

// The checker itself: each kind of fault is caught, and allowed lines pass.
TEST(FolderOrder, CheckerCatchesEachKindOfFault) {
    const struct {
        const char* file;
        const char* header;
        bool fault;
    } kCases[] = {
        {"gl/RenderPass.cpp", "comp/RenderLayer.h", true},               // a later step
        {"template/RenderSettings.cpp", "gl/shape/Shape.h", true},       // a later step
        {"comp/RenderLayer.cpp", "render/RenderManager.h", true},        // a later step
        {"render/RenderContext.cpp", "platform/GLContextPool.h", true},  // host only
        {"edit/Anything.cpp", "api/KyCommon.h", true},                   // host only
        {"effects/blur/Blur.cpp", "render/RenderManager.h", true},       // same step, forbidden
        {"comp/RenderLayer.cpp", "gl/RenderPass.h", false},
        {"source/AVSource.cpp", "text/TextSourceProvider.h", false},  // same step
        {"render/RenderManager.cpp", "comp/RenderRoot.h", false},
        {"platform/VideoSourceProvider.cpp", "source/AVSource.h", false},
        {"api/KyCommon.cpp", "platform/MainDispatcher.h", false},
        {"gl/Driver.cpp", "EGL/egl.h", false},  // an outside library
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(!check({c.file, 1, c.header}).empty(), c.fault) << c.file << " -> " << c.header;
    }
}

}  // namespace
