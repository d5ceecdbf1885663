/*
 * Reads a template folder's config.json into the package's media data, and answers later questions
 * about the folder from the same file. The constructor takes the basic fields; configObject()
 * builds the engine template when first asked, and readConfigJson() reads the file again for
 * callers that need other members.
 */
#include "edit/KyConfigBasedPackage.h"

#include <cmath>
#include <cstdlib>

#include "foundation/FileManager.h"
#include "template/ConfigUtils.h"
#include "template/JsonUtil.h"

namespace KyEdit {

using Orrin::Core::FileManager;

namespace {
bool readText(const std::string& path, std::string& text) {
    char* data = nullptr;
    size_t size = 0;
    if (!FileManager::readFile(path, data, size) || data == nullptr) return false;
    text.assign(data, size);
    // readFile() hands over a buffer that this function must free once the text is copied.
    free(data);
    return true;
}
}  // namespace

KyConfigBasedPackage::KyConfigBasedPackage(int32_t type, const std::string& folder) : KyPackage(type) {
    mData.resourcePath = folder;
    std::string text;
    if (!readText(folder + "/config.json", text)) return;
    Orrin::Core::ConfigUtils utils(text, 0);
    if (!utils.isValid()) return;
    mModuleType = utils.getModuleType();
    mData.width = static_cast<int32_t>(utils.getWidth());
    mData.height = static_cast<int32_t>(utils.getHeight());
    const float seconds = utils.getDuration();
    // A NaN or infinite duration becomes 0, so later time arithmetic on it stays finite.
    mData.duration = std::isfinite(seconds) ? seconds : 0.0;
    // isValid() tests this field, which the constructor sets only after the file was read and
    // accepted.
    mData.fileType = KyWYFileTypeTemplate;
    mData.description = utils.getDescription();
    mData.packageUUid = utils.getUUid();
}

KyConfigBasedPackage::~KyConfigBasedPackage() = default;

Orrin::Core::Config* KyConfigBasedPackage::configObject() {
    // The template stays owned by the package; callers get a plain pointer that dies with it.
    if (!mConfig) mConfig = std::make_unique<Orrin::Core::Config>(mData.resourcePath);
    return mConfig.get();
}

// isTemplateOf() compares this with the folder's own module type, so a sticker folder must carry
// 66 to match.
int32_t KyConfigBasedPackage::moduleTypeFor(int32_t resourceType) {
    switch (resourceType) {
        case KyWYResourceTypeSticker:
            return 66;
        case KyWYResourceTypeTextStyle:
            return 7;
        case KyWYResourceTypeTextBubble:
            return 6;
        case KyWYResourceTypeTextAnimation:
            return 8;
        case KyWYResourceTypeFilter:
            return 2;
        case KyWYResourceTypeTransition:
            return 1;
        case KyWYResourceTypeAnimation:
            return 4;
        case KyWYResourceTypeVideoEffect:
            return 3;
        case KyWYResourceTypeTrackAnimation:
            return 5;
        default:
            return 0;
    }
}

bool KyConfigBasedPackage::readConfigJson(rapidjson::Document& doc) const {
    std::string text;
    if (!readText(mData.resourcePath + "/config.json", text)) return false;
    return Orrin::Core::JsonUtil::parse(doc, text.c_str(), text.size()) && doc.IsObject();
}

}  // namespace KyEdit
