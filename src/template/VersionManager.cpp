/*
 * Splits a dotted version text into up to three numbers and a build text, then orders versions
 * number by number, most significant first. Parsing runs once, in the constructor; on failure the
 * parts read before the bad one stay set and the valid flag stays false. The comparisons use the
 * numbers without consulting that flag, so a caller for whom malformed text matters checks isValid
 * first.
 */
#include "template/VersionManager.h"

#include <limits>

#include "foundation/StringUtil.h"

namespace Orrin::Core {

namespace {

// Decimal value of a digit string; a value beyond 32 bits saturates rather than wrapping.
uint32_t digitsToNumber(const std::string& digits) {
    uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checking after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit arithmetic cannot overflow: "4294967296" returns 4294967295.
        if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(value);
}

int compareNumber(uint32_t a, uint32_t b) {
    if (a > b) return 1;
    if (a < b) return -1;
    return 0;
}

}  // namespace

VersionManager::VersionManager(const std::string& text) : mText(text) { parse(); }

void VersionManager::parse() {
    // A trailing "." adds no part (so "1.2.3." is valid); an empty part anywhere else is an error.
    const std::vector<std::string> parts = StringUtil::split(mText, '.');
    int count = 0;
    bool failed = false;
    for (const std::string& part : parts) {
        if (part.empty()) {
            failed = true;
            break;
        }
        ++count;
        if (count <= 3) {
            if (!isDigitString(part)) {
                failed = true;
                break;
            }
            const uint32_t value = digitsToNumber(part);
            if (count == 1)
                mMajor = value;
            else if (count == 2)
                mMinor = value;
            else
                mPatch = value;
        } else if (count == 4) {
            mBuild = part;
        }
    }
    // Two parts are enough: "2.4" is valid with patch 0, while "2" is not. Parts after the fourth
    // are counted but not stored. "2.4.x" is invalid, yet major 2 and minor 4 are already set.
    mValid = !failed && count >= 2;
}

bool VersionManager::isValid(const std::string& text) { return VersionManager(text).isValid(); }

int VersionManager::compare(const VersionManager& other, bool withPatch) const {
    // A difference in a more significant number decides at once. Parts compare as numbers, not as
    // text, so 2.10 is greater than 2.9.
    if (int r = compareNumber(mMajor, other.mMajor)) return r;
    if (int r = compareNumber(mMinor, other.mMinor)) return r;
    if (!withPatch) return 0;
    return compareNumber(mPatch, other.mPatch);
}

int VersionManager::compareVersion(const std::string& a, const std::string& b, bool withPatch) {
    return VersionManager(a).compare(VersionManager(b), withPatch);
}

int VersionManager::compareWithCurrentVersion(bool withPatch) const {
    if (int r = compareNumber(mMajor, kEngineMajor)) return r;
    if (int r = compareNumber(mMinor, kEngineMinor)) return r;
    if (!withPatch) return 0;
    return compareNumber(mPatch, kEnginePatch);
}

std::string VersionManager::createVersion(uint32_t major, uint32_t minor, uint32_t patch, const std::string& build) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "." + build;
}

bool VersionManager::isDigitString(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace Orrin::Core
