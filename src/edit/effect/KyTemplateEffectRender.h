#pragma once
// What a template effect of a track (a filter, a video effect) puts into the session's render
// manager, and the exchange of it between the host's thread and the GL thread: the template's
// compositions and sources, registered by name and key, and one effect layer that shows the main
// composition collapsed into the track's effect composition. A new template is built on the
// caller's thread into a pending record; the draw path adopts it and releases the record it
// replaces. Every composition and source a record registered is removed with the record.
//
// Threading: mMutex guards the package and both records; adopt, unprepare and the records' GL
// objects belong to the GL thread; store runs on the host's thread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "edit/KyUtilTools.h"
#include "edit/effect/KyTemplateRenderData.h"
#include "edit/public/KyWYResource.h"
#include "foundation/math/Vec3.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {
class AVSource;
class Config;
class RenderAVLayer;
class RenderComp;
}  // namespace Orrin::Core

namespace KyEdit {

class KyBaseEffectImpl;
class KyConfigBasedPackage;
class KyRenderTrackImpl;
class WyEditRender;

class KyTemplateEffectRender {
public:
    struct RenderData : KyTemplateRenderData {
        // Released before the package goes: the compositions were built from its Config.
        ~RenderData() { release(); }
        // The template the record was built from.
        std::shared_ptr<KyConfigBasedPackage> package;
        Orrin::Core::AVSource* inputSource = nullptr;  // the render manager's, under a key of sourceKeys
    };

    // kind names the effect in the "<kind> template error" line of a template that cannot be built.
    KyTemplateEffectRender(KyBaseEffectImpl* effect, const char* kind);
    ~KyTemplateEffectRender();
    KyTemplateEffectRender(const KyTemplateEffectRender&) = delete;
    KyTemplateEffectRender& operator=(const KyTemplateEffectRender&) = delete;

    // The template's compositions (the main one as the effect's own clock class) and its asset
    // sources. Null, with the error line and nothing left registered, when the Config is unusable
    // or names no main composition among its "comps".
    std::unique_ptr<RenderData> beginRender(const std::shared_ptr<KyConfigBasedPackage>& package);
    // The effect layer in the track's effect composition placed by scale (anchor at the template's
    // centre, position at the track's centre), the composition source it shows, collapsed (the
    // template's layers are drawn in place over what lies beneath), and the compositions' blending
    // and loading.
    void finishRender(RenderData& data, const Orrin::Core::Vec3& scale);
    // The scale that stretches the template over the whole track.
    Orrin::Core::Vec3 stretchScale(const KyConfigBasedPackage& package) const;
    void deleteRender(std::unique_ptr<RenderData>& data);

    // The new package and pending record (null when none could be built); a pending record not
    // yet adopted is released at once.
    void store(std::shared_ptr<KyConfigBasedPackage> package, std::unique_ptr<RenderData> render);
    // GL thread: adopts a pending record (a failed build keeps the current one; no package drops
    // it) and returns the record to draw, or null.
    RenderData* adopt();
    // The current record; GL thread, after adopt.
    RenderData* current() const { return mCurrent.get(); }
    KyConfigBasedPackage* package() const;
    // The package's resource, or null; resourceCopy gives an empty, invalid resource for none.
    KyWYResource* resource() const;
    KyWYResource resourceCopy() const;
    std::shared_ptr<KyConfigBasedPackage> sharedPackage() const;
    // The pending record's, else the current one's; null for none.
    Orrin::Core::RenderAVLayer* renderLayer() const;
    Orrin::Core::RenderComp* renderComp() const;
    // The pending record, else the current one, else null; for inspection while no frame draws.
    const RenderData* shownRender() const;
    void unprepare();
    // Puts the effect layer into the track's (new) effect composition, placed for the track's size
    // with the scale that scaleFor gives for the record's template.
    void relayout(const std::function<Orrin::Core::Vec3(const KyConfigBasedPackage&)>& scaleFor);
    // t in track-local seconds; the template's sources name the times they need.
    void generateSourceTime(double t, std::map<std::string, std::vector<double>>& needed);
    // The effect's layer timed to the effect's window at rate fps.
    void timeLayer(Orrin::Core::RenderAVLayer* layer, double fps) const;
    // The whole object of a template effect: the base, then key holding the members own writes,
    // then "pack" (the link id of the package's resource) while a package is loaded.
    void toJson(KyJsonWriter& writer, const char* key, const std::function<void(KyJsonWriter&)>& own);
    WyEditRender* renderManager() const;
    // GL thread: the track's effect composition has drawn; its picture leaves the composition's
    // targets and is returned, marked as a composition's picture (rows top first).
    static Orrin::Core::GLTexture takeStageOutput(KyRenderTrackImpl* track);

private:
    KyBaseEffectImpl* mEffect;  // not owned: the effect owns this
    const char* mKind;
    mutable std::mutex mMutex;
    bool mRenderChanged = false;
    std::shared_ptr<KyConfigBasedPackage> mPackage;
    std::unique_ptr<RenderData> mCurrent;
    std::unique_ptr<RenderData> mPending;
};

}  // namespace KyEdit
