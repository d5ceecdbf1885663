#pragma once
// A handle on a media track: a video, picture, GIF or picture sequence on a composite's time line.
//
// Threading: the host's thread.

#include "api/KyExport.h"
#include "api/edit/KyRenderTrack.h"

class KY_API KyMediaTrack : public KyRenderTrack {
public:
    using KyRenderTrack::KyRenderTrack;
    ~KyMediaTrack() override;
};
