/*
 * Turns the paths and texts of a command line into an opened and filled template, or into a
 * message that says why they are refused. The checks return an empty string when they have nothing
 * to object to, while openTemplate() and fillSlots() return a null pointer or false and put the
 * reason in why. An export opens the template, checks the user's files, fills the slots and then
 * looks at the files the template still needs itself. Files go to the media slots in the order of
 * getReplaceableAssets(), and unfilledSlots() relies on that same order to name the slots left
 * over. Nothing is kept here between calls: the state is in the template and its Config, reached
 * through EngineAccess.
 */
#include "HostInput.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "api/internal/EngineAccess.h"
#include "api/template/KyTemplate.h"
#include "foundation/FileManager.h"
#include "platform/UserMediaCheck.h"
#include "source/picture/PictureKind.h"
#include "template/AssetConfig.h"
#include "template/Config.h"
#include "template/JsonUtil.h"
#include "template/TemplateType.h"
#include "template/filecodec/FileCodec.h"

namespace kyhost {

namespace {

using Orrin::Core::AssetConfig;
using Orrin::Core::Config;
using Orrin::Core::FileManager;
using Orrin::Core::UserMediaCheck;

// Why a folder's config.json does not make a template, or empty when it parses.
std::string configSyntaxError(const std::string& folder) {
    // An empty folder name or one that ends in a slash gets no further slash: both "demo" and
    // "demo/" give "demo/config.json".
    const std::string path = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + "config.json";
    if (const std::string reason = FileManager::unreadableReason(path); !reason.empty()) {
        // The reason is compared by its exact wording, so a change of that text in FileManager
        // would lose the hint about config.json here and the shorter message in unreadableFile().
        if (!FileManager::exist(path) && reason == "no such file or folder") {
            return path + ": no such file (a template folder holds a config.json)";
        }
        return path + ": " + reason;
    }
    if (!FileManager::isFile(path)) return path + ": not a file (a template folder holds a config.json)";
    FileCodec codec(FileCodec::getFileCodecVersion(path));
    // A failed decode ends here only when the codec says what the problem is. Otherwise the text
    // it holds goes on to the JSON parser, which then gives the reason.
    if (!codec.decodePack(path) && !codec.mProblem.empty()) return path + ": " + codec.mProblem;
    // The length is capped by the buffer's own size, so the copy cannot read past the end of
    // mText.
    const std::string text(codec.mText.data(), std::min<size_t>(codec.mLength, codec.mText.size()));
    rapidjson::Document doc;
    std::string why;
    if (!Orrin::Core::JsonUtil::parse(doc, text.data(), text.size(), why)) return path + ": " + why;
    // JSON such as [1, 2] parses without an error but has no named members, which a template is
    // read from.
    if (!doc.IsObject()) return path + ": not a JSON object";
    return {};
}

// Why a parsed template is not one that can be drawn or exported.
std::string invalidReason(const std::string& folder, Config* config) {
    const std::string path = folder + "/config.json";
    // Called once the engine has given no valid template, to find a reason for it. The tests run
    // in order and the first that holds is reported; the last line is for a refusal that none of
    // them explains. The null test must come first because the others use config.
    if (config == nullptr) return path + ": not a template";
    if (!config->problem().empty()) return path + ": not a template that can be exported: " + config->problem();
    if (config->mainCompWidth() <= 0 || config->mainCompHeight() <= 0) {
        return path + ": not a template that can be exported: its main composition has no size";
    }
    // The negated comparison also holds for a rate that is not a number, which a test for <= 0
    // would let pass.
    if (!(config->frameRate() > 0)) return path + ": not a template that can be exported: no frame rate (\"fps\")";
    if (config->duration() == 0)
        return path + ": not a template that can be exported: its main composition has no length";
    // The template type is a set of flags, so the camera bit is tested by itself, whatever other
    // bits are set.
    if (config->templateType() & Orrin::Core::TemplateCamera) {
        return path + ": not a template that can be exported: a camera template needs a live camera";
    }
    return path + ": not a template that can be exported: a malformed member (the log above says which)";
}

// The numbers are the asset types that assetKindText() names: 1 is media and 6 is text.
bool isMediaSlot(const AssetConfig& asset) { return asset.type == 1; }
bool isTextSlot(const AssetConfig& asset) { return asset.type == 6; }

}  // namespace

// A folder is opened by its config.json; another readable path is tried as a video, if
// videoAllowed. Each return of a null pointer sets why first. After a success why should not be
// read, since the video path leaves in it whatever the caller had there.
std::shared_ptr<KyTemplate> openTemplate(const std::string& path, unsigned type, bool videoAllowed, std::string& why) {
    if (const std::string reason = FileManager::unreadableReason(path); !reason.empty()) {
        why = path + ": " + reason;
        return nullptr;
    }
    if (FileManager::isDirectory(path)) {
        // The file is parsed here just for the sake of the message. The engine is then asked only
        // about a folder whose JSON is well formed, so a syntax error is told apart from a
        // template it refuses.
        why = configSyntaxError(path);
        if (!why.empty()) return nullptr;
        auto kyTemplate = KyTemplate::create(path, type);
        if (!kyTemplate || !kyTemplate->isVaild()) {
            // The engine may return no object at all, and then a null config is passed on, which
            // invalidReason() accepts.
            why = invalidReason(path, kyTemplate ? EngineAccess::config(*kyTemplate) : nullptr);
            return nullptr;
        }
        return kyTemplate;
    }
    if (!videoAllowed) {
        why = path + ": not a template folder";
        return nullptr;
    }
    if (const std::string refused = UserMediaCheck::videoProblem(path); !refused.empty()) {
        // The answer that there is no video is reworded, since the user may have meant a template
        // folder; a more exact reason is passed on as it is.
        why = path + ": " +
              (refused == UserMediaCheck::kNoVideo ? "neither a template folder nor a video file" : refused);
        return nullptr;
    }
    auto kyTemplate = KyTemplate::createWithVideo(path, type);
    if (!kyTemplate || !kyTemplate->isVaild()) {
        why = path + ": the video cannot be made into a template";
        return nullptr;
    }
    return kyTemplate;
}

// Tests only that the path can be read and is a regular file, not what the file holds. A readable
// folder passes the first test and is stopped by the second.
std::string unreadableFile(const std::string& path) {
    if (const std::string reason = FileManager::unreadableReason(path); !reason.empty()) {
        return path + ": " + (reason == "no such file or folder" ? "no such file" : reason);
    }
    if (!FileManager::isFile(path)) return path + ": not a regular file";
    return {};
}

// Readability is tested first, so the media check runs only on a regular file that can be read,
// and a missing file is reported as missing rather than as bad media.
std::string checkUserFile(const std::string& path) {
    if (std::string why = unreadableFile(path); !why.empty()) return why;
    const std::string problem = UserMediaCheck::problem(path);
    return problem.empty() ? problem : path + ": " + problem;
}

// Gives a reason only for a file in which a video was found but has a problem. A file that cannot
// be read and one without any video both give an empty string, so an empty result does not mean
// the file can be used.
std::string damagedMedia(const std::string& path) {
    if (!unreadableFile(path).empty()) return {};
    const std::string problem = UserMediaCheck::videoProblem(path);
    return problem.empty() || problem == UserMediaCheck::kNoVideo ? std::string() : path + ": " + problem;
}

// An unreadable file gives an empty result here too, so a caller that needs to report one has to
// ask unreadableFile() as well. For a readable file, the first bytes settle what they can and the
// video check is left for the rest.
std::string mediaRefusal(const std::string& path, MediaWanted wanted) {
    if (!unreadableFile(path).empty()) return {};
    const char* const notTaken = wanted == MediaWanted::Video        ? "no video that can be read"
                                 : wanted == MediaWanted::VideoOrGif ? "neither a video nor a GIF that can be read"
                                                                     : "not a GIF";
    // The first bytes tell a GIF and the pictures the loader reads.
    uint8_t head[32] = {};
    size_t headSize = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        headSize = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
    }
    if (headSize == 0) return path + ": an empty file, " + notTaken;
    using Orrin::Core::PictureKind;
    // The file may be shorter than the buffer, so the number of bytes really read is passed along
    // with them.
    const PictureKind::Kind kind = PictureKind::fromContent(head, headSize);
    // When a GIF will do, gifProblem() alone decides and its answer is final. When only a video is
    // wanted, a GIF goes on to the video check below.
    if (kind == PictureKind::Gif && wanted != MediaWanted::Video) {
        const std::string why = UserMediaCheck::gifProblem(path);
        return why.empty() ? why : path + ": " + why;
    }
    // GIFs have been dealt with above, so whatever arrives here when a GIF is wanted is something
    // else.
    if (wanted == MediaWanted::Gif) return path + ": " + notTaken;
    // A picture would be taken for a video of one frame, or for no video at all, further on; a
    // GIF is read as a video by reverse. (A TGA has no signature: its header's fields are only
    // likely, so FFmpeg says whether such a file is a video.)
    if (kind != PictureKind::Unknown && kind != PictureKind::Gif && kind != PictureKind::Tga) {
        return path + ": a " + PictureKind::name(kind) + " picture, " +
               (wanted == MediaWanted::Video ? "not a video" : "neither a video nor a GIF");
    }
    const std::string problem = UserMediaCheck::videoProblem(path);
    if (problem.empty()) return {};
    return path + ": " + (problem == UserMediaCheck::kNoVideo ? std::string(notTaken) : problem);
}

// Two tests are combined. Device and inode numbers find one file under two names, such as a hard
// link, but need both files to exist. The resolved paths cover the case where stat fails, and see
// through spellings such as "clips/../a.mp4" for "a.mp4".
std::string outputIsInput(const std::string& output, const std::vector<std::string>& inputs) {
    struct stat out {};
    const bool exists = stat(output.c_str(), &out) == 0;
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist yet, as is usual for an output.
    // If it fails, ec stays set and the path test is skipped for all the inputs.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(output, ec);
    for (const std::string& input : inputs) {
        if (input.empty()) continue;
        struct stat in {};
        bool same = exists && stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
        std::error_code inputError;
        if (!same && !ec) same = std::filesystem::weakly_canonical(input, inputError) == resolved && !inputError;
        if (same) {
            return output + ": the same file as the input " + input + " (an output never replaces what it reads)";
        }
    }
    return {};
}

// Collects the names outputIsInput() compares with the output. The user's files come first, so a
// file that is also the template's is reported by the name the user gave. A file listed twice does
// no harm there.
std::vector<std::string> templateFiles(KyTemplate& kyTemplate, const std::vector<std::string>& userFiles) {
    std::vector<std::string> files = userFiles;
    if (!kyTemplate.videoPath().empty()) files.push_back(kyTemplate.videoPath());
    Config* config = EngineAccess::config(kyTemplate);
    if (config == nullptr) return files;
    // The template's own files: its config.json, the pictures and videos of the slots the user
    // leaves to it and the texts' animation data.
    files.push_back((std::filesystem::path(config->folder()) / "config.json").string());
    for (const AssetConfig* asset : config->getAssets()) {
        if (asset == nullptr) continue;
        // An asset marked as replaced no longer needs its own file, so that file is not listed.
        // The marks have to be up to date by the time this runs.
        if (asset->type == 1 && !asset->name.empty() && !asset->replaced) {
            files.push_back(config->assetFile(asset->name));
        } else if (asset->type == 6 && !asset->textAnim.empty()) {
            files.push_back(config->dataFile(asset->textAnim));
        }
    }
    if (!config->musicFile().empty()) files.push_back(config->musicFile());
    return files;
}

bool fillSlots(KyTemplate& kyTemplate, const std::vector<std::string>& files, const HostOptions& options,
               std::string& why) {
    Config* config = EngineAccess::config(kyTemplate);
    // A null config also takes this branch: the files are still handed over, but no text is
    // refused, as there are no slots to look at. Each refusal in this method comes before the
    // template is changed.
    if (config == nullptr || (config->templateType() & Orrin::Core::TemplateDynamic) != 0 ||
        !kyTemplate.videoPath().empty()) {
        // A dynamic template lays out and fits the files by its own fill modes; a video template
        // has no slots.
        if (!options.texts.empty() && config != nullptr) {
            why = "--text: this template has no text slots kyhost can fill";
            return false;
        }
        if (!files.empty()) kyTemplate.setReplaceableFilePaths(files);
        return true;
    }
    const std::vector<AssetConfig*> slots = config->getReplaceableAssets();
    const size_t mediaSlots = static_cast<size_t>(
        std::count_if(slots.begin(), slots.end(), [](const AssetConfig* a) { return isMediaSlot(*a); }));
    // Too many files are refused rather than dropped: three files for two media slots end here.
    // Text slots are in the same list but are not counted.
    if (const std::string problem = fileCountProblem(fileNeed(false, mediaSlots), files.size(), config->folder());
        !problem.empty()) {
        why = problem;
        return false;
    }
    for (const auto& [key, text] : options.texts) {
        // A text slot answers to its uiKey as well as its key. The loop that fills the slots uses
        // the same two comparisons, so both places must change together, or a text accepted here
        // would be lost there.
        const bool found = std::any_of(slots.begin(), slots.end(), [&key = key](const AssetConfig* a) {
            return isTextSlot(*a) && (a->uiKey == key || a->key == key);
        });
        if (!found) {
            std::string names;
            for (const AssetConfig* a : slots) {
                if (isTextSlot(*a)) names += (names.empty() ? "" : ", ") + (a->uiKey.empty() ? a->key : a->uiKey);
            }
            why = "--text " + key + ": no text slot \"" + key +
                  "\" (the template's text slots: " + (names.empty() ? "none" : names) + ")";
            return false;
        }
    }
    if (files.empty() && options.texts.empty()) return true;

    // One entry per replaceable slot, in the template's order; an empty object leaves a slot as it is.
    rapidjson::Document doc(rapidjson::kArrayType);
    auto& alloc = doc.GetAllocator();
    // Counts the files handed out, separately from the slot's position. With the slots media,
    // text, media and one file, the first entry takes the file and the third stays an empty
    // object.
    size_t nextFile = 0;
    for (const AssetConfig* slot : slots) {
        rapidjson::Value entry(rapidjson::kObjectType);
        if (isMediaSlot(*slot) && nextFile < files.size()) {
            entry.AddMember("type", 1, alloc);
            // Passing the allocator makes rapidjson copy the string into the document. The member
            // names are literals and can be referred to without a copy.
            entry.AddMember("main_file", rapidjson::Value(files[nextFile++].c_str(), alloc), alloc);
            rapidjson::Value attr(rapidjson::kObjectType);
            attr.AddMember("adapt_type", options.fit, alloc);
            entry.AddMember("attr", attr, alloc);
        } else if (isTextSlot(*slot)) {
            // The last --text of a key holds.
            auto given = std::find_if(options.texts.rbegin(), options.texts.rend(), [slot](const auto& kv) {
                return kv.first == slot->uiKey || kv.first == slot->key;
            });
            if (given != options.texts.rend()) {
                // The entry's type is not the asset's type: a text slot is type 6 in the template
                // but 3 here, while media is 1 in both.
                entry.AddMember("type", 3, alloc);
                rapidjson::Value attr(rapidjson::kObjectType);
                attr.AddMember("text", rapidjson::Value(given->second.c_str(), alloc), alloc);
                entry.AddMember("power_text", attr, alloc);
            }
        }
        // An entry is added even when it is empty, because a skipped one would move the later
        // entries onto the wrong slots.
        doc.PushBack(entry, alloc);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    kyTemplate.setReplaceableJson(buffer.GetString());
    return true;
}

// A dynamic template needs at least one file and gets no upper limit here; another kind may take
// up to one file per media slot. What is not set keeps the default of FileNeed.
FileNeed fileNeed(bool dynamic, size_t mediaSlots) {
    FileNeed need;
    if (dynamic) {
        need.min = 1;
    } else {
        need.max = static_cast<long>(mediaSlots);
    }
    return need;
}

std::string fileCountProblem(const FileNeed& need, size_t given, const std::string& path) {
    if (given < need.min) {
        return "this template takes " + std::to_string(need.min) + " or more photos or videos, " +
               (given == 0 ? std::string("none") : std::to_string(given)) + " given (kyhost analyse " + path +
               " <files...> shows how it lays them out)";
    }
    // A negative maximum means no limit. The sign is tested before the cast, so that two counts of
    // zero or more are compared.
    if (need.max >= 0 && given > static_cast<size_t>(need.max)) {
        return std::to_string(given) + " files given, but the template has " + std::to_string(need.max) +
               " media slot" + (need.max == 1 ? "" : "s");
    }
    return {};
}

// Judges dynamic templates only: for templates with fixed slots fillSlots() has already compared
// the count with the slots, and a video template has none.
std::string checkFileCount(KyTemplate& kyTemplate, size_t given, const std::string& path) {
    Config* config = EngineAccess::config(kyTemplate);
    if (config == nullptr || !kyTemplate.videoPath().empty()) return {};
    if ((config->templateType() & Orrin::Core::TemplateDynamic) == 0) return {};
    return fileCountProblem(fileNeed(true, 0), given, path);
}

std::string unfilledSlots(KyTemplate& kyTemplate, size_t given) {
    Config* config = EngineAccess::config(kyTemplate);
    if (config == nullptr || !kyTemplate.videoPath().empty() ||
        (config->templateType() & Orrin::Core::TemplateDynamic) != 0) {
        return {};
    }
    std::vector<std::string> slots;
    for (const AssetConfig* slot : config->getReplaceableAssets()) {
        if (isMediaSlot(*slot)) slots.push_back(slot->uiKey.empty() ? slot->key : slot->uiKey);
    }
    // Besides ending early when no slot is left over, this keeps the unsigned subtraction below
    // from wrapping round.
    if (given >= slots.size()) return {};
    std::string names;
    // The first slots took the files in order, so the ones left over start at index given: with
    // three slots and one file, the second and third are named.
    for (size_t i = given; i < slots.size(); ++i) names += (names.empty() ? "" : ", ") + slots[i];
    return "this template takes " + std::to_string(slots.size()) + " photo" + (slots.size() == 1 ? "" : "s") +
           " or video" + (slots.size() == 1 ? "" : "s") + ", " + std::to_string(given) +
           " given: the template's own picture" + (slots.size() - given == 1 ? " stays in slot " : "s stay in slots ") +
           names;
}

std::string findUnreadableAsset(KyTemplate& kyTemplate, size_t filledMediaSlots) {
    Config* config = EngineAccess::config(kyTemplate);
    if (config == nullptr || !kyTemplate.videoPath().empty()) return {};
    const bool dynamic = (config->templateType() & Orrin::Core::TemplateDynamic) != 0;
    size_t mediaSlot = 0;
    for (const AssetConfig* asset : config->getAssets()) {
        if (asset == nullptr || asset->replaced) continue;
        std::string path;
        if (asset->type == 1 && asset->num <= 1 && !asset->name.empty()) {
            // A slot the user fills does not need the template's own file.
            if (asset->replaceable && (dynamic || mediaSlot++ < filledMediaSlots)) continue;
            path = config->assetFile(asset->name);
        } else if (asset->type == 6 && !asset->textAnim.empty()) {
            path = config->dataFile(asset->textAnim);
        }
        // A file that is there but cannot be read, or that is neither a picture nor a video,
        // would be drawn as missing, without a word: refused as a user's file is.
        const std::string why =
            path.empty() ? std::string() : (asset->type == 1 ? checkUserFile(path) : unreadableFile(path));
        // Other kinds of asset leave the path empty and pass. Animation data only has to be
        // readable, while a media file gets the full check of a user's file. The first problem
        // found ends the search.
        if (!why.empty()) {
            // Named as config.json names it, without the prefix the engine gives each key.
            const std::string& prefix = config->prefix();
            // rfind() with position 0 is a test for a leading prefix: with the prefix "t1_", the
            // key "t1_photo" is shown as "photo". An empty prefix matches too and cuts nothing.
            const std::string key = asset->key.rfind(prefix, 0) == 0 ? asset->key.substr(prefix.size()) : asset->key;
            return why + " (asset \"" + key + "\" of config.json)";
        }
    }
    // The music is taken only when its file is there.
    if (!config->musicFile().empty() && FileManager::exist(config->musicFile())) {
        if (std::string why = unreadableFile(config->musicFile()); !why.empty()) return why + " (the template's music)";
    }
    return {};
}

// The type is a set of flags, and the names come out in the order of the table: a type with the
// normal and dynamic bits gives "normal|dynamic". Bits the table does not list are passed over
// without a word.
std::string templateTypeText(int type) {
    using namespace Orrin::Core;
    static const std::pair<int, const char*> kFlags[] = {
        {TemplateNormal, "normal"},         {TemplateDynamic, "dynamic"}, {TemplateFilter, "filter"},
        {TemplateGenerated, "generated"},   {TemplateSticker, "sticker"}, {TemplateCamera, "camera"},
        {TemplateLegacyText, "legacy-text"}};
    std::string text;
    for (const auto& [flag, name] : kFlags) {
        if (!(type & flag)) continue;
        if (!text.empty()) text += "|";
        text += name;
    }
    return text.empty() ? "none" : text;
}

// The result is a string literal, so the caller may keep the pointer and has nothing to free. A
// number not listed gives "none", never a null pointer.
const char* assetKindText(int type) {
    switch (type) {
        case 1:
            return "media";
        case 3:
            return "composition";
        case 4:
            return "solid";
        case 6:
            return "text";
        default:
            return "none";
    }
}

}  // namespace kyhost
