#pragma once
// Dotted version texts of templates and of the engine ("2.4.2.release"): parsing and comparison.
// A plain value; any thread.

#include <cstdint>
#include <string>

namespace Orrin::Core {

class VersionManager {
public:
    explicit VersionManager(const std::string& text);

    bool isValid() const { return mValid; }
    static bool isValid(const std::string& text);

    // 1 when this version is greater, -1 when smaller, 0 when equal. Major and minor always
    // count, the patch number only with withPatch; the build text never does.
    int compare(const VersionManager& other, bool withPatch) const;
    static int compareVersion(const std::string& a, const std::string& b, bool withPatch);
    // Compares with the engine's own version, 2.4.2.
    int compareWithCurrentVersion(bool withPatch) const;

    // "major.minor.patch.build"; an empty build leaves the text ending in ".".
    static std::string createVersion(uint32_t major, uint32_t minor, uint32_t patch, const std::string& build);
    static bool isDigitString(const std::string& text);

    uint32_t major() const { return mMajor; }
    uint32_t minor() const { return mMinor; }
    uint32_t patch() const { return mPatch; }
    const std::string& build() const { return mBuild; }
    const std::string& text() const { return mText; }

    static constexpr uint32_t kEngineMajor = 2;
    static constexpr uint32_t kEngineMinor = 4;
    static constexpr uint32_t kEnginePatch = 2;

private:
    void parse();

    bool mValid = false;
    uint32_t mMajor = 0;
    uint32_t mMinor = 0;
    uint32_t mPatch = 0;
    std::string mBuild;
    std::string mText;
};

}  // namespace Orrin::Core
