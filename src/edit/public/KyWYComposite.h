#pragma once
// A timed canvas of the edit document: size, frame rate and length, an ordered list of track
// groups (first = bottom) and the tracks that live in it. The edit manager itself is the root
// composite; further composites are made through it.
//
// Threading: see KyCompositeImpl.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "edit/public/KyWYAudioTrack.h"
#include "edit/public/KyWYMediaTrack.h"
#include "edit/public/KyWYNoneCopyable.h"
#include "edit/public/KyWYResource.h"
#include "edit/public/KyWYStickerTrack.h"
#include "edit/public/KyWYTextTrack.h"
#include "edit/public/KyWYTrackGroup.h"

namespace KyEdit {

class KyWYEditManager;

class KyWYComposite : public KyWYNoneCopyable {
public:
    ~KyWYComposite() override = default;
    virtual KyWYEditManager* editManager() = 0;
    virtual int width() = 0;
    virtual int height() = 0;
    virtual int fps() = 0;
    virtual int64_t frames() = 0;
    virtual double duration() = 0;
    virtual double contentMaxTime(bool excludeAudio) = 0;
    virtual std::string uuid() = 0;
    virtual KyWYTrackGroup* addGroupAtIndex(int index) = 0;
    virtual KyWYTrackGroup* group(const std::string& id) = 0;
    virtual KyWYTrackGroup* groupAtIndex(int index) = 0;
    virtual void moveGroupTo(const std::string& id, int index) = 0;
    virtual void deleteGroup(const std::string& id) = 0;
    virtual const std::vector<KyWYTrackGroup*>& groups() = 0;
    virtual void setDurationInFrame(int64_t frames) = 0;
    virtual void setDuration(double seconds) = 0;
    virtual bool setCurrentTime(double seconds) = 0;
    virtual bool setCurrentFrame(int64_t frame) = 0;
    virtual bool isComeToEnd() = 0;
    virtual bool stepForward() = 0;
    virtual int64_t currentFrame() = 0;
    virtual void draw() = 0;
    virtual unsigned outputTexture() = 0;
    virtual KyWYAudioTrack* createAudioTrack(const KyWYResource& resource, KyWY_ERROR_CODE* error) = 0;
    virtual KyWYAudioTrack* createAudioTrack(const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error) = 0;
    // A media track over a media file, texture or composite resource; duration 0 takes the
    // media's length. Null with the error code when the resource is refused or cannot be opened.
    virtual KyWYMediaTrack* createMediaTrack(const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error) = 0;
    // A looping track over a sticker template; a duration of 0 or less gives 3 s. Null with
    // -201 (invalid resource, or a template that cannot be built) or -202 (not a sticker).
    virtual KyWYStickerTrack* createStickerTrack(const KyWYResource& resource, KyWY_ERROR_CODE* error) = 0;
    virtual KyWYStickerTrack* createStickerTrack(const KyWYResource& resource, double duration,
                                                 KyWY_ERROR_CODE* error) = 0;
    // An empty text track of that duration in seconds.
    virtual KyWYTextTrack* createTextTrack(double duration, KyWY_ERROR_CODE* error) = 0;
    virtual void deleteTrack(const std::string& id) = 0;
    virtual KyWYTrack* cloneTrack(const std::string& id) = 0;
    virtual KyWYTrack* cloneTrack(KyWYTrack* track) = 0;
    virtual KyWYTrack* track(const std::string& id) = 0;
    virtual const std::map<std::string, KyWYTrack*>& tracks() = 0;
    // The topmost enabled visual track (later group first, later track of a group first) whose
    // placed shape holds the composite point while visible; null when none does. With a type,
    // only tracks of that type; audio tracks are never hit.
    virtual KyWYTrack* hitTest(float x, float y) = 0;
    virtual KyWYTrack* hitTest(float x, float y, KyWYTrackType type) = 0;
    // Every such track, topmost first.
    virtual std::vector<KyWYTrack*> hitTestEx(float x, float y) = 0;
    virtual std::vector<KyWYTrack*> hitTestEx(float x, float y, KyWYTrackType type) = 0;
};

}  // namespace KyEdit
