#pragma once
// The camera-template overlay of a render context. Without a template it shows the camera feed
// over the whole output on its output layer (front of the context's camera-template group). With
// a camera template (a Config of type bit 0x100) it loads the template's compositions into the
// context, routes the feed into every layer that names the template's camera key, fits the feed
// into each such layer (optionally over a blurred copy of itself), loops the main composition by
// the template's camera timing and shows that composition instead of the bare feed. On every
// layer that shows the feed it keeps four camera effects in step with four settings records:
// chroma key, skin retouch, beauty and face reshape. Face effects that this build does not hold
// are skipped.
//
// Threading: built, drawn and destroyed on the context's drawing thread. setProvider,
// setTemplate, the four settings setters and getters may be called from any thread; they take
// the manager's own mutex. checkTemplateChange runs on the drawing thread at the start of each
// frame: it takes the context's draw lock (so the swap never overlaps another thread's overlay
// edit, which holds that lock) and then the manager's mutex, and applies the pending change.
// Lock order: draw lock, then this manager's mutex, then the registry mutexes. A caller holding
// the draw lock may call the setters; nothing may hold this manager's mutex and wait for the draw
// lock. The onLoaded callback runs on the drawing thread with both held: it must not call back
// into this manager nor take the draw lock.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/TimeUnit.h"
#include "render/ChromaKeySettings.h"
#include "render/FaceBeautySettings.h"
#include "render/FaceBeautySettings2.h"
#include "render/FaceReshapeSettings.h"

namespace Orrin::Core {

class BaseVideoSourceProvider;
class CameraTemplateData;
class Config;
class RenderAVLayer;
class RenderComp;
class RenderContext;
class RenderEffect;

class CameraTemplateManager {
public:
    // The dirty bits of the four settings records.
    enum DirtyBit : int {
        DirtyChromaKey = 1,
        DirtyFaceTouch = 2,
        DirtyFaceBeauty = 4,
        DirtyFaceReshape = 8,
        DirtyAll = DirtyChromaKey | DirtyFaceTouch | DirtyFaceBeauty | DirtyFaceReshape,
    };

    // Makes the output layer (disabled) at the front of the context's camera-template group.
    explicit CameraTemplateManager(RenderContext* context);
    // Removes the template, the output layer and the camera source.
    virtual ~CameraTemplateManager();

    CameraTemplateManager(const CameraTemplateManager&) = delete;
    CameraTemplateManager& operator=(const CameraTemplateManager&) = delete;

    RenderContext* context() const { return mContext; }

    // Registers provider (not owned; it must outlive the manager or the next call) as the camera
    // source, replacing an earlier one. Null removes the feed.
    void setProvider(BaseVideoSourceProvider* provider);
    // Queues a copy of config for the next frame; a null, invalid or non-camera Config queues the
    // removal of the current template instead and returns false. onLoaded is kept in every case
    // and called once, on the drawing thread, when the next template has been loaded and shown.
    // False without a camera provider.
    bool setTemplate(const Config* config, std::function<void()> onLoaded);

    // Applies the pending template change and brings the camera effects up to date.
    void checkTemplateChange();

    // A record that differs from the stored one is stored and marks its effect for the next frame.
    void setChromaKeySettings(const ChromaKeySettings& settings);
    void setFaceBeautySettings(const FaceBeautySettings& settings);
    void setFaceBeautySettings2(const FaceBeautySettings2& settings);
    void setFaceReshapeSettings(const FaceReshapeSettings& settings);
    // Copies taken under the mutex.
    ChromaKeySettings chromaKeySettings() const;
    FaceBeautySettings faceBeautySettings() const;
    FaceBeautySettings2 faceBeautySettings2() const;
    FaceReshapeSettings faceReshapeSettings() const;
    // The settings changed since the last frame (DirtyBit values; all of them after a template
    // change).
    int dirtyFlags() const;

    // A resource folder of the public layer; stored, never read here.
    void setResourcePath(const std::string& path);
    std::string resourcePath() const;

    // Sets comp (a camera template's main composition) to the frame that the loop rules give for
    // t; always true. Drawing thread.
    bool setCurrentTime(RenderComp* comp, const TimeUnit& t);

    // The loop rules: the frame of a main composition of duration frames shown at timeline frame
    // f, for a template with the given camera section (null: the composition simply repeats).
    static int64_t loopedFrame(int64_t f, int64_t duration, const CameraTemplateData* camera);
    // The values handed to the skin-retouch effect's setters, in the order called: blur amount,
    // whiten, redden, pinking, skin colour range, skin hue (a fraction of the hue range).
    static std::vector<float> faceTouchValues(const FaceBeautySettings& settings);
    // The strengths handed to the face-reshape effect, in the order called: face shave, eye
    // enlarge, chin change, face slim, mouth adjust, nose adjust, nose width, forehead.
    static std::vector<float> faceReshapeValues(const FaceReshapeSettings& settings);

    // ---- read by tests and the public layer; drawing thread ----
    RenderAVLayer* outputLayer() const { return mOutputLayer; }
    const std::string& cameraSourceKey() const { return mCameraSourceKey; }
    const std::string& mainCompSourceKey() const { return mMainCompSourceKey; }
    const std::vector<RenderAVLayer*>& cameraLayers() const { return mCameraLayers; }
    const std::map<std::string, RenderComp*>& comps() const { return mComps; }
    const std::vector<std::string>& sourceKeys() const { return mSourceKeys; }
    const Config* currentTemplate() const { return mCurrentTemplate; }

private:
    // The steps of checkTemplateChange, run with the draw lock and the mutex held.
    void removeTemplate();
    void addTemplate();
    void loadCameraTemplate(Config* config);
    void setCameraLayerFitType(RenderComp* comp, RenderAVLayer* layer);
    void updateEffectParams();
    // Shows the bare feed on the output layer, scaled to cover the output.
    void showFeed();
    // The output layer's timing: from the context's current time to its end.
    void placeOutputTiming();
    // The effect of matchName on layer, made and added when missing; null when this build has no
    // such effect.
    RenderEffect* cameraEffect(RenderAVLayer* layer, const char* matchName);
    // A new effect of matchName for layer, not yet added; null when this build has no such effect.
    static RenderEffect* newCameraEffect(RenderAVLayer* layer, const char* matchName);
    void removeCameraEffect(const char* matchName);
    // Without the mutex; setProvider and the destructor.
    void dropCameraSource();

    RenderContext* mContext = nullptr;
    Config* mCurrentTemplate = nullptr;
    Config* mPendingTemplate = nullptr;
    std::string mCameraSourceKey;
    BaseVideoSourceProvider* mProvider = nullptr;
    std::string mMainCompSourceKey;
    std::map<std::string, RenderComp*> mComps;
    std::vector<std::string> mSourceKeys;
    std::vector<RenderAVLayer*> mCameraLayers;
    RenderAVLayer* mOutputLayer = nullptr;
    mutable std::mutex mMutex;
    bool mRemoveRequested = false;
    std::function<void()> mOnLoaded;
    int mDirtyFlags = 0;
    ChromaKeySettings mChromaKeySettings;
    FaceBeautySettings mFaceBeautySettings;
    FaceBeautySettings2 mFaceBeautySettings2;
    FaceReshapeSettings mFaceReshapeSettings;
    std::string mResourcePath;
};

}  // namespace Orrin::Core
