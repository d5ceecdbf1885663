#include "edit/CompositeComp.h"

namespace KyEdit {

CompositeComp::CompositeComp(KyCompositeImpl* composite, Orrin::Core::RenderComp* parent, int width, int height,
                             int64_t frames, const std::string& name)
    : RenderComp(parent, width, height, static_cast<unsigned long>(frames < 0 ? 0 : frames), name),
      mComposite(composite) {}

}  // namespace KyEdit
