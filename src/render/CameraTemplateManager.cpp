#include "render/CameraTemplateManager.h"

namespace Orrin::Core {

void CameraTemplateManager::checkTemplateChange() {}

}  // namespace Orrin::Core
