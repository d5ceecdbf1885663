#pragma once
// A stand-alone audio track (or the hidden audio of a media track): its settings live in an engine
// mixer record that the edit audio manager pushes to the mixer whenever the track is dirty. The
// record's times are on the owning composite's time line:
//   displayTime = startTime + sourceOffset / speed, endTime = displayTime + sourceDuration / speed.
// The track is audible only while the host enables it and a group holds it.
//
// Threading: the document side's, like every edit object: the record and the dirty flag are read
// and written only under the session's document lock (the audio manager reads them when it
// publishes to the mixer); the mixer's puller never sees this object, only what was published.

#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "audio/AudioTrackInfo.h"
#include "edit/KyUtilTools.h"
#include "edit/public/KyWYAudioTrack.h"
#include "edit/public/KyWYResource.h"

namespace KyEdit {

class KyCompositeImpl;

class KyAudioTrackImpl : public KyWYAudioTrack {
public:
    // duration 0 takes the whole resource. placement: where the file's time 0 lies (a stand-alone
    // track's at the file's start, a media track's hidden audio's at its picture's).
    KyAudioTrackImpl(KyCompositeImpl* composite, const KyWYResource& resource, double duration,
                     Orrin::Audio::SoundPlacement placement = Orrin::Audio::SoundPlacement::File);
    // A copy with a new id, in no group and silent until a group takes it.
    KyAudioTrackImpl(KyCompositeImpl* composite, const KyAudioTrackImpl& other);
    KyAudioTrackImpl(KyCompositeImpl* composite, const rapidjson::Value& json);
    ~KyAudioTrackImpl() override;

    bool isValid() const override { return mResource.isValid(); }
    bool enabled() const override { return mUserEnabled; }
    void setEnable(bool enable) override;
    bool loop() const override { return mInfo->loop; }
    void setLoop(bool loop) override;
    void moveToTime(double seconds) override;
    void setStartTime(double seconds) override;
    void setOffsetTime(double seconds) override;
    void setDuration(double seconds) override;
    double trackStartTime() const override { return mInfo->startTime; }
    double trackDisplayTime() const override { return mInfo->displayTime; }
    double trackOffsetTime() const override;
    double trackDuration() const override;
    double trackSourceDuration() const override;
    bool visibleAtTime(double seconds) const override;
    KyWYTrackType trackType() const override { return KyWYTrackTypeAudio; }
    std::string trackId() const override { return mInfo->id; }
    std::string groupId() const override { return mGroupId; }
    KyWYComposite* composite() const override;

    void setFadeInDuration(double seconds) override;
    void setFadeOutDuration(double seconds) override;
    void setVolume(float volume) override;
    void setPitch(float pitch) override;
    void setSpeed(float speed) override { setSpeedInternal(speed, true); }
    double fadeInDuration() const override { return mInfo->fadeInTime; }
    double fadeOutDuration() const override { return mInfo->fadeOutTime; }
    float volume() const override { return mInfo->gain; }
    float pitch() const override { return mInfo->pitch; }
    float speed() const override { return mInfo->speed; }
    const KyWYResource* resource() const override { return &mResource; }

    Orrin::Audio::AudioTrackInfo& audioTrackInfo() { return *mInfo; }
    void setTrackId(const std::string& id) { mInfo->id = id; }
    void setInternalEnable(bool enable);
    bool internalEnabled() const { return mInternalEnable; }
    std::unique_ptr<KyAudioTrackImpl> clone() const;

    void loadFromJson(const rapidjson::Value& json);
    void toJson(KyJsonWriter& writer);
    void markDirty(bool dirty) { mDirty = dirty; }
    bool isDirty() const { return mDirty; }
    void addToGroup(const std::string& groupId);
    void removeFromGroup();
    // Speeds of 0 or below are refused with a warning. relayout keeps the display time and lays the
    // start and end out around it; without it the caller sets the times next.
    void setSpeedInternal(float speed, bool relayout);
    // Every setting of record except the id, the file and the source length.
    void setByInfo(const Orrin::Audio::AudioTrackInfo& record);
    KyCompositeImpl* compositeImpl() const { return mComposite; }

private:
    void updateEnabled();
    // The record's start, display and end times from the saved start, offset, duration and speed.
    void layOut();

    // The record's start time, saved as "start".
    double mStoredStart = 0;
    double mSourceOffset = 0;    // source seconds
    double mSourceDuration = 0;  // source seconds
    KyCompositeImpl* mComposite;
    bool mUserEnabled = true;
    bool mInternalEnable = false;
    bool mDirty = true;
    std::string mGroupId;
    std::unique_ptr<Orrin::Audio::AudioTrackInfo> mInfo;
    KyWYResource mResource;
};

}  // namespace KyEdit
