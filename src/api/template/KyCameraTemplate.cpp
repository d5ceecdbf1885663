/*
 * Opens a camera template folder as an object that owns the loaded Config, and passes settings
 * changes on to a weakly held delegate. The setters go through storeAndTell, most of the beauty
 * and reshape ones by way of setBeautyValue and setReshape. Beauty and reshape notifications carry
 * no value, so the delegate reads the getters back; the chroma ones pass the new value along.
 * Setting an unchanged value notifies again, because nothing compares old with new.
 */
#include "api/template/KyCameraTemplate.h"

#include "api/template/internal/KindedConfig.h"
#include "foundation/Common.h"
#include "template/Config.h"
#include "template/TemplateType.h"
#include "template/VersionManager.h"

using Orrin::Core::Config;

namespace {

// Stores the value first, so that the delegate may read it back, then tells the delegate.
template <typename T, typename Tell>
void storeAndTell(const std::weak_ptr<KyCameraTemplateDelegate>& delegate, T& field, const T& value, Tell&& tell) {
    field = value;
    // The lock keeps the delegate alive for the whole call. With a delegate that is unset or
    // already gone, the value is stored and nobody is told.
    if (auto d = delegate.lock()) {
        tell(*d);
    }
}

}  // namespace

std::shared_ptr<KyCameraTemplate> KyCameraTemplate::createWithFilePath(const std::string& folder) {
    std::unique_ptr<Config> config = KindedConfig::open(folder, Orrin::Core::TemplateCamera);
    if (!config) {
        return nullptr;
    }
    // The constructor is private, which std::make_shared cannot reach, so the object is made with
    // new.
    std::shared_ptr<KyCameraTemplate> t(new KyCameraTemplate());
    t->mConfig = std::move(config);
    // Read through the member, because the move above left the local config null.
    t->mVersion = t->mConfig->version();
    t->mName = t->mConfig->description();
    return t;
}

KyCameraTemplate::KyCameraTemplate() = default;

// Defined here, where Config is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete it.
KyCameraTemplate::~KyCameraTemplate() = default;

int KyCameraTemplate::compareWithCurrentVersion() const {
    // The template's version goes first and the engine's second; swapping them would flip the sign
    // of the result.
    return Orrin::Core::VersionManager::compareVersion(mVersion, Orrin::Core::KyVersion(), false);
}

// field must be a member of this object: the delegate gets no value and sees the change only by
// reading the getter back.
void KyCameraTemplate::setBeautyValue(int32_t& field, int32_t value) {
    storeAndTell(mDelegate, field, value, [](KyCameraTemplateDelegate& d) { d.updateBeauty(); });
}

void KyCameraTemplate::setReshape(int32_t& field, int32_t value) {
    storeAndTell(mDelegate, field, value, [](KyCameraTemplateDelegate& d) { d.updateFaceReshape(); });
}

void KyCameraTemplate::setEnableBeauty(bool enable) {
    storeAndTell(mDelegate, mEnableBeauty, enable, [](KyCameraTemplateDelegate& d) { d.updateBeauty(); });
}

void KyCameraTemplate::setComplexion(int32_t value) { setBeautyValue(mComplexion, value); }

void KyCameraTemplate::setAdjust(int32_t value) { setBeautyValue(mAdjust, value); }

void KyCameraTemplate::setEnableFaceReshape(bool enable) {
    storeAndTell(mDelegate, mEnableFaceReshape, enable, [](KyCameraTemplateDelegate& d) { d.updateFaceReshape(); });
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
    // Capturing by reference is enough, since storeAndTell runs the lambda before it returns.
    storeAndTell(mDelegate, mEnableChromaKey, enable,
                 [&](KyCameraTemplateDelegate& d) { d.setEnableChromaKey(enable); });
}

void KyCameraTemplate::setChromaSimilarity(float value) {
    storeAndTell(mDelegate, mChromaSimilarity, value,
                 [&](KyCameraTemplateDelegate& d) { d.updateChromaSimilarity(value); });
}

void KyCameraTemplate::setChromaSmoothness(float value) {
    storeAndTell(mDelegate, mChromaSmoothness, value,
                 [&](KyCameraTemplateDelegate& d) { d.updateChromaSmoothness(value); });
}

void KyCameraTemplate::setChromaSpillReduce(float value) {
    storeAndTell(mDelegate, mChromaSpillReduce, value,
                 [&](KyCameraTemplateDelegate& d) { d.updateChromaSpillReduce(value); });
}

void KyCameraTemplate::setChromaColor(const KyColor& colour) {
    storeAndTell(mDelegate, mChromaColor, colour, [&](KyCameraTemplateDelegate& d) { d.updateChromaColor(colour); });
}
