#include "edit/KyPackage.h"

#include <rapidjson/pointer.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "audio/AudioFFmpegReader.h"
#include "edit/KyAnimationPackage.h"
#include "edit/KyAudioFilePackage.h"
#include "edit/KyCompositeImpl.h"
#include "edit/KyCompositePackage.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyFilterPackage.h"
#include "edit/KyFontFilePackage.h"
#include "edit/KyMediaFilePackage.h"
#include "edit/KyStickerPackage.h"
#include "edit/KyTextAnimationPackage.h"
#include "edit/KyTextBubblePackage.h"
#include "edit/KyTextStylePackage.h"
#include "edit/KyTexturePackage.h"
#include "edit/KyTrackAnimationPackage.h"
#include "edit/KyTransitionPackage.h"
#include "edit/KyVideoEffectPackage.h"
#include "edit/WyEditRender.h"
#include "foundation/CoreLog.h"
#include "source/ImageLoader.h"
#include "template/JsonUtil.h"

namespace KyEdit {

KyPackage::KyPackage(int32_t type) { mData.resourceType = type; }

KyPackage::~KyPackage() = default;

KyWYResource* KyPackage::resource() {
    mResource = KyWYResource(mData, isValid());
    return &mResource;
}

void KyPackage::toJson(KyJsonWriter& writer) const { KyUtilTools::resourceToJson(mData, nullptr, writer); }

std::unique_ptr<KyPackage> KyPackage::createPackageForPath(int32_t type, const std::string& path) {
    switch (type) {
        case KyWYResourceTypeAudioFile:
            return std::make_unique<KyAudioFilePackage>(path);
        case KyWYResourceTypeMediaFile:
            return std::make_unique<KyMediaFilePackage>(path);
        case KyWYResourceTypeSticker:
            return std::make_unique<KyStickerPackage>(path);
        case KyWYResourceTypeTextStyle:
            return std::make_unique<KyTextStylePackage>(path);
        case KyWYResourceTypeTextBubble:
            return std::make_unique<KyTextBubblePackage>(path);
        case KyWYResourceTypeTextAnimation:
            return std::make_unique<KyTextAnimationPackage>(path);
        case KyWYResourceTypeFilter:
            return std::make_unique<KyFilterPackage>(path);
        case KyWYResourceTypeTransition:
            return std::make_unique<KyTransitionPackage>(path);
        case KyWYResourceTypeAnimation:
            return std::make_unique<KyAnimationPackage>(path);
        case KyWYResourceTypeVideoEffect:
            return std::make_unique<KyVideoEffectPackage>(path);
        case KyWYResourceTypeTrackAnimation:
            return std::make_unique<KyTrackAnimationPackage>(path);
        case KyWYResourceTypeFontFile:
            return std::make_unique<KyFontFilePackage>(path);
        case KyWYResourceTypeComposite:
            return nullptr;
        default:
            // A kind that names no file or template folder: an invalid template package.
            return std::make_unique<KyConfigBasedPackage>(type, path);
    }
}

std::unique_ptr<KyPackage> KyPackage::createPackageFromResource(const KyWYResource& resource,
                                                                KyEditManagerInternal* session) {
    if (!resource.isValid()) return nullptr;
    std::unique_ptr<KyPackage> package;
    const int32_t type = resource.resourceType();
    if (type == KyWYResourceTypeTexture) {
        package = std::make_unique<KyTexturePackage>(resource.textureId(), resource.width(), resource.height(),
                                                     resource.flip());
        // A placeholder keeps the path of the media file it stands for.
        package->mData.resourcePath = resource.resourcePath();
    } else if (type == KyWYResourceTypeComposite) {
        KyCompositeImpl* composite = session != nullptr ? session->composite(resource.compositeId()) : nullptr;
        package = std::make_unique<KyCompositePackage>(composite);
    } else if (type == KyWYResourceTypeMediaFile && resource.videoSequenceDelegate() != nullptr) {
        package = std::make_unique<KyMediaFilePackage>(resource.resourcePath(), resource.videoSequenceDelegate());
        package->mData.videoSequenceDelegateKeeper = resource.videoSequenceDelegateKeeper();
    } else if (type == KyWYResourceTypeMediaFile) {
        package = std::make_unique<KyMediaFilePackage>(resource.data());
    } else if (type >= KyWYResourceTypeAudioFile && type <= KyWYResourceTypeFontFile) {
        package = createPackageForPath(type, resource.resourcePath());
    }
    if (!package) return nullptr;
    package->mData.applyResourceSettings = resource.applyResourceSettings();
    package->mData.fields.fields() = resource.fields();
    return package;
}

std::string KyPackage::unusableReason(int32_t type, const std::string& path) {
    if (path.empty()) return "no path given";
    if (type == KyWYResourceTypeMediaFile && KyMediaFilePackage::looksLikeDescription(path)) {
        return "a video sequence description that cannot be played";
    }
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return "no such file or folder";
    // Media, audio and font files are files; the other kinds are template folders.
    const bool file =
        type == KyWYResourceTypeMediaFile || type == KyWYResourceTypeAudioFile || type == KyWYResourceTypeFontFile;
    if (file && std::filesystem::is_directory(status)) return "a folder, not a file";
    if (file && !std::filesystem::is_regular_file(status)) return "not a regular file";
    if (!file && !std::filesystem::is_directory(status)) return "not a template folder";
    if (access(path.c_str(), R_OK) != 0) return std::string("cannot be read: ") + std::strerror(errno);
    int width = 0;
    int height = 0;
    switch (type) {
        case KyWYResourceTypeMediaFile:
            if (Orrin::Core::ImageLoader::instance()->getImageInfo(path, width, height)) {
                if (std::string refusal = Orrin::Core::ImageLoader::sizeRefusal(width, height); !refusal.empty()) {
                    return refusal;
                }
            } else if (const std::string why = Orrin::Core::ImageLoader::lastFailure(); !why.empty()) {
                // A picture of a kind read whose header or blocks are damaged (a GIF cut short).
                return "a picture that cannot be read (" + why + ")";
            }
            return "not a picture, GIF or video that can be decoded";
        case KyWYResourceTypeAudioFile: {
            // The reader says why: a kind not read, a damaged file, or where a sound whose decoding
            // is refused from some point on stops.
            const Orrin::Audio::AudioFFmpegReader reader(path);
            return reader.valid() ? "no sound that can be decoded" : reader.refusal();
        }
        case KyWYResourceTypeFontFile:
            return "not a font file";
        default:
            return "not a template of its kind (no readable config.json)";
    }
}

namespace {
// A relative path of the document, taken from the session's base path when it has one.
std::string projectPath(const std::string& path, KyEditManagerInternal* session) {
    const std::string base = session != nullptr ? session->options().basePath() : std::string();
    if (base.empty() || path.empty() || std::filesystem::path(path).is_absolute()) return path;
    return (std::filesystem::path(base) / path).string();
}
}  // namespace

KyWYResource KyPackage::createResourceFromJson(const rapidjson::Value& entry, KyEditManagerInternal* session) {
    KyWYResource result;
    if (!entry.IsObject()) return result;
    auto readInt = [&entry](const char* key) {
        auto it = entry.FindMember(key);
        int value = 0;
        if (it != entry.MemberEnd()) Orrin::Core::JsonUtil::toInt(it->value, value, key);
        return value;
    };
    const int32_t type = readInt("type");
    // A document's sizes are bounded like every composite side.
    const int32_t width = std::clamp(readInt("w"), 0, KyCompositeImpl::kMaxSide);
    const int32_t height = std::clamp(readInt("h"), 0, KyCompositeImpl::kMaxSide);
    auto path = entry.FindMember("path");
    const bool hasPath = path != entry.MemberEnd() && path->value.IsString();
    if (type == KyWYResourceTypeComposite) {
        auto comp = entry.FindMember("comp");
        if (comp != entry.MemberEnd() && comp->value.IsString()) {
            KyCompositeImpl* composite = session != nullptr ? session->composite(comp->value.GetString()) : nullptr;
            if (composite == nullptr) WYLogWarn("Composite resource %s not found", comp->value.GetString());
            result = KyWYResource(composite);
        }
    } else if (type == KyWYResourceTypeTexture) {
        // Texture names belong to the host's GL context of the session that saved them; a document
        // is not trusted to choose them. The host binds its texture again with a new resource.
        WYLogWarn("Resource entry of a texture refused: a project does not carry GL textures");
    } else if (hasPath) {
        result = KyWYResource(type, projectPath(path->value.GetString(), session));
    }
    // Named as the load resolved it (from the base path), which is the file it could not use.
    const std::string file =
        hasPath ? projectPath(std::string(path->value.GetString(), path->value.GetStringLength()), session) : "";
    // A load lists what it cannot use (and says it in a bounded number of lines).
    const bool listed = !result.isValid() && hasPath && session != nullptr &&
                        session->noteUnusableResource(type, file, unusableReason(type, file));
    if (!result.isValid() && result.resourceType() == KyWYResourceTypeMediaFile && session != nullptr &&
        session->render() != nullptr) {
        if (!listed) {
            WYLogWarn("Resource unavailable: type:%d, will replace with internal texture: %s (%s)", type, file.c_str(),
                      unusableReason(type, file).c_str());
        }
        // The track keeps its place and shows the placeholder. The placeholder keeps the file's
        // path, so that a project saved meanwhile names the file again instead of losing it.
        const Orrin::Core::GLTexture placeholder = session->render()->fileNotExistTexture();
        KyResourceData data = KyWYResource(placeholder.id, width, height, placeholder.flip).data();
        data.resourcePath = file;
        result = KyWYResource(data, true);
    }
    auto extra = entry.FindMember("extra_data");
    if (extra != entry.MemberEnd()) KyUtilTools::jsonToExtraData(entry, result.fields());
    return result;
}

}  // namespace KyEdit
