#pragma once
// One stage of a render track's effects. The generic effects, the filters and the video effects
// are the track's own chain: each frame the track hands each of them, in that order, the picture
// the stage before it made, lets it draw at the frame's track time and takes its output. The
// animations and the track animations act from outside that chain, through the same face: the
// composite hands the animations the track's picture and takes their output, and the track
// animations pose the track's layer when they draw. Releasing GL state, the size of the track's
// content changing and the look-ahead of source times treat every stage alike.
//
// Threading: setSourceTexture, draw, getOutputTexture, unprepare and generateSourceTime on the GL
// thread while the session draws; markTrackContentChanged on any thread (it only clears fields and
// queues GL releases as context-safe tasks).

#include <map>
#include <string>
#include <vector>

#include "foundation/TimeUnit.h"
#include "gl/GLTexture.h"

namespace KyEdit {

class KyTrackEffectStage {
public:
    virtual ~KyTrackEffectStage() = default;

    // The picture the stage draws over.
    virtual void setSourceTexture(Orrin::Core::GLTexture texture) = 0;
    // time: the track time of the frame (composite time minus the track's start).
    virtual void draw(const Orrin::Core::TimeUnit& time) = 0;
    // What the last draw made; the source texture when it drew nothing over it.
    virtual Orrin::Core::GLTexture getOutputTexture() const = 0;
    virtual void unprepare() = 0;
    // time: track time; adds the source times the stage's effects need then.
    virtual void generateSourceTime(const Orrin::Core::TimeUnit& time,
                                    std::map<std::string, std::vector<double>>& needed) = 0;
    // The track's content changed size: whatever was laid out for the old size is laid out again.
    virtual void markTrackContentChanged() = 0;
};

}  // namespace KyEdit
