#pragma once
// The in-memory model of one template: size, frame rate, length, type, assets, main composition,
// music and audio tracks, sticker and camera sections, the user's replacements, render settings,
// and the rewritten config.json text (configContent) that upper layers parse to build compositions.
//
// Threading: no lock. Built on the caller's thread, then read by the render context's thread;
// callers that change it while a render context uses it serialise those changes themselves.

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Color.h"
#include "template/AssetConfig.h"
#include "template/AudioTrackInfo.h"
#include "template/CameraTemplateData.h"
#include "template/RenderSettings.h"
#include "template/ReplaceDocument.h"
#include "template/StickerData.h"
#include "template/TemplateType.h"
#include "template/WyReplaceableAssetInfo.h"

class FileCodec;

namespace Orrin::Core {

class Config {
public:
    // The template in a folder ("config.json", "assets/", "datas/", default music).
    explicit Config(std::string folder);
    // A template whose config.json text the caller already has; the folder still serves for
    // assets, data files and music.
    Config(const std::string& json, const std::string& folder);
    // A template without a folder (camera feed, single video, edit root).
    Config(int width, int height, double frameRate, uint64_t frames, const std::string& mainCompName,
           TemplateType type);
    Config(const Config& other);
    Config& operator=(const Config&) = delete;
    virtual ~Config();

    bool isValid() const { return mValid; }
    // Why the template is invalid, in words for its author ("" while it is valid): the first
    // reason found.
    const std::string& problem() const { return mProblem; }
    const std::string& version() const { return mVersion; }
    const std::string& prefix() const { return mPrefix; }
    const std::string& description() const { return mDescription; }
    const std::string& mainCompName() const { return mMainCompName; }
    const std::string& configContent() const { return mConfigContent; }
    // Frees the text once its users have built what they need from it.
    void releaseConfigContent() { std::string().swap(mConfigContent); }
    const std::string& musicFile() const { return mMusicFile; }
    const std::string& replaceJson() const { return mReplaceDocument.text(); }
    // The stored replace document, read; empty until one is stored.
    const ReplaceDocument& replaceDocument() const { return mReplaceDocument; }
    int templateType() const { return mTemplateType; }
    int moduleType() const { return mModuleType; }
    int attrSettings() const { return mAttrSettings; }
    // Dynamic templates: how source compositions fit the user's media ("expand").
    int expand() const { return mExpand; }
    double frameRate() const { return mFrameRate; }
    int mainCompWidth() const { return mWidth; }
    int mainCompHeight() const { return mHeight; }
    // The size scaled by the render settings' resolution ratio (creates the settings).
    int outputWidth();
    int outputHeight();
    Color backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(const Color& color) { mBackgroundColor = color; }

    std::string folder() const { return mFolder; }
    std::string assetFolder() const { return mFolder + "assets/"; }
    // Folder paths of names the template gives; a name that would leave the template folder
    // (absolute, or with a ".." component) gives an empty path and a log line.
    std::string assetFile(const std::string& name) const;
    std::string dataFile(const std::string& name) const;
    // The decoded data file under datas/, or null when it is missing or refused; the caller
    // deletes the codec.
    FileCodec* loadDataFile(const std::string& name) const;

    RenderSettings* getSettings();
    // Length in frames. A dynamic template lays its user files out again on every call (and may
    // open their videos): ask when the files change, never once a frame.
    uint64_t duration();
    void setDuration(uint64_t frames) { mDuration = frames; }

    // Only .mp3, .aac and .wav are taken (any case); an empty path clears the music.
    void setMusicFile(const std::string& path);
    // As setMusicFile, and only when the file exists.
    void setMusicPath(const std::string& path);
    void setMusicLoop(bool loop) { mMusicLoop = loop; }
    bool musicLoop() const { return mMusicLoop; }
    void setMusicVolume(float volume) { mMusicVolume = volume; }
    float musicVolume() const { return mMusicVolume; }
    void setMusicFadeoutDuration(int duration) { mMusicFadeoutDuration = duration; }
    int musicFadeoutDuration() const { return mMusicFadeoutDuration; }

    std::vector<Orrin::Public::AudioTrackInfo>& audioTracks() { return mAudioTracks; }
    // Fills an empty id in the caller's record, appends a copy and returns the id.
    std::string addAudioTrack(Orrin::Public::AudioTrackInfo& track);
    StickerData* stickerData() const { return mStickerData.get(); }
    // The records stay owned by the Config.
    std::vector<AssetConfig*> getAssets() const;

    // Replaceable slots: the assets that carry a "ui" object, in document order.
    std::vector<AssetConfig*> getReplaceableAssets() const;
    void setReplaceableFilePaths(const std::vector<std::string>& paths, bool adaptVideo);
    // Stores the document and appends its user files (ReplaceDocument::appendFiles); false, with
    // nothing changed, for an empty document or one that is not an array.
    bool setReplaceableConfig(const std::string& replaceJson, bool adaptVideo);
    bool setReplaceableConfig(ReplaceDocument document, bool adaptVideo);
    void setAdaptVideo(bool adaptVideo) { mAdaptVideo = adaptVideo; }
    bool setFileForAsset(const std::string& uiKey, const std::string& filePath);
    std::string getAssetJsonForUIKey(const std::string& uiKey) const;
    std::string getExtraDataForUIKey(const std::string& uiKey) const;

    // Read directly by the render context.
    std::vector<WyReplaceableAssetInfo> mReplaceableAssetInfos;
    bool mAdaptVideo = false;
    // Read directly by the camera-template manager.
    std::unique_ptr<CameraTemplateData> mCameraTemplateData;

protected:
    void loadFromJson(const char* text, uint64_t length);
    void resolveConflict(rapidjson::Document& doc, int type);
    void loadStickerData(const rapidjson::Value& sticker);
    void loadCameraTemplateData(const rapidjson::Value& camera);
    void resolveDefaultMusic();

private:
    void commonStart(std::string folder);
    void applyValidityRule();
    // Marks the template invalid, keeping the first reason, and logs it.
    void invalidate(const std::string& why);
    bool isDynamic() const { return (mTemplateType & TemplateDynamic) != 0; }
    // The first asset whose non-empty UI key equals the given one.
    AssetConfig* findAssetByUIKey(const std::string& uiKey) const;
    void prefixComposition(rapidjson::Value& comp, rapidjson::Document::AllocatorType& allocator);
    void readRootMember(const std::string& key, const rapidjson::Value& v);
    void readFrameRate(const rapidjson::Value& v);
    void readSize(const rapidjson::Value& v);

    bool mValid = true;
    std::string mProblem;
    bool mMainCompMissing = false;  // no composition of the main composition's name
    std::string mVersion = "1.0.0";
    std::string mUIVersion = "1.0";
    uint64_t mDuration = 0;
    double mFrameRate = 0;
    int mWidth = 0;
    int mHeight = 0;
    int mExpand = 0;
    Color mBackgroundColor;
    std::string mMusicFile;
    bool mMusicLoop = false;
    float mMusicVolume = 1.0f;
    int mMusicFadeoutDuration = 0;
    int mAttrSettings = 0;
    std::string mPrefix;
    std::string mMainCompName;
    std::string mDescription;
    std::string mFolder;
    std::string mConfigContent;
    int mTemplateType = TemplateNormal;
    int mModuleType = 0;
    std::vector<std::unique_ptr<AssetConfig>> mAssets;
    ReplaceDocument mReplaceDocument;
    std::vector<Orrin::Public::AudioTrackInfo> mAudioTracks;
    std::unique_ptr<StickerData> mStickerData;
    std::unique_ptr<RenderSettings> mSettings;
};

}  // namespace Orrin::Core
