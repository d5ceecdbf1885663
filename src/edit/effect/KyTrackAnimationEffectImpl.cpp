/*
 * Animates a track's transform from the keyframe records of a preset. setResource takes the
 * package and loadAnimationData reads its config into mOriginalTransform, in the template's
 * coordinates; from that mRescaleTransform is derived for the track's width, with the origin at
 * the centre. processTransformData samples only the rescaled records, so they have to be generated
 * again before a new track width shows in the motion. mMutex guards the package and both sets of
 * records.
 */
#include "edit/effect/KyTrackAnimationEffectImpl.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "comp/TransformManager.h"
#include "edit/KyPackage.h"
#include "edit/KyRenderTrackImpl.h"
#include "edit/KyTrackAnimationPackage.h"
#include "foundation/math/Euler.h"
#include "template/JsonUtil.h"

namespace KyEdit {

using Orrin::Core::TransformManager;
using Orrin::Core::Vec3;

namespace {
constexpr double kDegreesPerRadian = 57.29578;
}  // namespace

KyTrackAnimationEffectImpl::KyTrackAnimationEffectImpl(KyRenderTrackImpl* track, const KyWYResource& resource,
                                                       double duration)
    : KyBaseEffectImpl(track, KyWYEffectTypeTrackAnimation),
      mOriginalTransform(std::make_unique<TransformManager>()),
      mRescaleTransform(std::make_unique<TransformManager>()) {
    setDuration(duration);
    setResource(resource, nullptr);
}

KyTrackAnimationEffectImpl::KyTrackAnimationEffectImpl(KyRenderTrackImpl* track,
                                                       const KyTrackAnimationEffectImpl& source)
    : KyBaseEffectImpl(track, source),
      mOriginalTransform(std::make_unique<TransformManager>()),
      mRescaleTransform(std::make_unique<TransformManager>()) {
    // The records are not copied: setResource reads the config again and rescales it for the new
    // track, whose width may differ from the source's.
    KyWYResource copy;
    {
        std::lock_guard<std::mutex> lock(source.mMutex);
        if (source.mPackage) copy = *source.mPackage->resource();
    }
    setResource(copy, nullptr);
}

KyTrackAnimationEffectImpl::KyTrackAnimationEffectImpl(KyRenderTrackImpl* track, const rapidjson::Value& json)
    : KyBaseEffectImpl(track, KyWYEffectTypeTrackAnimation),
      mOriginalTransform(std::make_unique<TransformManager>()),
      mRescaleTransform(std::make_unique<TransformManager>()) {
    loadFromJson(json);
}

KyTrackAnimationEffectImpl::~KyTrackAnimationEffectImpl() = default;

KyPackage* KyTrackAnimationEffectImpl::package() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage.get();
}

KyWYResource* KyTrackAnimationEffectImpl::resource() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage ? mPackage->resource() : nullptr;
}

double KyTrackAnimationEffectImpl::animationDuration() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage ? mPackage->resourceData().duration : 0.0;
}

size_t KyTrackAnimationEffectImpl::numRecords() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRescaleTransform->transforms().size();
}

bool KyTrackAnimationEffectImpl::setResource(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    if (!checkResource(resource, KyWYResourceTypeTrackAnimation, error)) return false;
    auto package = std::make_unique<KyTrackAnimationPackage>(resource.resourcePath());
    // -1 stands for a type that is not to be set. The types are read under the lock and applied
    // after it; loadAnimationData locks mMutex itself, so it too has to run outside.
    int follow = -1;
    int extend = -1;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPackage = std::move(package);
        if (resource.applyResourceSettings()) {
            follow = mPackage->timeFollowType();
            extend = mPackage->timeExtendType();
        }
    }
    if (follow >= 0) setEffectFollowType(follow);
    if (extend >= 0) setEffectExtendType(extend);
    loadAnimationData();
    KySetError(error, KyWY_ERROR_SUCCESS);
    return true;
}

void KyTrackAnimationEffectImpl::loadAnimationData() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPackage) return;
    rapidjson::Document doc;
    if (!mPackage->readConfig(doc)) return;
    auto transform = doc.FindMember("transform");
    if (transform == doc.MemberEnd() || !transform->value.IsObject()) return;
    mOriginalTransform->clear();
    // Kept aside until the loop ends, since "index" may stand before or after "value"; 0 when it
    // is absent.
    int64_t start = 0;
    for (const auto& m : transform->value.GetObject()) {
        const std::string name = m.name.GetString();
        if (name == "index") {
            Orrin::Core::JsonUtil::toInt64(m.value, start, "index");
        } else if (name == "value" && m.value.IsArray()) {
            mOriginalTransform->load(m.value);
        }
    }
    mOriginalTransform->setStartIndex(start);
    generateRescaleTransformLocked();
}

void KyTrackAnimationEffectImpl::generateRescaleTransform() {
    std::lock_guard<std::mutex> lock(mMutex);
    generateRescaleTransformLocked();
}

// The caller holds mMutex. The result is always derived from the untouched original records, so
// repeated calls do not pile up scaling.
void KyTrackAnimationEffectImpl::generateRescaleTransformLocked() {
    mRescaleTransform->clear();
    if (!mPackage) return;
    const KyResourceData& data = mPackage->resourceData();
    // Width alone sets the factor, and heights use it too, so the motion keeps its proportions: a
    // 720 wide template on a 1080 wide track gives 1.5. A template without a width keeps 1.
    const float scale =
        data.width > 0 ? static_cast<float>(track()->trackWidth()) / static_cast<float>(data.width) : 1.0f;
    // Moves the origin from the frame's corner to its centre. In a 720 x 1280 template, position
    // (460, 640) becomes (100, 0) and, times 1.5, (150, 0).
    const Vec3 positionOffset(static_cast<float>(-data.width / 2.0), static_cast<float>(-data.height / 2.0), 0.0f);
    // Anchors are centred by the asset's own size when the package gives one, and by the
    // template's frame otherwise.
    Vec3 anchorOffset = positionOffset;
    if (mPackage->assetWidth() > 0 && mPackage->assetHeight() > 0) {
        anchorOffset = Vec3(static_cast<float>(-mPackage->assetWidth() / 2.0),
                            static_cast<float>(-mPackage->assetHeight() / 2.0), 0.0f);
    }
    mRescaleTransform->setStartIndex(mOriginalTransform->startIndex());
    for (const auto& [key, record] : mOriginalTransform->transforms()) {
        TransformManager::TransformData* out = mRescaleTransform->createDataAtTime(key);
        const Vec3 a = record->anchor();
        const Vec3 p = record->position();
        const Vec3 s = record->scale();
        out->setAnchor(Vec3((a.x + anchorOffset.x) * scale, (a.y + anchorOffset.y) * scale, 0.0f));
        out->setPosition(Vec3((p.x + positionOffset.x) * scale, (p.y + positionOffset.y) * scale, 0.0f));
        // Scale is a ratio and needs no conversion to the track's size; of the rotation only z is
        // carried over.
        out->setScale(Vec3(s.x, s.y, 1.0f));
        out->setRotation(Vec3(0.0f, 0.0f, record->rotation().z));
        out->setAlpha(record->alpha());
    }
}

void KyTrackAnimationEffectImpl::processTransformData(double x, TransformManager& target) {
    std::lock_guard<std::mutex> lock(mMutex);
    const TransformManager::Records& records = mRescaleTransform->transforms();
    // Without records target keeps what it had; the lookups below need at least one.
    if (records.empty() || !mPackage) return;
    // Time to frame, counted from the start index: x = 2 at 30 frames per second with start index
    // 10 gives f = 50.
    const double f = x * mPackage->frameRate() - static_cast<double>(mRescaleTransform->startIndex());
    auto next =
        std::find_if(records.begin(), records.end(), [&](const auto& r) { return static_cast<double>(r.first) >= f; });
    float alpha;
    Vec3 anchor, position, scale, rotation;
    const TransformManager::TransformData* n =
        next == records.end() ? std::prev(records.end())->second.get() : next->second.get();
    // Outside the records the nearest end is held, and within 0.01 of a record that record is
    // taken as it is. The end test has to come first, since next cannot be dereferenced there.
    if (next == records.end() || next == records.begin() || std::fabs(f - static_cast<double>(next->first)) < 0.01) {
        alpha = n->alpha();
        anchor = n->anchor();
        position = n->position();
        scale = n->scale();
        rotation = n->rotation();
    } else {
        auto before = std::prev(next);
        const TransformManager::TransformData* p = before->second.get();
        // before lies below f and next at or above it, so the divisor is above 0. With records at
        // 10 and 20, f = 12 gives r = 0.2, and alphas 1 and 0.5 blend to 0.9.
        const auto r = static_cast<float>((f - static_cast<double>(before->first)) /
                                          static_cast<double>(next->first - before->first));
        alpha = p->alpha() * (1.0f - r) + n->alpha() * r;
        anchor = Vec3::lerp(p->anchor(), n->anchor(), r);
        position = Vec3::lerp(p->position(), n->position(), r);
        scale = Vec3::lerp(p->scale(), n->scale(), r);
        // Nearly equal angles skip the quaternions and take the later record's.
        if (std::fabs(p->rotation().z - n->rotation().z) <= 0.1f) {
            rotation = n->rotation();
        } else {
            const Orrin::Core::Quaternion q = Orrin::Core::Quaternion::lerp(p->quaternion(), n->quaternion(), r);
            Orrin::Core::Euler e;
            e.setWithQuaternion(q, Orrin::Core::Euler::XYZ);
            // The Euler angle is in radians and is written back in degrees: 1.5708 becomes 90.
            rotation = Vec3(0.0f, 0.0f, static_cast<float>(e.z * kDegreesPerRadian));
        }
    }
    // Written at time 0 whatever x is, so target holds one sampled state and needs a new call for
    // each x.
    target.setAlphaAtTime(alpha, 0);
    target.setAnchorAtTime(anchor, 0);
    target.setPositionAtTime(position, 0);
    target.setScaleAtTime(scale, 0);
    target.setRotationAtTime(rotation, 0);
}

void KyTrackAnimationEffectImpl::toJson(KyJsonWriter& writer) {
    std::lock_guard<std::mutex> lock(mMutex);
    writeWithPackageLink(writer, "t_anim", mPackage.get());
}

void KyTrackAnimationEffectImpl::loadFromJson(const rapidjson::Value& value) {
    KyBaseEffectImpl::loadFromJson(value);
    if (const std::optional<KyWYResource> found = linkedResource(value, "/t_anim/pack")) setResource(*found, nullptr);
}

}  // namespace KyEdit
