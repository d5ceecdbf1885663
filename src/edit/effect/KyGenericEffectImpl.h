#pragma once
// A generic effect: one engine effect made on the track's layer and configured through the
// kind's named attributes; each kind is a final class that lists its names with their defaults
// and hands each value to its engine effect. The engine effect draws into a target of its own;
// it is made at its first draw, and values set before then are handed on in their order.
//
// Threading: mMutex guards the attributes and the engine effect, so the host's thread may set
// attributes while the GL thread draws (drawEffect, unprepareEffect and generateSourceTime
// lock it). The window scalars are the base's atomics.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "edit/effect/KyBaseEffectImpl.h"
#include "edit/public/KyWYGenericEffect.h"
#include "foundation/TimeUnit.h"
#include "foundation/math/Rect.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {
class RenderEffect;
class SourceColorStep;
}  // namespace Orrin::Core

namespace KyEdit {

class KyGenericEffectImpl : public KyWYGenericEffect, public KyBaseEffectImpl {
public:
    using Attributes = std::map<std::string, KyWYVariant>;

    ~KyGenericEffectImpl() override;

    // The new effect of a kind (0 to 6) on track, null for any other kind.
    static std::unique_ptr<KyGenericEffectImpl> create(KyRenderTrackImpl* track, int kind);
    // A copy of source on track (same attributes, new id); null for a foreign kind.
    static std::unique_ptr<KyGenericEffectImpl> copy(KyRenderTrackImpl* track, const KyGenericEffectImpl& source);
    // An effect read from its JSON object, of the kind its "/gen/g_type" names; null without one.
    static std::unique_ptr<KyGenericEffectImpl> fromJson(KyRenderTrackImpl* track, const rapidjson::Value& json);

    KyWYGenericEffectType genericEffectType() const override { return mGenericType; }
    void resetAttributes() override;
    bool setAttribute(const std::string& name, const KyWYVariant& value) override;
    bool setAttributeFloat(const std::string& name, float value) override;
    bool setAttributeColor(const std::string& name, const std::string& color) override;
    bool attribute(const std::string& name, KyWYVariant& out) const override;
    Attributes getAttributes() const override;

    KyPackage* package() const override { return nullptr; }
    bool isValid() const override { return true; }
    // A generic effect has no content length: the cycle is meaningless.
    void setDurationOfOneCycle(double) override {}
    double durationOfOneCycle() const override { return 0.0; }
    void loadFromJson(const rapidjson::Value& value) override;
    // The whole object: {"base":{...},"gen":{"g_type":..,"attr":{...}}}.
    void toJson(KyJsonWriter& writer) override;

    // ---- GL thread ----
    // Draws input through the engine effect at u (track-local time); returns its output, or the
    // input when the effect drew nothing.
    Orrin::Core::GLTexture drawEffect(Orrin::Core::GLTexture input, const Orrin::Core::TimeUnit& u);
    // In place of drawEffect: the effect as a change of each colour on its own, for the pass that
    // reads the picture to apply (Orrin::Core::SourceColorStep); draw makes the changed picture for
    // any other reader. Null when the effect does more than that (or nothing) this frame.
    std::shared_ptr<Orrin::Core::SourceColorStep> pointwiseStep(std::function<Orrin::Core::GLTexture()> draw);
    // Expires when the effect is deleted: a step handed on may be asked to draw after that.
    std::weak_ptr<void> lifetime() const { return mLifetime; }
    // The engine effect's (see RenderEffect::inputReach and setDrawnRegion).
    int inputReach();
    void setDrawnRegion(const Orrin::Core::Rect& region, int margin);
    // Releases the engine effect's GL objects (the effect stays).
    void unprepareEffect();
    void generateSourceTime(const Orrin::Core::TimeUnit& time, std::map<std::string, std::vector<double>>& times);
    // The engine effect, made when missing (for tests and the kinds' mappings).
    Orrin::Core::RenderEffect* internalEffect();

protected:
    KyGenericEffectImpl(KyRenderTrackImpl* track, KyWYGenericEffectType kind);
    KyGenericEffectImpl(KyRenderTrackImpl* track, const KyGenericEffectImpl& source);

    // The kind's names and default values (applies nothing).
    virtual Attributes defaultAttributes() const = 0;
    // Hands one value to the engine effect; names the kind does not map are ignored. Called with
    // mMutex held.
    virtual void applyAttribute(const std::string& name, const KyWYVariant& value) = 0;
    virtual std::unique_ptr<Orrin::Core::RenderEffect> createEffect() = 0;
    // pointwiseStep's answer for the kind (none by default). Called with mMutex held.
    virtual std::shared_ptr<Orrin::Core::SourceColorStep> pointwiseStepLocked(std::function<Orrin::Core::GLTexture()>) {
        return nullptr;
    }
    // The engine effect as the kind's class; made when missing. With mMutex held.
    template <class Engine>
    Engine* engine() {
        return static_cast<Engine*>(internalEffectLocked());
    }

private:
    Orrin::Core::RenderEffect* internalEffectLocked();
    bool setAttributeLocked(const std::string& name, const KyWYVariant& value);

    KyWYGenericEffectType mGenericType;
    mutable std::mutex mMutex;
    std::unique_ptr<Orrin::Core::RenderEffect> mEngineEffect;
    Attributes mAttributes;
    // Values set before the engine effect exists, in the order they were set: the engine effect
    // is made on the GL thread (it reads its layer, which the GL thread changes while it draws)
    // and receives them then.
    std::vector<std::pair<std::string, KyWYVariant>> mPending;
    std::shared_ptr<char> mLifetime = std::make_shared<char>(0);
};

}  // namespace KyEdit
