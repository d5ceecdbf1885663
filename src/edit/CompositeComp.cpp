#include "edit/CompositeComp.h"

#include "edit/KyCompositeImpl.h"
#include "edit/KyEditManagerInternal.h"

namespace KyEdit {

CompositeComp::CompositeComp(KyCompositeImpl* composite, Orrin::Core::RenderComp* parent, int width, int height,
                             int64_t frames, const std::string& name)
    : RenderComp(parent, width, height, static_cast<unsigned long>(frames < 0 ? 0 : frames), name),
      mComposite(composite) {}

void CompositeComp::draw(Orrin::Core::GLTexture, const Orrin::Core::TimeUnit&) { mComposite->draw(); }

uint64_t CompositeComp::contentVersion() const {
    const KyEditManagerInternal* session = mComposite->internalEditManager();
    return session != nullptr ? session->documentVersion() : 0;
}

}  // namespace KyEdit
