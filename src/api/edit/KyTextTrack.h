#pragma once
// A handle on a text track: a text drawn with its style, bubble and text animations.
//
// Threading: the host's thread.

#include "api/KyExport.h"
#include "api/edit/KyRenderTrack.h"

class KY_API KyTextTrack : public KyRenderTrack {
public:
    using KyRenderTrack::KyRenderTrack;
    ~KyTextTrack() override;
};
