#pragma once
// A handle on a sticker track: an animated sticker package on a composite's time line, placed,
// keyframed and given effects as any visual track (KyRenderTrack).
//
// Threading: the host's thread.

#include <memory>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/edit/KyRenderTrack.h>

class KyResource;

class KY_API KyStickerTrack : public KyRenderTrack {
public:
    using KyRenderTrack::KyRenderTrack;
    ~KyStickerTrack() override;

    // A copy of the sticker resource (holding none before a sticker was set); null when the track
    // is gone or is not a sticker track.
    std::shared_ptr<KyResource> getResource();
};
