#include "api/edit/KyStickerTrack.h"

#include "api/edit/KyResource.h"
#include "api/edit/internal/TrackCall.h"
#include "edit/public/KyWYStickerTrack.h"

using KyEdit::KyWYStickerTrack;

KyStickerTrack::~KyStickerTrack() = default;

std::shared_ptr<KyResource> KyStickerTrack::getResource() {
    // Copied under the call: the track may swap its sticker once the call ends.
    return ask<KyWYStickerTrack>(std::shared_ptr<KyResource>(),
                                 [](KyWYStickerTrack& t) { return KyResource::resourceWith(t.resource()); });
}
