#pragma once
// Reads a template's description (config.json) without opening a template object: validity,
// size, rate, duration, type, versions, the replaceable assets and where they are visible.
// Nothing is drawn; no GL context is needed.
//
// Threading: built on any thread; the getters only read and may be called from any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/template/KyTemplateAsset.h>
#include <kysdk/api/template/KyTemplateAssetTimeRange.h>

namespace Orrin::Core {
class ConfigUtils;
}

class KY_API KyConfigUtils {
public:
    // path names the config.json file itself. fileCount: for a dynamic template, the layout is
    // computed for that many user files.
    KyConfigUtils(const std::string& path, int64_t fileCount);
    // The layout and length of a dynamic template fixed by a replace document.
    KyConfigUtils(const std::string& path, const std::string& replaceJson, bool adaptVideo);
    ~KyConfigUtils();
    KyConfigUtils(const KyConfigUtils&) = delete;
    KyConfigUtils& operator=(const KyConfigUtils&) = delete;

    bool isValid() const;
    float getDuration() const;
    float getFps() const;
    int64_t getFrameCount() const;
    int64_t getWidth() const;
    int64_t getHeight() const;
    uint64_t getTemplateType() const;
    std::string getVersion() const;
    std::string getUIVersion() const;
    std::string getDescription() const;
    std::string getUUid() const;

    std::vector<std::shared_ptr<KyTemplateAsset>> getReplaceableAsset() const;
    // Null when no layer carries the key.
    std::shared_ptr<KyTemplateAsset> getAssetByUIKey(const std::string& uiKey) const;
    // The assets the user file with this index (from 0) fills in a dynamic template.
    std::vector<std::shared_ptr<KyTemplateAsset>> getRelatedAssetForFile(int32_t index) const;
    std::vector<std::shared_ptr<KyTemplateAssetTimeRange>> getReplaceableAssetTimeRange() const;

private:
    std::unique_ptr<Orrin::Core::ConfigUtils> mUtils;
};
