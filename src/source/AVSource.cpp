#include "source/AVSource.h"

namespace Orrin::Core {

AVSource::AVSource(const std::string& key, RenderManager* manager, int32_t sourceType, int32_t fileType)
    : key_(key), manager_(manager), sourceType_(sourceType), fileType_(fileType) {}

AVSource::~AVSource() = default;

}  // namespace Orrin::Core
