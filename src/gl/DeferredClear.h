#pragma once
// A composition target's colour clear put off until its first draw shows whether that draw writes
// every pixel anyway (a quad over the whole target that reads nothing under it), in which case the
// clear is left out.
//
// Threading: the thread whose GL context is current; each thread keeps its own deferred target.

namespace Orrin::Core {

class GLRenderDestination;

class DeferredClear {
public:
    // Puts off the colour clear of target.
    static void defer(GLRenderDestination* target);
    // The clear of target is still put off.
    static bool pending(const GLRenderDestination* target);
    // Ends target's deferred clear: clears its colour to transparent black unless covered says a
    // draw writes every pixel of it. Binds target for the clear when another framebuffer is bound,
    // and restores that binding and its viewport afterwards. Nothing when target's clear is not
    // put off.
    static void settle(GLRenderDestination* target, bool covered);
};

}  // namespace Orrin::Core
