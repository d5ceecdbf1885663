/*
 * Gives the host control of the stickers in a render context and owns the Config behind each one,
 * which the engine goes on reading after it is added. Calls look the engine's manager up through
 * engine() and do nothing or return a neutral value when it is missing. A removed sticker's Config
 * waits in mRetired until the engine has no layer left under that id. Bounding box and crop layer
 * work holds the draw lock. detach hands all Configs to the caller and cuts the tie to the
 * context.
 */
#include "api/template/KyStickerManager.h"

#include <algorithm>

#include "api/KyCommon.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "foundation/SemaphoreGuard.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"
#include "render/RenderContext.h"
#include "render/StickerManager.h"
#include "template/Config.h"
#include "template/TemplateType.h"

using Orrin::Core::Config;
using Orrin::Core::SemaphoreGuard;
using Orrin::Core::Vec3;

KyStickerManager::KyStickerManager(Orrin::Core::RenderContext* context) : mRenderContext(context) {}

KyStickerManager::~KyStickerManager() = default;

// Looked up afresh on every call, so clearing mRenderContext in detach is enough to turn the other
// methods into no-ops.
Orrin::Core::StickerManager* KyStickerManager::engine() const {
    return mRenderContext ? mRenderContext->stickerManager() : nullptr;
}

std::optional<std::string> KyStickerManager::addSticker(const std::string& path) {
    Orrin::Core::StickerManager* stickers = engine();
    if (!stickers || path.empty()) {
        return std::nullopt;
    }
    // Removal often has to leave Configs behind, so each add takes the chance to free those whose
    // layers have gone since.
    pruneRetired();
    auto config = std::make_unique<Config>(path);
    // Tests a single bit, so a template whose type has other bits set as well is accepted.
    if ((config->templateType() & Orrin::Core::TemplateSticker) == 0) {
        KyCommon::printLog("sticker path error", 4);
        return std::nullopt;
    }
    // The engine gets a bare pointer and ownership stays here: from now on the Config must live as
    // long as the engine may read it.
    const std::string id = stickers->add(config.get(), 0, false);
    if (id.empty()) {
        KyCommon::printLog("sticker add failed", 4);
        return std::nullopt;
    }
    // The engine can return an id that is already in use. Assigning over the entry in mConfigs
    // would destroy the Config the engine still reads.
    if (mConfigs.count(id) != 0) {
        // The engine keeps reading the Config it was first given under this id; this one was read
        // only while being added and waits with the retired ones.
        mRetired.emplace_back(id, std::move(config));
    } else {
        mConfigs[id] = std::move(config);
    }
    stickers->setEnable(id, true);
    return id;
}

void KyStickerManager::removeSticker(const std::string& id) {
    Orrin::Core::StickerManager* stickers = engine();
    if (!stickers || id.empty()) {
        return;
    }
    stickers->remove(id);
    // An id without a Config here was still passed to the engine above; there is just nothing to
    // retire.
    auto it = mConfigs.find(id);
    if (it != mConfigs.end()) {
        // Freed by the engine at its next draw; the Config waits until then.
        mRetired.emplace_back(id, std::move(it->second));
        mConfigs.erase(it);
    }
    // Frees the Config at once if the layer is already gone; otherwise it stays until a later add
    // or remove, or until detach.
    pruneRetired();
}

// Deletes the retired Configs whose id no longer has a layer. If one sticker was added twice under
// the same id, the second Config is retired straight away and the first on removal; both go once
// layer(id) is null.
void KyStickerManager::pruneRetired() {
    Orrin::Core::StickerManager* stickers = engine();
    if (!stickers) {
        return;
    }
    mRetired.erase(std::remove_if(mRetired.begin(), mRetired.end(),
                                  [&](const auto& entry) { return stickers->layer(entry.first) == nullptr; }),
                   mRetired.end());
}

// Moves out the Configs in use and the retired ones alike, since the engine may still be reading
// either kind. The caller becomes their owner and decides when they die; this object is left empty
// and without a context.
std::vector<std::unique_ptr<Config>> KyStickerManager::detach() {
    std::vector<std::unique_ptr<Config>> held;
    for (auto& entry : mConfigs) {
        held.push_back(std::move(entry.second));
    }
    for (auto& entry : mRetired) {
        held.push_back(std::move(entry.second));
    }
    mConfigs.clear();
    mRetired.clear();
    mRenderContext = nullptr;
    return held;
}

// The pointer is borrowed. It stays valid after removeSticker only until the retired Config is
// pruned.
Config* KyStickerManager::getFirstStickerConfig() const {
    return mConfigs.empty() ? nullptr : mConfigs.begin()->second.get();
}

std::optional<std::string> KyStickerManager::getStickerAtPoint(KyPoint point) {
    Orrin::Core::StickerManager* stickers = engine();
    if (!stickers) {
        return std::nullopt;
    }
    return stickers->getStickerAtPoint(static_cast<float>(point.x), static_cast<float>(point.y));
}

// Taken from the Config's main composition, not from the engine, so scaling the sticker does not
// change it. A removed id gives the default size at once, even while its layer still waits for the
// next draw.
KySize KyStickerManager::getStickerOriginalSize(const std::string& id) const {
    auto it = mConfigs.find(id);
    if (id.empty() || it == mConfigs.end()) {
        return {};
    }
    return {static_cast<double>(it->second->mainCompWidth()), static_cast<double>(it->second->mainCompHeight())};
}

KyRect KyStickerManager::getBoundingBox(const std::string& id) {
    Orrin::Core::StickerManager* stickers = engine();
    if (!stickers || id.empty()) {
        return {};
    }
    // Taken before the layer is looked up and held until the corners are read, because drawing is
    // when the engine frees removed layers.
    SemaphoreGuard drawing(mRenderContext->drawLock());
    Orrin::Core::RenderAVLayer* layer = stickers->layer(id);
    if (!layer) {
        return {};
    }
    Orrin::Core::Vec2 p[4];
    layer->getLayerTightBoundingBox(p[0], p[1], p[2], p[3], false);
    // Starting from the first corner, not from 0, keeps the box right when all corners lie on one
    // side of the origin. The result is upright even for a turned sticker: corners (10, 0), (20,
    // 10), (10, 20), (0, 10) give x 0, y 0, width 20, height 20.
    float minX = p[0].x, maxX = p[0].x, minY = p[0].y, maxY = p[0].y;
    for (const auto& q : p) {
        minX = std::min(minX, q.x);
        maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y);
        maxY = std::max(maxY, q.y);
    }
    return {minX, minY, static_cast<double>(maxX - minX), static_cast<double>(maxY - minY)};
}

void KyStickerManager::pauseSticker(const std::string& id) {
    if (Orrin::Core::StickerManager* stickers = engine(); stickers && !id.empty()) {
        stickers->pause(id);
    }
}

void KyStickerManager::resumeSticker(const std::string& id) {
    if (Orrin::Core::StickerManager* stickers = engine(); stickers && !id.empty()) {
        stickers->resume(id);
    }
}

// Without an engine or an id the answer is false, the same as for a sticker that is running.
bool KyStickerManager::getStickerPaused(const std::string& id) {
    Orrin::Core::StickerManager* stickers = engine();
    return stickers && !id.empty() && stickers->paused(id);
}

void KyStickerManager::setStickerPosition(const std::string& id, KyPoint position) {
    if (Orrin::Core::StickerManager* stickers = engine(); stickers && !id.empty()) {
        // The host's doubles are narrowed to the engine's floats, so a position read back may
        // differ slightly from the one set.
        stickers->setTranslate(id, static_cast<float>(position.x), static_cast<float>(position.y));
    }
}

void KyStickerManager::setStickerAnchor(const std::string& id, KyPoint anchor) {
    if (Orrin::Core::StickerManager* stickers = engine(); stickers && !id.empty()) {
        stickers->setAnchor(id, static_cast<float>(anchor.x), static_cast<float>(anchor.y));
    }
}

void KyStickerManager::setStickerScale(const std::string& id, float scaleX, float scaleY) {
    if (Orrin::Core::StickerManager* stickers = engine(); stickers && !id.empty()) {
        stickers->setScale(id, scaleX, scaleY);
    }
}

void KyStickerManager::setStickerRotate(const std::string& id, float degrees) {
    if (Orrin::Core::StickerManager* stickers = engine(); stickers && !id.empty()) {
        stickers->setRotation(id, degrees);
    }
}

KyPoint KyStickerManager::getStickerPositon(const std::string& id) {
    Orrin::Core::StickerManager* stickers = engine();
    if (!stickers || id.empty()) {
        return {};
    }
    const Vec3 v = stickers->position(id);
    return {v.x, v.y};
}

KyPoint KyStickerManager::getStickerAnchor(const std::string& id) {
    Orrin::Core::StickerManager* stickers = engine();
    if (!stickers || id.empty()) {
        return {};
    }
    const Vec3 v = stickers->anchor(id);
    return {v.x, v.y};
}

KyPoint KyStickerManager::getStickerScale(const std::string& id) {
    Orrin::Core::StickerManager* stickers = engine();
    if (!stickers || id.empty()) {
        // The fallback is 1, 1, a scale that changes nothing, unlike position and anchor, which
        // fall back to a default point.
        return {1, 1};
    }
    // An id the engine does not know reads as the zero vector.
    const Vec3 v = stickers->scale(id);
    return {v.x, v.y};
}

float KyStickerManager::getStickerRotation(const std::string& id) {
    Orrin::Core::StickerManager* stickers = engine();
    if (!stickers || id.empty()) {
        return 0;
    }
    // Only the z part is the turn within the picture plane, the part setStickerRotate is meant to
    // control.
    return stickers->rotation(id).z;
}

bool KyStickerManager::replaceSource(const std::string& id, int sourceIndex, const std::string& path, bool isAdapt) {
    Orrin::Core::StickerManager* stickers = engine();
    if (!stickers || id.empty() || path.empty()) {
        return false;
    }
    // The engine takes the path before the index, the reverse of this method's own order.
    return stickers->replaceSource(id, path, sourceIndex, isAdapt);
}

bool KyStickerManager::replaceSourceWithNoCrop(const std::string& id, int sourceIndex, const std::string& path) {
    Orrin::Core::StickerManager* stickers = engine();
    if (!stickers || id.empty() || path.empty()) {
        return false;
    }
    return stickers->replaceSourceWithNoCrop(id, path, sourceIndex);
}

// Runs f on the crop layer of one source, under the draw lock. f is not called when the engine,
// the id or the layer is missing, so callers that return a value must preset it. f must not call
// getBoundingBox or withCropLayer, which wait for the same lock.
template <typename F>
void KyStickerManager::withCropLayer(const std::string& id, int sourceIndex, F&& f) {
    Orrin::Core::StickerManager* stickers = engine();
    if (!stickers || id.empty()) {
        return;
    }
    // The crop layer is read and moved while no frame draws.
    SemaphoreGuard drawing(mRenderContext->drawLock());
    if (Orrin::Core::RenderAVLayer* crop = stickers->getCropLayer(id, sourceIndex)) {
        f(*crop);
    }
}

void KyStickerManager::setSourcePosition(const std::string& id, int sourceIndex, KyPoint position) {
    withCropLayer(id, sourceIndex, [&](Orrin::Core::RenderAVLayer& crop) {
        // Written at time 0, the time getSourcePositon reads back.
        crop.setPositionAtTime(Vec3(static_cast<float>(position.x), static_cast<float>(position.y), 0.0f), 0);
        // Done after the change and still under the draw lock, so no frame can fall between the
        // two; a layer without a parent comp has nothing to mark.
        if (crop.parentComp()) crop.parentComp()->markContentDirty(true);
    });
}

void KyStickerManager::setSourceScale(const std::string& id, int sourceIndex, float scaleX, float scaleY) {
    withCropLayer(id, sourceIndex, [&](Orrin::Core::RenderAVLayer& crop) {
        // The z factor is 1, so depth is left unscaled.
        crop.setScaleAtTime(Vec3(scaleX, scaleY, 1.0f), 0);
        if (crop.parentComp()) crop.parentComp()->markContentDirty(true);
    });
}

void KyStickerManager::setSourceRotate(const std::string& id, int sourceIndex, float degrees) {
    withCropLayer(id, sourceIndex, [&](Orrin::Core::RenderAVLayer& crop) {
        // Sets all three axes: any x or y rotation the layer had is replaced by 0.
        crop.setRotationAtTime(Vec3(0.0f, 0.0f, degrees), 0);
        if (crop.parentComp()) crop.parentComp()->markContentDirty(true);
    });
}

KyPoint KyStickerManager::getSourcePositon(const std::string& id, int sourceIndex) {
    // Returned unchanged when there is no crop layer, so the host cannot tell that case from a
    // real position of the same value.
    KyPoint p;
    withCropLayer(id, sourceIndex, [&](Orrin::Core::RenderAVLayer& crop) {
        const Vec3 v = crop.getPosition(0);
        p = {v.x, v.y};
    });
    return p;
}

KyPoint KyStickerManager::getSourceScale(const std::string& id, int sourceIndex) {
    // Preset to the neutral scale for the case where the lambda never runs.
    KyPoint p{1, 1};
    withCropLayer(id, sourceIndex, [&](Orrin::Core::RenderAVLayer& crop) {
        const Vec3 v = crop.getScale(0);
        p = {v.x, v.y};
    });
    return p;
}

float KyStickerManager::getSourceRotation(const std::string& id, int sourceIndex) {
    float r = 0;
    // Reads the z axis only, matching setSourceRotate; the lambda has finished before r is
    // returned, and 0 remains if there is no crop layer.
    withCropLayer(id, sourceIndex, [&](Orrin::Core::RenderAVLayer& crop) { r = crop.getRotation(0).z; });
    return r;
}
