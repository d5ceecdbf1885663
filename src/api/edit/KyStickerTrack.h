#pragma once
// A handle on a sticker track: an animated sticker package on a composite's time line.
//
// Threading: the host's thread.

#include "api/KyExport.h"
#include "api/edit/KyRenderTrack.h"

class KY_API KyStickerTrack : public KyRenderTrack {
public:
    using KyRenderTrack::KyRenderTrack;
    ~KyStickerTrack() override;
};
