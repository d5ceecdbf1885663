#include "api/template/KyAudioItem.h"

#include "foundation/FileManager.h"

bool KyAudioItem::isVaild() const {
    if (m_filePath.empty() || !Orrin::Core::FileManager::exist(m_filePath)) {
        return false;
    }
    // NaN fails every comparison, so it is refused here too.
    if (!(m_duration >= 0) || !(m_inPoint >= 0) || !(m_startTime >= 0) || !(m_endTime >= 0)) {
        return false;
    }
    return m_endTime == 0 || m_startTime <= m_endTime;
}
