/*
 * Puts one media file on a layer of a composition and fits it there. setNewSourceFile drops the
 * old background, picks the layer, has attachMedia bind a new source, works out the scale and, for
 * blurred fill types, calls addBackground, which asks coverSource for a ready-cropped copy.
 * mMediaKey, mCoverKey and mCoverComp hold what was registered, so a later call can take it out.
 * The old media is released last, because releaseMedia removes a source only when nothing uses it.
 * draw relies on mDrawnOnce and mAnimated, which each new file resets.
 */
#include "render/DynamicSourceComp.h"

#include <algorithm>
#include <cmath>

#include "comp/CompTreeQuery.h"
#include "comp/PictureFrameContent.h"
#include "comp/RenderEffect.h"
#include "comp/RenderEffectManager.h"
#include "effects/blur/GaussianBlurEffect.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"
#include "foundation/math/Vec3.h"
#include "render/RenderManager.h"
#include "render/ReplaceSourceManager2.h"
#include "source/AVSource.h"

namespace Orrin::Core {

namespace {

const char* const kSourceImageKey = "_source_img_";
const char* const kDynamicImageKey = "_dynamic_img_";
const char* const kPictureFrameEffect = "WY_Super_Frame";
// Layers searched for a picture-frame effect carry this type bit.
constexpr int64_t kTypePictureFrameHost = 0x40;

// Null, a missing AV bit and a layer of another class all come back as null, so callers need a
// single check.
RenderAVLayer* asAVLayer(RenderLayer* layer) {
    if (layer == nullptr || (layer->layerType() & RenderLayer::kTypeAV) == 0) return nullptr;
    return dynamic_cast<RenderAVLayer*>(layer);
}

// Matches both values of defaultStartTime(). Frame 0 at 30 fps does not match and is used as
// given.
bool isDefaultStart(const TimeUnit& t) { return t.frame() == 0 && t.fps() == 6000.0; }

// The largest scale of the layer's transform over its records (a template may zoom the layer).
float largestScale(RenderLayer* layer) {
    // A layer without transform records yields 0.
    float largest = 0.0f;
    for (const auto& [frame, record] : layer->transformManager().transforms()) {
        const Vec3 scale = layer->transformManager().scale(frame);
        // Absolute values, since a mirrored layer has a negative scale: records of (-2, 1) and
        // (0.5, 0.5) give 2.
        largest = std::max({largest, std::fabs(scale.x), std::fabs(scale.y)});
    }
    return largest;
}

// The id of the layer a picture-frame effect shows as its content; empty for any other effect.
std::string contentLayerIdOf(RenderEffect* effect) {
    const auto* frame = dynamic_cast<const PictureFrameContent*>(effect);
    return frame != nullptr ? frame->getContentLayerId() : std::string();
}

}  // namespace

DynamicSourceComp::DynamicSourceComp(RenderComp* parent, const std::string& name)
    : DynamicComp(parent, name, DynamicElementSource) {}

DynamicSourceComp::DynamicSourceComp(RenderComp* parent, int width, int height, unsigned long durationFrames,
                                     const std::string& name)
    : DynamicComp(parent, width, height, durationFrames, name, DynamicElementSource) {}

// Members missing from the list start at their defaults. The copy therefore holds no background
// and no keys, and its first setNewSourceFile cannot remove what the original registered.
DynamicSourceComp::DynamicSourceComp(const DynamicSourceComp& other)
    : DynamicComp(other), mFillType(other.mFillType), mAnimated(other.mAnimated) {}

DynamicSourceComp::DynamicSourceComp(const DynamicSourceComp& other, std::map<std::string, std::string>& keyMap)
    : DynamicComp(other, keyMap), mFillType(other.mFillType), mAnimated(other.mAnimated) {}

RenderAVLayer* DynamicSourceComp::getReplaceableLayer() {
    const std::vector<RenderLayer*> all = layers();
    // Must come before all.front(), which is undefined on an empty vector.
    if (all.empty()) return nullptr;
    if (RenderAVLayer* source = asAVLayer(CompTreeQuery::getLayerByUIKey(this, kSourceImageKey))) return source;
    RenderLayer* dynamic = CompTreeQuery::getLayerByUIKey(this, kDynamicImageKey);
    // The first layer is tried only when no layer has the key. A keyed layer that is not
    // audio-visual gives null rather than falling back.
    return asAVLayer(dynamic != nullptr ? dynamic : all.front());
}

AVSource* DynamicSourceComp::attachMedia(RenderAVLayer* layer, const WyReplaceableAssetInfo& info) {
    RenderRoot* root = manager();
    if (root == nullptr) return nullptr;
    const std::string key = root->createAVFileSource(info.filePath, Unique::GenerateID(), 0.0, "");
    AVSource* source = key.empty() ? nullptr : root->source(key);
    // Up to here nothing has changed: on failure the layer keeps its old source and mMediaKey its
    // old value.
    if (source == nullptr) return nullptr;
    layer->setSourceID(key, true);
    source->setSourceExtraAttribute(info);
    // Set only on success, so after a failure the key still names the previous source and
    // releaseMedia leaves that one alone.
    mMediaKey = key;
    return source;
}

RenderLayer* DynamicSourceComp::pictureFrameContent() {
    for (RenderLayer* layer : layers()) {
        if ((layer->layerType() & kTypePictureFrameHost) == 0) continue;
        RenderEffect* effect = layer->getEffectByName(kPictureFrameEffect);
        if (effect == nullptr) continue;
        const std::string id = contentLayerIdOf(effect);
        // An id that names no layer of this composition does not end the search; the next host
        // layer is tried.
        if (RenderLayer* content = id.empty() ? nullptr : this->layer(id)) return content;
    }
    return nullptr;
}

AVSource* DynamicSourceComp::coverSource(AVSource* source) {
    auto* root = dynamic_cast<RenderManager*>(manager());
    if (root == nullptr) return nullptr;
    ReplaceSourceManager2::MediaAttr attr;
    attr.adaptType = ReplaceSourceManager2::MediaAdaptFill;
    RenderComp* comp = ReplaceSourceManager2::createCompToCrop(root, width(false), height(false), source, attr, true);
    if (comp == nullptr) return nullptr;
    const std::string key = root->createCompSource(comp, Unique::GenerateID(), "");
    AVSource* made = key.empty() ? nullptr : root->source(key);
    if (made == nullptr) {
        // No key has been stored yet, so removeBackground could not find this composition later;
        // it has to go now.
        root->removeComp(comp->name(), true);
        return nullptr;
    }
    mCoverKey = key;
    mCoverComp = comp->name();
    return made;
}

void DynamicSourceComp::removeBackground() {
    // A cover is made only on the way to a background layer, so without the layer there are no
    // cover keys to clear either.
    if (mBackgroundLayer == nullptr) return;
    if (removeLayer(mBackgroundLayer)) delete mBackgroundLayer;
    mBackgroundLayer = nullptr;
    // The covering copy goes with it: its source first (which no layer shows now), then its
    // composition, whose layer lets go of the media.
    RenderRoot* root = manager();
    if (root != nullptr && !mCoverKey.empty()) {
        AVSource* cover = root->source(mCoverKey);
        if (cover != nullptr && cover->noneUseThisSource()) root->removeSource(mCoverKey, true);
        if (auto* owner = dynamic_cast<RenderManager*>(root); owner != nullptr && !mCoverComp.empty()) {
            owner->removeComp(mCoverComp, true);
        }
    }
    mCoverKey.clear();
    mCoverComp.clear();
}

void DynamicSourceComp::releaseMedia(const std::string& key) {
    RenderRoot* root = manager();
    // An unchanged key means that no new media was attached. The old source is still the current
    // one and must stay.
    if (key.empty() || key == mMediaKey || root == nullptr) return;
    AVSource* previous = root->source(key);
    if (previous != nullptr && previous->noneUseThisSource()) root->removeSource(key, true);
}

RenderAVLayer* DynamicSourceComp::setNewSourceFile(const WyReplaceableAssetInfo& info, TimeUnit start) {
    mSourceFile = info.filePath;
    mDrawnOnce = false;
    mAnimated = false;
    // What the previous file brought in goes once the new one is in place.
    removeBackground();
    // A copy, because attachMedia overwrites mMediaKey.
    const std::string previousMedia = mMediaKey;
    // Every return below goes through done, so the previous media is considered for release on
    // failure as well as on success.
    auto done = [this, &previousMedia](RenderAVLayer* result) {
        releaseMedia(previousMedia);
        return result;
    };
    auto isAnimated = [](const AVSource* source) {
        return source->fileType() == AVSource::FileTypeVideo || source->fileType() == AVSource::FileTypeGif;
    };

    // The template placed this layer for the media as it is: no fitting, no timing.
    if (RenderAVLayer* asIs = asAVLayer(CompTreeQuery::getLayerByUIKey(this, kSourceImageKey))) {
        AVSource* source = attachMedia(asIs, info);
        if (source == nullptr) return done(nullptr);
        mAnimated = isAnimated(source);
        return done(asIs);
    }

    RenderLayer* target = CompTreeQuery::getLayerByUIKey(this, kDynamicImageKey);
    if (target == nullptr && layers().empty()) {
        auto* fresh = new RenderAVLayer(this);
        // Times are counted in this composition's frames: a durationFrame() of 90 at 30 fps makes
        // a layer of 3 seconds.
        const double fps = frameRate();
        fresh->setLayerStartTime(TimeUnit(int64_t{0}, fps));
        fresh->setLayerInPoint(TimeUnit(int64_t{0}, fps));
        fresh->setLayerDuration(TimeUnit(static_cast<int64_t>(durationFrame()), fps));
        addLayer(fresh, false, LayerGroupTypeTemplate);
        target = fresh;
    } else if (target == nullptr && mFillType == DynamicSourceFillPictureFrame) {
        target = pictureFrameContent();
        if (target == nullptr) {
            WYLogError("Illegal source comp! Replace File:%s", info.filePath.c_str());
            return done(nullptr);
        }
    } else if (target == nullptr) {
        target = layers().front();
    }
    RenderAVLayer* media = asAVLayer(target);
    if (media == nullptr) return done(nullptr);

    AVSource* source = attachMedia(media, info);
    if (source == nullptr) return done(nullptr);
    // A video in a picture frame plays too: the segment is drawn every frame for it.
    mAnimated = isAnimated(source);
    // Ends before the fitting: start is not applied and the content layer keeps the transform it
    // had.
    if (mFillType == DynamicSourceFillPictureFrame) return done(media);
    // The layer already has the new source at this point, although the caller gets null.
    if (!source->isValid()) return done(nullptr);

    // Still time 0, but expressed at the composition's rate instead of 6000.
    if (isDefaultStart(start)) start = TimeUnit(int64_t{0}, frameRate());
    media->setLayerStartTime(start);

    const int mediaWidth = source->width(false);
    const int mediaHeight = source->height(false);
    // Guards the divisions below. The layer is returned with its transform unchanged and without a
    // background.
    if (mediaWidth <= 0 || mediaHeight <= 0) return done(media);
    const float rw = static_cast<float>(width(false)) / static_cast<float>(mediaWidth);
    const float rh = static_cast<float>(height(false)) / static_cast<float>(mediaHeight);
    // Covering is the default. For 1920 x 1080 media in a 720 x 1280 composition, rw is 0.375 and
    // rh about 1.185: covering takes 1.185 and crops the sides, containing takes 0.375 and shows
    // 720 x 405.
    float scale = std::max(rw, rh);
    switch (mFillType) {
        case DynamicSourceFillContainBlur:
        case DynamicSourceFillContain:
            scale = std::min(rw, rh);
            break;
        case DynamicSourceFillWidth:
        case DynamicSourceFillWidthBlur:
            scale = rw;
            break;
        case DynamicSourceFillHeight:
        case DynamicSourceFillHeightBlur:
            scale = rh;
            break;
        default:
            break;
    }
    // Anchor in media pixels, position in composition pixels: the media's centre lands on the
    // composition's centre whatever the scale.
    media->setAnchorAtTime(Vec3(mediaWidth * 0.5f, mediaHeight * 0.5f, 0.0f), 0);
    media->setPositionAtTime(Vec3(width(false) * 0.5f, height(false) * 0.5f, 0.0f), 0);
    media->setScaleAtTime(Vec3(scale, scale, 1.0f), 0);
    // The composition holds the media at no more than its largest scale: a video is uploaded at
    // that size.
    const float drawn = largestScale(media);
    source->setDrawnSize(media, static_cast<float>(mediaWidth) * drawn, static_cast<float>(mediaHeight) * drawn);
    if (mFillType == DynamicSourceFillContainBlur || mFillType == DynamicSourceFillWidthBlur ||
        mFillType == DynamicSourceFillHeightBlur) {
        // Passes the covering scale, not the one chosen above, since the background has to fill
        // the area the media leaves free.
        addBackground(media, source, std::max(rw, rh));
    }
    return done(media);
}

// Copies the target's timing, so the target must have its start time, in point and duration before
// this is called.
void DynamicSourceComp::addBackground(RenderAVLayer* target, AVSource* source, float scale) {
    auto* background = new RenderAVLayer(this);
    // The blur reads a copy of the media already covering the composition at its size, not the
    // media at its own (a 1080p video would be blurred at 1080p each frame); its size is scaled
    // by the cover scale, so that the picture stays that of the media blurred and then scaled.
    AVSource* shown = source;
    float blurSize = kBackgroundBlurSize;
    if (AVSource* cover = coverSource(source)) {
        shown = cover;
        // Media of 360 x 640 in a 720 x 1280 composition has scale 2: the copy is blurred with 40
        // and shown at scale 1. Without a copy, the media itself is blurred with 20 and shown at
        // scale 2.
        blurSize *= scale;
        scale = 1.0f;
    }
    background->setSourceID(shown->key(), true);
    background->setLayerStartTime(target->layerStartTime());
    background->setLayerInPoint(target->layerInPoint());
    background->setLayerDuration(target->layerDuration());
    // The size of whichever source is shown, the copy or the media; the other one's size would put
    // the picture off centre.
    background->setAnchorAtTime(Vec3(shown->width(false) * 0.5f, shown->height(false) * 0.5f, 0.0f), 0);
    background->setPositionAtTime(Vec3(width(false) * 0.5f, height(false) * 0.5f, 0.0f), 0);
    background->setScaleAtTime(Vec3(scale, scale, 1.0f), 0);
    insertLayerAt(background, 0, LayerGroupTypeTemplate);
    // When no effect can be made the background stays, unblurred.
    if (RenderEffect* effect = RenderEffectManager::createEffect("WY_Gaussian_Blur", background)) {
        if (auto* blur = dynamic_cast<GaussianBlurEffect*>(effect)) blur->setBlurScale(blurSize);
        background->addEffect(effect);
    }
    background->contentLoaded();
    // Kept so that removeBackground can find the layer when the next file arrives.
    mBackgroundLayer = background;
}

void DynamicSourceComp::draw(GLTexture target, const TimeUnit& time) {
    // Without a destination there is no earlier output to reuse, so even a still has to be drawn
    // again.
    if (getDestination() == nullptr) mDrawnOnce = false;
    if (mDrawnOnce) return;
    // Stays false for a video or GIF, which is why those pass the check above on each call.
    mDrawnOnce = !mAnimated;
    RenderComp::draw(target, time);
}

}  // namespace Orrin::Core
