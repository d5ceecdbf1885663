/*
 * Shows a camera feed, plain or inside a camera template, on one output layer of the context. The
 * template and effect setters only store requests under mMutex; checkTemplateChange applies them
 * later in a fixed order: drop the old template, load the pending one or fall back to the plain
 * feed, then push the effect settings whose dirty bits are set. Effects go to the layers in
 * mCameraLayers, which show the feed. Separately, setCurrentTime maps the main composition's time
 * through the template's loop rules. Where both locks are needed, the draw lock is taken before
 * mMutex.
 */
#include "render/CameraTemplateManager.h"

#include <algorithm>

#include "comp/LayerManager.h"
#include "comp/PassThroughEffect.h"
#include "comp/RenderEffectManager.h"
#include "effects/blur/GaussianBlurEffect.h"
#include "effects/key/ChromaKeyEffect.h"
#include "face/FaceBeauty.h"
#include "face/FaceReshape.h"
#include "face/FaceTouch.h"
#include "foundation/CoreLog.h"
#include "foundation/SemaphoreGuard.h"
#include "foundation/math/Vec3.h"
#include "render/CameraMainComp.h"
#include "render/RenderContext.h"
#include "render/TemplateComps.h"
#include "source/AVSource.h"
#include "source/BaseVideoSourceProvider.h"
#include "template/Config.h"
#include "template/TemplateType.h"

namespace Orrin::Core {

namespace {

// Only the key asked for: the one in use is what createCustomVideoProviderSource returns, kept in
// mCameraSourceKey.
constexpr const char* kCameraSourceKey = "camera_source___0";
// These names serve both to create an effect and to find it again on a layer, so the two uses must
// stay the same string.
constexpr const char* kChromaKeyName = "WY_Chroma_Key";
constexpr const char* kFaceTouchName = "WY_Face_Touch";
constexpr const char* kFaceBeautyName = "WY_Face_Beauty";
constexpr const char* kFaceReshapeName = "WY_Face_ReShape_Mediapipe";
constexpr const char* kBlurName = "WY_Gaussian_Blur";
// Blur size of the background behind a contained feed, in template pixels.
constexpr float kBackgroundBlurSize = 20.0f;

// a mod m in [0, m) for a positive m, in (m, 0] for a negative one; a modulus of 0 leaves a.
int64_t wrap(int64_t a, int64_t m) {
    if (m == 0) {
        return a;
    }
    // The % operator keeps the sign of the dividend: -1 % 30 is -1, and adding 30 and reducing
    // again gives 29.
    return ((a % m) + m) % m;
}

}  // namespace

CameraTemplateManager::CameraTemplateManager(RenderContext* context) : mContext(context) {
    mOutputLayer = new RenderAVLayer(mContext);
    // A disabled output layer tells addTemplate that nothing is shown yet, so the first change
    // step with a provider puts something on it.
    mOutputLayer->setEnabled(false);
    mContext->addLayer(mOutputLayer, true, LayerGroupTypeCameraTemplate);
}

CameraTemplateManager::~CameraTemplateManager() {
    SemaphoreGuard drawing(mContext->drawLock());
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Without this flag removeTemplate would return early when no template is pending, and the
        // current one would be left behind.
        mRemoveRequested = true;
        removeTemplate();
        delete mPendingTemplate;
        mPendingTemplate = nullptr;
    }
    mContext->removeLayer(mOutputLayer);
    delete mOutputLayer;
    mOutputLayer = nullptr;
    mCameraLayers.clear();
    dropCameraSource();
}

// ---- requests ----

void CameraTemplateManager::dropCameraSource() {
    // An empty key means that no feed is registered; setTemplate and updateEffectParams read it
    // the same way.
    if (mCameraSourceKey.empty()) {
        return;
    }
    // Every layer still showing the feed lets go of it before it is deleted.
    if (AVSource* feed = mContext->source(mCameraSourceKey)) {
        for (RenderAVLayer* user : feed->passesUseThisSource()) {
            user->setAVSource(nullptr);
        }
    }
    mContext->removeSource(mCameraSourceKey, true);
    mCameraSourceKey.clear();
}

// Acts at once instead of waiting for checkTemplateChange, hence the draw lock. A null provider,
// or one whose source cannot be made, leaves mProvider null, and addTemplate then does nothing
// until a later call succeeds.
void CameraTemplateManager::setProvider(BaseVideoSourceProvider* provider) {
    SemaphoreGuard drawing(mContext->drawLock());
    std::lock_guard<std::mutex> lock(mMutex);
    // The layers that show the old feed show the new one under the same key.
    std::vector<RenderAVLayer*> users;
    // The users are copied out first, because dropCameraSource detaches them and removes the
    // source that lists them.
    if (AVSource* old = mCameraSourceKey.empty() ? nullptr : mContext->source(mCameraSourceKey)) {
        const auto set = old->passesUseThisSource();
        users.assign(set.begin(), set.end());
    }
    dropCameraSource();
    mProvider = nullptr;
    if (provider == nullptr) {
        return;
    }
    mCameraSourceKey = mContext->createCustomVideoProviderSource(provider, kCameraSourceKey, 0.0);
    if (mCameraSourceKey.empty()) {
        WYLogError("CameraTemplateManager: the camera source could not be made");
        return;
    }
    // Set only once the source exists, so a non-null mProvider implies a usable mCameraSourceKey.
    // showFeed relies on both.
    mProvider = provider;
    for (RenderAVLayer* user : users) {
        user->setSourceID(mCameraSourceKey, true);
    }
    // A new source has no face detection yet: every effect is applied afresh.
    mDirtyFlags = DirtyAll;
}

// Returns true only when a valid camera template has been queued; the loading waits for
// checkTemplateChange. A null or unsuitable config queues the removal of the current template
// instead, after which the plain feed is shown. Without a feed the call is refused and neither is
// queued, though the callback has been replaced by then.
bool CameraTemplateManager::setTemplate(const Config* config, std::function<void()> onLoaded) {
    std::lock_guard<std::mutex> lock(mMutex);
    mOnLoaded = std::move(onLoaded);
    if (mCameraSourceKey.empty()) {
        WYLogError("no camera provider");
        return false;
    }
    // The last request wins: a template still waiting from an earlier call is dropped unloaded.
    delete mPendingTemplate;
    mPendingTemplate = nullptr;
    if (config != nullptr && config->isValid() && (config->templateType() & TemplateCamera) != 0) {
        // The manager owns this copy: addTemplate turns it into mCurrentTemplate and
        // removeTemplate deletes it.
        mPendingTemplate = new Config(*config);
        return true;
    }
    mRemoveRequested = true;
    return false;
}

void CameraTemplateManager::setChromaKeySettings(const ChromaKeySettings& settings) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Setting equal values again leaves the bit alone, so the next change step does no work for
    // them.
    if (settings != mChromaKeySettings) {
        mChromaKeySettings = settings;
        mDirtyFlags |= DirtyChromaKey;
    }
}

void CameraTemplateManager::setFaceBeautySettings(const FaceBeautySettings& settings) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (settings != mFaceBeautySettings) {
        mFaceBeautySettings = settings;
        // These settings drive the face touch effect, while setFaceBeautySettings2 drives the face
        // beauty effect; the two bits are not interchangeable.
        mDirtyFlags |= DirtyFaceTouch;
    }
}

void CameraTemplateManager::setFaceBeautySettings2(const FaceBeautySettings2& settings) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (settings != mFaceBeautySettings2) {
        mFaceBeautySettings2 = settings;
        mDirtyFlags |= DirtyFaceBeauty;
    }
}

void CameraTemplateManager::setFaceReshapeSettings(const FaceReshapeSettings& settings) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (settings != mFaceReshapeSettings) {
        mFaceReshapeSettings = settings;
        mDirtyFlags |= DirtyFaceReshape;
    }
}

// Returns a copy of what was last requested, which the layers may not show until the next change
// step.
ChromaKeySettings CameraTemplateManager::chromaKeySettings() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mChromaKeySettings;
}

FaceBeautySettings CameraTemplateManager::faceBeautySettings() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFaceBeautySettings;
}

FaceBeautySettings2 CameraTemplateManager::faceBeautySettings2() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFaceBeautySettings2;
}

FaceReshapeSettings CameraTemplateManager::faceReshapeSettings() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFaceReshapeSettings;
}

// A bit still set marks settings that are stored but not yet pushed by updateEffectParams.
int CameraTemplateManager::dirtyFlags() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mDirtyFlags;
}

void CameraTemplateManager::setResourcePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mMutex);
    mResourcePath = path;
}

std::string CameraTemplateManager::resourcePath() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mResourcePath;
}

// ---- time ----

int64_t CameraTemplateManager::loopedFrame(int64_t f, int64_t duration, const CameraTemplateData* camera) {
    const int64_t d = duration;
    if (camera == nullptr) {
        // Without camera data the composition simply repeats: frame 95 of 90 shows frame 5.
        return wrap(f, d);
    }
    const int64_t interval = camera->interval;
    if (camera->loopType == 1) {
        // The whole composition loops; its last frame holds through the interval.
        const int64_t period = d + interval;
        // With 90 frames and an interval of 10 the period is 100: frame 95 holds frame 89, and
        // frame 105 shows frame 5.
        f = wrap(f, period);
        return f < d ? f : d - 1;
    }
    // The segment [start, end) loops; the end frame holds through the interval.
    const int64_t start = camera->startTime;
    const int64_t end = camera->endTime;
    const int64_t length = end - start;
    const int64_t period = length + interval;
    const auto segment = [&](int64_t frame) {
        // With start 30, end 60 and interval 10 the period is 40. Frame 65 is 35 into it, past the
        // length of 30, so frame 60 is held; frame 75 is 45, wrapped to 5, and shows frame 35.
        const int64_t g = wrap(frame - start, period);
        return g <= length ? start + g : end;
    };
    // An endless loop plays the lead-in once and never reaches the tail after the end frame.
    if (camera->loop) {
        return f <= start ? f : segment(f);
    }
    // Lead-in, 1 + loop_num passes of the segment, then the tail; the whole sequence repeats.
    // The period is kept to 32 bits; a template's numbers may overflow it, which must not be
    // undefined: the sum is formed unsigned and truncated.
    const uint64_t sum = static_cast<uint64_t>(d) +
                         static_cast<uint64_t>(period) * static_cast<uint64_t>(static_cast<int64_t>(camera->loopNum));
    const auto total = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(sum)));
    // With 90 frames, a segment from 30 to 60, interval 10 and loopNum 2, the total is 90 + 2 * 40
    // = 170, and frame 170 starts again at 0.
    f = wrap(f, total);
    if (f <= start) {
        return f;
    }
    // The tail is counted back from the end of the sequence. In the same example it begins after
    // frame 140, which shows frame 60; frame 141 gives 90 - 29 = 61 and frame 169 gives 89. The
    // last pass thus runs into the tail without a hold.
    if (f > total - (d - end)) {
        return d - (total - f);
    }
    return segment(f);
}

bool CameraTemplateManager::setCurrentTime(RenderComp* comp, const TimeUnit& t) {
    if (comp == nullptr) {
        return true;
    }
    const double fps = comp->frameRate();
    const CameraTemplateData* camera =
        mCurrentTemplate != nullptr ? mCurrentTemplate->mCameraTemplateData.get() : nullptr;
    // The time is turned into frames at the composition's own rate first, because the loop rules
    // are applied to frame numbers.
    const int64_t frame = loopedFrame(t.convertFrameByFps(fps), comp->durationFrame(), camera);
    // The qualified call bypasses virtual dispatch. CameraMainComp's override would hand the time
    // straight back to this method, without end.
    comp->RenderComp::setCurrentCompTime(TimeUnit(frame, fps));
    return true;
}

// ---- effect values ----

std::vector<float> CameraTemplateManager::faceTouchValues(const FaceBeautySettings& s) {
    // The hue is kept in hundredths; the effect takes a fraction, so the division is a real one.
    return {static_cast<float>(s.blurAmount), static_cast<float>(s.whiten),         static_cast<float>(s.redden),
            static_cast<float>(s.pinking),    static_cast<float>(s.skinColorRange), s.skinHue / 100.0f};
}

// updateEffectParams reads these by index, so the order is part of the contract. An input of 50
// becomes 1, except that the mouth needs 100 for that and the nose width changes sign: 25 becomes
// -0.5.
std::vector<float> CameraTemplateManager::faceReshapeValues(const FaceReshapeSettings& s) {
    return {s.smallChin / 50.0f,   s.bigEye / 50.0f,       s.chinStrength / 50.0f, s.smallFace / 50.0f,
            s.smallMouth / 100.0f, s.noseStrength / 50.0f, s.noseWidth / -50.0f,   s.foreHeadStrength / 50.0f};
}

// ---- the change step ----

void CameraTemplateManager::checkTemplateChange() {
    // The swap edits the context's layer tree: no other overlay edit (held under the draw lock)
    // may run meanwhile.
    SemaphoreGuard drawing(mContext->drawLock());
    std::lock_guard<std::mutex> lock(mMutex);
    // Removal must come first: loadCameraTemplate skips a composition whose name is still
    // registered, so a template sharing names with the old one would lose them. The effects come
    // last because addTemplate decides which layers carry them and marks every setting dirty.
    removeTemplate();
    addTemplate();
    updateEffectParams();
}

void CameraTemplateManager::removeTemplate() {
    // A pending template also pushes out the current one, with no separate removal request.
    if (!mRemoveRequested && mPendingTemplate == nullptr) {
        return;
    }
    mRemoveRequested = false;
    // With no template loaded the request is simply used up. The output layer stays enabled, so a
    // plain feed already on screen is not disturbed.
    if (mCurrentTemplate == nullptr) {
        return;
    }
    // Compositions go before the sources loaded for them, and the output layer lets go of the main
    // composition's source before that source is removed.
    for (const auto& entry : mComps) {
        mContext->removeComp(entry.first, true);
    }
    mComps.clear();
    mOutputLayer->setSourceID(std::string(), true);
    for (const std::string& key : mSourceKeys) {
        mContext->removeSource(key, true);
    }
    mSourceKeys.clear();
    // These pointers lead into the compositions removed above and must not be used after them.
    mCameraLayers.clear();
    // Disabling the layer is also what lets addTemplate fall back to the plain feed when nothing
    // is pending.
    mOutputLayer->setEnabled(false);
    mMainCompSourceKey.clear();
    delete mCurrentTemplate;
    mCurrentTemplate = nullptr;
}

// The in point and start time are both the present moment, so what is shown begins at its own
// start however late it is switched in. The duration is the context's full length.
void CameraTemplateManager::placeOutputTiming() {
    const TimeUnit now = mContext->currentLocalTime();
    mOutputLayer->setLayerInPoint(now);
    mOutputLayer->setLayerStartTime(now);
    mOutputLayer->setLayerDuration(TimeUnit(static_cast<int64_t>(mContext->durationFrame()), mContext->frameRate()));
}

// Needs a non-null mProvider, which addTemplate has checked.
void CameraTemplateManager::showFeed() {
    // Here the output layer itself shows the feed, so it is the one that takes the camera effects.
    mCameraLayers.push_back(mOutputLayer);
    mOutputLayer->setSourceID(mCameraSourceKey, true);
    placeOutputTiming();
    mOutputLayer->setEnabled(true);
    const VideoSourceMetadata& feed = mProvider->getMetadata();
    const auto w = static_cast<float>(feed.width);
    const auto h = static_cast<float>(feed.height);
    const auto width = static_cast<float>(mContext->width(false));
    const auto height = static_cast<float>(mContext->height(false));
    // A feed that reports no size is shown unscaled rather than divided by zero.
    const float s = w > 0.0f && h > 0.0f ? std::max(width / w, height / h) : 1.0f;
    // The feed's centre is placed on the context's centre. The larger ratio makes it cover the
    // area: a 1920x1080 feed in 1080x1920 is scaled by 1920 / 1080, about 1.78, and cropped at the
    // sides.
    mOutputLayer->setTransformAtTime(Vec3(w * 0.5f, h * 0.5f, 0.0f), Vec3(width * 0.5f, height * 0.5f, 0.0f),
                                     Vec3(0.0f, 0.0f, 0.0f), Vec3(s, s, 1.0f), 0);
}

void CameraTemplateManager::addTemplate() {
    // An enabled output layer with nothing pending is already showing the right thing. Without a
    // provider a pending template stays queued.
    if (mProvider == nullptr || (mPendingTemplate == nullptr && mOutputLayer->enabled())) {
        return;
    }
    // After the plain feed this list holds mOutputLayer. Effects left on it would be applied to
    // the finished template as well as to the feed inside it.
    for (RenderAVLayer* layer : mCameraLayers) {
        layer->clearEffects();
    }
    bool shown = false;
    if (mPendingTemplate != nullptr) {
        // Made current before loading, because setCameraLayerFitType reads the fill mode through
        // mCurrentTemplate.
        mCurrentTemplate = mPendingTemplate;
        mPendingTemplate = nullptr;
        loadCameraTemplate(mCurrentTemplate);
        if (!mMainCompSourceKey.empty()) {
            mOutputLayer->setSourceID(mMainCompSourceKey, true);
            placeOutputTiming();
            // showFeed may have left the layer centred and scaled for the feed; the composition is
            // drawn from the origin at its own scale.
            mOutputLayer->setTransformAtTime(Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f),
                                             Vec3(1.0f, 1.0f, 1.0f), 0);
            mOutputLayer->setEnabled(true);
            shown = true;
            if (mOnLoaded) {
                // Taken out of the member before the call so that it runs once per setTemplate. It
                // runs with the draw lock and mMutex held, so it must not call the methods here
                // that take either.
                std::function<void()> loaded = std::move(mOnLoaded);
                mOnLoaded = nullptr;
                loaded();
            }
        } else {
            WYLogError("CameraTemplateManager: camera template \"%s\" has no main composition \"%s\"",
                       mCurrentTemplate->folder().c_str(), mCurrentTemplate->mainCompName().c_str());
            // What the load made goes with it: nothing of a template that is not shown stays
            // registered or keeps camera effects.
            mRemoveRequested = true;
            removeTemplate();
        }
    }
    if (!shown) {
        showFeed();
    }
    // The layers are new or have just been cleared, so all settings have to be pushed again,
    // including those that have not changed.
    mDirtyFlags = DirtyAll;
}

// The compositions are built while the config's content is still held, since they are read from
// it; only then is it released and the assets loaded. Last, the layers that name the template's
// camera key are switched to the real feed.
void CameraTemplateManager::loadCameraTemplate(Config* config) {
    forEachTemplateComp(config->configContent(), [&](const std::string& name, const rapidjson::Value& element) {
        // The first composition of a name keeps it; a later one is not built.
        if (mContext->comp(name) != nullptr) {
            WYLogWarn("CameraTemplateManager: composition \"%s\" is already registered; the template's is skipped",
                      name.c_str());
            return;
        }
        const bool main = name == config->mainCompName();
        // Only the main composition takes its time from the loop rules; the others keep
        // RenderComp's own handling.
        RenderComp* comp = main ? new CameraMainComp(this, mContext, name) : new RenderComp(mContext, name);
        comp->loadFromJson(element, config);
        // Lists only compositions made here, so removeTemplate leaves alone one that was
        // registered earlier under a skipped name.
        mComps[name] = comp;
        if (main) {
            // Made once the composition knows its size, which the source takes over.
            const std::string key = createOwnCompSource(mContext, comp);
            if (!key.empty()) {
                // addTemplate takes a non-empty key as the sign that the load succeeded.
                mMainCompSourceKey = key;
                mSourceKeys.push_back(key);
            }
        }
    });
    config->releaseConfigContent();
    for (const std::string& key : RenderManager::loadTemplateAsset(mContext, config)) {
        mSourceKeys.push_back(key);
    }
    // Drops the output layer if the plain feed was shown before: from here on the effects belong
    // to the layers inside the template.
    mCameraLayers.clear();
    const CameraTemplateData* camera = config->mCameraTemplateData.get();
    for (const auto& entry : mComps) {
        RenderComp* comp = entry.second;
        if (camera != nullptr) {
            for (RenderLayer* layer : comp->layers()) {
                auto* av = dynamic_cast<RenderAVLayer*>(layer);
                if (av == nullptr || (layer->layerType() & RenderLayer::kTypeAV) == 0 ||
                    av->sourceID() != camera->cameraKey) {
                    continue;
                }
                // The source is set before fitting, because the fit measures the size of the
                // layer's current source.
                av->setSourceID(mCameraSourceKey, true);
                setCameraLayerFitType(comp, av);
                mCameraLayers.push_back(av);
            }
        }
        comp->setOITBlend(false);
        comp->contentLoaded();
    }
}

// Centres the feed in the composition and scales it evenly by the template's fill mode: 0 covers,
// 1 and 2 fit inside, 3 and 4 match the width, 5 and 6 match the height. Modes 1, 4 and 6 also put
// a blurred copy behind. For a 1920x1080 feed in 1080x1920, mode 1 scales by 0.5625 and its
// background by about 1.78.
void CameraTemplateManager::setCameraLayerFitType(RenderComp* comp, RenderAVLayer* layer) {
    const CameraTemplateData* camera =
        mCurrentTemplate != nullptr ? mCurrentTemplate->mCameraTemplateData.get() : nullptr;
    const int fit = camera != nullptr ? camera->filling : 2;
    AVSource* feed = layer->avSource();
    const float w = feed != nullptr ? static_cast<float>(feed->width(false)) : 0.0f;
    const float h = feed != nullptr ? static_cast<float>(feed->height(false)) : 0.0f;
    if (w <= 0.0f || h <= 0.0f) {
        WYLogError("CameraTemplateManager: the camera feed has no size; layer %s is not fitted",
                   layer->layerID().c_str());
        return;
    }
    const auto compWidth = static_cast<float>(comp->width(false));
    const auto compHeight = static_cast<float>(comp->height(false));
    const float rw = compWidth / w;
    const float rh = compHeight / h;
    const Vec3 centre(compWidth * 0.5f, compHeight * 0.5f, 0.0f);
    // Set before the mode is looked at, so an unknown mode still centres the feed and only leaves
    // its scale as it was.
    layer->setAnchorAtTime(Vec3(w * 0.5f, h * 0.5f, 0.0f), 0);
    layer->setPositionAtTime(centre, 0);
    float s = 0.0f;
    switch (fit) {
        case 0:
            s = std::max(rw, rh);
            break;
        case 1:
        case 2:
            s = std::min(rw, rh);
            break;
        case 3:
        case 4:
            s = rw;
            break;
        case 5:
        case 6:
            s = rh;
            break;
        default:
            return;
    }
    layer->setScaleAtTime(Vec3(s, s, 1.0f), 0);
    if (fit != 1 && fit != 4 && fit != 6) {
        return;
    }
    // The feed again, covering the composition and blurred, beneath the template's own layers.
    auto* background = new RenderAVLayer(comp);
    // The copy takes the feed layer's timing so that both appear and vanish together. It is not
    // added to mCameraLayers, so the chroma key and face effects do not reach it.
    background->setLayerStartTime(layer->layerStartTime());
    background->setLayerInPoint(layer->layerInPoint());
    background->setLayerDuration(layer->layerDuration());
    background->setSourceID(mCameraSourceKey, true);
    const float cover = std::max(rw, rh);
    background->setAnchorAtTime(Vec3(w * 0.5f, h * 0.5f, 0.0f), 0);
    background->setPositionAtTime(centre, 0);
    background->setScaleAtTime(Vec3(cover, cover, 1.0f), 0);
    comp->insertLayerAt(background, 0, LayerGroupTypeTemplate);
    // When no blur effect can be created the background is still shown, only sharp.
    if (RenderEffect* effect = RenderEffectManager::createEffect(kBlurName, background)) {
        if (auto* blur = dynamic_cast<GaussianBlurEffect*>(effect)) {
            blur->setBlurScale(kBackgroundBlurSize);
        }
        background->addEffect(effect);
    }
    background->contentLoaded();
}

// ---- camera effects ----

RenderEffect* CameraTemplateManager::newCameraEffect(RenderAVLayer* layer, const char* matchName) {
    RenderEffect* made = RenderEffectManager::createEffect(matchName, layer);
    // A name whose class this build lacks is answered with a stand-in that draws nothing and
    // takes no values: the layer goes on without it.
    if (made != nullptr && dynamic_cast<PassThroughEffect*>(made) != nullptr) {
        delete made;
        return nullptr;
    }
    return made;
}

// An effect already on the layer is reused, so repeated changes of the settings adjust it instead
// of stacking another. Null means that none could be made.
RenderEffect* CameraTemplateManager::cameraEffect(RenderAVLayer* layer, const char* matchName) {
    if (RenderEffect* existing = layer->getEffectByName(matchName)) {
        return existing;
    }
    RenderEffect* made = newCameraEffect(layer, matchName);
    if (made != nullptr) {
        layer->addEffect(made);
    }
    return made;
}

void CameraTemplateManager::removeCameraEffect(const char* matchName) {
    for (RenderAVLayer* layer : mCameraLayers) {
        // Takes off every effect of this name, not just the first one found.
        while (RenderEffect* effect = layer->getEffectByName(matchName)) {
            layer->removeEffect(effect, true);
        }
    }
}

// Each block clears its bit, then updates or removes its effect according to the enabled flag. The
// bit goes even when there are no camera layers or no effect can be made; layers that come later
// are served because addTemplate sets every bit again.
void CameraTemplateManager::updateEffectParams() {
    if ((mDirtyFlags & DirtyChromaKey) != 0) {
        mDirtyFlags &= ~DirtyChromaKey;
        if (mChromaKeySettings.enabled) {
            for (RenderAVLayer* layer : mCameraLayers) {
                auto* key = dynamic_cast<ChromaKeyEffect*>(cameraEffect(layer, kChromaKeyName));
                if (key == nullptr) {
                    continue;
                }
                key->setKeyColor(mChromaKeySettings.keyColor);
                key->setSmoothness(static_cast<float>(mChromaKeySettings.smoothness));
                key->setSpillReduce(static_cast<float>(mChromaKeySettings.spillReduce));
                key->setSimilarity(static_cast<float>(mChromaKeySettings.similarity));
            }
        } else {
            removeCameraEffect(kChromaKeyName);
        }
    }
    // The face effects take the values of faceTouchValues, the two beauty intensities and
    // faceReshapeValues through their own setters; a build without their classes gets no effect
    // from cameraEffect and shows the feed untouched.
    if ((mDirtyFlags & DirtyFaceTouch) != 0) {
        mDirtyFlags &= ~DirtyFaceTouch;
        if (mFaceBeautySettings.enabled) {
            const std::vector<float> values = faceTouchValues(mFaceBeautySettings);
            for (RenderAVLayer* layer : mCameraLayers) {
                auto* touch = dynamic_cast<FaceTouch*>(cameraEffect(layer, kFaceTouchName));
                if (touch == nullptr) {
                    continue;
                }
                // The indexes follow the order in which faceTouchValues lists its results.
                touch->setBlurAmount(values[0]);
                touch->setWhiten(values[1]);
                touch->setRedden(values[2]);
                touch->setPinking(values[3]);
                touch->setSkinColorRange(values[4]);
                touch->setSkinHue(values[5]);
            }
        } else {
            removeCameraEffect(kFaceTouchName);
        }
    }
    if ((mDirtyFlags & DirtyFaceBeauty) != 0) {
        mDirtyFlags &= ~DirtyFaceBeauty;
        if (mFaceBeautySettings2.enabled) {
            for (RenderAVLayer* layer : mCameraLayers) {
                auto* beauty = dynamic_cast<FaceBeauty*>(cameraEffect(layer, kFaceBeautyName));
                if (beauty == nullptr) {
                    continue;
                }
                beauty->setComplexionIntensity(mFaceBeautySettings2.complexion);
                beauty->setAdjustIntensity(mFaceBeautySettings2.adjust);
            }
        } else {
            removeCameraEffect(kFaceBeautyName);
        }
    }
    if ((mDirtyFlags & DirtyFaceReshape) != 0) {
        mDirtyFlags &= ~DirtyFaceReshape;
        AVSource* feed = mCameraSourceKey.empty() ? nullptr : mContext->source(mCameraSourceKey);
        if (mFaceReshapeSettings.enabled) {
            const std::vector<float> values = faceReshapeValues(mFaceReshapeSettings);
            for (RenderAVLayer* layer : mCameraLayers) {
                // cameraEffect is not used here because it attaches a new effect immediately,
                // leaving no room to start detection in between. An effect that is already present
                // only has its strengths updated.
                RenderEffect* effect = layer->getEffectByName(kFaceReshapeName);
                if (effect == nullptr) {
                    effect = newCameraEffect(layer, kFaceReshapeName);
                    if (effect == nullptr) {
                        continue;
                    }
                    // The reshape reads the faces found in the feed: detection runs before it draws.
                    if (feed != nullptr) {
                        feed->addFaceLandmarkDetection(false, 1);
                    }
                    layer->addEffect(effect);
                }
                auto* reshape = dynamic_cast<FaceReshape*>(effect);
                if (reshape == nullptr) {
                    continue;
                }
                // The pairing is by position in faceReshapeValues, as the names differ in places:
                // smallChin feeds the face shave strength and smallFace the face slim strength.
                reshape->updateFaceShaveStrength(values[0]);
                reshape->updateEyeEnlargeStrength(values[1]);
                reshape->updateChinChangeStrength(values[2]);
                reshape->updateFaceSlimStrength(values[3]);
                reshape->updateMouthAdjustStrength(values[4]);
                reshape->updateNoseAdjustStrength(values[5]);
                reshape->updateNoseWidthStrength(values[6]);
                reshape->updateForeHeadStrength(values[7]);
            }
        } else {
            // Detection belongs to the feed, not to a layer, so it is stopped once, outside the
            // layer loop, and only if a graph is there.
            if (feed != nullptr && feed->faceLandmarkGraph() != 0) {
                feed->removeFaceLandmarkDetection();
            }
            removeCameraEffect(kFaceReshapeName);
        }
    }
}

}  // namespace Orrin::Core
