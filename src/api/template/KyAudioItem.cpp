#include "api/template/KyAudioItem.h"

#include "foundation/FileManager.h"

bool KyAudioItem::isVaild() const {
    if (mFilePath.empty() || !Orrin::Core::FileManager::exist(mFilePath)) {
        return false;
    }
    // NaN fails every comparison, so it is refused here too.
    if (!(mDuration >= 0) || !(mInPoint >= 0) || !(mStartTime >= 0) || !(mEndTime >= 0)) {
        return false;
    }
    return mEndTime == 0 || mStartTime <= mEndTime;
}
