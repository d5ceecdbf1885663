#pragma once
// The one way the track handles reach their edit-layer track: a lookup under one call, narrowed
// to the interface of the handle's kind.

#include "api/edit/KyTrack.h"
#include "api/edit/internal/EditSessionLink.h"
#include "edit/public/KyWYTrack.h"

template <typename Iface, typename T, typename Fn>
T KyTrack::ask(T fallback, Fn&& fn) {
    EditCall call(mLink.get());
    Iface* track = dynamic_cast<Iface*>(getTrack(call));
    return track != nullptr ? fn(*track) : fallback;
}
