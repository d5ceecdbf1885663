/*
 * Holds the timing a track's effects share: a window made of start, duration and follow type, plus
 * an extend type and a speed. Start and duration are stored in the track's local seconds; the
 * plain getters and setters convert through the track's speed, while the raw ones resolve the
 * follow type against the track's source range. Each scalar is atomic by itself, but a change of
 * several is not one step for a reader on another thread. JSON carries the scalars, and derived
 * classes add a link to their package's resource.
 */
#include "edit/effect/KyBaseEffectImpl.h"

#include <rapidjson/pointer.h>

#include <cmath>

#include "edit/KyEditManagerInternal.h"
#include "edit/KyPackage.h"
#include "edit/KyRenderTrackImpl.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"
#include "foundation/WyTime.h"
#include "template/JsonUtil.h"

namespace KyEdit {

KyBaseEffectImpl::KyBaseEffectImpl(KyRenderTrackImpl* track, KyWYEffectType type)
    : mTrack(track), mType(type), mUuid("effect_" + Orrin::Core::Unique::GenerateID()) {}

// The settings are taken over but the uuid is new, so lookups by uuid can tell the copy from its
// source.
KyBaseEffectImpl::KyBaseEffectImpl(KyRenderTrackImpl* track, const KyBaseEffectImpl& source)
    : mTrack(track),
      mType(source.mType.load()),
      mSpeed(source.mSpeed.load()),
      mUuid("effect_" + Orrin::Core::Unique::GenerateID()),
      mStart(source.mStart.load()),
      mDuration(source.mDuration.load()),
      mFollowType(source.mFollowType.load()),
      mExtendType(source.mExtendType.load()) {}

bool KyBaseEffectImpl::templateTime(int extendType, double t, double length, double speed, double window, double& out) {
    switch (extendType) {
        case KyWYEffectTimeExtendLoopAtSpeed:
            // With a length of 4, speed 2 and t = 5 the template stands at 10 mod 4 = 2. The
            // length test keeps a modulo by 0 out.
            out = length > 0.0 ? Orrin::Core::WySecondsMod(t * speed, length, true) : 0.0;
            return true;
        case KyWYEffectTimeExtendLoop:
            out = length > 0.0 ? Orrin::Core::WySecondsMod(t, length, true) : 0.0;
            return true;
        case KyWYEffectTimeExtendStretch:
            // The window's end falls on the template's end: length 4 over a window of 8 gives 3 at
            // t = 6.
            out = window > 0.0 ? t * length / window : 0.0;
            return true;
        case KyWYEffectTimeExtendOnce:
            out = t;
            return true;
        default:
            // out is not written here, so a caller must check the result before using it.
            return false;
    }
}

KyBaseEffectImpl::~KyBaseEffectImpl() = default;

std::string KyBaseEffectImpl::uuid() const { return mUuid; }

double KyBaseEffectImpl::rawStartTime() const {
    switch (mFollowType.load()) {
        case KyWYEffectTimeFollowAbsolute:
            return mStart.load();
        case KyWYEffectTimeFollowBegin:
            return mTrack->offsetInSource() + mStart.load();
        case KyWYEffectTimeFollowEnd:
            // The stored start counts back from the end here: offset 1, source length 10, start 2
            // and duration 3 give 1 + 10 - 2 - 3 = 6, so the window is 6..9 and closes 2 s before
            // the source ends at 11.
            return mTrack->offsetInSource() + mTrack->durationInSource() - mStart.load() - mDuration.load();
        case KyWYEffectTimeFollowWhole:
            return mTrack->offsetInSource();
        default:
            return 0.0;
    }
}

double KyBaseEffectImpl::rawDuration() const {
    switch (mFollowType.load()) {
        case KyWYEffectTimeFollowAbsolute:
        case KyWYEffectTimeFollowBegin:
        case KyWYEffectTimeFollowEnd:
            return mDuration.load();
        case KyWYEffectTimeFollowWhole:
            return mTrack->durationInSource();
        default:
            // An unknown follow type has no length, so visibleAtTime() is false for it at every
            // time.
            return 0.0;
    }
}

bool KyBaseEffectImpl::visibleAtTime(const double& t) const {
    const double length = rawDuration();
    // Written as a negated comparison so that a length that is not a number is refused as well.
    if (!(length > 0.0)) return false;
    const double start = rawStartTime();
    const double end = start + length;
    // The start belongs to the window and the end does not: of the windows 0..2 and 2..4 only the
    // second is visible at 2.
    return Orrin::Core::WySecondsGEqualThan(t, start, true) && Orrin::Core::WySecondsLessThan(t, end, true);
}

double KyBaseEffectImpl::startTime() const {
    if (mFollowType.load() == KyWYEffectTimeFollowWhole) return 0.0;
    return mTrack->localTimeToSpeed(mStart.load());
}

double KyBaseEffectImpl::duration() const {
    if (mFollowType.load() == KyWYEffectTimeFollowWhole) return mTrack->trackDuration();
    return mTrack->localTimeToSpeed(mDuration.load());
}

void KyBaseEffectImpl::setStartTime(double seconds) {
    // Stored as local seconds whatever the follow type; the meaning, from the start or back from
    // the end, is settled on reading in rawStartTime().
    mStart.store(mTrack->speedTimeToLocal(seconds));
    updateTimeLine();
}

void KyBaseEffectImpl::setDuration(double seconds) {
    mDuration.store(mTrack->speedTimeToLocal(seconds));
    // For the follow type that covers the whole track this replaces the given value with the
    // source's length, and for an unknown type with 0. The other types read back what was just
    // stored.
    mDuration.store(rawDuration());
    updateTimeLine();
}

void KyBaseEffectImpl::setEffectFollowType(int type) {
    // Stored without a range check; rawStartTime() and rawDuration() answer 0 for a type they do
    // not know.
    mFollowType.store(type);
    updateTimeLine();
}

void KyBaseEffectImpl::setEffectExtendType(int type) {
    mExtendType.store(type);
    updateTimeLine();
}

namespace {

// The content clock runs at the speed and cycles are divided by it: 0 stops it, below 0 runs it
// backwards, and an infinite or undefined speed makes every later time undefined.
bool usableSpeed(double speed) { return speed > 0.0 && std::isfinite(speed); }

}  // namespace

void KyBaseEffectImpl::setSpeed(float speed) {
    // A refused speed leaves the former one in place and the time line is not updated.
    if (!usableSpeed(speed)) {
        WYLogWarn("effect %s: a speed of %g is refused, it must be above 0", mUuid.c_str(), static_cast<double>(speed));
        return;
    }
    mSpeed.store(speed);
    updateTimeLine();
}

double KyBaseEffectImpl::contentDuration() const {
    KyPackage* pack = package();
    // The length at speed 1, as the package's resource tells it.
    return pack != nullptr ? pack->resourceData().duration : 0.0;
}

// A cycle of 0 (or below, or not a number) would make the speed infinite or negative and every
// later content clock divide by it: it is refused.
void KyBaseEffectImpl::setDurationOfOneCycle(double seconds) {
    if (package() == nullptr) return;
    const double local = mTrack->speedTimeToLocal(seconds);
    if (!(local > 0.0)) {
        WYLogError("effect %s: a cycle of %g s is refused, it must be above 0", mUuid.c_str(), seconds);
        return;
    }
    // Content of 6 s in a cycle of 3 local seconds gives speed 2. Content of length 0 gives speed
    // 0, which setSpeed() refuses.
    setSpeed(static_cast<float>(contentDuration() / local));
}

double KyBaseEffectImpl::durationOfOneCycle() const {
    const float s = mSpeed.load();
    if (package() == nullptr || !(s > 0.0f)) return 0.0;
    // The way back from setDurationOfOneCycle(): 6 s of content at speed 2 take 3 local seconds,
    // and with an average track speed of 1.5 that is 2 s of track time.
    return contentDuration() / static_cast<double>(s) / mTrack->averageSpeed();
}

void KyBaseEffectImpl::toJson(KyJsonWriter& writer) {
    writer.Key("base");
    writer.StartObject();
    writer.Key("uuid");
    writer.String(mUuid);
    writer.Key("type");
    writer.Int(mType.load());
    writer.Key("start");
    KyUtilTools::writeNumber(writer, mStart.load());
    writer.Key("dur");
    KyUtilTools::writeNumber(writer, mDuration.load());
    writer.Key("fo_type");
    writer.Int(mFollowType.load());
    writer.Key("ext_type");
    writer.Int(mExtendType.load());
    writer.Key("speed");
    KyUtilTools::writeNumber(writer, mSpeed.load());
    // The extra data goes into the same "base" object as the keys above, and loadFromJson() reads
    // it back from there.
    KyUtilTools::extraDataToJson(fields(), writer);
    writer.EndObject();
}

void KyBaseEffectImpl::loadFromJson(const rapidjson::Value& value) {
    if (!value.IsObject()) return;
    auto base = value.FindMember("base");
    if (base == value.MemberEnd() || !base->value.IsObject()) return;
    KyEditManagerInternal* session = mTrack->editManager();
    const bool keepIds = session != nullptr && session->jsonLoadAttr().keepIds;
    // A member that is absent or of the wrong kind leaves its field as it was. The fields are
    // stored directly, without an updateTimeLine() for each.
    for (const auto& m : base->value.GetObject()) {
        const std::string name = m.name.GetString();
        const rapidjson::Value& v = m.value;
        if (name == "uuid" && v.IsString()) {
            // With keepIds set the object keeps the uuid made at construction and the saved one is
            // dropped.
            if (!keepIds) mUuid = v.GetString();
        } else if (int kind = 0; name == "type" && Orrin::Core::JsonUtil::toInt(v, kind, "type")) {
            mType.store(kind);
        } else if (name == "start" && Orrin::Core::JsonUtil::isNumber(v, "start")) {
            mStart.store(v.GetDouble());
        } else if (name == "dur" && Orrin::Core::JsonUtil::isNumber(v, "dur")) {
            mDuration.store(v.GetDouble());
        } else if (int follow = 0; name == "fo_type" && Orrin::Core::JsonUtil::toInt(v, follow, "fo_type")) {
            mFollowType.store(follow);
        } else if (int extend = 0; name == "ext_type" && Orrin::Core::JsonUtil::toInt(v, extend, "ext_type")) {
            mExtendType.store(extend);
        } else if (name == "speed" && Orrin::Core::JsonUtil::isNumber(v, "speed") &&
                   usableSpeed(static_cast<float>(v.GetDouble()))) {
            // The speed was tested as a float because the cast can change the verdict: 1e-60 is
            // above 0 as a double but becomes 0 as a float.
            mSpeed.store(static_cast<float>(v.GetDouble()));
        }
    }
    KyUtilTools::jsonToExtraData(base->value, fields());
}

bool KyBaseEffectImpl::checkResource(const KyWYResource& resource, int32_t requiredType, KyWY_ERROR_CODE* error) {
    if (!resource.isValid()) {
        KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
        return false;
    }
    if (resource.resourceType() != requiredType) {
        KySetError(error, KyWY_ERROR_RESOURCE_TYPE);
        return false;
    }
    return true;
}

void KyBaseEffectImpl::writeWithPackageLink(KyJsonWriter& writer, const char* key, KyPackage* package) {
    writer.StartObject();
    // The qualified call is needed: a virtual one would enter the derived toJson(), which calls
    // this method again and takes its mutex a second time.
    KyBaseEffectImpl::toJson(writer);
    writer.Key(key);
    writer.StartObject();
    // Without a package the object under key is still written, but empty, so linkedResource()
    // finds no link in it.
    if (package != nullptr) {
        writer.Key("pack");
        // addResource() gives the link id that linkedResource() later looks up with getResource().
        writer.String(mTrack->editManager()->addResource(package->resource()));
    }
    writer.EndObject();
    writer.EndObject();
}

std::optional<KyWYResource> KyBaseEffectImpl::linkedResource(const rapidjson::Value& value, const char* pointer) const {
    const rapidjson::Value* link = value.IsObject() ? rapidjson::Pointer(pointer).Get(value) : nullptr;
    if (link == nullptr || !link->IsString()) return std::nullopt;
    const KyWYResource* found = mTrack->editManager()->getResource(link->GetString());
    if (found == nullptr) return std::nullopt;
    // The flag is cleared on a copy, so the resource held by the edit manager keeps its own
    // setting.
    KyWYResource copy(*found);
    copy.setApplyResourceSettings(false);
    return copy;
}

}  // namespace KyEdit
