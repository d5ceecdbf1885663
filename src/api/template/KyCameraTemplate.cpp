#include "api/template/KyCameraTemplate.h"

#include "api/KyCommon.h"
#include "foundation/Common.h"
#include "template/Config.h"
#include "template/TemplateType.h"
#include "template/VersionManager.h"

using Orrin::Core::Config;

std::shared_ptr<KyCameraTemplate> KyCameraTemplate::createWithFilePath(const std::string& folder) {
    std::shared_ptr<KyCameraTemplate> t(new KyCameraTemplate());
    t->mConfig = std::make_unique<Config>(folder);
    if ((t->mConfig->templateType() & Orrin::Core::TemplateCamera) == 0 || !t->mConfig->isValid()) {
        KyCommon::printLog("config is not match", 5);
        return nullptr;
    }
    t->mVersion = t->mConfig->version();
    t->mName = t->mConfig->description();
    return t;
}

KyCameraTemplate::KyCameraTemplate() = default;

KyCameraTemplate::~KyCameraTemplate() = default;

int KyCameraTemplate::compareWithCurrentVersion() const {
    return Orrin::Core::VersionManager::compareVersion(mVersion, Orrin::Core::KyVersion(), false);
}

void KyCameraTemplate::setBeautyValue(int32_t& field, int32_t value) {
    field = value;
    if (auto d = mDelegate.lock()) {
        d->updateBeauty();
    }
}

void KyCameraTemplate::setReshape(int32_t& field, int32_t value) {
    field = value;
    if (auto d = mDelegate.lock()) {
        d->updateFaceReshape();
    }
}

void KyCameraTemplate::setEnableBeauty(bool enable) {
    mEnableBeauty = enable;
    if (auto d = mDelegate.lock()) {
        d->updateBeauty();
    }
}

void KyCameraTemplate::setComplexion(int32_t value) { setBeautyValue(mComplexion, value); }

void KyCameraTemplate::setAdjust(int32_t value) { setBeautyValue(mAdjust, value); }

void KyCameraTemplate::setEnableFaceReshape(bool enable) {
    mEnableFaceReshape = enable;
    if (auto d = mDelegate.lock()) {
        d->updateFaceReshape();
    }
}

void KyCameraTemplate::setSmallChin(int32_t value) { setReshape(mSmallChin, value); }
void KyCameraTemplate::setBigEye(int32_t value) { setReshape(mBigEye, value); }
void KyCameraTemplate::setChinStrength(int32_t value) { setReshape(mChinStrength, value); }
void KyCameraTemplate::setSmallFace(int32_t value) { setReshape(mSmallFace, value); }
void KyCameraTemplate::setSmallMouth(int32_t value) { setReshape(mSmallMouth, value); }
void KyCameraTemplate::setNoseStrength(int32_t value) { setReshape(mNoseStrength, value); }
void KyCameraTemplate::setNoseWidth(int32_t value) { setReshape(mNoseWidth, value); }
void KyCameraTemplate::setForeHeadStrength(int32_t value) { setReshape(mForeHeadStrength, value); }

void KyCameraTemplate::setEnableChromaKey(bool enable) {
    mEnableChromaKey = enable;
    if (auto d = mDelegate.lock()) {
        d->setEnableChromaKey(enable);
    }
}

void KyCameraTemplate::setChromaSimilarity(float value) {
    mChromaSimilarity = value;
    if (auto d = mDelegate.lock()) {
        d->updateChromaSimilarity(value);
    }
}

void KyCameraTemplate::setChromaSmoothness(float value) {
    mChromaSmoothness = value;
    if (auto d = mDelegate.lock()) {
        d->updateChromaSmoothness(value);
    }
}

void KyCameraTemplate::setChromaSpillReduce(float value) {
    mChromaSpillReduce = value;
    if (auto d = mDelegate.lock()) {
        d->updateChromaSpillReduce(value);
    }
}

void KyCameraTemplate::setChromaColor(const KyColor& colour) {
    mChromaColor = colour;
    if (auto d = mDelegate.lock()) {
        d->updateChromaColor(colour);
    }
}
