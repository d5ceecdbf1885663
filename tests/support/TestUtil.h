#pragma once
// Small helpers shared by the suites: scratch folders and running outside reference tools.

#include <cstdint>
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

std::vector<uint8_t> readBytes(const std::string& path);
bool writeBytes(const std::string& path, const void* data, size_t size);
bool writeText(const std::string& path, const std::string& text);

}  // namespace kytest
