#pragma once
// What a text track's list of text animations needs of one text animation: its identity, the
// time line hook, the per-frame adoption of a new animator group and the group to draw, and its
// JSON object. The text animation effects implement it.
//
// Threading: prepare and currentGroup on the GL thread during the frame step; the rest on the
// host's edit thread, with drawing excluded.

#include <memory>
#include <string>

#include "edit/KyUtilTools.h"

namespace Orrin::Core {
class TextAnimatorGroup;
}

namespace KyEdit {

class KyTextTrackImpl;

class KyTextAnimationEntry {
public:
    virtual ~KyTextAnimationEntry() = default;
    virtual std::string uuid() const = 0;
    // False when the animation's template could not be read.
    virtual bool isValid() const = 0;
    // Called after every change of the owning track's time line.
    virtual void updateTimeLine() = 0;
    // True when a new animator group was adopted since the last call.
    virtual bool prepare() = 0;
    // The group to draw, or null.
    virtual Orrin::Core::TextAnimatorGroup* currentGroup() = 0;
    // A copy of the animation for track (a new uuid, the same template and timing).
    virtual std::unique_ptr<KyTextAnimationEntry> copyFor(KyTextTrackImpl* track) const = 0;
    // The animation's object, complete (opened and closed by the callee).
    virtual void toJson(KyJsonWriter& writer) = 0;
};

}  // namespace KyEdit
