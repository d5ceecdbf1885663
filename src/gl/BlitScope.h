#pragma once
// The state a framebuffer blit reads or changes, kept for the time of the blit: the read and draw
// framebuffer bindings come back afterwards, and the scissor test, which would clip the blit to a
// box a drawing left on, is off meanwhile.
//
// Threading: the thread whose GL context is current.

namespace Orrin::Core {

class BlitScope {
public:
    BlitScope();
    ~BlitScope();
    BlitScope(const BlitScope&) = delete;
    BlitScope& operator=(const BlitScope&) = delete;

private:
    int mRead = 0;
    int mDraw = 0;
    bool mScissor = false;
};

}  // namespace Orrin::Core
