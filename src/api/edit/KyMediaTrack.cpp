#include "api/edit/KyMediaTrack.h"

KyMediaTrack::~KyMediaTrack() = default;
