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

int64_t boundedFrames(double seconds, double fps, bool roundUp) {
    const int64_t n = WySeconds2Frames(seconds, fps, roundUp);
    if (n > TimeRemapper::kMaxTableFrames) {
        WYLogWarn("TimeRemapper: a table of %lld frames is cut to %lld", static_cast<long long>(n),
                  static_cast<long long>(TimeRemapper::kMaxTableFrames));
        return TimeRemapper::kMaxTableFrames;
    }
    return std::max<int64_t>(n, 0);
}

float amplified(float y, double ratio) {
    return y > 1.0f ? static_cast<float>(1.0 + (y - 1.0) * ratio) : y;
}

}  // namespace

TimeRemapper::TimeRemapper(double fps) : fps_(fps) {}

TimeRemapper::TimeRemapper(const TimeRemapper& other)
    : type_(other.type_),
      freezeTime_(other.freezeTime_),
      speedCurve_(other.speedCurve_ != nullptr ? other.speedCurve_->duplicate() : nullptr),
      fps_(other.fps_),
      duration_(other.duration_),
      startFrame_(other.startFrame_),
      values_(other.values_) {}

TimeRemapper& TimeRemapper::operator=(const TimeRemapper& other) {
    if (this != &other) {
        delete speedCurve_;
        speedCurve_ = other.speedCurve_ != nullptr ? other.speedCurve_->duplicate() : nullptr;
        type_ = other.type_;
        freezeTime_ = other.freezeTime_;
        fps_ = other.fps_;
        duration_ = other.duration_;
        startFrame_ = other.startFrame_;
        values_ = other.values_;
    }
    return *this;
}

TimeRemapper::~TimeRemapper() {
    delete speedCurve_;
}

void TimeRemapper::resetRemap() {
    delete speedCurve_;
    speedCurve_ = nullptr;
    type_ = RemapNone;
    freezeTime_ = 0.0;
    duration_ = 0.0;
    startFrame_ = 0;
    values_.clear();
}

double TimeRemapper::tableLookup(double s) const {
    const size_t n = values_.size();
    if (n == 0) return s;
    if (!(fps_ > 0.0)) return values_.front();
    const double a = WySecondsFromFrames(startFrame_, fps_);
    const double b = a + WySecondsFromFrames(static_cast<int64_t>(n), fps_);
    if (WySecondsLEqualThan(s, a, true)) return values_.front();
    if (WySecondsGEqualThan(s, b, true)) return values_.back();
    const int64_t d = WySeconds2Frames(s, fps_, false);
    const double frac = (s - static_cast<double>(d) / fps_) * fps_;
    const uint64_t i = static_cast<uint64_t>(d - startFrame_);
    if (i < static_cast<uint64_t>(n - 1)) {
        return values_[i] * (1.0 - frac) + values_[i + 1] * frac;
    }
    return values_.back();
}

double TimeRemapper::map2Seconds(double s) const {
    switch (type_) {
        case RemapSpeedCurve:
        case RemapTable:
            return tableLookup(s);
        case FreezeFrame:
            return freezeTime_;
        case FreezeBeginning:
            return WySecondsLessThan(s, freezeTime_, true) ? freezeTime_ : s;
        case FreezeEnd:
            return WySecondsGreaterThan(s, freezeTime_, true) ? freezeTime_ : s;
        default:
            return s;
    }
}

int64_t TimeRemapper::map2Frame(double s) const {
    return WySeconds2Frames(map2Seconds(s), fps_, false);
}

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
            if (wrongKind) WYLogWarn("TimeRemapper: \"value\" holds entries that are no numbers; they repeat the one before");
        }
    }
    if (layer == nullptr || v.empty()) {
        startFrame_ = index;
        values_ = std::move(v);
    } else {
        RenderComp* comp = layer->parentComp();
        const double compFps = comp != nullptr ? comp->frameRate() : fps_;
        const int64_t duration = comp != nullptr ? comp->durationFrame() : 0;
        int64_t in = std::clamp<int64_t>(layer->layerInPoint().frame(false), 0, duration);
        int64_t out = std::clamp<int64_t>(layer->layerOutPoint().frame(false), 0, duration);
        if (in > out) std::swap(in, out);
        const int64_t first = std::max(index, in);
        const int64_t last = std::min(index + static_cast<int64_t>(v.size()) - 1, out);
        auto localFrame = [&](int64_t f) { return layer->parentTimeToLocalTime(TimeUnit(f, compFps)).frame(false); };
        if (first > last) {
            // The table lies wholly outside the layer's span: keep it unfitted rather than copy a
            // range of negative length.
            WYLogWarn("TimeRemapper: remap table does not overlap the layer's span; used unfitted");
            startFrame_ = localFrame(index);
            values_ = std::move(v);
        } else if (first == last) {
            startFrame_ = localFrame(first);
            values_.assign(1, v[first - index]);
        } else if (layer->isTimeInverseLayer()) {
            startFrame_ = localFrame(last);
            for (int64_t f = last; f >= first; --f) values_.push_back(v[f - index]);
        } else {
            startFrame_ = localFrame(first);
            values_.assign(v.begin() + (first - index), v.begin() + (last - index) + 1);
        }
    }
    type_ = RemapTable;
    duration_ = fps_ > 0.0 ? static_cast<double>(startFrame_ + static_cast<int64_t>(values_.size())) / fps_ : 0.0;
}

void TimeRemapper::updateAnimationData(const std::vector<double>& values, int64_t start) {
    resetRemap();
    type_ = RemapTable;
    startFrame_ = start;
    values_ = values;
    duration_ = fps_ > 0.0 ? static_cast<double>(start + static_cast<int64_t>(values.size())) / fps_ : 0.0;
}

void TimeRemapper::updateTimeStretchCurve(Path* curve, double duration) {
    if (curve == nullptr || curve->getNumOfSegments() == 0) return;
    resetRemap();
    type_ = RemapSpeedCurve;
    duration_ = duration;
    speedCurve_ = curve->duplicate();
    const double m = MapDurationWithStretchCurve(curve, duration, fps_);
    const int64_t n = boundedFrames(m, fps_, false);
    const Rect box = curve->getBbox();
    const double step = n > 0 ? box.width / static_cast<double>(n) : 0.0;
    double acc = 0.0;
    float y = 1.0f;
    values_.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        values_.push_back(acc);
        curve->getYForX(static_cast<float>(box.x + static_cast<double>(i) * step), &y, kPrecision);
        acc += y / fps_;
    }
}

void TimeRemapper::updateTimeStretchCurve(Path* curve, double ratio, double duration, double start, double limit) {
    if (curve == nullptr || curve->getNumOfSegments() == 0) return;
    resetRemap();
    type_ = RemapSpeedCurve;
    duration_ = duration;
    speedCurve_ = curve->duplicate();
    const double m = MapDurationWithStretchCurve(curve, ratio, duration, fps_);
    const int64_t n = boundedFrames(m, fps_, false);
    startFrame_ = WySeconds2Frames(duration != 0.0 ? start * m / duration : 0.0, fps_, false);
    double acc = 0.0;
    for (float y : computeYForPath(curve, n)) {
        values_.push_back(acc);
        acc += amplified(y, ratio) / fps_;
    }
    for (double& v : values_) {
        v = std::min(limit, (acc != 0.0 ? v * duration / acc : 0.0) + start);
    }
}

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
                if ((x >= p0.x && x <= p1.x) || (x >= p1.x && x <= p0.x)) {
                    Line chord(p0, p1);
                    produce(chord.get(chord.getTForX(x, kPrecision)).y);
                } else if (p0.x > x && p1.x > x) {
                    produce(p0.x > p1.x ? p0.y : p1.y);
                } else {
                    ++p;
                }
            }
        } else {
            while (static_cast<int64_t>(out.size()) < n) {
                const float t = segment->getTForX(xAt(), kPrecision);
                if (t > 1.0f) break;
                produce(segment->get(t < 0.0f ? 0.0f : t).y);
            }
        }
    }
    return out;
}

void TimeRemapper::freezeFrame(double t) {
    resetRemap();
    type_ = FreezeFrame;
    freezeTime_ = t;
}

void TimeRemapper::freezeBeginning(double t) {
    resetRemap();
    type_ = FreezeBeginning;
    freezeTime_ = t;
}

void TimeRemapper::freezeEnd(double t) {
    resetRemap();
    type_ = FreezeEnd;
    freezeTime_ = t;
}

void TimeRemapper::setDuration(double d) {
    const int64_t nd = WySeconds2Frames(d, fps_, true);
    if (type_ == RemapSpeedCurve && speedCurve_ != nullptr) {
        std::unique_ptr<Path> copy(speedCurve_->duplicate());
        updateTimeStretchCurve(copy.get(), d);
    } else if (type_ == RemapTable && !values_.empty()) {
        if (startFrame_ < nd) {
            const int64_t size = std::min(nd - startFrame_, kMaxTableFrames);
            values_.resize(static_cast<size_t>(size), values_.back());
        } else {
            values_.resize(1);
            startFrame_ = 0;
        }
    }
}

}  // namespace Orrin::Core
