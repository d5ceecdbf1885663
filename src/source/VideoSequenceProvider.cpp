/*
 * Turns a time on the sequence into one clip and a time within it, and passes the reading on to
 * that clip's own provider. The constructor builds the table of clip start times once; both read
 * calls then share one lookup, which swaps the open provider when the path changes. Frame data and
 * texture updates come from the clip the last read left open, so a read has to come first.
 */
#include "source/VideoSequenceProvider.h"

#include <memory>
#include <utility>

#include "foundation/FileManager.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "source/VideoSequenceDelegate.h"

namespace Orrin::Core {

VideoSequenceProvider::VideoSequenceProvider(VideoSequenceData data, void* context, VideoSequenceDelegate* delegate)
    : mContext(context), mData(std::move(data)), mDelegate(delegate) {
    mValid = init();
}

VideoSequenceProvider::~VideoSequenceProvider() {
    if (mTexture.id != 0) Driver::GL()->glDeleteTextures(1, &mTexture.id);
    delete mCurrent;
    mCurrent = nullptr;
    if (mDelegate) mDelegate->unusedAll();
}

bool VideoSequenceProvider::init() {
    if (mData.list.empty()) return false;
    if (mData.width <= 0 || mData.height <= 0 || mData.fps <= 0) {
        const std::string& first = mData.list.front().path;
        if (!FileManager::exist(first)) return false;
        mMetadata = BaseVideoSourceProvider::probeVideoFile(first);
        if (!mMetadata.hasVideo) return false;
    } else {
        mMetadata.width = mData.width;
        mMetadata.height = mData.height;
        mMetadata.frameRate = mData.fps;
        mMetadata.rotation = mData.rotate;
        mMetadata.mirrored = mData.mirrored;
        mMetadata.hasVideo = true;
    }
    // A probe filled in the first clip's own length; the total replaces it: clips of 4 s and 3 s
    // start at 0 and 4 and make 7.
    mMetadata.duration = 0;
    double start = 0;
    for (const VideoSequenceData::VideoData& clip : mData.list) {
        // A clip after one of 0 s starts at the same time: the earlier entry stays.
        mClipStarts.emplace(start, clip.path);
        start += clip.duration;
    }
    mMetadata.duration = start;
    return true;
}

void VideoSequenceProvider::closeClip() {
    delete mCurrent;
    mCurrent = nullptr;
    // The provider is deleted before the delegate hears that the file is free.
    if (mDelegate && !mCurrentPath.empty()) mDelegate->fileUnused(mCurrentPath);
    mCurrentPath.clear();
}

bool VideoSequenceProvider::read(RenderRoot* manager, double seconds) {
    if (mClipStarts.empty()) return false;
    // The clip with the greatest start not after the time; before the first, the first at 0.
    auto it = mClipStarts.upper_bound(seconds);
    double local = 0;
    if (it == mClipStarts.begin()) {
        local = 0;
    } else {
        --it;
        // With starts 0 and 4, 5.5 s is the second clip at 1.5 s.
        local = seconds - it->first;
    }
    const std::string& path = it->second;
    // Neighbouring clips of the same file share one open provider; while none is open, each read
    // tries again and asks the delegate anew.
    if (path != mCurrentPath || !mCurrent) {
        closeClip();
        const bool use = mDelegate ? mDelegate->fileUsed(path, local) : true;
        if (use && FileManager::exist(path)) {
            mCurrentPath = path;
            std::unique_ptr<BaseVideoSourceProvider> clip(
                BaseVideoSourceProvider::createVideoFileProvider(path, mContext));
            // A provider without video is freed here, yet its path stays set, so closeClip still
            // reports the file unused.
            if (clip && clip->getMetadata().hasVideo) mCurrent = clip.release();
        }
    }
    // Kept even when no clip opened, so that readNextFrame moves on through a refused clip.
    mLastTime = seconds;
    if (!mCurrent) return true;
    return mCurrent->readFrame(manager, TimeUnit(local, mMetadata.frameRate));
}

bool VideoSequenceProvider::readFrame(RenderRoot* manager, const TimeUnit& time) {
    return read(manager, time.seconds());
}

bool VideoSequenceProvider::readNextFrame(RenderRoot* manager) {
    return read(manager, mLastTime + 1.0 / mMetadata.frameRate);
}

bool VideoSequenceProvider::updateTextureWithCurrentFrameData(RenderRoot* manager, GLTexture* texture) {
    if (!mCurrent || !texture) return false;
    // Made only when neither the clip's provider nor the caller brings a texture, then kept until
    // the destructor.
    if (!mCurrent->ownTexture() && texture->id == 0 && mTexture.id == 0) {
        mTexture.id = CreateTexture(mCurrent->getMetadata().width, mCurrent->getMetadata().height, true, nullptr);
    }
    if (mTexture.id != 0) *texture = mTexture;
    return mCurrent->updateTextureWithCurrentFrameData(manager, texture);
}

unsigned char* VideoSequenceProvider::getCurrentFrameData() {
    return mCurrent ? mCurrent->getCurrentFrameData() : nullptr;
}

TimeUnit VideoSequenceProvider::getCurrentTimeStamp() { return TimeUnit(mLastTime, mMetadata.frameRate); }

}  // namespace Orrin::Core
