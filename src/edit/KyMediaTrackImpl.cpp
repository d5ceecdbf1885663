#include "edit/KyMediaTrackImpl.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderComp.h"
#include "comp/TimeRemapper.h"
#include "edit/KyAudioManagerImpl.h"
#include "edit/KyAudioTrackImpl.h"
#include "edit/KyCompositeImpl.h"
#include "edit/KyCompositePackage.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyMediaFilePackage.h"
#include "edit/KyPackage.h"
#include "edit/KyTexturePackage.h"
#include "edit/KyVideoSequenceDelegate.h"
#include "edit/WyEditRender.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "gl/blend/AEBlendPass.h"
#include "gl/shape/Path.h"
#include "source/AVSource.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"
#include "template/WyReplaceableAssetInfo.h"

namespace KyEdit {

using Orrin::Core::AVSource;
using Orrin::Core::TimeUnit;

namespace {
// A texture resource has no length of its own.
constexpr double kTextureDuration = 3.0;

// Drops a source from the render manager on the GL thread, where its textures live; the source's
// video-sequence delegate, if any, goes after it, since the source calls it until it is gone.
void releaseSourceLater(KyEditManagerInternal* session, AVSource* source,
                        std::shared_ptr<KyVideoSequenceDelegate> delegate) {
    if (source == nullptr) return;
    const std::string key = source->key();
    session->addContextSafeTask([session, key, delegate]() mutable {
        if (WyEditRender* render = session->render()) render->removeSource(key, true);
        delegate.reset();
    });
}
}  // namespace

KyMediaTrackImpl::KyMediaTrackImpl(KyCompositeImpl* composite, const KyWYResource& resource, double duration)
    : KyRenderTrackImpl(composite, KyWYTrackTypeMedia) {
    setResource(resource, duration, nullptr);
}

KyMediaTrackImpl::KyMediaTrackImpl(KyCompositeImpl* composite, const rapidjson::Value& json)
    : KyRenderTrackImpl(composite, KyWYTrackTypeMedia) {
    loadTrackFromJson(json);
}

KyMediaTrackImpl::KyMediaTrackImpl(KyCompositeImpl* composite, const KyMediaTrackImpl* other)
    : KyRenderTrackImpl(composite, other) {
    if (other->mPackage != nullptr) {
        // The stored source-time length, at speed 1 until the speed below re-times it: the track
        // time length would be divided by the speed twice.
        setResource(KyWYResource(*other->mPackage->resource()), other->mDurationInSource, nullptr);
    }
    if (other->mPlayback) setPlayback(true);
    if (other->hasSpeedCurve()) {
        setSpeedByCurve(other->speedCurvePath(), other->mCurveRatio);
    } else {
        setSpeed(other->mSpeed);
    }
    if (other->hasFreeze()) setFreezeTime(other->freezeTime());
    setLoop(other->loop());
    if (other->hasCrop()) setCropData(other->mCropWidth, other->mCropHeight, other->cropTransform());
    setBlendMode(other->blendMode());
    if (other->mMask != nullptr) {
        setMaskShape(*other->mMask);
        setMaskShapeInverse(other->mMaskInverse);
        setMaskTransform(other->mMaskAffine);
    }
    // Loading the media trimmed nothing and started at the copied start: the copy shows the
    // same span of the media at the same place as the original.
    setStartTime(other->mStartTime);
    setOffsetTime(localTimeToSpeed(other->mOffsetInSource));
    setDuration(localTimeToSpeed(other->mDurationInSource));
    copyEffectsFrom(*other);
}

std::unique_ptr<KyRenderTrackImpl> KyMediaTrackImpl::clone() {
    return std::make_unique<KyMediaTrackImpl>(compositeImpl(), this);
}

KyMediaTrackImpl::~KyMediaTrackImpl() {
    if (mMediaSource != nullptr) {
        // A cropped track is a user of its media besides the crop's picture its layer shows.
        if (avSource() == mMediaSource) setAVSource(nullptr);
        mMediaSource->unuseThisSource(this);
        if (WyEditRender* render = editManager()->render()) render->removeSource(mMediaSource->key(), true);
        mMediaSource = nullptr;
    }
    // Only once the source that calls it is gone.
    mSequenceDelegate.reset();
    if (mAudio) {
        if (KyAudioManagerImpl* audio = editManager()->existingAudioManager())
            audio->removeTrack(mAudio->audioTrack()->trackId());
        mAudio.reset();
    }
    deleteCrop();
}

KyCompositeImpl* KyMediaTrackImpl::nestedComposite() const {
    auto* package = dynamic_cast<KyCompositePackage*>(mPackage.get());
    return package != nullptr ? package->composite() : nullptr;
}

void KyMediaTrackImpl::releaseMedia() {
    // A composite this track no longer plays sounds through another track that plays it, or not at all.
    KyCompositeImpl* played = nestedComposite();
    mPackage.reset();
    if (played != nullptr) editManager()->updateNestedWindow(played);
    if (mMediaSource != nullptr) {
        if (avSource() == mMediaSource) setAVSource(nullptr);
        mMediaSource->unuseThisSource(this);
        releaseSourceLater(editManager(), mMediaSource, std::move(mSequenceDelegate));
        mMediaSource = nullptr;
        deleteCrop();
    }
    mSequenceDelegate.reset();
    if (mAudio) {
        if (KyAudioManagerImpl* audio = editManager()->existingAudioManager())
            audio->removeTrack(mAudio->audioTrack()->trackId());
        mAudio.reset();
    }
}

bool KyMediaTrackImpl::acceptsResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    if (!resource.isValid()) {
        KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
        return false;
    }
    const int32_t type = resource.resourceType();
    if (type != KyWYResourceTypeMediaFile && type != KyWYResourceTypeTexture && type != KyWYResourceTypeComposite) {
        KySetError(error, KyWY_ERROR_RESOURCE_TYPE);
        return false;
    }
    return true;
}

bool KyMediaTrackImpl::setResource(const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error) {
    if (!acceptsResource(resource, error) || !compositeImpl()->acceptsNested(resource, error)) return false;
    const int32_t type = resource.resourceType();
    releaseMedia();
    KyEditManagerInternal* session = editManager();
    mPackage = KyPackage::createPackageFromResource(resource, session);
    WyEditRender* render = session->render();
    std::string key;
    if (render != nullptr && mPackage != nullptr) {
        const std::string fresh = Orrin::Core::Unique::GenerateID();
        if (type == KyWYResourceTypeMediaFile) {
            auto* media = static_cast<KyMediaFilePackage*>(mPackage.get());
            if (resource.fileType() == KyWYFileTypeVideoSequence) {
                if (KyWYVideoSequenceDelegate* host = resource.videoSequenceDelegate()) {
                    mSequenceDelegate =
                        std::make_shared<KyVideoSequenceDelegate>(host, resource.videoSequenceDelegateKeeper());
                }
                if (Orrin::Core::VideoSequenceData* data = media->videoSequenceData()) {
                    key = render->createVideoSequenceSource(*data, fresh, mSequenceDelegate.get());
                }
            } else {
                key = render->createAVFileSource(media->mediaFile(), fresh, 0.0, "");
            }
        } else if (type == KyWYResourceTypeComposite) {
            if (KyCompositeImpl* nested = nestedComposite(); nested != nullptr && nested->renderComp() != nullptr) {
                key = render->createCompSource(nested->renderComp(), fresh, "");
            }
        } else {
            auto* texture = static_cast<KyTexturePackage*>(mPackage.get());
            key = render->createTextureSource(Orrin::Core::GLTexture(texture->textureId(), texture->shouldFlip()),
                                              Orrin::Core::ColorFormatRGBA, resource.width(), resource.height(), fresh);
        }
    }
    if (duration == 0.0) {
        if (type == KyWYResourceTypeMediaFile) {
            duration = localTimeToSpeed(resource.duration());
        } else if (type == KyWYResourceTypeComposite) {
            KyCompositeImpl* nested = nestedComposite();
            duration = localTimeToSpeed(nested != nullptr ? nested->duration() : 0.0);
        } else {
            duration = kTextureDuration;
        }
    }
    AVSource* source = key.empty() || render == nullptr ? nullptr : render->source(key);
    // A package that could not open its media, or a source that could not read it, is a failure:
    // the track is left without media rather than reported as showing it.
    if (mPackage == nullptr || !mPackage->isValid() || source == nullptr || !source->isValid()) {
        WYLogError("media track %s: cannot open the media '%s'", mId.c_str(), resource.resourcePath().c_str());
        if (source != nullptr) render->removeSource(key, true);
        mPackage.reset();
        mSequenceDelegate.reset();
        KySetError(error, KyWY_ERROR_FAILED);
        return false;
    }
    mMediaSource = source;
    setAVSource(source);
    passSettingsToSource();
    KyAudioManagerImpl* audioManager = session->audioManager();
    if (audioManager != nullptr && type == KyWYResourceTypeMediaFile && resource.fileType() == KyWYFileTypeVideo) {
        std::unique_ptr<KyAudioTrackImpl> audio =
            audioManager->addAudioTrack(compositeImpl(), session->audioResource(resource.resourcePath()), duration,
                                        nullptr, Orrin::Audio::SoundPlacement::Picture);
        if (audio && audio->isValid()) {
            mAudio = std::make_unique<KyMediaAudio>(std::move(audio));
        } else if (audio) {
            audioManager->removeTrack(audio->trackId());
        }
    }
    setOffsetTime(0.0);
    setDuration(duration);
    // Effects, scratch objects and mask follow media of another size.
    markTrackContentChanged();
    markTransformChanged();
    KySetError(error, KyWY_ERROR_SUCCESS);
    return true;
}

void KyMediaTrackImpl::unprepare() {
    KyRenderTrackImpl::unprepare();
    // The track's own source: a composite's picture is its composition's, which other tracks may
    // show, and is left to it.
    if (mMediaSource != nullptr && mMediaSource->sourceType() != AVSource::SourceTypeComp)
        mMediaSource->forceUnload(true);
}

// The source learns the track's playback settings whenever it is made, so that a replaced media
// keeps playing the way the host set the track up.
void KyMediaTrackImpl::passSettingsToSource() {
    if (mMediaSource == nullptr) return;
    Orrin::Core::WyReplaceableAssetInfo info = mMediaSource->sourceExtraAttribute();
    info.loop = mIsLooping ? 1 : 0;
    mMediaSource->setSourceExtraAttribute(info);
    mMediaSource->setPlayback(mPlayback);
}

bool KyMediaTrackImpl::replaceMediaResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    const double duration = std::min(localTimeToSpeed(resource.duration()), trackDuration());
    const bool frozen = hasFreeze();
    const double freeze = freezeTime();
    if (!setResource(resource, duration, error)) return false;
    if (frozen) setFreezeTime(freeze);
    return true;
}

KyWYResource* KyMediaTrackImpl::resource() { return mPackage != nullptr ? mPackage->resource() : nullptr; }

bool KyMediaTrackImpl::isStaticImage() const {
    if (mPackage == nullptr) return true;
    const KyResourceData& data = mPackage->resourceData();
    return data.resourceType == KyWYResourceTypeTexture ||
           (data.resourceType == KyWYResourceTypeMediaFile && data.fileType == KyWYFileTypeImage);
}

double KyMediaTrackImpl::trackSourceDuration() const {
    if (mPackage == nullptr || isStaticImage()) return 0.0;
    return mPackage->resourceData().duration / averageSpeed();
}

int KyMediaTrackImpl::trackWidth() {
    if (mCropWidth > 0) return mCropWidth;
    return mMediaSource != nullptr ? mMediaSource->width(false) : KyRenderTrackImpl::trackWidth();
}

int KyMediaTrackImpl::trackHeight() {
    if (mCropHeight > 0) return mCropHeight;
    return mMediaSource != nullptr ? mMediaSource->height(false) : KyRenderTrackImpl::trackHeight();
}

void KyMediaTrackImpl::setBlendMode(int32_t mode) {
    RenderAVLayer::setBlendMode(static_cast<Orrin::Core::BlendMode>(mode));
}

int32_t KyMediaTrackImpl::blendMode() const { return static_cast<int32_t>(RenderAVLayer::blendMode()); }

// ---- timing ----

void KyMediaTrackImpl::setSpeedInternal(double speed) {
    // Kept as given (a document holds it to the last digit, so a load gives the same speed and the
    // same times); projects written before with six decimals read back as they were written.
    const double before = mSpeed;
    mSpeed = std::max(speed, 1e-6);
    speed = mSpeed;
    setStretch(1.0 / speed);
    // Keep the display time and the media span shown. An unchanged speed leaves the start as it
    // is: moved to the display time as the engine's time base holds it, it would drift on every load.
    if (mSpeed != before) moveToTime(layerInPoint().seconds());
    setDuration(mDurationInSource / speed);
    updateAudio();
}

void KyMediaTrackImpl::setSpeed(double speed) {
    if (!std::isfinite(speed) || speed <= 0.0) {
        WYLogError("media track %s: speed %g refused, it must be above 0", mId.c_str(), speed);
        return;
    }
    // Outside the range a clip would last for ages or for no frame at all.
    if (speed < kMinSpeed || speed > kMaxSpeed) {
        WYLogError("media track %s: speed %g refused, it must lie within %g..%g", mId.c_str(), speed, kMinSpeed,
                   kMaxSpeed);
        return;
    }
    if (mSpeedCurve != nullptr) {
        mSpeedCurve.reset();
        mCurveRatio = 1.0;
        if (!hasFreeze()) editManager()->addContextSafeTask([this]() { setTimeReMapper(nullptr); });
    }
    setSpeedInternal(speed);
}

void KyMediaTrackImpl::setSpeedByCurve(const KyWYSegmentPath& path, double ratio) {
    if (path.empty() || mPackage == nullptr) return;
    std::unique_ptr<Orrin::Core::Path> curve = KyUtilTools::ConvertKyPathToWyPath(path);
    if (curve == nullptr) return;
    const double mapped =
        Orrin::Core::TimeRemapper::MapDurationWithStretchCurve(curve.get(), ratio, mDurationInSource, layerRate());
    // A curve that maps the clip onto no time (or none at all) would make an infinite speed.
    if (!std::isfinite(mapped) || mapped <= 0.0) {
        WYLogError("media track %s: speed curve refused, it maps the clip onto %g s", mId.c_str(), mapped);
        return;
    }
    mCurveRatio = ratio;
    mSpeedCurve = std::move(curve);
    setSpeedInternal(mDurationInSource / mapped);
    mTimeMapDirty = true;
}

KyWYSegmentPath KyMediaTrackImpl::speedCurvePath() const {
    return mSpeedCurve != nullptr ? KyUtilTools::ConvertWyPathToKyPath(*mSpeedCurve) : KyWYSegmentPath();
}

void KyMediaTrackImpl::updateTimeMap() {
    if (!mTimeMapDirty) return;
    mTimeMapDirty = false;
    Orrin::Core::TimeRemapper remapper(layerRate());
    if (hasFreeze()) {
        remapper.freezeFrame(mFreezeSourceTime);
    } else if (mSpeedCurve != nullptr) {
        remapper.updateTimeStretchCurve(mSpeedCurve.get(), mCurveRatio, mDurationInSource, mOffsetInSource,
                                        mPackage != nullptr ? mPackage->resourceData().duration : 0.0);
    } else {
        return;
    }
    setTimeReMapper(&remapper);
}

void KyMediaTrackImpl::setFreezeTime(double time) {
    if (mPackage == nullptr || time < 0.0) return;
    mFreezeSourceTime = std::min(std::max(0.0, time) * averageSpeed(), mPackage->resourceData().duration);
    const double at = mFreezeSourceTime;
    editManager()->addContextSafeTask([this, at]() {
        Orrin::Core::TimeRemapper remapper(layerRate());
        remapper.freezeFrame(at);
        setTimeReMapper(&remapper);
    });
    updateAudio();
}

void KyMediaTrackImpl::cancelFreeze() {
    if (!hasFreeze()) return;
    mFreezeSourceTime = -1.0;
    editManager()->addContextSafeTask([this]() { setTimeReMapper(nullptr); });
    mTimeMapDirty = mSpeedCurve != nullptr;
    updateAudio();
}

void KyMediaTrackImpl::setPlayback(bool playback) {
    mPlayback = playback;
    if (mMediaSource != nullptr) mMediaSource->setPlayback(playback);
}

void KyMediaTrackImpl::setLoop(bool loop) {
    KyRenderTrackImpl::setLoop(loop);
    passSettingsToSource();
    updateAudio();
}

void KyMediaTrackImpl::setEnable(bool enable) {
    KyRenderTrackImpl::setEnable(enable);
    if (mPackage != nullptr && mPackage->resourceData().resourceType == KyWYResourceTypeComposite) {
        updateTimeLine();
    } else {
        updateAudio();
    }
}

void KyMediaTrackImpl::addToGroup(const std::string& groupId) {
    KyRenderTrackImpl::addToGroup(groupId);
    updateAudio();
}

void KyMediaTrackImpl::removeFromGroup() {
    KyRenderTrackImpl::removeFromGroup();
    updateAudio();
}

// The hidden audio sounds while the track is grouped, enabled and not frozen, over the track's
// own span.
void KyMediaTrackImpl::updateAudio() {
    if (!mAudio) return;
    KyAudioTrackImpl* audio = mAudio->audioTrack();
    audio->setInternalEnable(!hasFreeze() && !mGroup.empty() && mIsEnabled);
    audio->setSpeedInternal(static_cast<float>(mSpeed), false);
    audio->setLoop(mIsLooping);
    audio->setStartTime(trackStartTime());
    audio->setOffsetTime(trackOffsetTime());
    audio->setDuration(trackDuration());
}

// A nested composite plays its own audio through the window of the track that plays it; a
// disabled track silences it as it hides its picture.
KyCompositeImpl::KyAudioExtraData KyMediaTrackImpl::nestedWindow() const {
    const KyCompositeImpl::KyAudioExtraData& outer = compositeImpl()->audioExtraData();
    KyCompositeImpl::KyAudioExtraData window;
    const double s = 1.0 / static_cast<double>(outer.timeScale);
    window.timeOffset = outer.timeOffset + trackStartTime() * s;
    window.clipStart = std::max(outer.timeOffset + trackDisplayTime() * s, outer.clipStart);
    window.clipEnd = std::min(outer.timeOffset + (trackDisplayTime() + trackDuration()) * s, outer.clipEnd);
    window.timeScale = outer.timeScale * static_cast<float>(averageSpeed());
    window.enabled = outer.enabled && mIsEnabled;
    return window;
}

void KyMediaTrackImpl::followOwnerWindow() {
    if (mAudio) mAudio->audioTrack()->markDirty(true);
    if (KyCompositeImpl* nested = nestedComposite()) editManager()->updateNestedWindow(nested);
}

void KyMediaTrackImpl::followNestedLength() {
    auto* package = dynamic_cast<KyCompositePackage*>(mPackage.get());
    if (package == nullptr) return;
    package->refresh();
    if (mSpeedCurve != nullptr) mTimeMapDirty = true;
    // The composition's source draws it again only when the track's time moves; a time past the
    // new end shows another frame at the same track time.
    if (mMediaSource != nullptr) {
        KyEditManagerInternal* session = editManager();
        const std::string key = mMediaSource->key();
        session->addContextSafeTask([session, key]() {
            WyEditRender* render = session->render();
            if (AVSource* source = render != nullptr ? render->source(key) : nullptr) source->compositionChanged();
        });
    }
}

void KyMediaTrackImpl::updateTimeLine() {
    KyRenderTrackImpl::updateTimeLine();
    if (KyCompositeImpl* nested = nestedComposite()) editManager()->updateNestedWindow(nested);
    if (mSpeedCurve != nullptr) mTimeMapDirty = true;
    updateAudio();
}

// ---- document ----

void KyMediaTrackImpl::toJson(KyJsonWriter& writer) {
    writer.StartObject();
    KyRenderTrackImpl::toJson(writer);
    writer.Key("media");
    writer.StartObject();
    if (mAudio) {
        writer.Key("audio");
        writer.StartObject();
        writer.Key("enable");
        writer.Bool(mAudio->enabled());
        writer.Key("vol");
        KyUtilTools::writeNumber(writer, mAudio->volume());
        writer.Key("fade_in");
        KyUtilTools::writeNumber(writer, mAudio->fadeInDuration());
        writer.Key("fade_out");
        KyUtilTools::writeNumber(writer, mAudio->fadeOutDuration());
        writer.Key("pitch");
        KyUtilTools::writeNumber(writer, mAudio->pitch());
        writer.EndObject();
    }
    writer.Key("play_b");
    writer.Bool(mPlayback);
    if (hasFreeze()) {
        writer.Key("freeze");
        KyUtilTools::writeNumber(writer, freezeTime());
    }
    writer.Key("speed");
    KyUtilTools::writeNumber(writer, mSpeed);
    if (mSpeedCurve != nullptr) {
        writer.Key("speed_r");
        KyUtilTools::writeNumber(writer, mCurveRatio);
        writer.Key("speed_c");
        KyUtilTools::KySegmentPathToJson(speedCurvePath(), writer);
    }
    if (mPackage != nullptr) {
        writer.Key("pack");
        writer.String(editManager()->addResource(mPackage->resource()));
    }
    writeMediaExtras(writer);
    writer.EndObject();
    writer.EndObject();
}

void KyMediaTrackImpl::loadTrackFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) return;
    auto found = json.FindMember("media");
    if (found == json.MemberEnd() || !found->value.IsObject()) return;
    const rapidjson::Value& media = found->value;
    KyEditManagerInternal* session = editManager();
    auto pack = media.FindMember("pack");
    if (pack != media.MemberEnd() && pack->value.IsString()) {
        if (KyWYResource* resource = session->getResource(pack->value.GetString())) {
            if (resource->resourceType() != KyWYResourceTypeComposite || resource->isValid()) {
                setResource(*resource, trackDuration(), nullptr);
            } else if (KyCompositeImpl* nested = session->composite(resource->compositeId())) {
                setResource(KyWYResource(nested), trackDuration(), nullptr);
            }
        }
    }
    // The crop sizes the picture the effects see: it is read before them, which are then built
    // for the picture they show.
    auto crop = media.FindMember("crop");
    if (crop != media.MemberEnd()) readMediaExtras("crop", crop->value);
    KyRenderTrackImpl::loadTrackFromJson(json);
    auto curve = media.FindMember("speed_c");
    auto ratio = media.FindMember("speed_r");
    auto speed = media.FindMember("speed");
    if (curve != media.MemberEnd() && curve->value.IsObject()) {
        const double r = ratio != media.MemberEnd() && Orrin::Core::JsonUtil::isNumber(ratio->value, "speed_r")
                             ? ratio->value.GetDouble()
                             : 1.0;
        setSpeedByCurve(KyUtilTools::CreatePathFromJson(curve->value), r);
        // The curve's average speed is the one saved when it only differs by the walk: walked
        // frame by frame over the span as the document gives it, the curve lands a source frame
        // or so apart, and every save and load would move the track. A saved speed that lays the
        // span over another length is not the curve's: the track would end before or after its
        // source does at the curve's speed, and the curve's own stands.
        const double saved = speed != media.MemberEnd() && Orrin::Core::JsonUtil::isNumber(speed->value, "speed")
                                 ? speed->value.GetDouble()
                                 : 0.0;
        if (mSpeedCurve != nullptr && std::isfinite(saved) && saved > 0.0 && saved != mSpeed) {
            const double apart = std::fabs(mDurationInSource / saved - mDurationInSource / mSpeed);
            if (apart < 2.0 / (layerRate() * std::min(saved, mSpeed))) {
                setSpeedInternal(saved);
            } else {
                WYLogWarn("media track %s: saved speed %g is not its speed curve's (%g); the curve's is kept",
                          mId.c_str(), saved, mSpeed);
            }
        }
    } else if (speed != media.MemberEnd() && Orrin::Core::JsonUtil::isNumber(speed->value, "speed")) {
        setSpeed(speed->value.GetDouble());
    }
    auto audio = media.FindMember("audio");
    if (mAudio && audio != media.MemberEnd() && audio->value.IsObject()) {
        for (const auto& m : audio->value.GetObject()) {
            const std::string name = m.name.GetString();
            if (name == "enable" && Orrin::Core::JsonUtil::isBool(m.value, "enable")) {
                mAudio->setEnable(m.value.GetBool());
            } else if (name == "vol" && Orrin::Core::JsonUtil::isNumber(m.value, "vol")) {
                mAudio->setVolume(static_cast<float>(m.value.GetDouble()));
            } else if (name == "fade_in" && Orrin::Core::JsonUtil::isNumber(m.value, "fade_in")) {
                mAudio->setFadeInDuration(m.value.GetDouble());
            } else if (name == "fade_out" && Orrin::Core::JsonUtil::isNumber(m.value, "fade_out")) {
                mAudio->setFadeOutDuration(m.value.GetDouble());
            } else if (name == "pitch" && Orrin::Core::JsonUtil::isNumber(m.value, "pitch")) {
                mAudio->setPitch(static_cast<float>(m.value.GetDouble()));
            }
        }
    }
    for (const auto& m : media.GetObject()) {
        const std::string name = m.name.GetString();
        if (name == "play_b" && Orrin::Core::JsonUtil::isBool(m.value, "play_b")) {
            setPlayback(m.value.GetBool());
        } else if (name == "freeze" && Orrin::Core::JsonUtil::isNumber(m.value, "freeze")) {
            setFreezeTime(m.value.GetDouble());
        } else if (name != "crop") {
            readMediaExtras(name, m.value);
        }
    }
}

// ---- crop and mask documents ----

namespace {
// Up to six numbers of an array into values; the others keep theirs, said under the member's name.
void readSix(const rapidjson::Value& array, float* values, const char* field) {
    const rapidjson::SizeType n = std::min<rapidjson::SizeType>(array.Size(), 6);
    for (rapidjson::SizeType i = 0; i < n; ++i) {
        if (Orrin::Core::JsonUtil::isNumber(array[i], field)) values[i] = static_cast<float>(array[i].GetDouble());
    }
}

void writeSix(KyJsonWriter& writer, std::initializer_list<float> values) {
    writer.StartArray();
    for (float v : values) KyUtilTools::writeNumber(writer, v);
    writer.EndArray();
}
}  // namespace

// "crop" only for a crop that changes the picture (not the whole untransformed media), whether or
// not it has been drawn yet; "mask" with a shape; "blend" with a blend mode other than the normal
// one (0), which the track draws with and so its document says.
void KyMediaTrackImpl::writeMediaExtras(KyJsonWriter& writer) {
    if (const int32_t mode = blendMode(); mode != 0) {
        writer.Key("blend");
        writer.Int(mode);
    }
    if (cropChangesPicture()) {
        writer.Key("crop");
        writer.StartObject();
        writer.Key("width");
        writer.Int(mCropWidth);
        writer.Key("height");
        writer.Int(mCropHeight);
        writer.Key("affine");
        const Orrin::Core::Affine& t = mCropTransform;
        writeSix(writer, {t.a, t.c, t.tx, t.b, t.d, t.ty});
        writer.EndObject();
    }
    std::lock_guard<std::mutex> lock(mMaskMutex);
    if (mMask != nullptr) {
        writer.Key("mask");
        writer.StartObject();
        writer.Key("affine");
        const KyWYAffine& m = mMaskAffine;
        writeSix(writer, {m.a, m.b, m.c, m.d, m.tx, m.ty});
        writer.Key("inverse");
        writer.Bool(mMaskInverse);
        writer.Key("shape");
        KyUtilTools::KyShapeToJson(*mMask, writer);
        writer.EndObject();
    }
}

void KyMediaTrackImpl::readMediaExtras(const std::string& name, const rapidjson::Value& value) {
    if (name == "blend") {
        int mode = 0;
        if (Orrin::Core::JsonUtil::toInt(value, mode, "blend")) setBlendMode(mode);
    } else if (name == "crop" && value.IsObject()) {
        int width = 0;
        int height = 0;
        float t[6] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};  // a, c, tx, b, d, ty
        for (const auto& m : value.GetObject()) {
            const std::string key = m.name.GetString();
            if (key == "width") {
                Orrin::Core::JsonUtil::toInt(m.value, width, "width");
            } else if (key == "height") {
                Orrin::Core::JsonUtil::toInt(m.value, height, "height");
            } else if (key == "affine" && m.value.IsArray()) {
                readSix(m.value, t, "affine");
            }
        }
        setCropData(width, height, KyWYAffine{t[0], t[3], t[1], t[4], t[2], t[5]});
    } else if (name == "mask" && value.IsObject()) {
        for (const auto& m : value.GetObject()) {
            const std::string key = m.name.GetString();
            if (key == "shape" && m.value.IsArray() && !m.value.Empty()) {
                setMaskShape(KyUtilTools::CreateShapeFromJson(m.value));
            } else if (key == "inverse" && Orrin::Core::JsonUtil::isBool(m.value, "inverse")) {
                setMaskShapeInverse(m.value.GetBool());
            } else if (key == "affine" && m.value.IsArray()) {
                float t[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};  // a, b, c, d, tx, ty
                readSix(m.value, t, "affine");
                setMaskTransform(KyWYAffine{t[0], t[1], t[2], t[3], t[4], t[5]});
            }
        }
    }
}

// ---- crop ----

void KyMediaTrackImpl::setCropData(int width, int height, KyWYAffine t) {
    const Orrin::Core::Affine affine(t.a, t.b, t.c, t.d, t.tx, t.ty);
    if (width == mCropWidth && height == mCropHeight && affine == mCropTransform) return;
    mCropEdited = true;
    mCropWidth = width;
    mCropHeight = height;
    mCropTransform = affine;
    markTransformChanged();
}

KyWYAffine KyMediaTrackImpl::cropTransform() const {
    return KyWYAffine{mCropTransform.a, mCropTransform.b,  mCropTransform.c,
                      mCropTransform.d, mCropTransform.tx, mCropTransform.ty};
}

void KyMediaTrackImpl::deleteCrop() {
    mCropPass.reset();
    mCropDestination.reset();
    if (mCroppedSource != nullptr) {
        if (avSource() == mCroppedSource) setAVSource(nullptr);
        if (WyEditRender* render = editManager()->render()) render->removeSource(mCroppedSource->key(), true);
        mCroppedSource = nullptr;
    }
}

bool KyMediaTrackImpl::cropChangesPicture() const {
    if (mCropWidth <= 0 || mCropHeight <= 0) return false;
    // Without media there is no size to compare with: the crop stands as it was given.
    if (mMediaSource == nullptr) return true;
    return mCropWidth != mMediaSource->width(false) || mCropHeight != mMediaSource->height(false) ||
           !(mCropTransform == Orrin::Core::Affine());
}

// The cropped picture: a window of the crop size in which the media is drawn through the crop
// transform (media pixels, y down); it replaces the media as the layer's source.
void KyMediaTrackImpl::runCrop() {
    WyEditRender* render = editManager()->render();
    if (mPackage == nullptr || mMediaSource == nullptr || render == nullptr) return;
    if (!cropChangesPicture()) {
        // Back to the media's own picture, whose size the scratch objects take again.
        if (mCropPass) markTrackContentChanged();
        deleteCrop();
        return;
    }
    const Orrin::Core::RenderSettings* settings = render->getRenderSettings();
    const int w = settings->convertByResolutionRatio(mCropWidth);
    const int h = settings->convertByResolutionRatio(mCropHeight);
    if (!mCropPass) mCropPass = std::make_unique<Orrin::Core::AEBlendPass>(nullptr);
    if (!mCropDestination || mCropDestination->width() != w || mCropDestination->height() != h) {
        mCropDestination = std::make_unique<Orrin::Core::GLRenderDestination>(w, h, -1, true, -1);
        markTrackContentChanged();
        markTransformChanged();
    }
    // The media's picture for this frame. The layer shows the cropped picture, so it is no user
    // of the media by showing it, and a source without users updates nothing: its picture would
    // stay the one of the frame drawn before the crop took over, or none once it was unloaded.
    if (!mMediaSource->usedBy(this)) mMediaSource->useThisSource(this);
    mMediaSource->update(this, parentTimeToSourceTime(TimeUnit(compositeImpl()->renderComp()->currentLocalTime())),
                         true);
    mCropPass->setViewSize(w, h);
    mCropPass->setSourceTextureSize(mMediaSource->width(true), mMediaSource->height(true));
    mCropPass->setTransForm(settings->convertByResolutionRatio(mCropTransform));
    Orrin::Core::GLFrameBufferManager* fbm = frameBufferManager();
    fbm->pushDestination(mCropDestination.get());
    Orrin::Core::OpenGLSuite* gl = Orrin::Core::Driver::GL();
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    mCropPass->draw(mMediaSource->glTexture(), TimeUnit(int64_t(0), layerRate()));
    fbm->popDestination(false);
    if (mCroppedSource != nullptr && mCroppedSource->width(false) == mCropWidth &&
        mCroppedSource->height(false) == mCropHeight) {
        return;
    }
    if (mCroppedSource != nullptr) {
        if (avSource() == mCroppedSource) setAVSource(nullptr);
        render->removeSource(mCroppedSource->key(), true);
        mCroppedSource = nullptr;
    }
    const std::string key =
        render->createTextureSource(mCropDestination->grabTextureForRead(false), Orrin::Core::ColorFormatRGBA,
                                    mCropWidth, mCropHeight, Orrin::Core::Unique::GenerateID());
    mCroppedSource = render->source(key);
}

// ---- mask ----

void KyMediaTrackImpl::setMaskShape(const KyWYShape& shape) {
    auto copy = std::make_unique<KyWYShape>(shape);
    std::lock_guard<std::mutex> lock(mMaskMutex);
    mMask = std::move(copy);
    mMaskDirty = true;
}

void KyMediaTrackImpl::setMaskShapeInverse(bool inverse) {
    mMaskInverse = inverse;
    RenderAVLayer::setMaskShapeInverse(inverse);
}

void KyMediaTrackImpl::removeMaskShape() {
    std::lock_guard<std::mutex> lock(mMaskMutex);
    if (mMask == nullptr) return;
    mMaskAffine = KyWYAffine();
    mMask.reset();
    mMaskDirty = true;
}

void KyMediaTrackImpl::setMaskTransform(KyWYAffine transform) {
    mMaskAffine = transform;
    mMaskTransformDirty = true;
}

// The renderer holds GL state of the old size, and this may run on the host's thread: the GL
// thread drops it at its next mask update.
void KyMediaTrackImpl::markTrackContentChanged() {
    KyRenderTrackImpl::markTrackContentChanged();
    std::lock_guard<std::mutex> lock(mMaskMutex);
    if (mMask == nullptr) return;
    mMaskRenderStale = true;
    mMaskDirty = true;
}

// Drawing never waits for the host: a mask being changed is picked up at a later frame. A shape
// without any outline hands the layer nothing, so it means no mask.
void KyMediaTrackImpl::updateMask() {
    {
        std::unique_lock<std::mutex> lock(mMaskMutex, std::try_to_lock);
        if (lock.owns_lock() && mMaskRenderStale) {
            removeMaskRender();
            mMaskRenderStale = false;
        }
        if (lock.owns_lock() && mMaskDirty) {
            std::unique_ptr<Orrin::Core::Shape> shape =
                mMask != nullptr ? KyUtilTools::ConvertKyShapeToWyShape(*mMask) : nullptr;
            if (shape != nullptr) {
                setMaskShapeData({shape.release()}, true);
                RenderAVLayer::setMaskShapeInverse(mMaskInverse);
                mMaskTransformDirty = true;
            } else {
                setMaskShapeData({}, false);
            }
            mMaskDirty = false;
        }
    }
    if (mMaskTransformDirty && mask() != nullptr) {
        const KyWYAffine& t = mMaskAffine;
        setMaskShapeTransform(Orrin::Core::Affine(t.a, t.b, t.c, t.d, t.tx, t.ty));
        mMaskTransformDirty = false;
    }
}

// ---- frame ----

void KyMediaTrackImpl::generateSourceTime(const TimeUnit& time, std::map<std::string, std::vector<double>>& needed) {
    if (mMediaSource == nullptr) return;
    updateTimeMap();
    // The layer's own walk names the source it shows; the media is named here when that is the
    // cropped picture.
    if (avSource() != mMediaSource) mMediaSource->generateSourceTime(this, parentTimeToSourceTime(time), needed);
    KyRenderTrackImpl::generateSourceTime(time, needed);
}

void KyMediaTrackImpl::preparePropertyForFrame(const TimeUnit& time) {
    updateTimeMap();
    if (KyCompositeImpl* nested = nestedComposite(); nested != nullptr && nested->renderComp() != nullptr) {
        nested->renderComp()->markContentDirty(true);
    }
    if (mMediaSource != nullptr && (!isStaticImage() || mCropEdited)) runCrop();
    AVSource* shown = mCroppedSource != nullptr ? mCroppedSource : mMediaSource;
    if (shown != nullptr && avSource() != shown) setAVSource(shown);
    updateMask();
    declareDrawnSize();
    KyRenderTrackImpl::preparePropertyForFrame(time);
}

void KyMediaTrackImpl::declareDrawnSize() {
    if (mMediaSource == nullptr) return;
    // Only a picture that goes straight into the composite: an effect, animation, transition,
    // mask or crop draws it at its own size first, a parent or a scale keyframe may enlarge it.
    const bool straight = mCroppedSource == nullptr && mask() == nullptr && numEffects() == 0 &&
                          linkedLayer() == nullptr && keyframeSize(KyWYKeyframeTypeScale) == 0 && numFilters() == 0 &&
                          numAnimations() == 0 && numVideoEffects() == 0 && numGenericEffects() == 0 &&
                          numTrackAnimationEffects() == 0 && !hasTransition();
    const KyWYVec2 scale = trackScale();
    const float w = straight ? static_cast<float>(mMediaSource->width(false)) * std::fabs(scale.x) : 0.0f;
    const float h = straight ? static_cast<float>(mMediaSource->height(false)) * std::fabs(scale.y) : 0.0f;
    mMediaSource->setDrawnSize(this, w, h);
}

}  // namespace KyEdit
