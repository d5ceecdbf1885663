#include "comp/TransformManager.h"

#include <rapidjson/document.h>

#include "comp/DataFileJson.h"
#include "foundation/CoreLog.h"
#include "foundation/math/Euler.h"

namespace Orrin::Core {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

Quaternion quaternionOf(const Vec3& radians) {
    Quaternion q;
    q.setWithEuler(Euler(radians.x, radians.y, radians.z, Euler::XYZ));
    return q;
}

Quaternion zQuaternionOf(const Vec3& radians) { return quaternionOf(Vec3(0.0f, 0.0f, radians.z)); }

Vec3 flat(const Vec3& v, float z) { return Vec3(v.x, v.y, z); }

// "a", "p", "s": two or three numbers; z takes missingZ when two are given.
bool readTriple(const rapidjson::Value& v, float missingZ, Vec3& out) {
    if (!v.IsArray() || (v.Size() != 2 && v.Size() != 3)) return false;
    for (const auto& e : v.GetArray()) {
        if (!e.IsNumber()) return false;
    }
    out.set(static_cast<float>(v[0].GetDouble()), static_cast<float>(v[1].GetDouble()),
            v.Size() == 3 ? static_cast<float>(v[2].GetDouble()) : missingZ);
    return true;
}

}  // namespace

Vec3 Lerp(const Vec3& a, const Vec3& b, float t) { return Vec3::lerp(a, b, t); }

float Lerp(float a, float b, float t) { return a * (1.0f - t) + b * t; }

Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t) { return Quaternion::lerp(a, b, t); }

// ---- one record ----

TransformManager::TransformData::TransformData(const TransformData& other)
    : mDirty(other.mDirty),
      mAnchor(other.mAnchor),
      mPosition(other.mPosition),
      mScale(other.mScale),
      mRotation(other.mRotation),
      mAlpha(other.mAlpha),
      mGlCache(other.mGlCache ? std::make_unique<Mat4>(*other.mGlCache) : nullptr),
      mAeCache(other.mAeCache ? std::make_unique<Mat4>(*other.mAeCache) : nullptr),
      mGlCacheWidth(other.mGlCacheWidth),
      mGlCacheHeight(other.mGlCacheHeight) {}

TransformManager::TransformData& TransformManager::TransformData::operator=(const TransformData& other) {
    if (this != &other) {
        mAnchor = other.mAnchor;
        mPosition = other.mPosition;
        mScale = other.mScale;
        mRotation = other.mRotation;
        mAlpha = other.mAlpha;
        resetTransformCache(true);
    }
    return *this;
}

TransformManager::TransformData::~TransformData() = default;

Vec3 TransformManager::TransformData::rotation() const { return mRotation * kRadToDeg; }

Quaternion TransformManager::TransformData::quaternion() const { return quaternionOf(mRotation); }

void TransformManager::TransformData::setAnchor(const Vec3& v) {
    mAnchor = v;
    mDirty = true;
}

void TransformManager::TransformData::setPosition(const Vec3& v) {
    mPosition = v;
    mDirty = true;
}

void TransformManager::TransformData::setScale(const Vec3& v) {
    mScale = v;
    mDirty = true;
}

void TransformManager::TransformData::setRotation(const Vec3& degrees) {
    mRotation = degrees * kDegToRad;
    mDirty = true;
}

Mat4 TransformManager::TransformData::aeTransform(bool twoD) {
    if (mDirty) {
        mGlCache.reset();
        mAeCache.reset();
        mDirty = false;
    }
    if (!mAeCache) {
        mAeCache = std::make_unique<Mat4>();
        mAeCache->compose(mAnchor, mPosition, quaternion(), mScale);
    }
    if (!twoD) {
        return *mAeCache;
    }
    Mat4 m;
    m.compose(flat(mAnchor, 0.0f), flat(mPosition, 0.0f), zQuaternionOf(mRotation), flat(mScale, 1.0f));
    return m;
}

Mat4 TransformManager::TransformData::transform(float w, float h, bool twoD) {
    const Mat4 ae = aeTransform(twoD);
    if (twoD) {
        return Mat4::ConvertCoordinateFrom2DTo3D(ae, w, h);
    }
    if (!mGlCache || mGlCacheWidth != w || mGlCacheHeight != h) {
        mGlCache = std::make_unique<Mat4>(Mat4::ConvertCoordinateFrom2DTo3D(ae, w, h));
        mGlCacheWidth = w;
        mGlCacheHeight = h;
    }
    return *mGlCache;
}

void TransformManager::TransformData::resetTransformCache(bool dropNow) {
    mDirty = true;
    if (dropNow) {
        mGlCache.reset();
        mAeCache.reset();
    }
}

// ---- the manager ----

const Mat4 TransformManager::mIdentity(true);

TransformManager::TransformManager(const TransformManager& other)
    : mAnchorOffset(other.mAnchorOffset), mStartIndex(other.mStartIndex) {
    for (const auto& [key, record] : other.mRecords) {
        mRecords[key] = std::make_unique<TransformData>(*record);
    }
}

void TransformManager::readRecord(const rapidjson::Value& json, TransformData& record, std::string& problem) {
    auto note = [&problem](const char* key) {
        if (problem.empty()) problem = std::string("member \"") + key + "\" of the wrong kind or length";
    };
    for (const auto& m : json.GetObject()) {
        const std::string key(m.name.GetString(), m.name.GetStringLength());
        const rapidjson::Value& v = m.value;
        Vec3 triple;
        if (key == "a") {
            if (readTriple(v, 0.0f, triple))
                record.setAnchor(triple);
            else
                note("a");
        } else if (key == "p") {
            if (readTriple(v, 0.0f, triple))
                record.setPosition(triple);
            else
                note("p");
        } else if (key == "s") {
            if (readTriple(v, 1.0f, triple))
                record.setScale(triple);
            else
                note("s");
        } else if (key == "r") {
            if (v.IsNumber()) {
                record.setRotation(Vec3(0.0f, 0.0f, static_cast<float>(v.GetDouble())));
            } else if (v.IsArray() && v.Size() == 3 && readTriple(v, 0.0f, triple)) {
                record.setRotation(triple);
            } else {
                note("r");
            }
        } else if (key == "t") {
            if (v.IsNumber())
                record.setAlpha(static_cast<float>(v.GetDouble()));
            else
                note("t");
        }
    }
}

void TransformManager::putRecord(int64_t key, const rapidjson::Value& json, std::string& problem) {
    auto record = std::make_unique<TransformData>();
    if (json.IsObject()) {
        readRecord(json, *record, problem);
    } else if (problem.empty()) {
        problem = "a record that is no object (default values used)";
    }
    mRecords[key] = std::move(record);
}

void TransformManager::reportProblem(const std::string& problem) {
    if (!problem.empty()) {
        WYLogWarn("TransformManager: transform has %s; skipped", problem.c_str());
    }
}

void TransformManager::load(const rapidjson::Value& json) {
    clear();
    std::string problem;
    if (json.IsObject()) {
        putRecord(0, json, problem);
    } else if (json.IsArray()) {
        int64_t key = 0;
        for (const auto& element : json.GetArray()) {
            putRecord(key++, element, problem);
        }
    } else {
        problem = "neither an object nor an array";
    }
    reportProblem(problem);
}

bool TransformManager::load(const std::string& path) {
    rapidjson::Document doc;
    if (!DataFileJson::read(path, doc, "TransformManager")) {
        return false;
    }
    if (!doc.IsArray()) {
        WYLogWarn("TransformManager: transform file %s holds no array; ignored", path.c_str());
        return false;
    }
    load(static_cast<const rapidjson::Value&>(doc));
    return true;
}

void TransformManager::loadNewData(const rapidjson::Value& json, int64_t frame) {
    std::string problem;
    if (json.IsArray()) {
        int64_t key = frame - mStartIndex;
        for (const auto& element : json.GetArray()) {
            putRecord(key++, element, problem);
        }
    } else if (json.IsObject()) {
        putRecord(frame - mStartIndex, json, problem);
    } else {
        problem = "neither an object nor an array";
    }
    reportProblem(problem);
}

void TransformManager::clear() {
    mRecords.clear();
    mStartIndex = 0;
}

void TransformManager::unprepare() {
    for (auto& entry : mRecords) {
        entry.second->resetTransformCache(true);
    }
}

void TransformManager::setAnchorOffset(const Vec3& v) {
    mAnchorOffset.setIdentity();
    mAnchorOffset.translate(-v.x, -v.y, -v.z);
}

void TransformManager::removeAnchorOffsetFrameData(const Vec3& v) {
    if (v.isZero()) {
        return;
    }
    for (auto& entry : mRecords) {
        entry.second->setAnchor(entry.second->anchor() - v);
    }
}

bool TransformManager::locate(int64_t f, TransformData*& before, TransformData*& at, float& t) const {
    before = nullptr;
    at = nullptr;
    t = 0.0f;
    if (mRecords.empty()) {
        return false;
    }
    const int64_t key = f - mStartIndex;
    auto it = mRecords.lower_bound(key);
    if (it == mRecords.end()) {
        at = mRecords.rbegin()->second.get();
    } else if (it == mRecords.begin() || it->first == key) {
        at = it->second.get();
    } else {
        auto previous = std::prev(it);
        before = previous->second.get();
        at = it->second.get();
        t = static_cast<float>(static_cast<double>(key - previous->first) /
                               static_cast<double>(it->first - previous->first));
    }
    return true;
}

template <class Value, class Get>
Value TransformManager::valueAt(int64_t f, Get get, const Value& fallback) const {
    TransformData *before, *at;
    float t;
    if (!locate(f, before, at, t)) return fallback;
    return before ? Lerp(get(*before), get(*at), t) : get(*at);
}

Vec3 TransformManager::anchor(int64_t f) const {
    return valueAt(
        f, [](const TransformData& r) { return r.anchor(); }, Vec3());
}

Vec3 TransformManager::position(int64_t f) const {
    return valueAt(
        f, [](const TransformData& r) { return r.position(); }, Vec3());
}

Vec3 TransformManager::scale(int64_t f) const {
    return valueAt(
        f, [](const TransformData& r) { return r.scale(); }, Vec3(1.0f));
}

Vec3 TransformManager::rotation(int64_t f) const {
    return valueAt(
        f, [](const TransformData& r) { return r.rotation(); }, Vec3());
}

float TransformManager::alpha(int64_t f) const {
    return valueAt(
        f, [](const TransformData& r) { return r.alpha(); }, 1.0f);
}

Mat4 TransformManager::aetransform(int64_t f, bool twoD) {
    TransformData *before, *at;
    float t;
    if (!locate(f, before, at, t)) return mIdentity;
    if (before == nullptr) return at->aeTransform(twoD);
    Mat4 m;
    if (twoD) {
        m.compose(Lerp(flat(before->anchor(), 0.0f), flat(at->anchor(), 0.0f), t),
                  Lerp(flat(before->position(), 0.0f), flat(at->position(), 0.0f), t),
                  Lerp(zQuaternionOf(before->rotation() * kDegToRad), zQuaternionOf(at->rotation() * kDegToRad), t),
                  Lerp(flat(before->scale(), 1.0f), flat(at->scale(), 1.0f), t));
    } else {
        m.compose(Lerp(before->anchor(), at->anchor(), t), Lerp(before->position(), at->position(), t),
                  Lerp(before->quaternion(), at->quaternion(), t), Lerp(before->scale(), at->scale(), t));
    }
    return m;
}

Mat4 TransformManager::transform(int64_t f, float w, float h, bool twoD) {
    TransformData *before, *at;
    float t;
    if (!locate(f, before, at, t)) return mIdentity;
    if (before == nullptr) return at->transform(w, h, twoD);
    return Mat4::ConvertCoordinateFrom2DTo3D(aetransform(f, twoD), w, h);
}

Mat4 TransformManager::aetransformWithAnchorOffset(int64_t f, bool twoD) {
    if (mRecords.empty()) return mIdentity;
    if (mAnchorOffset == mIdentity) return aetransform(f, twoD);
    return aetransform(f, twoD) * mAnchorOffset;
}

Mat4 TransformManager::transformWithAnchorOffset(int64_t f, float w, float h, bool twoD) {
    if (mRecords.empty()) return mIdentity;
    if (mAnchorOffset == mIdentity) return transform(f, w, h, twoD);
    return transform(f, w, h, twoD) * Mat4::ConvertCoordinateFrom2DTo3D(mAnchorOffset, w, h);
}

TransformManager::TransformData* TransformManager::createDataAtTime(int64_t f) {
    std::unique_ptr<TransformData>& slot = mRecords[f - mStartIndex];
    if (!slot) {
        slot = std::make_unique<TransformData>();
    }
    return slot.get();
}

}  // namespace Orrin::Core
