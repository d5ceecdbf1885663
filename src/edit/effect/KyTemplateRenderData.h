#pragma once
// Everything one loaded effect template puts into the session's render manager: its compositions
// (registered by name), its asset sources, the texture sources that stand in for the assets the
// edit layer feeds, and the layer that shows the main composition through a composition source.
// Built on the caller's thread, used and released on the GL thread (or wherever the owner is
// destroyed); release() takes out every registration this record made, so the manager's counts
// return to what they were.
//
// Threading: none of its own; the owning effect's mutex guards the exchange of records.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comp/RenderAVLayer.h"
#include "gl/GLTexture.h"

namespace Orrin::Core {
class AVSource;
class Config;
class RenderComp;
class RenderManager;
}  // namespace Orrin::Core

namespace KyEdit {

struct KyTemplateRenderData {
    using MainCompMaker = std::function<Orrin::Core::RenderComp*(const std::string& name)>;

    std::vector<std::string> compNames;
    std::vector<std::string> sourceKeys;
    Orrin::Core::RenderComp* mainComp = nullptr;  // the render manager's, under its name
    std::unique_ptr<Orrin::Core::RenderAVLayer> layer;
    std::string sourceKey;  // the composition source behind layer
    // The texture sources that stand in for the assets the edit layer feeds (the render
    // manager's, under the assets' keys); null where the template names none.
    Orrin::Core::AVSource* inputs[2] = {nullptr, nullptr};
    Orrin::Core::RenderManager* manager = nullptr;

    ~KyTemplateRenderData();

    // The template's compositions (the main one made by makeMain, the others plain) and its asset
    // sources. Null, with a log line naming kind, when the config is unusable or names no main
    // composition among its compositions; nothing stays registered then.
    static std::unique_ptr<KyTemplateRenderData> build(Orrin::Core::RenderManager* manager, Orrin::Core::Config* config,
                                                       const MainCompMaker& makeMain, const char* kind);
    // build's work on this record: false, with the same log line and nothing left registered, where
    // build gives null.
    bool load(Orrin::Core::RenderManager* manager, Orrin::Core::Config* config, const MainCompMaker& makeMain,
              const char* kind);
    // A texture source of the asset's own size takes the place of the asset source under key;
    // null when no asset of the template has that key.
    Orrin::Core::AVSource* bindInput(const std::string& key);
    // The layer over a composition source of the main composition, in parent, collapsed, with a
    // static placement that stretches a w x h template frame over a cw x ch frame.
    void attachLayer(Orrin::Core::RenderComp* parent, float w, float h, float cw, float ch);
    // The same placement again, e.g. after the frame it stretches over changed size.
    void placeLayer(Orrin::Core::RenderComp* parent, float w, float h, float cw, float ch);
    // Order-independent blending as the template asks, then every composition's contentLoaded.
    void finishLoading(Orrin::Core::Config* config);
    // The input shows texture from the next drawing on.
    static void feed(Orrin::Core::AVSource* input, Orrin::Core::GLTexture texture);
    // GL thread: the layer and every composition of the template let go of their GL objects (a
    // composition shown through a source is not reached by the layer's own unprepare); the next
    // draw makes them again.
    void unprepare();
    // Deletes the layer and takes every composition and source out of the manager.
    void release();
};

}  // namespace KyEdit
