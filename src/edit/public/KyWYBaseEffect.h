#pragma once
// What every effect of a track shares: its id and kind, its time window on the track (display
// seconds), how the window follows the track and how its content fills it, and its speed.
//
// Threading: the host's edit thread; the effect's owner guards what the GL thread reads.

#include <string>

#include "edit/public/KyWYEffectTypes.h"
#include "edit/public/KyWYNoneCopyable.h"

namespace KyEdit {

class KyWYBaseEffect : public KyWYNoneCopyable {
public:
    ~KyWYBaseEffect() override = default;
    virtual bool isValid() const = 0;
    virtual KyWYEffectType type() const = 0;
    virtual double startTime() const = 0;
    virtual double duration() const = 0;
    virtual int followType() const = 0;
    virtual int extendType() const = 0;
    virtual std::string uuid() const = 0;
    virtual void setStartTime(double seconds) = 0;
    virtual void setDuration(double seconds) = 0;
    virtual void setEffectFollowType(int type) = 0;
    virtual void setEffectExtendType(int type) = 0;
    virtual void setSpeed(float speed) = 0;
    // Sets the speed so that one run of the content lasts seconds; 0 or below is refused.
    virtual void setDurationOfOneCycle(double seconds) = 0;
    virtual float speed() const = 0;
    virtual double durationOfOneCycle() const = 0;
};

}  // namespace KyEdit
