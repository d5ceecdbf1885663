#pragma once
// Small helpers shared by the suites: scratch folders and running outside reference tools.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kytest {

// A fresh folder under the system temp directory, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command; returns its exit status and fills output with its standard output.
int runCommand(const std::string& command, std::string* output = nullptr);
bool haveTool(const std::string& tool);

// Skips the test when an outside tool is missing, except under CI (CI set), where it fails.
#define KY_REQUIRE_TOOLS(...)                                                              \
    do {                                                                                   \
        for (const char* tool : {__VA_ARGS__}) {                                           \
            if (!kytest::haveTool(tool)) {                                                 \
                if (std::getenv("CI") != nullptr) FAIL() << tool << " is missing under CI"; \
                GTEST_SKIP() << tool << " is missing";                                     \
            }                                                                              \
        }                                                                                  \
    } while (0)
// The key=value lines of a text (other lines skipped); a later key replaces an earlier one.
std::map<std::string, std::string> keyValueLines(const std::string& text);
// ffprobe's key=value view of one stream ("v:0", "a:0") of a file: the entries asked for
// (e.g. "stream=width,height" or "format=duration"); frames are counted by decoding, so
// "nb_read_frames" is available.
std::map<std::string, std::string> ffprobeValues(const std::string& path, const std::string& stream,
                                                 const std::string& entries);

std::vector<uint8_t> readBytes(const std::string& path);
bool writeBytes(const std::string& path, const void* data, size_t size);
bool writeText(const std::string& path, const std::string& text);

}  // namespace kytest
