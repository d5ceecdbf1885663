#pragma once
// The transform of one layer: records of anchor, position, scale, rotation and opacity keyed by
// frame, from which values and matrices are answered at any frame (held before the first record
// and after the last, interpolated between two). Keys are shifted by a start index; an anchor
// offset moves what children see without changing the layer's own matrix. Also converts a matrix
// between composition coordinates (origin top-left, y down) and GL coordinates (origin at the
// centre, y up, z flipped).
//
// Threading: the thread that draws the layer; the conversions are pure functions, callable from
// any thread.

#include <rapidjson/fwd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/math/Mat4.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vec3.h"

namespace Orrin::Core {

// a * (1 - t) + b * t, t not clamped.
Vec3 Lerp(const Vec3& a, const Vec3& b, float t);
float Lerp(float a, float b, float t);
// Spherical; equal quaternions come back unchanged.
Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t);

class TransformManager {
public:
    class TransformData {
    public:
        TransformData() = default;
        // Copies the values, the dirty flag and the caches that exist.
        TransformData(const TransformData& other);
        // Copies the values and drops this record's caches.
        TransformData& operator=(const TransformData& other);
        ~TransformData();

        Vec3 anchor() const { return mAnchor; }
        Vec3 position() const { return mPosition; }
        Vec3 scale() const { return mScale; }
        // Degrees.
        Vec3 rotation() const;
        // The rotation as Euler angles in radians, order XYZ.
        Quaternion quaternion() const;
        float alpha() const { return mAlpha; }
        void setAnchor(const Vec3& v);
        void setPosition(const Vec3& v);
        void setScale(const Vec3& v);
        // Degrees.
        void setRotation(const Vec3& degrees);
        void setAlpha(float a) { mAlpha = a; }

        // The matrix in composition coordinates: translate(position) x rotate x scale x
        // translate(-anchor). twoD keeps only the rotation about z and the x and y of anchor,
        // position and scale.
        Mat4 aeTransform(bool twoD);
        // The matrix in GL coordinates of a w x h composition.
        Mat4 transform(float w, float h, bool twoD);
        // Marks the record dirty; dropNow also frees both cached matrices at once.
        void resetTransformCache(bool dropNow);

    private:
        bool mDirty = true;
        Vec3 mAnchor;
        Vec3 mPosition;
        Vec3 mScale{1.0f, 1.0f, 1.0f};
        Vec3 mRotation;  // radians
        float mAlpha = 1.0f;
        std::unique_ptr<Mat4> mGlCache;
        std::unique_ptr<Mat4> mAeCache;
        // The composition size the GL cache was built for: a request for another size rebuilds it.
        float mGlCacheWidth = 0.0f;
        float mGlCacheHeight = 0.0f;
    };

    using Records = std::map<int64_t, std::unique_ptr<TransformData>>;

    // The matrix of a manager without records.
    static const Mat4 mIdentity;

    TransformManager() = default;
    TransformManager(const TransformManager& other);
    TransformManager& operator=(const TransformManager&) = delete;
    virtual ~TransformManager() = default;

    // Replaces every record: an object is one static record, an array one record per frame from
    // 0; any other value leaves the manager empty. Members of the wrong kind are skipped with one
    // log line per load.
    void load(const rapidjson::Value& json);
    // Reads a data file holding a record array; a file that cannot be read, does not parse or is
    // no array leaves the records as they were (false).
    bool load(const std::string& path);
    // Replaces the records at and after frame: an array from frame on, another value at frame.
    void loadNewData(const rapidjson::Value& json, int64_t frame);
    // Deletes every record; the start index becomes 0, the anchor offset stays.
    void clear();
    // Drops the cached matrices of every record.
    void unprepare();

    const Records& transforms() const { return mRecords; }
    int64_t startIndex() const { return mStartIndex; }
    void setStartIndex(int64_t index) { mStartIndex = index; }
    // The matrix with the offset translates by -v before the records apply.
    void setAnchorOffset(const Vec3& v);
    // Subtracts v from the anchor of every record; nothing for a zero v.
    void removeAnchorOffsetFrameData(const Vec3& v);

    // Values at frame f (the record at f - start index); rotation in degrees.
    Vec3 anchor(int64_t f) const;
    Vec3 position(int64_t f) const;
    Vec3 scale(int64_t f) const;
    Vec3 rotation(int64_t f) const;
    float alpha(int64_t f) const;

    Mat4 aetransform(int64_t f, bool twoD);
    Mat4 aetransformWithAnchorOffset(int64_t f, bool twoD);
    Mat4 transform(int64_t f, float w, float h, bool twoD);
    Mat4 transformWithAnchorOffset(int64_t f, float w, float h, bool twoD);

    // The record at f, created with default values when missing.
    TransformData* createDataAtTime(int64_t f);
    void setAnchorAtTime(const Vec3& v, int64_t f) { createDataAtTime(f)->setAnchor(v); }
    void setPositionAtTime(const Vec3& v, int64_t f) { createDataAtTime(f)->setPosition(v); }
    void setScaleAtTime(const Vec3& v, int64_t f) { createDataAtTime(f)->setScale(v); }
    void setRotationAtTime(const Vec3& degrees, int64_t f) { createDataAtTime(f)->setRotation(degrees); }
    void setAlphaAtTime(float a, int64_t f) { createDataAtTime(f)->setAlpha(a); }

private:
    // Fills record from one JSON record; the first member of the wrong kind is described in problem.
    static void readRecord(const rapidjson::Value& json, TransformData& record, std::string& problem);
    // Puts a record read from json at key (replacing one there); counts a non-object as a problem.
    void putRecord(int64_t key, const rapidjson::Value& json, std::string& problem);
    static void reportProblem(const std::string& problem);

    // The record at or after frame f's key and the one before it, with the weight between them;
    // before == nullptr when the value is the one of `at` alone. False without records.
    bool locate(int64_t f, TransformData*& before, TransformData*& at, float& t) const;
    // A record value at frame f, interpolated between two records; fallback without records.
    template <class Value, class Get>
    Value valueAt(int64_t f, Get get, const Value& fallback) const;

    Mat4 mAnchorOffset;
    int64_t mStartIndex = 0;
    Records mRecords;
};

}  // namespace Orrin::Core
