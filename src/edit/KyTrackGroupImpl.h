#pragma once
// A track group of a composite: an ordered list of the composite's tracks (not owned) that the
// host fills, reorders, splits and lays end to end.
//
// Threading: mMutex guards the list only. Calls into tracks and into the composite are made
// outside it except in arrangeTracks and clearTracks (group mutex first, track locks second).

#include <rapidjson/document.h>

#include <mutex>
#include <string>
#include <vector>

#include "edit/KyUtilTools.h"
#include "edit/public/KyWYTrackGroup.h"

namespace KyEdit {

class KyCompositeImpl;

class KyTrackGroupImpl : public KyWYTrackGroup {
public:
    explicit KyTrackGroupImpl(KyCompositeImpl* composite);
    ~KyTrackGroupImpl() override;

    bool addTrack(const std::string& trackId, double displayTime) override;
    bool addTrack(KyWYTrack* track, double displayTime) override;
    bool removeTrack(const std::string& trackId) override;
    void clearTracks() override;
    bool moveTrackTo(const std::string& trackId, int index) override;
    KyWYTrack* findNextTrack(const std::string& trackId) override;
    KyWYTrack* findPreviousTrack(const std::string& trackId) override;
    KyWYTrack* track(const std::string& trackId) override;
    KyWYTrack* splitTrack(const std::string& trackId, double time) override;
    std::vector<KyWYTrack*> tracks() override;
    double duration(bool excludeAudio) override;
    std::string uuid() const override { return mUuid; }
    void arrangeTracks(bool withTransitions) override;

    KyCompositeImpl* composite() const { return mComposite; }
    void loadFromJson(const rapidjson::Value& json);
    void toJson(KyJsonWriter& writer);

private:
    // Makes t a member (leaving its former group); moved to *displayTime when given.
    bool join(KyWYTrack* t, const double* displayTime);
    KyWYTrack* findLocked(const std::string& trackId) const;

    KyCompositeImpl* mComposite;
    std::string mUuid;
    std::vector<KyWYTrack*> mTracks;
    std::mutex mMutex;
};

}  // namespace KyEdit
