#pragma once
// The engine composition a composite (other than the root) renders through, registered with the
// session's render manager under the composite's id; the manager owns it.
//
// Threading: the GL thread, as every composition.

#include <string>

#include "comp/RenderComp.h"

namespace KyEdit {

class KyCompositeImpl;

class CompositeComp : public Orrin::Core::RenderComp {
public:
    CompositeComp(KyCompositeImpl* composite, Orrin::Core::RenderComp* parent, int width, int height, int64_t frames,
                  const std::string& name);
    KyCompositeImpl* composite() const { return mComposite; }
    // The composite draws its tracks into this composition at its current time, pass by pass;
    // texture and time are not used.
    void draw(Orrin::Core::GLTexture texture, const Orrin::Core::TimeUnit& time) override;
    // The session's document version: the tracks, their effects and settings and the composites
    // they show are laid only while the composite draws, so any document change may change them.
    uint64_t contentVersion() const override;

private:
    KyCompositeImpl* mComposite;
};

}  // namespace KyEdit
