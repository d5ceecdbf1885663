#pragma once
// Exports a render session's whole composition into its writer from frame 0, as the template
// renderer does: each frame drawn, read into the writer with one frame of sound, then the writer
// flushed and finished.

#include <cstdint>
#include <future>

#include "foundation/TimeUnit.h"
#include "platform/TemplateRenderSession.h"
#include "render/RenderContext.h"

namespace kytest {

// The frames written, or -1 when a step failed (the session made with a writer).
inline int64_t exportWholeComposition(Orrin::Core::TemplateRenderSession& session) {
    Orrin::Core::RenderContext* rc = session.renderContext();
    if (rc == nullptr) return -1;
    session.startWriterSound();
    if (!session.seek(Orrin::Core::TimeUnit(int64_t{0}, rc->frameRate()))) return -1;
    const Orrin::Core::GLFrameReader::Lender intoWriter = session.intoWriter();
    int64_t written = 0;
    do {
        const int64_t frame = rc->currentLocalTime().frame();
        session.drawFrame();
        if (!session.readFrame(written++, intoWriter) || !session.writeSound(frame)) return -1;
    } while (rc->stepForward());
    if (!session.flush(intoWriter)) return -1;
    std::promise<bool> done;
    session.finishWriter([&done](bool ok, const Orrin::Core::Mp4WriterFailure&) { done.set_value(ok); });
    return done.get_future().get() ? written : -1;
}

}  // namespace kytest
