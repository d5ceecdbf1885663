#pragma once
// Reaching the edit layer behind public edit handles, for tests that need what no public call
// offers yet (adding effects and transitions, reading offsets): the calls run under the handle's
// own session lock, as the handles' calls do.

#include <gtest/gtest.h>

#include "api/edit/KyEditHandle.h"
#include "api/edit/KyTrack.h"
#include "api/edit/internal/EditSessionLink.h"
#include "edit/public/KyWYComposite.h"
#include "edit/public/KyWYRenderTrack.h"

namespace editapitest {

struct LinkAccess : KyEditHandle {
    static std::shared_ptr<EditSessionLink> of(const KyEditHandle& handle) { return linkOf(handle); }
};

// fn(the edit-layer track of the handle) under one call; the track must exist.
template <typename Fn>
auto onTrack(const KyTrack& handle, Fn&& fn) {
    EditCall call(LinkAccess::of(handle).get());
    KyEdit::KyWYComposite* composite = call.composite(handle.compositeId());
    KyEdit::KyWYTrack* track = composite != nullptr ? composite->track(handle.trackId()) : nullptr;
    EXPECT_NE(track, nullptr) << handle.trackId();
    return fn(*track);
}

// As onTrack, for a visual track.
template <typename Fn>
auto onRenderTrack(const KyTrack& handle, Fn&& fn) {
    return onTrack(handle, [&](KyEdit::KyWYTrack& track) { return fn(dynamic_cast<KyEdit::KyWYRenderTrack&>(track)); });
}

}  // namespace editapitest
