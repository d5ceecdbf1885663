#include "api/edit/KyStickerTrack.h"

KyStickerTrack::~KyStickerTrack() = default;
