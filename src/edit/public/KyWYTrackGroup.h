#pragma once
// An ordered line of tracks of one composite: tracks are added at a display time, reordered,
// split and laid end to end. The group refers to its tracks; the composite owns them.
//
// Threading: the track list is locked inside; see KyTrackGroupImpl.

#include <string>
#include <vector>

#include "edit/public/KyWYNoneCopyable.h"
#include "edit/public/KyWYTrack.h"

namespace KyEdit {

class KyWYTrackGroup : public KyWYNoneCopyable {
public:
    ~KyWYTrackGroup() override = default;
    virtual bool addTrack(const std::string& trackId, double displayTime) = 0;
    virtual bool addTrack(KyWYTrack* track, double displayTime) = 0;
    virtual bool removeTrack(const std::string& trackId) = 0;
    virtual void clearTracks() = 0;
    virtual bool moveTrackTo(const std::string& trackId, int index) = 0;
    virtual KyWYTrack* findNextTrack(const std::string& trackId) = 0;
    virtual KyWYTrack* findPreviousTrack(const std::string& trackId) = 0;
    virtual KyWYTrack* track(const std::string& trackId) = 0;
    // time is measured from the track's display time; returns the new second piece.
    virtual KyWYTrack* splitTrack(const std::string& trackId, double time) = 0;
    virtual std::vector<KyWYTrack*> tracks() = 0;
    virtual double duration(bool excludeAudio) = 0;
    virtual std::string uuid() const = 0;
    virtual void arrangeTracks(bool withTransitions) = 0;
};

}  // namespace KyEdit
