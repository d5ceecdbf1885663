#pragma once
// A handle on a visual track (media, sticker or text): the base of their handles, drawn with a
// place, scale, rotation and opacity on its composite.
//
// Threading: the host's thread.

#include "api/KyExport.h"
#include "api/edit/KyTrack.h"

class KY_API KyRenderTrack : public KyTrack {
public:
    using KyTrack::KyTrack;
    ~KyRenderTrack() override;
};
