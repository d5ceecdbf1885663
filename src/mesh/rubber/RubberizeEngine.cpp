/*
 * Turns a layer's recent motion into one angle and rotates a layer point about the anchor by it.
 * The bounded settings fix the look-back length, sine rate, damping and final scale; the walk back
 * over past frames measures in composition space, while the rotation happens in layer space. The
 * second rubberize skips the walk and takes its angle from the caller.
 */
#include "mesh/rubber/RubberizeEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "comp/RenderComp.h"
#include "comp/RenderLayer.h"

namespace Orrin::Core {

namespace {

float clampSetting(float value) {
    // std::clamp hands a NaN straight back, so it is replaced here before it can reach the frame
    // count.
    if (std::isnan(value)) return RubberizeEngine::kMinSetting;
    return std::clamp(value, RubberizeEngine::kMinSetting, RubberizeEngine::kMaxSetting);
}

float length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// p rotated about anchor by -angle radians, in the plane.
Vec2 rotateAbout(const Vec3& anchor, const Vec3& p, float angle) {
    const float rx = p.x - anchor.x, ry = p.y - anchor.y;
    const float c = std::cos(-angle), s = std::sin(-angle);
    return Vec2(anchor.x + rx * c - ry * s, anchor.y + rx * s + ry * c);
}

}  // namespace

void RubberizeEngine::setFrequency(float value) { mFrequency = clampSetting(value); }
void RubberizeEngine::setDecay(float value) { mDecay = clampSetting(value); }
void RubberizeEngine::setAmplitude(float value) { mAmplitude = clampSetting(value); }

int RubberizeEngine::lookBackFrames(double rate) const {
    // After 5 / decay seconds the damping is down to exp(-5), under 1%; decay 4 at 30 frames per
    // second gives 1.25 s, 37.5, so 38 frames.
    const float seconds = 5.0f / mDecay;
    return static_cast<int>(std::ceil(static_cast<float>(seconds * rate)));
}

Vec2 RubberizeEngine::rubberize(float x, float y) {
    if (mLayer == nullptr || mLayer->parentComp() == nullptr) return Vec2(x, y);
    const double rate = mLayer->parentComp()->frameRate();
    if (!(rate > 0.0)) return Vec2(x, y);
    // Bounded: the decay is at least 0.5, so at most 10 s of frames.
    const int n = lookBackFrames(rate);
    const auto frame = static_cast<float>(mLayer->currentLocalTime().frame());
    const auto toComp = [this](const Vec3& q, float f) {
        return mLayer->localPointToCompPoint(q, CoordinateSystemAE, static_cast<int64_t>(f));
    };
    const Vec3 anchor = mLayer->getAnchor(static_cast<int64_t>(frame));
    const Vec3 p(x, y, 0.0f);
    float angle = 0.0f;
    if (length(toComp(p, frame) - toComp(anchor, frame)) > 0.01f) {
        const float omega = mFrequency * std::numbers::pi_v<float> * 2.0f;
        float f = frame;
        Vec3 next = toComp(p, f + 1.0f);
        for (int i = 0; i < n; ++i) {
            const Vec3 cur = toComp(p, f);
            const Vec3 prev = toComp(p, f - 1.0f);
            const Vec3 jolt = (next - cur) - (cur - prev);
            const auto t = static_cast<float>((frame - f) / rate);
            if (length(jolt) > 0.01f) {
                const Vec3 swing = jolt * (std::sin(t * omega) / std::exp(t * mDecay));
                const Vec3 arm = cur - toComp(anchor, f);
                const float armLength = length(arm);
                if (armLength > 0.001f && length(swing) > 0.001f) {
                    // Only the part of the swing at right angles to the arm counts: arm (2, 0)
                    // with swing (1, 3) adds 6 / 2 = 3.
                    angle += (swing.x * -arm.y + swing.y * arm.x) / armLength;
                }
            }
            f -= 1.0f;
            next = prev;
        }
        // With the amplitude at most 9 the first factor is at least 0.5, so it cannot reach zero;
        // 2.5 over 30 frames divides by 210.
        angle /= (9.5f - mAmplitude) * static_cast<float>(n);
    }
    return rotateAbout(anchor, p, angle);
}

Vec2 RubberizeEngine::rubberize(const Vec2& point, float angle) {
    if (mLayer == nullptr) return point;
    const Vec3 anchor = mLayer->getAnchor(mLayer->currentLocalTime().frame());
    return rotateAbout(anchor, Vec3(point.x, point.y, 0.0f), angle);
}

}  // namespace Orrin::Core
