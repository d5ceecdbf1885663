/*
 * Turns the host's size and rate choices into numbers and passes camera controls on to the
 * attached provider. One mutex guards the provider pointer, so a control call and a change of
 * provider never overlap; with none attached, start, stop, focus, torch and mirroring do nothing
 * and are not remembered.
 */
#include "api/template/KyCamera.h"

#include "platform/CameraSourceProvider.h"

void KyCamera::dimensionsFor(uint32_t sizeChoice, int32_t& width, int32_t& height) {
    int w = 0;
    int h = 0;
    // Choices above 2 all count as 3, so 7 is read as 3. The test comes before the cast, so a huge
    // unsigned value cannot turn negative.
    Orrin::Core::CameraSourceProvider::sizeForChoice(sizeChoice > 2 ? 3 : static_cast<int>(sizeChoice), w, h);
    width = w;
    height = h;
}

float KyCamera::framesPerSecondFor(uint32_t rateChoice) {
    static const float kRates[4] = {15, 20, 25, 30};
    // An unknown choice falls back to the lowest rate: 2 gives 25, but 4 gives 15.
    return rateChoice < 4 ? kRates[rateChoice] : 15.0f;
}

std::pair<int32_t, int32_t> KyCamera::getSizeFromCamera() const {
    std::pair<int32_t, int32_t> s;
    dimensionsFor(size, s.first, s.second);
    return s;
}

int32_t KyCamera::getFrameRateFromCamera() const { return static_cast<int32_t>(framesPerSecondFor(frameRate)); }

void KyCamera::setFeedSource(const std::string& source) {
    std::lock_guard<std::mutex> lock(mMutex);
    mFeedSource = source;
}

std::string KyCamera::feedSource() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFeedSource;
}

void KyCamera::setPosition(uint32_t cameraPosition) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Stored even with no provider attached. For the provider, 1 becomes true and any other value
    // false.
    position = cameraPosition;
    if (mCameraSource) {
        mCameraSource->setPosition(cameraPosition == 1);
    }
}

void KyCamera::start() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCameraSource) {
        mCameraSource->start();
    }
}

void KyCamera::stop() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCameraSource) {
        mCameraSource->stop();
    }
}

void KyCamera::focusAt(KyPoint point) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCameraSource) {
        mCameraSource->focusAt(static_cast<int>(point.x), static_cast<int>(point.y));
    }
}

void KyCamera::enableTorch(bool on) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCameraSource) {
        mCameraSource->enableTorch(on);
    }
}

void KyCamera::videoMirrored(bool mirrored) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCameraSource) {
        mCameraSource->videoMirrored(mirrored);
    }
}

bool KyCamera::hasSourceProvider() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCameraSource != nullptr;
}

void KyCamera::setSourceProvider(Orrin::Core::CameraSourceProvider* provider) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Only the pointer changes: the old provider is neither stopped nor deleted here, and the new
    // one is neither started nor given the stored position.
    mCameraSource = provider;
}
