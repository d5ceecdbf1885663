#pragma once
// The compositions a dynamic template is assembled from: a composition with a role (a source
// composition showing one user file, a background, a foreground, an entrance, an exit or a
// segment template), a signed entrance duration (frames between the end of the previous segment
// and its start; negative: an overlap) and a style (1: placed beneath what was placed before it).
// The roles with behaviour of their own have classes of their own: DynamicSourceComp,
// DynamicSegmentComp, DynamicEntranceComp and DynamicExitComp.
//
// Like every composition made with a parent, a dynamic composition registers itself with the
// render manager at the root, which owns it.
//
// Threading: as RenderComp (the GL thread of the render manager; under its draw lock once drawn).

#include <cstdint>
#include <map>
#include <string>

#include "comp/RenderComp.h"

namespace Orrin::Core {

enum DynamicElementType : int32_t {
    DynamicElementSource = 0,
    DynamicElementBackground = 1,
    DynamicElementForeground = 2,
    DynamicElementEntrance = 3,
    DynamicElementExit = 4,
    DynamicElementSegment = 5,
};

// Any number the template gives is kept; only 1 changes how the composition is placed.
enum DynamicStyle : int32_t {
    DynamicStyleNormal = 0,
    DynamicStyleBeneath = 1,
};

// How a source composition fits the user's media, with rw = composition width / media width and
// rh = composition height / media height.
enum DynamicSourceFillType : int32_t {
    DynamicSourceFillCover = 0,         // max(rw, rh)
    DynamicSourceFillContainBlur = 1,   // min(rw, rh) over a blurred background
    DynamicSourceFillContain = 2,       // min(rw, rh)
    DynamicSourceFillWidth = 3,         // rw
    DynamicSourceFillWidthBlur = 4,     // rw over a blurred background
    DynamicSourceFillHeight = 5,        // rh
    DynamicSourceFillHeightBlur = 6,    // rh over a blurred background
    DynamicSourceFillPictureFrame = 7,  // unscaled, into a picture-frame effect's content layer
};

class DynamicComp : public RenderComp {
public:
    DynamicComp(RenderComp* parent, const std::string& name, DynamicElementType element);
    DynamicComp(RenderComp* parent, int width, int height, unsigned long durationFrames, const std::string& name,
                DynamicElementType element);
    // Copies under a fresh name; keyMap: the layers' sources are duplicated through it (see
    // RenderComp). Entrance duration, style and role are copied.
    DynamicComp(const DynamicComp& other);
    DynamicComp(const DynamicComp& other, std::map<std::string, std::string>& keyMap);

    bool isDynamic() override { return true; }

    void setEntranceDuration(int32_t frames) { mEntranceDuration = frames; }
    int32_t entranceDuration() const { return mEntranceDuration; }
    void setDynamicStyle(DynamicStyle style) { mDynamicStyle = style; }
    DynamicStyle getDynamicStyle() const { return mDynamicStyle; }
    DynamicElementType dynamicElement() const { return mElement; }

private:
    int32_t mEntranceDuration = 0;
    DynamicStyle mDynamicStyle = DynamicStyleNormal;
    DynamicElementType mElement;
};

}  // namespace Orrin::Core
