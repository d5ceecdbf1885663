/*
 * Routes the time of a camera template's main composition through the template manager; without a
 * manager the composition keeps the time it is given.
 */
#include "render/CameraMainComp.h"

#include "render/CameraTemplateManager.h"

namespace Orrin::Core {

CameraMainComp::CameraMainComp(CameraTemplateManager* manager, RenderComp* parent, const std::string& name)
    : RenderComp(parent, name), mTemplateManager(manager) {}

bool CameraMainComp::setCurrentCompTime(const TimeUnit& t) {
    if (mTemplateManager == nullptr) {
        return RenderComp::setCurrentCompTime(t);
    }
    return mTemplateManager->setCurrentTime(this, t);
}

}  // namespace Orrin::Core
