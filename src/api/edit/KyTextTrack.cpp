#include "api/edit/KyTextTrack.h"

KyTextTrack::~KyTextTrack() = default;
