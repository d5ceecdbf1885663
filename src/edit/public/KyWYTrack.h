#pragma once
// A track of a composite: a span on the composite's time line (start, display time, offset into
// its source, duration) that a track group may hold. Times are seconds.
//
// Threading: no lock; the host's edit thread, with drawing excluded where it changes the picture.

#include <string>

#include "edit/public/KyWYEditTypes.h"
#include "edit/public/KyWYNoneCopyable.h"

namespace KyEdit {

class KyWYComposite;

class KyWYTrack : public KyWYNoneCopyable {
public:
    ~KyWYTrack() override = default;
    virtual bool isValid() const = 0;
    virtual bool enabled() const = 0;
    virtual void setEnable(bool enable) = 0;
    virtual bool loop() const = 0;
    virtual void setLoop(bool loop) = 0;
    // Moves the audible part so that it begins at seconds.
    virtual void moveToTime(double seconds) = 0;
    virtual void setStartTime(double seconds) = 0;
    virtual void setOffsetTime(double seconds) = 0;
    virtual void setDuration(double seconds) = 0;
    virtual double trackStartTime() const = 0;
    virtual double trackDisplayTime() const = 0;
    virtual double trackOffsetTime() const = 0;
    virtual double trackDuration() const = 0;
    virtual double trackSourceDuration() const = 0;
    virtual bool visibleAtTime(double seconds) const = 0;
    virtual KyWYTrackType trackType() const = 0;
    virtual std::string trackId() const = 0;
    virtual std::string groupId() const = 0;
    virtual KyWYComposite* composite() const = 0;
};

}  // namespace KyEdit
