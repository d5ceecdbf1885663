#include "api/edit/KyRenderTrack.h"

KyRenderTrack::~KyRenderTrack() = default;
