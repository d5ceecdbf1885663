#pragma once
// A visual track showing a sticker template: its compositions play on the track's layer, looping
// by default, and everything else (time line, placement, keyframes, effects) is a render track's.
//
// Threading: the host's edit thread; the track guards what the GL thread reads.

#include "edit/public/KyWYRenderTrack.h"
#include "edit/public/KyWYResource.h"

namespace KyEdit {

class KyWYStickerTrack : public virtual KyWYRenderTrack {
public:
    // The sticker's resource, or null before a sticker was set.
    virtual KyWYResource* resource() = 0;
    ~KyWYStickerTrack() override = default;
};

}  // namespace KyEdit
