#include "edit/KyAudioTrackImpl.h"

#include <algorithm>
#include <cmath>

#include "edit/KyEditManagerInternal.h"
#include "edit/KyMediaFilePackage.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"
#include "foundation/WyTime.h"
#include "template/JsonUtil.h"

namespace KyEdit {

using Orrin::Audio::AudioTrackInfo;
using Orrin::Core::Unique;

namespace {
// Numeric setters ignore changes this small.
constexpr double kChangeEpsilon = 1e-6;

bool unchanged(double value, double stored) {
    return std::fabs(static_cast<double>(static_cast<float>(value)) - stored) <= kChangeEpsilon;
}

// The mixer divides by speed and pitch: 0, negatives and values that are not numbers are refused.
bool acceptedFactor(double value, const char* what) {
    if (value > 0.0 && std::isfinite(value)) return true;
    WYLogWarn("KyAudioTrack: %s %g refused", what, value);
    return false;
}

// A fade is a length: a negative one is none; one that is not a number is refused.
bool acceptedFade(double& seconds) {
    if (std::isnan(seconds)) {
        WYLogWarn("KyAudioTrack: fade %g refused", seconds);
        return false;
    }
    seconds = std::max(seconds, 0.0);
    return true;
}

std::unique_ptr<AudioTrackInfo> newRecord() {
    auto info = std::make_unique<AudioTrackInfo>();
    info->id = Unique::GenerateID();
    info->enabled = false;
    // A stand-alone track (one loaded from a project too) plays its file as a sound of its own.
    info->placement = Orrin::Audio::SoundPlacement::File;
    return info;
}
}  // namespace

KyAudioTrackImpl::KyAudioTrackImpl(KyCompositeImpl* composite, const KyWYResource& resource, double duration,
                                   Orrin::Audio::SoundPlacement placement)
    : mComposite(composite), mInfo(newRecord()), mResource(resource) {
    mInfo->path = resource.resourcePath();
    mInfo->placement = placement;
    mInfo->sourceDuration = static_cast<float>(resource.duration());
    if (resource.fileType() == KyWYFileTypeVideoSequence) {
        KyMediaFilePackage package(resource.resourcePath(), resource.videoSequenceDelegate());
        if (Orrin::Core::VideoSequenceData* sequence = package.videoSequenceData()) {
            mInfo->sequence.sampleRate = sequence->sampleRate;
            mInfo->sequence.numChannels = static_cast<int32_t>(sequence->channels);
            for (const auto& clip : sequence->list) mInfo->sequence.items.push_back({clip.duration, clip.path});
        }
    }
    setDuration(Orrin::Core::WySecondsEqual(duration, 0.0, true) ? resource.duration() : duration);
}

KyAudioTrackImpl::KyAudioTrackImpl(KyCompositeImpl* composite, const KyAudioTrackImpl& other)
    : mStoredStart(other.mStoredStart),
      mSourceOffset(other.mSourceOffset),
      mSourceDuration(other.mSourceDuration),
      mComposite(composite),
      mUserEnabled(other.mUserEnabled),
      mInfo(std::make_unique<AudioTrackInfo>(*other.mInfo)),
      mResource(other.mResource) {
    mInfo->id = Unique::GenerateID();
    mInfo->enabled = false;
    fields() = other.fields();
}

KyAudioTrackImpl::KyAudioTrackImpl(KyCompositeImpl* composite, const rapidjson::Value& json)
    : mComposite(composite), mInfo(newRecord()) {
    loadFromJson(json);
    mInfo->enabled = false;
}

KyAudioTrackImpl::~KyAudioTrackImpl() = default;

std::unique_ptr<KyAudioTrackImpl> KyAudioTrackImpl::clone() const {
    return std::make_unique<KyAudioTrackImpl>(mComposite, *this);
}

KyWYComposite* KyAudioTrackImpl::composite() const { return mComposite; }

void KyAudioTrackImpl::updateEnabled() {
    const bool audible = mUserEnabled && mInternalEnable;
    if (audible == mInfo->enabled) return;
    mInfo->enabled = audible;
    markDirty(true);
}

void KyAudioTrackImpl::setEnable(bool enable) {
    mUserEnabled = enable;
    updateEnabled();
}

void KyAudioTrackImpl::setInternalEnable(bool enable) {
    mInternalEnable = enable;
    updateEnabled();
}

void KyAudioTrackImpl::addToGroup(const std::string& groupId) {
    mGroupId = groupId;
    setInternalEnable(true);
}

void KyAudioTrackImpl::removeFromGroup() {
    mGroupId.clear();
    setInternalEnable(false);
}

void KyAudioTrackImpl::setLoop(bool loop) {
    if (mInfo->loop == loop) return;
    mInfo->loop = loop;
    markDirty(true);
}

// The record's times are worked out from the saved values alone, never from the record's earlier
// times: a float time rounded from another path (a start moved after a speed, a load that sets
// the values in another order) can land a unit in the last place apart, and a track whose first
// sample then falls a block earlier starts its stretched sound a block earlier, which sounds
// otherwise than a load of the save does.
void KyAudioTrackImpl::layOut() {
    const double speed = mInfo->speed;
    mInfo->startTime = static_cast<float>(mStoredStart);
    mInfo->displayTime = static_cast<float>(mStoredStart + mSourceOffset / speed);
    mInfo->endTime = static_cast<float>(mStoredStart + (mSourceOffset + mSourceDuration) / speed);
    markDirty(true);
}

// The setters compare the saved values exactly: a change too small for a float time still
// changes the save, and what a load of it plays.
void KyAudioTrackImpl::setStartTime(double seconds) {
    if (seconds == mStoredStart) return;
    mStoredStart = seconds;
    layOut();
}

void KyAudioTrackImpl::moveToTime(double seconds) {
    // The saved start is the record's start at every speed, so that a reload at the saved speed
    // puts the audible part back where it was.
    const double start = seconds - mSourceOffset / static_cast<double>(mInfo->speed);
    if (start == mStoredStart) return;
    mStoredStart = start;
    layOut();
}

void KyAudioTrackImpl::setOffsetTime(double seconds) {
    const double offset = seconds * static_cast<double>(mInfo->speed);
    if (offset == mSourceOffset) return;
    mSourceOffset = offset;
    layOut();
}

void KyAudioTrackImpl::setDuration(double seconds) {
    const double duration = seconds * static_cast<double>(mInfo->speed);
    if (duration == mSourceDuration) return;
    mSourceDuration = duration;
    layOut();
}

double KyAudioTrackImpl::trackOffsetTime() const {
    return static_cast<double>(mInfo->displayTime) - static_cast<double>(mInfo->startTime);
}

double KyAudioTrackImpl::trackDuration() const {
    return static_cast<double>(mInfo->endTime) - static_cast<double>(mInfo->displayTime);
}

double KyAudioTrackImpl::trackSourceDuration() const {
    return static_cast<double>(mInfo->sourceDuration) / mInfo->speed;
}

bool KyAudioTrackImpl::visibleAtTime(double seconds) const {
    const double begin = trackDisplayTime();
    return Orrin::Core::WySecondsGEqualThan(seconds, begin, true) &&
           Orrin::Core::WySecondsLessThan(seconds, begin + trackDuration(), true);
}

void KyAudioTrackImpl::setFadeInDuration(double seconds) {
    if (!acceptedFade(seconds) || unchanged(seconds, mInfo->fadeInTime)) return;
    mInfo->fadeInTime = static_cast<float>(seconds);
    markDirty(true);
}

void KyAudioTrackImpl::setFadeOutDuration(double seconds) {
    if (!acceptedFade(seconds) || unchanged(seconds, mInfo->fadeOutTime)) return;
    mInfo->fadeOutTime = static_cast<float>(seconds);
    markDirty(true);
}

void KyAudioTrackImpl::setVolume(float volume) {
    if (unchanged(volume, mInfo->gain)) return;
    mInfo->gain = volume;
    markDirty(true);
}

void KyAudioTrackImpl::setPitch(float pitch) {
    if (!acceptedFactor(pitch, "pitch") || unchanged(pitch, mInfo->pitch)) return;
    mInfo->pitch = pitch;
    markDirty(true);
}

void KyAudioTrackImpl::setSpeedInternal(float speed, bool relayout) {
    // Every time of the track is divided by its speed.
    if (!acceptedFactor(speed, "speed")) return;
    if (speed == mInfo->speed) return;
    mInfo->speed = speed;
    // The audible part keeps its place; start and end follow the new speed.
    if (relayout) mStoredStart = static_cast<double>(mInfo->displayTime) - mSourceOffset / static_cast<double>(speed);
    layOut();
}

void KyAudioTrackImpl::setByInfo(const AudioTrackInfo& record) {
    const std::string id = mInfo->id;
    const std::string path = mInfo->path;
    const float length = mInfo->sourceDuration;
    *mInfo = record;
    mInfo->id = id;
    mInfo->path = path;
    mInfo->sourceDuration = length;
    markDirty(true);
}

void KyAudioTrackImpl::toJson(KyJsonWriter& writer) {
    KyEditManagerInternal* session = mComposite != nullptr ? mComposite->internalEditManager() : nullptr;
    writer.StartObject();
    writer.Key("type");
    writer.Int(KyWYTrackTypeAudio);
    writer.Key("pack");
    writer.String(session != nullptr ? session->addResource(&mResource) : std::string());
    writer.Key("id");
    writer.String(mInfo->id);
    writer.Key("enable");
    writer.Bool(mUserEnabled);
    writer.Key("start");
    KyUtilTools::writeNumber(writer, mStoredStart);
    writer.Key("offset");
    KyUtilTools::writeNumber(writer, mSourceOffset);
    writer.Key("dur");
    KyUtilTools::writeNumber(writer, mSourceDuration);
    writer.Key("vol");
    KyUtilTools::writeNumber(writer, mInfo->gain);
    writer.Key("fade_in");
    KyUtilTools::writeNumber(writer, mInfo->fadeInTime);
    writer.Key("fade_out");
    KyUtilTools::writeNumber(writer, mInfo->fadeOutTime);
    writer.Key("speed");
    KyUtilTools::writeNumber(writer, mInfo->speed);
    writer.Key("pitch");
    KyUtilTools::writeNumber(writer, mInfo->pitch);
    writer.Key("loop");
    writer.Bool(mInfo->loop);
    KyUtilTools::extraDataToJson(fields(), writer);
    writer.EndObject();
}

void KyAudioTrackImpl::loadFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) return;
    KyEditManagerInternal* session = mComposite != nullptr ? mComposite->internalEditManager() : nullptr;
    auto pack = json.FindMember("pack");
    if (pack != json.MemberEnd() && pack->value.IsString() && session != nullptr) {
        if (KyWYResource* resource = session->getResource(pack->value.GetString())) {
            mResource = *resource;
            mInfo->path = resource->resourcePath();
            mInfo->sourceDuration = static_cast<float>(resource->duration());
        }
    }
    // The speed is taken first, so that the saved start, offset and duration (source seconds) lay
    // the track out where it was saved.
    double speed = 1.0;
    double start = 0, offset = 0, duration = 0;
    bool userFlagSeen = false;
    for (auto& m : json.GetObject()) {
        const std::string name = m.name.GetString();
        const rapidjson::Value& v = m.value;
        if (name == "id" && v.IsString()) {
            if (session == nullptr || !session->jsonLoadAttr().keepIds) mInfo->id = v.GetString();
        } else if (name == "c_enable" && Orrin::Core::JsonUtil::isBool(v, "c_enable")) {
            mUserEnabled = v.GetBool();
            userFlagSeen = true;
        } else if (name == "enable" && Orrin::Core::JsonUtil::isBool(v, "enable")) {
            // The writer saves the host's flag under "enable"; "c_enable" wins when both are present.
            if (!userFlagSeen) mUserEnabled = v.GetBool();
        } else if (name == "start" && Orrin::Core::JsonUtil::isNumber(v, "start")) {
            start = v.GetDouble();
        } else if (name == "offset" && Orrin::Core::JsonUtil::isNumber(v, "offset")) {
            offset = v.GetDouble();
        } else if (name == "dur" && Orrin::Core::JsonUtil::isNumber(v, "dur")) {
            duration = v.GetDouble();
        } else if (name == "vol" && Orrin::Core::JsonUtil::isNumber(v, "vol")) {
            mInfo->gain = static_cast<float>(v.GetDouble());
        } else if (name == "fade_in" && Orrin::Core::JsonUtil::isNumber(v, "fade_in")) {
            mInfo->fadeInTime = static_cast<float>(v.GetDouble());
        } else if (name == "fade_out" && Orrin::Core::JsonUtil::isNumber(v, "fade_out")) {
            mInfo->fadeOutTime = static_cast<float>(v.GetDouble());
        } else if (name == "pitch" && Orrin::Core::JsonUtil::isNumber(v, "pitch")) {
            if (acceptedFactor(v.GetDouble(), "pitch")) mInfo->pitch = static_cast<float>(v.GetDouble());
        } else if (name == "speed" && Orrin::Core::JsonUtil::isNumber(v, "speed")) {
            speed = v.GetDouble();
        } else if (name == "loop" && Orrin::Core::JsonUtil::isBool(v, "loop")) {
            mInfo->loop = v.GetBool();
        }
    }
    setSpeedInternal(static_cast<float>(speed), false);
    // The source seconds stand as read: worked back from the track's seconds (x / speed x speed)
    // they would move by a unit in the last place, and every save would change the document.
    mStoredStart = start;
    mSourceOffset = offset;
    mSourceDuration = duration;
    layOut();
    KyUtilTools::jsonToExtraData(json, fields());
}

}  // namespace KyEdit
