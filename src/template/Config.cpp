/*
 * Turns a template's config.json into the fields the renderer asks for, and then takes the user's
 * files, music and audio tracks on top of them. Loading runs in a fixed order: check the JSON,
 * prefix its names in place, read fields from the prefixed document, write it back as text, look
 * for default music, apply the validity rule. Fields and text therefore carry the same prefixed
 * names. A problem marks the template invalid and the first reason is kept. The type's dynamic bit
 * decides where size and length come from and how user files are stored.
 */
#include "template/Config.h"

#include <rapidjson/pointer.h>

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "foundation/Common.h"
#include "foundation/CoreLog.h"
#include "foundation/FileManager.h"
#include "foundation/StringUtil.h"
#include "foundation/Unique.h"
#include "template/ConfigUtils.h"
#include "template/JsonUtil.h"
#include "template/TemplatePath.h"
#include "template/VersionManager.h"
#include "template/filecodec/FileCodec.h"

namespace Orrin::Core {

namespace {

// Copies the text into the document's allocator, so the value does not depend on the std::string,
// which is often a temporary. The explicit length keeps text with embedded null characters whole.
void setString(rapidjson::Value& v, const std::string& text, rapidjson::Document::AllocatorType& allocator) {
    v.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// A string member becomes prefix + its value.
void prefixMember(rapidjson::Value& object, const char* key, const std::string& prefix,
                  rapidjson::Document::AllocatorType& allocator) {
    // A member that is absent or not a string is left alone. An empty string becomes the bare
    // prefix, so callers that want empty values kept must test for them first.
    rapidjson::Value* m = JsonUtil::member(object, key);
    if (m && m->IsString()) setString(*m, prefix + JsonUtil::stringOf(*m), allocator);
}

}  // namespace

// ---- construction ----

void Config::commonStart(std::string folder) {
    // The sticker record exists before parsing starts, because loadStickerData writes through this
    // pointer without a null check.
    mStickerData = std::make_unique<StickerData>();
    mFolder = std::move(folder);
    // File paths are made by plain concatenation, so the folder must end in a slash: "/t/a"
    // becomes "/t/a/" and then "/t/a/config.json". An empty folder stays empty, because adding a
    // slash would turn it into the root directory.
    if (!mFolder.empty() && mFolder.back() != '/') mFolder += "/";
}

// An empty folder here means the working directory, since the path is then just "config.json". The
// early returns leave the object usable but invalid, with its problem set and no config text.
Config::Config(std::string folder) {
    commonStart(std::move(folder));
    WYLogInfo("Template path:%s", mFolder.c_str());
    const std::string path = mFolder + "config.json";
    // An empty reason means the file can be read.
    if (const std::string reason = FileManager::unreadableReason(path); !reason.empty()) {
        // A folder of another user's says so, rather than that it holds no config.json.
        const std::string folderReason = FileManager::unreadableReason(mFolder.empty() ? "." : mFolder);
        invalidate(folderReason.empty() ? path + ": " + reason : mFolder + ": " + folderReason);
        return;
    }
    // Tested before the codec opens the file, so a config.json that resolves to somewhere outside
    // the folder is not read.
    if (!TemplatePath::resolvesInside(mFolder, path)) {
        invalidate(path + ": leads outside the template folder");
        return;
    }
    FileCodec codec(FileCodec::getFileCodecVersion(path));
    // A failed decode stops here when the codec gives a reason. Without one, whatever text it
    // holds goes on to loadFromJson, which reports empty or malformed text itself.
    if (!codec.decodePack(path) && !codec.mProblem.empty()) {
        invalidate(path + ": " + codec.mProblem);
        return;
    }
    loadFromJson(codec.mText.data(), codec.mLength);
    resolveDefaultMusic();
    // Has to follow loadFromJson, which fills the frame rate and size that the rule tests.
    applyValidityRule();
    // Said once the file is read, so that a malformed one is never reported valid first.
    if (mValid) WYLogInfo("Template valid");
}

// Unlike the constructor above, this one refuses an empty folder. The folder is checked before the
// text is parsed, so a bad folder is the reason reported even when the JSON is malformed too.
Config::Config(const std::string& json, const std::string& folder) {
    commonStart(folder);
    WYLogInfo("Template folder path:%s", mFolder.c_str());
    if (mFolder.empty()) {
        invalidate("no template folder");
        return;
    }
    if (const std::string reason = FileManager::unreadableReason(mFolder); !reason.empty()) {
        invalidate(mFolder + ": " + reason);
        return;
    }
    loadFromJson(json.data(), json.size());
    resolveDefaultMusic();
    applyValidityRule();
    if (mValid) WYLogInfo("Template valid");
}

// Nothing is loaded here: folder, prefix and config text stay empty, stickerData() returns null,
// and the validity rule is not run, so the object counts as valid with the values as given.
Config::Config(int width, int height, double frameRate, uint64_t frames, const std::string& mainCompName,
               TemplateType type)
    : mVersion(KyVersion()),
      mUIVersion(""),
      mDuration(frames),
      mFrameRate(frameRate),
      mWidth(width),
      mHeight(height),
      mMainCompName(mainCompName),
      mTemplateType(type) {}

// A new field must be added to this list as well, or copies silently get its default value. The
// prefix is copied, not renewed, because the copied config text and asset keys already contain it.
Config::Config(const Config& other)
    : mReplaceableAssetInfos(other.mReplaceableAssetInfos),
      mAdaptVideo(other.mAdaptVideo),
      mValid(other.mValid),
      mProblem(other.mProblem),
      mMainCompMissing(other.mMainCompMissing),
      mVersion(other.mVersion),
      mUIVersion(other.mUIVersion),
      mDuration(other.mDuration),
      mFrameRate(other.mFrameRate),
      mWidth(other.mWidth),
      mHeight(other.mHeight),
      mExpand(other.mExpand),
      mBackgroundColor(other.mBackgroundColor),
      mMusicFile(other.mMusicFile),
      mMusicLoop(other.mMusicLoop),
      mMusicVolume(other.mMusicVolume),
      mMusicFadeoutDuration(other.mMusicFadeoutDuration),
      mAttrSettings(other.mAttrSettings),
      mPrefix(other.mPrefix),
      mMainCompName(other.mMainCompName),
      mDescription(other.mDescription),
      mFolder(other.mFolder),
      mConfigContent(other.mConfigContent),
      mTemplateType(other.mTemplateType),
      mModuleType(other.mModuleType),
      mReplaceDocument(other.mReplaceDocument),
      mAudioTracks(other.mAudioTracks) {
    mAssets.reserve(other.mAssets.size());
    // The asset records are cloned in order, so slot positions match the original while a file
    // assigned to one Config does not show in the other.
    for (const auto& asset : other.mAssets) mAssets.push_back(std::make_unique<AssetConfig>(*asset));
    // Sections the source does not have stay null in the copy; getSettings creates the settings
    // when they are first asked for.
    if (other.mSettings) mSettings = std::make_unique<RenderSettings>(*other.mSettings);
    if (other.mStickerData) mStickerData = std::make_unique<StickerData>(*other.mStickerData);
    if (other.mCameraTemplateData)
        mCameraTemplateData = std::make_unique<CameraTemplateData>(*other.mCameraTemplateData);
}

Config::~Config() {
    mAssets.clear();
    mSettings.reset();
    mStickerData.reset();
    mCameraTemplateData.reset();
}

void Config::applyValidityRule() {
    if (!mValid) return;
    // Written as a negated comparison so that a NaN rate fails as well as zero and negative ones.
    if (!(mFrameRate > 0)) {
        invalidate("no positive frame rate (\"fps\")");
    } else if (mWidth <= 0 || mHeight <= 0) {
        // The name as the author wrote it, without the prefix the loader gave every composition.
        std::string name = mMainCompName;
        // With prefix "7&", the stored name "7&intro" is reported as "intro".
        if (!mPrefix.empty() && name.compare(0, mPrefix.size(), mPrefix) == 0) name.erase(0, mPrefix.size());
        // A dynamic template has its size at the root of the document, while the others take it
        // from the main composition, so the message points the author to the right place.
        if (isDynamic()) {
            invalidate("no size (\"size\")");
        } else if (mMainCompMissing) {
            // Tells a "main" that matches no composition apart from one that matches a composition
            // without a usable size.
            invalidate(name.empty() ? "no main composition (\"main\")"
                                    : "its main composition \"" + name +
                                          "\" (\"main\") is not among the compositions (\"comps\")");
        } else {
            invalidate("its main composition \"" + name + "\" has no size");
        }
    }
}

// Later reasons are neither stored nor logged. Loading may go on after a call, so this can run
// several times for one template.
void Config::invalidate(const std::string& why) {
    if (mProblem.empty()) {
        mProblem = why;
        WYLogError("Template invalid: %s", why.c_str());
    }
    mValid = false;
}

void Config::resolveDefaultMusic() {
    // The order is the preference: a folder with both music.aac and music.wav uses music.aac. When
    // none qualifies, the music is cleared.
    for (const char* name : {"music.mp3", "music.aac", "music.wav"}) {
        const std::string path = mFolder + name;
        if (FileManager::exist(path) && TemplatePath::resolvesInside(mFolder, path)) {
            mMusicFile = path;
            return;
        }
    }
    mMusicFile.clear();
}

// ---- reading config.json ----

void Config::loadFromJson(const char* text, uint64_t length) {
    rapidjson::Document doc;
    std::string why;
    if (!JsonUtil::parse(doc, text, static_cast<size_t>(length), why) || !doc.IsObject()) {
        if (text != nullptr && doc.HasParseError()) {
            // The parser gives its error as an offset into the text; it becomes a line and column
            // that the author can look up in an editor.
            const auto [line, column] =
                JsonUtil::lineAndColumn(text, static_cast<size_t>(length), doc.GetErrorOffset());
            WYLogError("Template config.json parse error at line %zu, column %zu: %s", line, column,
                       JsonUtil::parseErrorText(doc.GetParseError()));
        } else {
            WYLogError("Template config.json parse error");
        }
        // Said once above: the reason is only kept.
        mProblem = "config.json: " + (!why.empty()                     ? why
                                      : text == nullptr || length == 0 ? std::string("empty")
                                                                       : std::string("not a JSON object"));
        mValid = false;
        return;
    }
    // RapidJSON keeps repeated members side by side, so a lookup by name and a loop over the
    // members could pick different values. Loading stops before anything is read.
    if (const std::string name = ConfigUtils::findRepeatedName(doc); !name.empty()) {
        invalidate("member \"" + name + "\" repeated");
        return;
    }
    // A size, rate or length of the wrong kind or sign makes the template invalid; the rest is read.
    if (const std::string bad = ConfigUtils::findBadNumber(doc); !bad.empty()) {
        invalidate(bad);
    }
    if (const std::string over = ConfigUtils::findOversizedNesting(doc); !over.empty()) {
        invalidate(over);
    }
    JsonUtil::getInt(doc, "mod_type", mModuleType);

    int type = 0;
    // The type decides which members are prefixed and read, so without it both steps are skipped
    // and the template stays invalid.
    if (!JsonUtil::getInt(doc, "type", type)) {
        invalidate("no template type (\"type\")");
    } else {
        mTemplateType = type;
        // Must come before the members are read: the main composition's name, the asset keys and
        // the stored asset JSON are then taken with their prefix and match the names in the
        // compositions.
        resolveConflict(doc, mTemplateType);
        // Members arrive in document order, and readRootMember branches on the template type,
        // which is why the type is set before this loop and not inside it.
        for (const auto& m : doc.GetObject()) readRootMember(JsonUtil::stringOf(m.name), m.value);
        if (!isDynamic()) {
            // The size, colour and length come from the main composition, the first of that name.
            const rapidjson::Value* comps = JsonUtil::member(doc, "comps");
            bool found = false;
            if (comps && comps->IsArray()) {
                for (const auto& comp : comps->GetArray()) {
                    std::string name;
                    if (!JsonUtil::getString(comp, "name", name) || name != mMainCompName) continue;
                    found = true;
                    if (const rapidjson::Value* size = JsonUtil::member(comp, "size")) readSize(*size);
                    std::string bg;
                    if (JsonUtil::getString(comp, "bg", bg)) mBackgroundColor = Color(bg);
                    const rapidjson::Value* frames = JsonUtil::member(comp, "duration");
                    // A length that is not a frame count is ignored and mDuration keeps its
                    // earlier value, 0 for a fresh load.
                    if (frames && JsonUtil::isFrameCount(*frames)) mDuration = JsonUtil::frameCountOf(*frames);
                    break;
                }
            }
            mMainCompMissing = !found;
        }
    }

    // Templates before 2.0 that hold a text asset draw their texts the old way.
    if (VersionManager::compareVersion(mVersion, "2.0.0", false) == -1 && !(mTemplateType & TemplateLegacyText)) {
        for (const auto& asset : mAssets) {
            if (asset->type != 6) continue;
            mTemplateType |= TemplateLegacyText;
            // The type is also changed in the document, so that readers of the config text see the
            // same flag as templateType().
            rapidjson::Pointer("/type").Set(doc, mTemplateType);
            break;
        }
    }
    // Comes last, so the text includes the prefixes, the generated layer uuids, the parent
    // references and the adjusted type.
    if (!JsonUtil::write(doc, mConfigContent)) {
        invalidate("config.json could not be written back");
    }
}

void Config::readFrameRate(const rapidjson::Value& v) {
    // A value that is not a rate leaves mFrameRate at 0, which applyValidityRule then rejects.
    if (JsonUtil::isRate(v)) mFrameRate = v.GetDouble();
}

void Config::readSize(const rapidjson::Value& v) { JsonUtil::getSize(v, mWidth, mHeight); }

// Members common to all types are tested first, then those of dynamic templates or of the others.
// A known name with a value of the wrong kind matches no branch and is ignored.
void Config::readRootMember(const std::string& key, const rapidjson::Value& v) {
    if (key == "assets" && v.IsArray()) {
        // Array order is kept, since setReplaceableFilePaths hands out its paths by position.
        for (const auto& entry : v.GetArray()) mAssets.push_back(std::make_unique<AssetConfig>(entry));
    } else if (key == "description" && v.IsString()) {
        mDescription = JsonUtil::stringOf(v);
    } else if (key == "fps") {
        readFrameRate(v);
    } else if (key == "version" && v.IsString()) {
        mVersion = JsonUtil::stringOf(v);
    } else if (key == "ui_version" && v.IsString()) {
        mUIVersion = JsonUtil::stringOf(v);
    } else if (key == "settings" && v.IsObject()) {
        JsonUtil::getInt(v, "attr", mAttrSettings);
    } else if (isDynamic()) {
        if (key == "size") {
            readSize(v);
        } else if (key == "bg" && v.IsString()) {
            mBackgroundColor = Color(JsonUtil::stringOf(v));
        } else if (key == "expand") {
            JsonUtil::toInt(v, mExpand);
        }
    } else {
        if (key == "main" && v.IsString()) {
            mMainCompName = JsonUtil::stringOf(v);
        } else if (key == "sticker" && v.IsObject()) {
            loadStickerData(v);
        } else if (key == "camera" && v.IsObject()) {
            // Created only when the section is present, so a null pointer means that the template
            // has no camera section.
            mCameraTemplateData = std::make_unique<CameraTemplateData>();
            loadCameraTemplateData(v);
        }
    }
}

// Gives the names in this template a prefix of its own, so that equal names in two loaded
// templates do not clash. With prefix "7&", composition "intro" and the layer sources that name it
// both become "7&intro". Whatever refers to a renamed item must be changed here too, or the link
// breaks.
void Config::resolveConflict(rapidjson::Document& doc, int type) {
    auto& allocator = doc.GetAllocator();
    mPrefix = Unique::getUniqueCounter() + "&";
    prefixMember(doc, "main", mPrefix, allocator);

    if (type & TemplateDynamic) {
        for (const char* list : {"sources", "others", "segments"}) {
            rapidjson::Value* comps = JsonUtil::member(doc, list);
            if (!comps || !comps->IsArray()) continue;
            for (auto& comp : comps->GetArray()) prefixComposition(comp, allocator);
        }
        for (const char* single : {"entrance", "exit", "foreground", "background"}) {
            if (rapidjson::Value* comp = JsonUtil::member(doc, single)) prefixComposition(*comp, allocator);
        }
        rapidjson::Value* offsets = JsonUtil::member(doc, "offsets");
        if (offsets && offsets->IsObject()) {
            // Here the member names themselves get the prefix; their values stay as they are.
            for (auto& m : offsets->GetObject()) setString(m.name, mPrefix + JsonUtil::stringOf(m.name), allocator);
        }
    } else {
        rapidjson::Value* comps = JsonUtil::member(doc, "comps");
        if (comps && comps->IsArray()) {
            for (auto& comp : comps->GetArray()) prefixComposition(comp, allocator);
        }
    }

    rapidjson::Value* assets = JsonUtil::member(doc, "assets");
    if (assets && assets->IsArray()) {
        for (auto& asset : assets->GetArray()) {
            // An empty key stays empty, as an empty layer "source" does, so the two still match.
            const rapidjson::Value* key = JsonUtil::member(asset, "key");
            if (key && key->IsString() && key->GetStringLength() > 0) prefixMember(asset, "key", mPrefix, allocator);
            int assetType = 0;
            // A type 3 asset names a composition, so its name has to follow the renamed
            // composition. For other types the name is a file or a colour and must stay unchanged.
            if (JsonUtil::getInt(asset, "type", assetType) && assetType == 3)
                prefixMember(asset, "name", mPrefix, allocator);
        }
    }
}

// Works in two passes: the first prefixes sources and gives layers their uuids, the second turns
// parent indexes into uuids. One pass would not do, because a parent may stand later in the array
// and not have its uuid yet.
void Config::prefixComposition(rapidjson::Value& comp, rapidjson::Document::AllocatorType& allocator) {
    if (!comp.IsObject()) return;
    prefixMember(comp, "name", mPrefix, allocator);
    rapidjson::Value* layers = JsonUtil::member(comp, "layers");
    if (!layers || !layers->IsArray()) return;

    bool anyParent = false;
    for (auto& layer : layers->GetArray()) {
        if (!layer.IsObject()) continue;
        rapidjson::Value* source = JsonUtil::member(layer, "source");
        if (source && source->IsString() && source->GetStringLength() > 0) {
            setString(*source, mPrefix + JsonUtil::stringOf(*source), allocator);
        }
        rapidjson::Value* uuid = JsonUtil::member(layer, "uuid");
        // Parents are referred to by uuid, so a layer without a string uuid gets a generated one;
        // an existing string is kept.
        if (!uuid || !uuid->IsString()) {
            const std::string id = "layer_" + Unique::getUniqueCounter();
            if (uuid) {
                // Replace a uuid of another kind in place: a layer keeps a single "uuid" member.
                setString(*uuid, id, allocator);
            } else {
                rapidjson::Value value;
                setString(value, id, allocator);
                // AddMember may move the layer's members in memory, so the pointers found earlier
                // must not be used after it. "parent" is looked up afresh below.
                layer.AddMember("uuid", value, allocator);
            }
        }
        const rapidjson::Value* parent = JsonUtil::member(layer, "parent");
        if (parent && JsonUtil::isInt(*parent)) anyParent = true;
    }
    if (!anyParent) return;

    // A layer's "parent" changes from an index into "layers" to the parent layer's uuid.
    const rapidjson::SizeType count = layers->Size();
    for (auto& layer : layers->GetArray()) {
        rapidjson::Value* parent = JsonUtil::member(layer, "parent");
        int p = 0;
        if (!parent || !JsonUtil::toInt(*parent, p)) continue;
        // The index is already saved in p, so the member can be overwritten. The empty string
        // remains when the index is out of range: with 3 layers, parent 1 becomes the second
        // layer's uuid, while 3 or -1 becomes "".
        parent->SetString("", 0, allocator);
        if (p < 0 || static_cast<rapidjson::SizeType>(p) >= count) continue;
        const rapidjson::Value* parentUuid = JsonUtil::member((*layers)[static_cast<rapidjson::SizeType>(p)], "uuid");
        if (parentUuid && parentUuid->IsString()) parent->CopyFrom(*parentUuid, allocator);
    }
}

namespace {

// Int and bool members of a section that map one-to-one onto record fields.
struct SectionFields {
    // The lists must be written directly in a local variable's initialiser, as both callers do.
    // Their backing arrays live only as long as that variable, so a copy kept longer would dangle.
    std::initializer_list<std::pair<const char*, int*>> ints;
    std::initializer_list<std::pair<const char*, bool*>> bools;
};

// Sets the field that the key names when the value has the field's kind; false when none does.
bool readSectionField(const std::string& key, const rapidjson::Value& v, const SectionFields& fields) {
    // The kind of the value picks the table to search. For "loop": 1 the integer table is
    // searched, "loop" is not in it, and the flag keeps its default.
    if (int value = 0; JsonUtil::toInt(v, value)) {
        for (const auto& [name, field] : fields.ints) {
            if (key == name) {
                *field = value;
                return true;
            }
        }
    } else if (v.IsBool()) {
        for (const auto& [name, field] : fields.bools) {
            if (key == name) {
                *field = v.GetBool();
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void Config::loadStickerData(const rapidjson::Value& sticker) {
    StickerData& s = *mStickerData;
    const SectionFields fields{{{"anchor", &s.anchor},
                                {"start_time", &s.startTime},
                                {"end_time", &s.endTime},
                                {"interval", &s.interval},
                                {"loop_type", &s.loopType}},
                               {{"absolute", &s.absolute}, {"loop", &s.loop}}};
    for (const auto& m : sticker.GetObject()) {
        const std::string key = JsonUtil::stringOf(m.name);
        const rapidjson::Value& v = m.value;
        if (readSectionField(key, v, fields)) continue;
        // Position is taken only as a pair of numbers; otherwise the default stays.
        if (key == "position" && v.IsArray() && v.Size() == 2 && JsonUtil::isFraction(v[0]) &&
            JsonUtil::isFraction(v[1])) {
            s.position = Vec2(v[0].GetFloat(), v[1].GetFloat());
        } else if (int loops = 0; key == "loop_num" && JsonUtil::toInt(v, loops)) {
            // One key sets two fields, which the table cannot express with its single pointer per
            // key.
            s.loopNum = loops;
            s.loopLimit = loops;
        }
    }
}

void Config::loadCameraTemplateData(const rapidjson::Value& camera) {
    // The caller must have created the record; readRootMember does so just before this call.
    CameraTemplateData& c = *mCameraTemplateData;
    // "interval" is kept like the sticker's: the camera-template manager adds it to its loop period.
    const SectionFields fields{{{"loop_type", &c.loopType},
                                {"start_time", &c.startTime},
                                {"end_time", &c.endTime},
                                {"loop_num", &c.loopNum},
                                {"interval", &c.interval},
                                {"filling", &c.filling}},
                               {{"loop", &c.loop}}};
    for (const auto& m : camera.GetObject()) {
        const std::string key = JsonUtil::stringOf(m.name);
        const rapidjson::Value& v = m.value;
        if (readSectionField(key, v, fields)) continue;
        // resolveConflict does not touch the camera section, so the prefix is added here to match
        // the layer sources. The config text keeps the key without it. The capital K is part of
        // the member name.
        if (key == "camera_Key" && v.IsString()) c.cameraKey = mPrefix + JsonUtil::stringOf(v);
    }
}

// ---- files, settings, music, tracks ----

std::string Config::assetFile(const std::string& name) const {
    return TemplatePath::join(mFolder + "assets/", name, mFolder);
}

std::string Config::dataFile(const std::string& name) const {
    return TemplatePath::join(mFolder + "datas/", name, mFolder);
}

FileCodec* Config::loadDataFile(const std::string& name) const {
    const std::string path = dataFile(name);
    // dataFile returns an empty path for a name it refuses, which ends here like a file that does
    // not exist.
    if (path.empty() || !FileManager::exist(path)) return nullptr;
    auto* codec = new FileCodec(FileCodec::getFileCodecVersion(path));
    codec->decodePack(path);
    return codec;
}

RenderSettings* Config::getSettings() {
    // Created on first use and kept, so the pointer is not null and stays good as long as the
    // Config does.
    if (!mSettings) mSettings = std::make_unique<RenderSettings>();
    return mSettings.get();
}

int Config::outputWidth() { return getSettings()->convertByResolutionRatio(mWidth); }

int Config::outputHeight() { return getSettings()->convertByResolutionRatio(mHeight); }

uint64_t Config::duration() {
    if (isDynamic()) {
        // The length of a dynamic template follows the user's files: laid out anew on each call.
        ConfigUtils utils(mConfigContent, mReplaceableAssetInfos, mAdaptVideo);
        // Overwrites whatever setDuration stored, so for dynamic templates a set length lasts only
        // until the next call. The layout is computed from the config text, so ask before
        // releaseConfigContent empties it.
        mDuration = utils.getFrameCount();
    }
    return mDuration;
}

void Config::setMusicFile(const std::string& path) {
    if (path.empty()) {
        mMusicFile.clear();
        return;
    }
    const std::string ext = StringUtil::strToLower(FileManager::suffix(path));
    // "Song.MP3" is accepted; "song.ogg" is ignored and the current music stays.
    if (ext == "mp3" || ext == "aac" || ext == "wav") mMusicFile = path;
}

void Config::setMusicPath(const std::string& path) {
    // An empty path skips the existence test so that it can still clear the music. A path that
    // does not exist leaves the current music in place.
    if (!path.empty() && !FileManager::exist(path)) return;
    setMusicFile(path);
}

std::string Config::addAudioTrack(Orrin::Public::AudioTrackInfo& track) {
    // The id is filled in before the copy is made, so the caller's record and the stored one share
    // it. An id supplied by the caller is not checked against those of other tracks.
    if (track.id.empty()) track.id = Unique::GenerateID();
    // May reallocate the vector, so references to tracks taken earlier through audioTracks() do
    // not survive this call.
    mAudioTracks.push_back(track);
    return track.id;
}

std::vector<AssetConfig*> Config::getAssets() const {
    std::vector<AssetConfig*> list;
    list.reserve(mAssets.size());
    // The records are allocated one by one and held by the Config, so these pointers do not depend
    // on the returned list.
    for (const auto& asset : mAssets) list.push_back(asset.get());
    return list;
}

// ---- replaceable slots ----

std::vector<AssetConfig*> Config::getReplaceableAssets() const {
    std::vector<AssetConfig*> list;
    for (const auto& asset : mAssets) {
        if (asset->replaceable) list.push_back(asset.get());
    }
    return list;
}

void Config::setReplaceableFilePaths(const std::vector<std::string>& paths, bool adaptVideo) {
    // Replaces the earlier list, whereas setReplaceableConfig adds to it.
    mReplaceableAssetInfos.clear();
    for (const std::string& path : paths) {
        // Paths of a dynamic template are not matched to slots, so empty ones are dropped. For
        // other types an empty path must stay, because it holds the place of a slot.
        if (isDynamic() && path.empty()) continue;
        WyReplaceableAssetInfo info;
        info.filePath = path;
        mReplaceableAssetInfos.push_back(info);
    }
    if (isDynamic()) {
        mAdaptVideo = adaptVideo;
        return;
    }
    // Every replaceable slot takes the next path; a text slot consumes one too, and an empty path
    // keeps the template's own file.
    size_t pathIndex = 0;
    // With the slots picture, text, picture and the paths a.png, b.png, c.png, the first slot
    // takes a.png, b.png is used up by the text, and the third takes c.png. Slots beyond the last
    // path are left as they were, and paths beyond the last slot reach no asset.
    for (size_t i = 0; i < mAssets.size() && pathIndex < mReplaceableAssetInfos.size(); ++i) {
        AssetConfig& asset = *mAssets[i];
        if (!asset.replaceable) continue;
        const std::string& path = mReplaceableAssetInfos[pathIndex].filePath;
        if (asset.type != 6 && !path.empty()) {
            asset.name = path;
            asset.num = 1;
            asset.replaced = true;
        }
        ++pathIndex;
    }
}

bool Config::setReplaceableConfig(const std::string& replaceJson, bool adaptVideo) {
    return setReplaceableConfig(ReplaceDocument(replaceJson), adaptVideo);
}

bool Config::setReplaceableConfig(ReplaceDocument document, bool adaptVideo) {
    // The files are taken before the document is moved into its member. On failure the earlier
    // document, file list and adapt flag all remain.
    if (!document.appendFiles(isDynamic(), mReplaceableAssetInfos)) return false;
    mReplaceDocument = std::move(document);
    if (isDynamic()) mAdaptVideo = adaptVideo;
    return true;
}

AssetConfig* Config::findAssetByUIKey(const std::string& uiKey) const {
    // Assets without a UI key hold an empty string, so an empty request must not be compared with
    // them. When two assets share a key, the first in document order wins.
    if (uiKey.empty()) return nullptr;
    for (const auto& asset : mAssets) {
        if (!asset->uiKey.empty() && asset->uiKey == uiKey) return asset.get();
    }
    return nullptr;
}

bool Config::setFileForAsset(const std::string& uiKey, const std::string& filePath) {
    AssetConfig* asset = findAssetByUIKey(uiKey);
    if (!asset) return false;
    // Unlike setReplaceableFilePaths, this assigns whatever path is given, including an empty one,
    // and does so for text assets too.
    asset->name = filePath;
    asset->num = 1;
    asset->replaced = true;
    return true;
}

std::string Config::getAssetJsonForUIKey(const std::string& uiKey) const {
    const AssetConfig* asset = findAssetByUIKey(uiKey);
    // This is the entry as loaded, with its prefixed key; assigning a user file does not change
    // it. An empty result means that no asset has this key or that its entry was not an object.
    return asset ? asset->json : std::string();
}

std::string Config::getExtraDataForUIKey(const std::string& uiKey) const {
    const AssetConfig* asset = findAssetByUIKey(uiKey);
    return asset ? asset->uiExtra : std::string();
}

}  // namespace Orrin::Core
