#pragma once
// The main composition of a text bubble template: its own animation loops for as long as the text
// track shows it, so any time it is given is wrapped into its duration.
//
// Threading: as RenderComp (the GL thread of its render manager).

#include <string>

#include "comp/RenderComp.h"

namespace KyEdit {

class WyBubbleComp : public Orrin::Core::RenderComp {
public:
    // Registered with the render manager at the root of parent under name.
    WyBubbleComp(Orrin::Core::RenderComp* parent, const std::string& name);
    bool setCurrentCompTime(const Orrin::Core::TimeUnit& t) override;
};

}  // namespace KyEdit
