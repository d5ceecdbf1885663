#pragma once
// A stop request for the decoding a thread runs: a worker that decodes ahead for others (the frame
// cache's) opens a scope with its owner's flag, and the decoders it calls ask requested() between
// their steps (a packet, a frame, a band of rows) and give up at once, quietly, when it is raised.
// A decode given up that way is not a failure: its caller drops what it had and reports nothing.
// So tearing the owner down costs at most one step of a decode, not the rest of a long one (a
// seek through a long group of pictures, a picture of many megapixels).
//
// Threading: a scope belongs to the thread that opened it and is closed on it, innermost first;
// the flag is raised from any thread. A thread without a scope is never asked to stop.

#include <atomic>
#include <cstdint>

namespace Orrin::Core {

class DecodeStop {
public:
    // Called on the decoding thread at every step asked about, before the flag is read; tests
    // hold a decode at a step with it.
    using StepHook = void (*)(const std::atomic<bool>& flag);

    // Whether the calling thread's decode is asked to stop (false outside any scope).
    static bool requested();
    // A decoder gave up because it was asked to: counted, for tests and diagnostics.
    static void noteAbandoned();
    static int64_t abandonedCount();
    // Null removes the hook.
    static void setStepHook(StepHook hook);

    // Makes flag the calling thread's stop request for the scope's life (null: none); the one
    // before comes back at its end.
    class Scope {
    public:
        explicit Scope(const std::atomic<bool>* flag);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const std::atomic<bool>* mPrevious;
    };
};

}  // namespace Orrin::Core
