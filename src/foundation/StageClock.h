#pragma once
// CPU time an export spends per stage, summed over every thread that reports one: a scope reads
// the calling thread's CPU clock when it opens and when it closes and adds the difference to its
// stage's total (a few atomic adds a frame, no lock, nothing logged). A scope opened inside
// another one of the same thread is taken out of the outer one, so the stages never count the
// same time twice and their totals add up. Work that runs on threads of a library (the GL
// driver's rasterizer, the encoder's own threads) is not seen here: those threads' clocks are
// read from outside, by thread name.
//
// Off until setEnabled(true): a closed clock costs one relaxed load per scope.
//
// Threading: any thread; totals are read and reset from any thread.

#include <atomic>
#include <cstdint>

namespace Orrin::Core {

enum class ExportStage {
    Decode,    // decoding compressed video
    Convert,   // converting or scaling decoded pictures for the upload
    Upload,    // handing pictures to GL textures
    Draw,      // issuing the frame's draws (the rasterizer's threads are counted apart)
    ReadBack,  // reading the drawn frame back
    ToYuv,     // converting the read-back frame for the encoder
    Encode,    // the encoder's calls on the writer's thread and the muxing
    Sound,     // mixing the sound and encoding it
    Count
};

class StageClock {
public:
    static void setEnabled(bool enabled);
    static bool enabled() { return sEnabled.load(std::memory_order_relaxed); }
    // Seconds of CPU time counted for the stage since the last reset.
    static double seconds(ExportStage stage);
    static void reset();
    static const char* name(ExportStage stage);
    // The calling thread's CPU time in nanoseconds.
    static int64_t threadNanos();

    class Scope {
    public:
        explicit Scope(ExportStage stage);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ExportStage mStage;
        int64_t mStart = -1;  // -1: the clock was off when the scope opened
        int64_t mInner = 0;   // time of the scopes opened inside this one
        Scope* mOuter = nullptr;
    };

private:
    static std::atomic<bool> sEnabled;
    static std::atomic<int64_t> sNanos[static_cast<int>(ExportStage::Count)];
};

}  // namespace Orrin::Core
