#pragma once
// The render manager of an edit session: an engine RenderManager whose frame is assembled by the
// session's root composite instead of the composition's own layer list.
//
// Threading: the GL thread; draw holds the draw lock for the whole frame.

#include "render/RenderManager.h"

namespace KyEdit {

class KyEditManagerInternal;

class WyEditRender : public Orrin::Core::RenderManager {
public:
    WyEditRender(KyEditManagerInternal* session, Orrin::Core::Config* config, bool outputFlip,
                 unsigned customOutputTexture, int customOutputFramebuffer);
    ~WyEditRender() override;

    using Orrin::Core::RenderManager::draw;
    void draw(Orrin::Core::GLTexture texture, const Orrin::Core::TimeUnit& time) override;

private:
    KyEditManagerInternal* mSession;
};

}  // namespace KyEdit
