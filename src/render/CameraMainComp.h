#pragma once
// The main composition of a camera template: its time is not its own but the frame that the
// camera template's loop rules give (CameraTemplateManager::setCurrentTime).
//
// Threading: as RenderComp (the drawing thread).

#include <string>

#include "comp/RenderComp.h"

namespace Orrin::Core {

class CameraTemplateManager;

class CameraMainComp : public RenderComp {
public:
    CameraMainComp(CameraTemplateManager* manager, RenderComp* parent, const std::string& name);

    // Hands the time to the manager, which maps it by the template's loop rules; always true.
    bool setCurrentCompTime(const TimeUnit& t) override;

private:
    CameraTemplateManager* mTemplateManager = nullptr;
};

}  // namespace Orrin::Core
