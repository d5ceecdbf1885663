#pragma once
// A camera template opened from its folder: a template marked as a camera template (type bit
// 0x100) that decorates the live camera picture with beauty filtering, face reshaping and chroma
// keying. It holds the loaded Config and the settings; every setter stores its value and then tells
// the delegate (the KyTemplate showing the camera), which hands the values to the engine. No value
// is checked or clamped here.
//
// The template object that shows this camera template must be released, or must have dropped it,
// before this object goes: its render context was built from getConfig().
//
// Threading: no lock; the host calls it on one thread, and each delegate call is made
// synchronously on that thread after the new value is stored.

#include <cstdint>
#include <memory>
#include <string>

#include <kysdk/api/KyColor.h>
#include <kysdk/api/KyExport.h>

namespace Orrin::Core {
class Config;
}

// Receives every settings change; each method is optional (the defaults do nothing).
class KY_API KyCameraTemplateDelegate {
public:
    virtual ~KyCameraTemplateDelegate() = default;
    virtual void setEnableChromaKey(bool enable) { (void)enable; }
    virtual void updateChromaSimilarity(float value) { (void)value; }
    virtual void updateChromaSmoothness(float value) { (void)value; }
    virtual void updateChromaSpillReduce(float value) { (void)value; }
    virtual void updateChromaColor(const KyColor& colour) { (void)colour; }
    // Read enableBeauty, complexion and adjust back.
    virtual void updateBeauty() {}
    // Read enableFaceReshape and the eight reshape values back.
    virtual void updateFaceReshape() {}
};

class KY_API KyCameraTemplate {
public:
    // Null, with the log line "config is not match", when the folder is not a valid camera template.
    static std::shared_ptr<KyCameraTemplate> createWithFilePath(const std::string& folder);
    ~KyCameraTemplate();
    KyCameraTemplate(const KyCameraTemplate&) = delete;
    KyCameraTemplate& operator=(const KyCameraTemplate&) = delete;

    const std::string& name() const { return mName; }
    const std::string& version() const { return mVersion; }
    // 1 when the template's major.minor is newer than the engine's, -1 older, 0 equal.
    int compareWithCurrentVersion() const;

    std::weak_ptr<KyCameraTemplateDelegate> delegate() const { return mDelegate; }
    void setDelegate(std::weak_ptr<KyCameraTemplateDelegate> delegate) { mDelegate = std::move(delegate); }

    bool enableBeauty() const { return mEnableBeauty; }
    void setEnableBeauty(bool enable);
    int32_t complexion() const { return mComplexion; }
    void setComplexion(int32_t value);
    int32_t adjust() const { return mAdjust; }
    void setAdjust(int32_t value);

    bool enableFaceReshape() const { return mEnableFaceReshape; }
    void setEnableFaceReshape(bool enable);
    int32_t smallChin() const { return mSmallChin; }
    void setSmallChin(int32_t value);
    int32_t bigEye() const { return mBigEye; }
    void setBigEye(int32_t value);
    int32_t chinStrength() const { return mChinStrength; }
    void setChinStrength(int32_t value);
    int32_t smallFace() const { return mSmallFace; }
    void setSmallFace(int32_t value);
    int32_t smallMouth() const { return mSmallMouth; }
    void setSmallMouth(int32_t value);
    int32_t noseStrength() const { return mNoseStrength; }
    void setNoseStrength(int32_t value);
    int32_t noseWidth() const { return mNoseWidth; }
    void setNoseWidth(int32_t value);
    int32_t foreHeadStrength() const { return mForeHeadStrength; }
    void setForeHeadStrength(int32_t value);

    bool enableChromaKey() const { return mEnableChromaKey; }
    void setEnableChromaKey(bool enable);
    float chromaSimilarity() const { return mChromaSimilarity; }
    void setChromaSimilarity(float value);
    float chromaSmoothness() const { return mChromaSmoothness; }
    void setChromaSmoothness(float value);
    float chromaSpillReduce() const { return mChromaSpillReduce; }
    void setChromaSpillReduce(float value);
    const KyColor& chromaColor() const { return mChromaColor; }
    void setChromaColor(const KyColor& colour);

private:
    friend class EngineAccess;
    friend class KyTemplate;
    // The loaded configuration, still owned here.
    Orrin::Core::Config* getConfig() const { return mConfig.get(); }

    KyCameraTemplate();
    void setReshape(int32_t& field, int32_t value);
    void setBeautyValue(int32_t& field, int32_t value);

    std::unique_ptr<Orrin::Core::Config> mConfig;
    bool mEnableBeauty = false;
    bool mEnableFaceReshape = false;
    bool mEnableChromaKey = false;
    int32_t mComplexion = 50;
    int32_t mAdjust = 50;
    int32_t mSmallChin = 0;
    int32_t mBigEye = 0;
    int32_t mChinStrength = 0;
    int32_t mSmallFace = 0;
    int32_t mSmallMouth = 0;
    int32_t mNoseStrength = 0;
    int32_t mNoseWidth = 0;
    int32_t mForeHeadStrength = 0;
    float mChromaSimilarity = 70.0f;
    float mChromaSmoothness = 50.0f;
    float mChromaSpillReduce = 50.0f;
    std::string mName;
    std::string mVersion;
    KyColor mChromaColor{0, 1, 0, 1};
    std::weak_ptr<KyCameraTemplateDelegate> mDelegate;
};
