#pragma once
// A filter template opened from its folder: a template marked as a filter whose composition is
// drawn over the whole picture. A template object applies it, fades it and swipes between filters.
//
// Threading: made on any thread; immutable apart from alpha, which the template object sets on
// the host's thread.

#include <memory>
#include <string>

#include <kysdk/api/KyExport.h>

namespace Orrin::Core {
class Config;
}

class KY_API KyFilter {
public:
    // Null (and the log line "config is not match") when the folder is not a valid filter template.
    static std::shared_ptr<KyFilter> createWithFilePath(const std::string& folder);
    ~KyFilter();
    KyFilter(const KyFilter&) = delete;
    KyFilter& operator=(const KyFilter&) = delete;

    const std::string& name() const { return mName; }
    const std::string& version() const { return mVersion; }
    float alpha() const { return mAlpha; }
    // 1 when the filter's major.minor is newer than the engine's, -1 older, 0 equal.
    int compareWithCurrentVersion() const;

    // Used by the template object.
    void setAlpha(float alpha) { mAlpha = alpha; }

private:
    // The template object applies the filter's composition; EngineAccess lends it to the SDK's
    // own programs.
    friend class EngineAccess;
    friend class KyTemplate;
    Orrin::Core::Config* getConfig() const { return mConfig.get(); }

    KyFilter() = default;
    std::unique_ptr<Orrin::Core::Config> mConfig;
    float mAlpha = 0.0f;
    std::string mName;
    std::string mVersion;
};
