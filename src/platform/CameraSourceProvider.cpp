/*
 * Passes camera frames from the capture thread to the drawing thread through a single slot,
 * mPending, and makes them into a GL texture. A request from readNextFrame opens the slot, deliver
 * fills it, and updateTextureWithCurrentFrameData empties it and uploads the frame. Controls take
 * mControlMutex and the exchange takes mMutex; where both are needed, the control mutex comes
 * first. The capture thread takes only mMutex, so a control call can wait for that thread to end.
 */
#include "platform/CameraSourceProvider.h"

#include <cstdlib>
#include <cstring>

#include "foundation/CoreLog.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/KyPixelData.h"
#include "platform/CameraFeed.h"

namespace Orrin::Core {

void CameraSourceProvider::sizeForChoice(int sizeChoice, int& width, int& height) {
    switch (sizeChoice) {
        case 0:
            width = 480;
            height = 640;
            break;
        case 2:
            width = 1080;
            height = 1920;
            break;
        default:
            // 1 and every choice outside the table.
            width = 720;
            height = 1280;
            break;
    }
}

CameraSourceProvider::CameraSourceProvider(void*, int frameRate, int sizeChoice, bool back,
                                           std::unique_ptr<CameraFeed> feed)
    : mFeed(std::move(feed)), mBack(back) {
    int width = 0;
    int height = 0;
    sizeForChoice(sizeChoice, width, height);
    mMetadata.hasVideo = true;
    mMetadata.hasAudio = false;
    mMetadata.colorFormat = ColorFormatRGBA;
    mMetadata.frameRate = static_cast<double>(frameRate);
    // One frame long: at 30 frames a second this is 1/30 of a second.
    mMetadata.durationTime = TimeUnit(static_cast<int64_t>(1), static_cast<double>(frameRate));
    mMetadata.width = width;
    mMetadata.height = height;
}

CameraSourceProvider::~CameraSourceProvider() {
    // The capture thread delivers into this object: it ends first.
    {
        std::lock_guard<std::mutex> control(mControlMutex);
        if (mFeed) {
            mFeed->stop();
        }
    }
    // Name 0 means no frame was ever uploaded, so there is nothing to delete.
    if (mTexture.id != 0 && Driver::GL() != nullptr) {
        Driver::GL()->glDeleteTextures(1, &mTexture.id);
    }
}

// ---- controls ----

void CameraSourceProvider::start() {
    std::lock_guard<std::mutex> control(mControlMutex);
    if (mFeed && !mFeed->start([this](std::shared_ptr<KyPixelData> frame) { deliver(std::move(frame)); })) {
        WYLogError("CameraSourceProvider: the camera could not be started");
    }
}

void CameraSourceProvider::stop() {
    std::lock_guard<std::mutex> control(mControlMutex);
    if (mFeed) {
        // Joins the capture thread with the control mutex held. mMutex must not be held here,
        // because a deliver waiting for it would never let the thread finish.
        mFeed->stop();
    }
}

void CameraSourceProvider::setPosition(bool back) {
    std::lock_guard<std::mutex> control(mControlMutex);
    if (back == mBack.load()) {
        return;
    }
    // The side asked for is recorded even when the feed refuses it, so asking for the same side
    // again returns early.
    mBack = back;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSwitching = true;
    }
    // Runs without mMutex, so the capture thread is not blocked during a slow switch; deliver sees
    // mSwitching and discards what arrives meanwhile.
    if (!mFeed || !mFeed->setBack(back)) {
        WYLogWarn("CaptureSession can not add input");
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mSwitching = false;
    // Stays set until the next frame is taken for the texture, which is then dropped.
    mFirstAfterSwitch = true;
}

void CameraSourceProvider::focusAt(int x, int y) {
    std::lock_guard<std::mutex> control(mControlMutex);
    if (mFeed) {
        mFeed->focusAt(x, y);
    }
}

bool CameraSourceProvider::enableTorch(bool on) {
    std::lock_guard<std::mutex> control(mControlMutex);
    return mFeed && mFeed->setTorch(on);
}

void CameraSourceProvider::videoMirrored(bool mirrored) {
    std::lock_guard<std::mutex> control(mControlMutex);
    if (mFeed) {
        mFeed->setMirrored(mirrored);
    }
}

// ---- the exchange ----

void CameraSourceProvider::deliver(std::shared_ptr<KyPixelData> frame) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mSwitching || !frame) {
        return;
    }
    // The camera's first frame waits for the first request, and is what it gets. Other frames
    // nobody asked for are not kept: the camera never queues work for the drawing thread.
    const bool first = mDelivered.load() == 0 && mShown.load() == 0;
    // While the first frame waits untaken, later ones are turned away even if requested, and the
    // request stays open. So the first draw takes the first frame, and the next captured frame
    // still answers that draw's request.
    if (!first && (!mWanted || mPendingIsFirst)) {
        return;
    }
    mPending = std::move(frame);  // an earlier frame not yet taken is released here
    mPendingIsFirst = first;
    // One request admits one frame; those that follow are discarded until the drawing thread asks
    // again.
    mWanted = false;
    ++mDelivered;
}

bool CameraSourceProvider::isValid() { return mFeed && mFeed->isRunning(); }

// Only notes the request and never waits for the camera. The frame may arrive after this draw,
// which then shows the previous picture.
bool CameraSourceProvider::readNextFrame(RenderRoot*) {
    std::lock_guard<std::mutex> lock(mMutex);
    mWanted = true;
    return true;
}

bool CameraSourceProvider::readFrame(RenderRoot* manager, const TimeUnit&) { return readNextFrame(manager); }

bool CameraSourceProvider::updateTextureWithCurrentFrameData(RenderRoot*, GLTexture* texture) {
    std::shared_ptr<KyPixelData> frame;
    bool drop = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The frame is moved out under the lock and uploaded after it is released, so the capture
        // thread never waits for GL work.
        frame = std::move(mPending);
        mPending.reset();
        mPendingIsFirst = false;
        if (frame && mFirstAfterSwitch) {
            mFirstAfterSwitch = false;
            // A dropped frame leaves the texture, mCurrent and the counters as they were, so the
            // picture from before the switch is handed out once more.
            drop = true;
        }
    }
    if (frame && !drop) {
        if (UpdatePixelDataTexture(&mTexture, frame, AVFileTypeVideo)) {
            // Stored before mShown is raised, so a thread that sees the new count also finds the
            // time of that frame or a later one. It must also precede the move, which empties
            // `frame`.
            mShownSeconds = frame->time.seconds();
            // Kept after the upload as the source for getCurrentFrameData; the frame held before
            // is released here.
            mCurrent = std::move(frame);
            ++mShown;
        } else {
            WYLogError("Error at CVOpenGLESTextureCacheCreateTextureFromImage %d", -1);
        }
    }
    if (texture != nullptr) {
        *texture = mTexture;
    }
    return true;
}

unsigned char* CameraSourceProvider::getCurrentFrameData() {
    if (!mCurrent || mCurrent->data == nullptr) {
        return nullptr;
    }
    // Four bytes a pixel without row padding: 480 × 640 makes 1,228,800 bytes. When the allocation
    // fails the caller gets null, the same as before the first frame.
    const size_t bytes = static_cast<size_t>(mCurrent->width) * static_cast<size_t>(mCurrent->height) * 4;
    // malloc, because the media source releases it with free.
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, mCurrent->data, bytes);
    }
    return copy;
}

// Follows the running state, so the format becomes unknown after stop even though the last texture
// is still handed out.
ColorFormat CameraSourceProvider::outputColorFormat() { return isValid() ? ColorFormatRGBA : ColorFormatUnknown; }

}  // namespace Orrin::Core
