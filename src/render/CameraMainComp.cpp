#include "render/CameraMainComp.h"

#include "render/CameraTemplateManager.h"

namespace Orrin::Core {

CameraMainComp::CameraMainComp(CameraTemplateManager* manager, RenderComp* parent, const std::string& name)
    : RenderComp(parent, name), templateManager_(manager) {}

bool CameraMainComp::setCurrentCompTime(const TimeUnit& t) {
    if (templateManager_ == nullptr) {
        return RenderComp::setCurrentCompTime(t);
    }
    return templateManager_->setCurrentTime(this, t);
}

}  // namespace Orrin::Core
