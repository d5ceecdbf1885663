/*
 * Turns a time in seconds into the time to show instead, through a table with one value per frame
 * at mFps or through a freeze rule. The update and freeze calls first reset the object, then set
 * the mode and its data, so one mode replaces another completely. Speed curves are integrated into
 * the same kind of table that JSON or a vector supplies, and map2Seconds reads both alike. The
 * curve is kept beside its table so that setDuration can rebuild the table for a new length.
 */
#include "comp/TimeRemapper.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "comp/RenderComp.h"
#include "comp/RenderLayer.h"
#include "foundation/CoreLog.h"
#include "foundation/WyTime.h"
#include "gl/shape/Bezier.h"
#include "gl/shape/Line.h"
#include "gl/shape/Path.h"

namespace Orrin::Core {

namespace {

constexpr int kPrecision = 200;

// The result lies between 0 and kMaxTableFrames, so callers can reserve and loop on it unchecked.
// A longer table loses its end, not its resolution.
int64_t boundedFrames(double seconds, double fps, bool roundUp) {
    const int64_t n = WySeconds2Frames(seconds, fps, roundUp);
    if (n > TimeRemapper::kMaxTableFrames) {
        WYLogWarn("TimeRemapper: a table of %lld frames is cut to %lld", static_cast<long long>(n),
                  static_cast<long long>(TimeRemapper::kMaxTableFrames));
        return TimeRemapper::kMaxTableFrames;
    }
    return std::max<int64_t>(n, 0);
}

// Scales just the part of a speed above 1: with ratio 0.5 a speed of 3 becomes 2, while 0.5 stays
// 0.5.
float amplified(float y, double ratio) { return y > 1.0f ? static_cast<float>(1.0 + (y - 1.0) * ratio) : y; }

}  // namespace

TimeRemapper::TimeRemapper(double fps) : mFps(fps) {}

// The curve is duplicated because each remapper deletes its own in the destructor.
TimeRemapper::TimeRemapper(const TimeRemapper& other)
    : mType(other.mType),
      mFreezeTime(other.mFreezeTime),
      mSpeedCurve(other.mSpeedCurve != nullptr ? other.mSpeedCurve->duplicate() : nullptr),
      mFps(other.mFps),
      mDuration(other.mDuration),
      mStartFrame(other.mStartFrame),
      mValues(other.mValues) {}

TimeRemapper& TimeRemapper::operator=(const TimeRemapper& other) {
    // Without this test a self-assignment would delete the curve and then duplicate the deleted
    // object.
    if (this != &other) {
        delete mSpeedCurve;
        mSpeedCurve = other.mSpeedCurve != nullptr ? other.mSpeedCurve->duplicate() : nullptr;
        mType = other.mType;
        mFreezeTime = other.mFreezeTime;
        mFps = other.mFps;
        mDuration = other.mDuration;
        mStartFrame = other.mStartFrame;
        mValues = other.mValues;
    }
    return *this;
}

TimeRemapper::~TimeRemapper() { delete mSpeedCurve; }

// Leaves mFps alone, as the tables built after a reset still depend on it.
void TimeRemapper::resetRemap() {
    delete mSpeedCurve;
    mSpeedCurve = nullptr;
    mType = RemapNone;
    mFreezeTime = 0.0;
    mDuration = 0.0;
    mStartFrame = 0;
    mValues.clear();
}

double TimeRemapper::tableLookup(double s) const {
    const size_t n = mValues.size();
    if (n == 0) return s;
    if (!(mFps > 0.0)) return mValues.front();
    const double a = WySecondsFromFrames(mStartFrame, mFps);
    const double b = a + WySecondsFromFrames(static_cast<int64_t>(n), mFps);
    if (WySecondsLEqualThan(s, a, true)) return mValues.front();
    if (WySecondsGEqualThan(s, b, true)) return mValues.back();
    const int64_t d = WySeconds2Frames(s, mFps, false);
    const double frac = (s - static_cast<double>(d) / mFps) * mFps;
    const uint64_t i = static_cast<uint64_t>(d - mStartFrame);
    // The last value has no successor to blend with, so it holds for its whole frame. A d below
    // mStartFrame wraps to a huge unsigned i and also ends at the last value instead of reading
    // out of bounds.
    if (i < static_cast<uint64_t>(n - 1)) {
        return mValues[i] * (1.0 - frac) + mValues[i + 1] * frac;
    }
    return mValues.back();
}

// With mFreezeTime 2, FreezeBeginning maps 1 to 2 and leaves 3 alone, while FreezeEnd leaves 1
// alone and maps 3 to 2.
double TimeRemapper::map2Seconds(double s) const {
    switch (mType) {
        case RemapSpeedCurve:
        case RemapTable:
            return tableLookup(s);
        case FreezeFrame:
            return mFreezeTime;
        case FreezeBeginning:
            return WySecondsLessThan(s, mFreezeTime, true) ? mFreezeTime : s;
        case FreezeEnd:
            return WySecondsGreaterThan(s, mFreezeTime, true) ? mFreezeTime : s;
        default:
            return s;
    }
}

int64_t TimeRemapper::map2Frame(double s) const { return WySeconds2Frames(map2Seconds(s), mFps, false); }

void TimeRemapper::updateAnimationData(const rapidjson::Value& json, RenderLayer* layer) {
    resetRemap();
    int64_t index = 0;
    std::vector<double> v;
    if (json.IsObject()) {
        auto idx = json.FindMember("index");
        if (idx != json.MemberEnd() && idx->value.IsInt64()) index = idx->value.GetInt64();
        auto val = json.FindMember("value");
        if (val != json.MemberEnd() && val->value.IsArray()) {
            bool wrongKind = false;
            v.reserve(val->value.Size());
            for (const auto& e : val->value.GetArray()) {
                // A value of another kind holds the one before it, so later frames keep their place.
                if (e.IsNumber()) {
                    v.push_back(e.GetDouble());
                } else {
                    wrongKind = true;
                    v.push_back(v.empty() ? 0.0 : v.back());
                }
            }
            if (wrongKind)
                WYLogWarn("TimeRemapper: \"value\" holds entries that are no numbers; they repeat the one before");
        }
    }
    // With no layer to fit to, index is taken directly as the table's start frame. An empty table
    // still sets RemapTable, and tableLookup then passes times through.
    if (layer == nullptr || v.empty()) {
        mStartFrame = index;
        mValues = std::move(v);
    } else {
        RenderComp* comp = layer->parentComp();
        const double compFps = comp != nullptr ? comp->frameRate() : mFps;
        const int64_t duration = comp != nullptr ? comp->durationFrame() : 0;
        int64_t in = std::clamp<int64_t>(layer->layerInPoint().frame(false), 0, duration);
        int64_t out = std::clamp<int64_t>(layer->layerOutPoint().frame(false), 0, duration);
        if (in > out) std::swap(in, out);
        // Both ends are inclusive composition frames. With index 10, five values and a layer from
        // 12 to 30, first is 12 and last 14, so v[2] to v[4] are kept.
        const int64_t first = std::max(index, in);
        const int64_t last = std::min(index + static_cast<int64_t>(v.size()) - 1, out);
        auto localFrame = [&](int64_t f) { return layer->parentTimeToLocalTime(TimeUnit(f, compFps)).frame(false); };
        if (first > last) {
            // The table lies wholly outside the layer's span: keep it unfitted rather than copy a
            // range of negative length.
            WYLogWarn("TimeRemapper: remap table does not overlap the layer's span; used unfitted");
            mStartFrame = localFrame(index);
            mValues = std::move(v);
        } else if (first == last) {
            mStartFrame = localFrame(first);
            mValues.assign(1, v[first - index]);
        } else if (layer->isTimeInverseLayer()) {
            // Local time runs against composition time here, so the last composition frame becomes
            // the table's start and the values are copied in reverse.
            mStartFrame = localFrame(last);
            for (int64_t f = last; f >= first; --f) mValues.push_back(v[f - index]);
        } else {
            mStartFrame = localFrame(first);
            mValues.assign(v.begin() + (first - index), v.begin() + (last - index) + 1);
        }
    }
    mType = RemapTable;
    // This is the end of the table counted from time zero, not its length: start frame 20 with 10
    // values at 10 fps gives 3 s.
    mDuration = mFps > 0.0 ? static_cast<double>(mStartFrame + static_cast<int64_t>(mValues.size())) / mFps : 0.0;
}

// The values must not be a reference to mValues itself, which the reset empties before the copy.
void TimeRemapper::updateAnimationData(const std::vector<double>& values, int64_t start) {
    resetRemap();
    mType = RemapTable;
    mStartFrame = start;
    mValues = values;
    mDuration = mFps > 0.0 ? static_cast<double>(start + static_cast<int64_t>(values.size())) / mFps : 0.0;
}

// Reads the curve's y as playback speed and sums it into source time per output frame. A constant
// speed of 2 over 4 s at 10 fps stretches to about 2 s, so some 20 entries advance by 0.2 s each.
// A null or empty curve leaves the present remap untouched. The curve must not be mSpeedCurve,
// which the reset deletes before it is duplicated.
void TimeRemapper::updateTimeStretchCurve(Path* curve, double duration) {
    if (curve == nullptr || curve->getNumOfSegments() == 0) return;
    resetRemap();
    mType = RemapSpeedCurve;
    mDuration = duration;
    mSpeedCurve = curve->duplicate();
    const double m = MapDurationWithStretchCurve(curve, duration, mFps);
    const int64_t n = boundedFrames(m, mFps, false);
    const Rect box = curve->getBbox();
    const double step = n > 0 ? box.width / static_cast<double>(n) : 0.0;
    double acc = 0.0;
    float y = 1.0f;
    mValues.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        // Stored before the speed is added, so the first frame maps to 0 and each entry is the
        // time at its frame's start.
        mValues.push_back(acc);
        curve->getYForX(static_cast<float>(box.x + static_cast<double>(i) * step), &y, kPrecision);
        acc += y / mFps;
    }
}

void TimeRemapper::updateTimeStretchCurve(Path* curve, double ratio, double duration, double start, double limit) {
    if (curve == nullptr || curve->getNumOfSegments() == 0) return;
    resetRemap();
    mType = RemapSpeedCurve;
    mDuration = duration;
    mSpeedCurve = curve->duplicate();
    const double m = MapDurationWithStretchCurve(curve, ratio, duration, mFps);
    const int64_t n = boundedFrames(m, mFps, false);
    // The start is scaled like the duration: with duration 4, m 2 and start 1 the table begins at
    // 0.5 s, frame 5 at 10 fps.
    mStartFrame = WySeconds2Frames(duration != 0.0 ? start * m / duration : 0.0, mFps, false);
    double acc = 0.0;
    for (float y : computeYForPath(curve, n)) {
        mValues.push_back(acc);
        acc += amplified(y, ratio) / mFps;
    }
    for (double& v : mValues) {
        // Rescales the summed times so that the whole sum acc corresponds to duration, then shifts
        // by start and caps at limit. With acc 3.8, duration 4 and start 1, a v of 1.9 becomes
        // 3.0.
        v = std::min(limit, (acc != 0.0 ? v * duration / acc : 0.0) + start);
    }
}

// Adds up how long each source frame lasts once divided by its speed, so speeds above 1 shorten
// the result. A partial last frame is dropped: 2.55 s at 10 fps takes 25 samples, whereas the
// overload with a ratio rounds up.
double TimeRemapper::MapDurationWithStretchCurve(Path* curve, double duration, double fps) {
    if (curve == nullptr || !(fps > 0.0)) return 0.0;
    const double m = duration * fps;
    const Rect box = curve->getBbox();
    const double step = m != 0.0 ? box.width / m : 0.0;
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(m), kMaxTableFrames);
    double total = 0.0;
    float y = 1.0f;
    for (int64_t i = 0; i < count; ++i) {
        curve->getYForX(static_cast<float>(box.x + step * static_cast<double>(i)), &y, kPrecision);
        total += (1.0 / fps) / y;
    }
    return total;
}

double TimeRemapper::MapDurationWithStretchCurve(Path* curve, double ratio, double duration, double fps) {
    if (curve == nullptr || !(fps > 0.0)) return 0.0;
    double total = 0.0;
    for (float y : computeYForPath(curve, boundedFrames(duration, fps, true))) {
        total += (1.0 / fps) / amplified(y, ratio);
    }
    return total;
}

// Samples y at n evenly spaced x positions from the left edge of the bounding box; four samples
// over a width of 1 sit at 0, 0.25, 0.5 and 0.75. The segments are walked once, in order, with i
// advancing only when a value is produced. The result can be shorter than n if the segments run
// out first, so callers go by its size.
std::vector<float> TimeRemapper::computeYForPath(Path* curve, int64_t n) {
    std::vector<float> out;
    if (curve == nullptr || n <= 0) return out;
    n = std::min(n, kMaxTableFrames);
    curve->updateCache();
    const Rect box = curve->getBbox();
    const double step = box.width / static_cast<double>(n);
    int64_t i = 0;
    auto xAt = [&] { return static_cast<float>(box.x + static_cast<double>(i) * step); };
    auto produce = [&](float y) {
        out.push_back(y);
        ++i;
    };
    for (Line* segment : curve->getSegments()) {
        if (static_cast<int64_t>(out.size()) >= n) break;
        if (segment->isBezier()) {
            const std::vector<Vec2> lut = static_cast<Bezier*>(segment)->getLut(50);
            size_t p = 0;
            while (p + 1 < lut.size() && static_cast<int64_t>(out.size()) < n) {
                const Vec2 p0 = lut[p];
                const Vec2 p1 = lut[p + 1];
                const float x = xAt();
                // Tested both ways round, since a chord of the lookup table may run right to left.
                if ((x >= p0.x && x <= p1.x) || (x >= p1.x && x <= p0.x)) {
                    Line chord(p0, p1);
                    produce(chord.get(chord.getTForX(x, kPrecision)).y);
                } else if (p0.x > x && p1.x > x) {
                    // Here x lies left of the whole chord. The sample takes the y of the end with
                    // the larger x, and p stays put until x reaches the chord.
                    produce(p0.x > p1.x ? p0.y : p1.y);
                } else {
                    // No sample was made, so the same x is tried on the next chord. Each pass adds
                    // a sample or advances p, which ends the loop.
                    ++p;
                }
            }
        } else {
            while (static_cast<int64_t>(out.size()) < n) {
                const float t = segment->getTForX(xAt(), kPrecision);
                // Past the end of this line, the same x is carried over to the next segment.
                if (t > 1.0f) break;
                produce(segment->get(t < 0.0f ? 0.0f : t).y);
            }
        }
    }
    return out;
}

void TimeRemapper::freezeFrame(double t) {
    // The reset must come first, as it clears mFreezeTime.
    resetRemap();
    mType = FreezeFrame;
    mFreezeTime = t;
}

void TimeRemapper::freezeBeginning(double t) {
    resetRemap();
    mType = FreezeBeginning;
    mFreezeTime = t;
}

void TimeRemapper::freezeEnd(double t) {
    resetRemap();
    mType = FreezeEnd;
    mFreezeTime = t;
}

// Rebuilds a curve table for the new length, or trims or pads a plain table to end at frame nd;
// the other modes ignore the call. With mStartFrame 5 and nd 20 the table gets 15 entries, so one
// of 10 repeats its last value five times.
void TimeRemapper::setDuration(double d) {
    const int64_t nd = WySeconds2Frames(d, mFps, true);
    if (mType == RemapSpeedCurve && mSpeedCurve != nullptr) {
        // A copy is needed because the update deletes mSpeedCurve before duplicating the curve it
        // was given.
        std::unique_ptr<Path> copy(mSpeedCurve->duplicate());
        updateTimeStretchCurve(copy.get(), d);
    } else if (mType == RemapTable && !mValues.empty()) {
        if (mStartFrame < nd) {
            const int64_t size = std::min(nd - mStartFrame, kMaxTableFrames);
            mValues.resize(static_cast<size_t>(size), mValues.back());
        } else {
            // The first value alone stays (erase, not resize(1): gcc 12 warns of a bound it
            // misjudges in resize under the thread sanitizer).
            mValues.erase(mValues.begin() + 1, mValues.end());
            // A single value is returned for every time, so the start frame no longer affects the
            // lookup.
            mStartFrame = 0;
        }
    }
}

}  // namespace Orrin::Core
