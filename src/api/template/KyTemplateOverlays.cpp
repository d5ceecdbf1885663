// KyTemplate's overlays: background, watermarks, filters and their swipe, the camera template's
// settings and the sticker manager of the bound context.

#include <algorithm>

#include "api/template/KyFilter.h"
#include "api/template/KyTemplate.h"
#include "foundation/SemaphoreGuard.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"
#include "render/CameraTemplateManager.h"
#include "render/FilterManager.h"
#include "render/RenderContext.h"
#include "template/Config.h"

using Orrin::Core::SemaphoreGuard;
using Orrin::Core::Vec2;

namespace {

Orrin::Core::Color engineColour(const KyColor& c) {
    return Orrin::Core::Color(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
                              static_cast<float>(c.alpha));
}

// Directions come in pairs: 0 and 1 are horizontal, 2 and 3 vertical.
bool isVertical(uint32_t direction) { return direction > 1; }

// The odd direction of a pair moves towards positive offsets, the even one towards negative: 1 and
// 3 give 1, 0 and 2 give -1.
float directionSign(uint32_t direction) { return (direction % 2) != 0 ? 1.0f : -1.0f; }

// Swaps the members of a pair, 0 with 1 and 2 with 3, so transitToFilter can put the outgoing
// filter where a swipe back finds it.
uint32_t opposite(uint32_t direction) { return (direction % 2) == 0 ? direction + 1 : direction - 1; }

// Chroma values are whole numbers in the engine: truncated, and negative ones are 0.
uint32_t chromaValue(float value) { return value > 0 ? static_cast<uint32_t>(value) : 0u; }

// Reads the bound context's chroma-key record, changes it and stores it back.
template <typename F>
void editChromaKey(Orrin::Core::RenderContext* context, F&& edit) {
    // Without a context or manager, edit does not run and the change is not kept for a later
    // context.
    Orrin::Core::CameraTemplateManager* manager = context ? context->cameraTemplateManager() : nullptr;
    if (!manager) {
        return;
    }
    // A copy of the whole record, so the fields that edit leaves alone go back as they were read.
    Orrin::Core::ChromaKeySettings key = manager->chromaKeySettings();
    edit(key);
    manager->setChromaKeySettings(key);
}

}  // namespace

// ---- binding ----

void KyTemplate::bindOverlays() { mStickerManager.reset(new KyStickerManager(mRenderContext)); }

// Hands the caller ownership of the configs the sticker manager gives up. A second call returns an
// empty vector until bindOverlays has built another manager.
std::vector<std::unique_ptr<Orrin::Core::Config>> KyTemplate::takeStickerConfigs() {
    std::vector<std::unique_ptr<Orrin::Core::Config>> held;
    if (mStickerManager) {
        // Must come before the reset, since the configs are reached through the manager.
        held = mStickerManager->detach();
        mStickerManager.reset();
    }
    return held;
}

// ---- background and watermarks ----

void KyTemplate::setBackgroundColor(const KyColor& colour) {
    // Without a config the colour is not remembered either: mBackgroundColor changes here only
    // along with mConfig.
    if (!mConfig) {
        return;
    }
    mBackgroundColor = colour;
    mConfig->setBackgroundColor(engineColour(colour));
}

// Shared body of addWaterMark and addWaterMarks, where Files is one path or a vector of paths.
// Returns the id that removeWaterMark takes, or nullopt when there is no context or the engine
// answers with an empty id.
template <typename Files>
std::optional<std::string> KyTemplate::addWatermarkFiles(const Files& files, KyPoint position, KyPoint scale,
                                                         double startTime, double duration) {
    if (!mRenderContext) {
        return std::nullopt;
    }
    const Vec2 p(static_cast<float>(position.x), static_cast<float>(position.y));
    const Vec2 s(static_cast<float>(scale.x), static_cast<float>(scale.y));
    // Start and duration, not start and end: a start of 2 with a duration of 3 goes in as (2, 3),
    // not (2, 5).
    const Vec2 t(static_cast<float>(startTime), static_cast<float>(duration));
    std::string id;
    {
        SemaphoreGuard drawing(mRenderContext->drawLock());
        // Time comes before scale here, unlike in this method's own parameters; all three are
        // Vec2, so a swap would still compile.
        id = mRenderContext->addWatermark(files, p, t, s);
    }
    if (id.empty()) {
        return std::nullopt;
    }
    return id;
}

std::optional<std::string> KyTemplate::addWaterMark(const std::string& imagePath, KyPoint position, KyPoint scale,
                                                    double startTime, double duration) {
    return addWatermarkFiles(imagePath, position, scale, startTime, duration);
}

std::optional<std::string> KyTemplate::addWaterMarks(const std::vector<std::string>& imagePaths, KyPoint position,
                                                     KyPoint scale, double startTime, double duration) {
    return addWatermarkFiles(imagePaths, position, scale, startTime, duration);
}

void KyTemplate::removeWaterMark(const std::string& id) {
    if (!mRenderContext) {
        return;
    }
    // The context is tested first because the lock belongs to it.
    SemaphoreGuard drawing(mRenderContext->drawLock());
    mRenderContext->removeWatermark(id);
}

// ---- filters ----

void KyTemplate::setFilter(const std::shared_ptr<KyFilter>& filter) {
    Orrin::Core::FilterManager* filters = mRenderContext ? mRenderContext->filterManager() : nullptr;
    // A missing context also gives a null pointer here, so this one test covers the use of
    // mRenderContext below.
    if (!filters) {
        return;
    }
    SemaphoreGuard drawing(mRenderContext->drawLock());
    // The engine's filter and the mFilterDic entry go together, so no KyFilter is held for an id
    // that has been removed.
    if (!mFilterId.empty()) {
        filters->removeFilter(mFilterId);
        mFilterDic.erase(mFilterId);
    }
    // Preloaded filters are switched off but stay in mDirectionDic for a later swipe. This also
    // hides one that an unfinished transitToFilter had enabled.
    for (const auto& entry : mDirectionDic) {
        filters->setFilterEnable(entry.second, false);
    }
    if (filter) {
        const std::string id = filters->addFilter(filter->getConfig(), 0, 0);
        mFilterId = id;
        // Keeps the host's object, so getCurrentFilter can return the same one.
        mFilterDic[id] = filter;
    }
}

void KyTemplate::setFilterAlpha(float alpha) {
    Orrin::Core::FilterManager* filters = mRenderContext ? mRenderContext->filterManager() : nullptr;
    if (!filters || mFilterId.empty()) {
        return;
    }
    SemaphoreGuard drawing(mRenderContext->drawLock());
    filters->setFilterAlpha(mFilterId, alpha);
    // The KyFilter gets the new alpha as well, so the host's object agrees with the engine.
    auto it = mFilterDic.find(mFilterId);
    if (it != mFilterDic.end() && it->second) {
        it->second->setAlpha(alpha);
    }
}

// Adds a filter ahead of a swipe and parks it, disabled, under its direction. A direction holds
// one filter, so a second preload for direction 1 replaces the first in the engine and in both
// maps.
void KyTemplate::preloadFilter(const std::shared_ptr<KyFilter>& filter, uint32_t direction) {
    Orrin::Core::FilterManager* filters = mRenderContext ? mRenderContext->filterManager() : nullptr;
    if (!filter || !filters) {
        return;
    }
    SemaphoreGuard drawing(mRenderContext->drawLock());
    auto held = mDirectionDic.find(direction);
    if (held != mDirectionDic.end()) {
        filters->removeFilter(held->second);
        mFilterDic.erase(held->second);
    }
    const std::string id = filters->addFilter(filter->getConfig(), 0, 0);
    // Done under the same lock as the add, so a draw that takes the lock cannot find the filter
    // enabled in between.
    filters->setFilterEnable(id, false);
    mDirectionDic[direction] = id;
    mFilterDic[id] = filter;
}

// Shifts the current filter and the one preloaded for this direction by the swipe's progress, and
// makes the preloaded one current once progress reaches 1. Below 1 neither the maps nor mFilterId
// change, so progress may also go back.
void KyTemplate::transitToFilter(uint32_t direction, float progress) {
    Orrin::Core::FilterManager* filters = mRenderContext ? mRenderContext->filterManager() : nullptr;
    if (!filters) {
        return;
    }
    SemaphoreGuard drawing(mRenderContext->drawLock());
    const auto axis =
        isVertical(direction) ? Orrin::Core::FilterTranslateVertical : Orrin::Core::FilterTranslateHorizontal;
    // Direction 1 at progress 0.25 gives 0.25: the outgoing filter sits at 0.25 and the incoming
    // one at -0.75. Direction 0 gives -0.25 and 0.75. The clamp limits an overshoot to one whole
    // width or height.
    const float c = std::clamp(directionSign(direction) * progress, -1.0f, 1.0f);
    auto found = mDirectionDic.find(direction);
    // A copy, because the map entry is erased below before the id is stored in mFilterId.
    const std::string target = found != mDirectionDic.end() ? found->second : std::string();
    for (const auto& entry : mDirectionDic) {
        if (entry.first == direction) {
            // The incoming filter follows one whole width or height behind the outgoing one.
            filters->translateFilter(entry.second, axis, c < 0 ? c + 1.0f : c - 1.0f);
            filters->setFilterEnable(entry.second, true);
        } else {
            // The swipe may have changed direction since the last call, so a filter enabled then
            // is hidden again.
            filters->setFilterEnable(entry.second, false);
        }
    }
    if (!mFilterId.empty()) {
        filters->translateFilter(mFilterId, axis, c);
    }
    if (progress < 1.0f) {
        return;
    }
    // The incoming filter must leave this map before it becomes current; otherwise a later
    // preloadFilter for the direction would remove the filter on show.
    mDirectionDic.erase(direction);
    const uint32_t back = opposite(direction);
    auto old = mDirectionDic.find(back);
    // The opposite slot is about to be reused, so its filter is released first. Both removals read
    // old before its own erase invalidates it.
    if (old != mDirectionDic.end()) {
        filters->removeFilter(old->second);
        mFilterDic.erase(old->second);
        mDirectionDic.erase(old);
    }
    if (!mFilterId.empty()) {
        // The outgoing filter now counts as preloaded for the way back: after a swipe in direction
        // 1 it waits under 0. Its mFilterDic entry stays, so its KyFilter is still held.
        mDirectionDic[back] = mFilterId;
        filters->setFilterEnable(mFilterId, false);
    }
    mFilterId = target;
    if (!mFilterId.empty()) {
        filters->translateFilter(mFilterId, 0.0f, 0.0f);
    }
}

std::shared_ptr<KyFilter> KyTemplate::getCurrentFilter() const {
    // Null when mFilterDic has no entry for the current id.
    auto it = mFilterDic.find(mFilterId);
    return it != mFilterDic.end() ? it->second : nullptr;
}

// ---- camera template ----

void KyTemplate::setCameraTemplate(const std::shared_ptr<KyCameraTemplate>& cameraTemplate) {
    // The outgoing camera template is detached first, or its later changes would still be reported
    // here.
    if (mCameraTemplate) {
        mCameraTemplate->setDelegate({});
    }
    mCameraTemplate = cameraTemplate;
    if (mCameraTemplate) {
        // shared_from_this needs this object to be owned by a shared_ptr already; otherwise it
        // throws.
        mCameraTemplate->setDelegate(std::static_pointer_cast<KyCameraTemplateDelegate>(shared_from_this()));
    }
    // Both calls read mCameraTemplate, so they must follow its replacement; when it is null they
    // switch their effects off.
    updateBeauty();
    updateFaceReshape();
    Orrin::Core::CameraTemplateManager* manager = mRenderContext ? mRenderContext->cameraTemplateManager() : nullptr;
    if (manager) {
        const bool accepted = manager->setTemplate(mCameraTemplate ? mCameraTemplate->getConfig() : nullptr, [] {});
        // The owner is told only if the engine took the template, and mDelegate is weak, so the
        // owner may be gone.
        if (accepted) {
            if (auto owner = mDelegate.lock()) {
                owner->setCameraTemplate();
            }
        }
    }
    if (mCameraTemplate) {
        // Passes the flag even when it is false, which turns off a key the previous camera
        // template left on.
        setEnableChromaKey(mCameraTemplate->enableChromaKey());
    }
}

void KyTemplate::updateBeauty() {
    Orrin::Core::CameraTemplateManager* manager = mRenderContext ? mRenderContext->cameraTemplateManager() : nullptr;
    if (!manager) {
        return;
    }
    // Starts from the engine's record, so fields not set here keep their values.
    Orrin::Core::FaceBeautySettings2 beauty = manager->faceBeautySettings2();
    if (mCameraTemplate) {
        beauty.enabled = mCameraTemplate->enableBeauty();
        beauty.complexion = static_cast<uint32_t>(mCameraTemplate->complexion());
        beauty.adjust = static_cast<uint32_t>(mCameraTemplate->adjust());
        manager->setFaceBeautySettings2(beauty);
        return;
    }
    // Without a camera template both beauty records are off: the one a camera template set too,
    // or its beauty would stay on the picture.
    Orrin::Core::FaceBeautySettings touch = manager->faceBeautySettings();
    touch.enabled = false;
    manager->setFaceBeautySettings(touch);
    beauty.enabled = false;
    manager->setFaceBeautySettings2(beauty);
}

// Copies the settings as a group from the camera template, so after a change to one of them the
// whole method can simply run again.
void KyTemplate::updateFaceReshape() {
    Orrin::Core::CameraTemplateManager* manager = mRenderContext ? mRenderContext->cameraTemplateManager() : nullptr;
    if (!manager) {
        return;
    }
    Orrin::Core::FaceReshapeSettings reshape = manager->faceReshapeSettings();
    if (mCameraTemplate) {
        const KyCameraTemplate& c = *mCameraTemplate;
        reshape.enabled = c.enableFaceReshape();
        reshape.smallChin = c.smallChin();
        reshape.bigEye = c.bigEye();
        reshape.chinStrength = c.chinStrength();
        reshape.smallFace = c.smallFace();
        reshape.smallMouth = c.smallMouth();
        reshape.noseStrength = c.noseStrength();
        reshape.noseWidth = c.noseWidth();
        reshape.foreHeadStrength = c.foreHeadStrength();
    } else {
        // Only the flag is cleared; the strengths stay in the record until a camera template
        // overwrites them.
        reshape.enabled = false;
    }
    manager->setFaceReshapeSettings(reshape);
}

void KyTemplate::setEnableChromaKey(bool enable) {
    Orrin::Core::CameraTemplateManager* manager = mRenderContext ? mRenderContext->cameraTemplateManager() : nullptr;
    // Switching on needs a camera template, because the values below come from it; switching off
    // does not.
    if (!manager || (enable && !mCameraTemplate)) {
        return;
    }
    Orrin::Core::ChromaKeySettings key = manager->chromaKeySettings();
    key.enabled = enable;
    // When switching off, the key's values stay in the record and just the flag changes.
    if (enable) {
        key.similarity = chromaValue(mCameraTemplate->chromaSimilarity());
        key.smoothness = chromaValue(mCameraTemplate->chromaSmoothness());
        key.spillReduce = chromaValue(mCameraTemplate->chromaSpillReduce());
        key.keyColor = engineColour(mCameraTemplate->chromaColor());
    }
    manager->setChromaKeySettings(key);
}

void KyTemplate::updateChromaSimilarity(float value) {
    editChromaKey(mRenderContext, [&](Orrin::Core::ChromaKeySettings& key) { key.similarity = chromaValue(value); });
}

void KyTemplate::updateChromaSmoothness(float value) {
    editChromaKey(mRenderContext, [&](Orrin::Core::ChromaKeySettings& key) { key.smoothness = chromaValue(value); });
}

// Writes the engine's record only: a later setEnableChromaKey(true) reads the value from
// mCameraTemplate again.
void KyTemplate::updateChromaSpillReduce(float value) {
    editChromaKey(mRenderContext, [&](Orrin::Core::ChromaKeySettings& key) { key.spillReduce = chromaValue(value); });
}

// Takes the same path as the numeric values, but the components are not truncated to whole
// numbers.
void KyTemplate::updateChromaColor(const KyColor& colour) {
    editChromaKey(mRenderContext, [&](Orrin::Core::ChromaKeySettings& key) { key.keyColor = engineColour(colour); });
}
