#pragma once
// The sticker overlays of a render context: small templates (template type bit 0x80) laid over
// the playing template in layer group 5, above the template and its filters and below the
// watermarks. Each sticker shows its main composition through one layer, placed by its anchor
// and position, shown from its start frame to the template's end, and timed by its own
// timeline: whole-composition looping with an interval, or an intro, a looped segment and an
// outro; a paused sticker holds its frame. Removed stickers are disabled at once and taken out
// at the start of the next frame.
//
// A sticker's id is the name of its template's main composition; adding a template whose main
// composition is already registered places, times and moves the sticker that is there.
//
// Threading: host threads call the operations; the timeline (setStickerCurrentTime) runs inside
// the frame draw on the drawing thread, which holds the render manager's draw lock, and the
// removal pass (clearRemovedSticker) runs on the drawing thread before the draw takes that lock.
// The sticker map, the removal queue and each sticker's run-time state are guarded by the
// manager's own mutex, always taken after the draw lock, never before it. Every operation that
// changes or reads a sticker's layer (adding, placing, enabling, removing, swapping, the hit
// test, media replacement and the crop transforms) takes the draw lock, so it waits for a frame being drawn; do not call them from inside
// a frame draw. The Config given to add stays the caller's and must outlive the sticker.

#include <cstdint>
#include <map>
#include <mutex>
#include <queue>
#include <string>
#include <vector>

#include "foundation/TimeUnit.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec3.h"

namespace Orrin::Core {

class AVSource;
class Config;
class RenderAVLayer;
class RenderComp;
class RenderContext;
class RenderLayer;
class StickerMainComp;

class StickerManager {
public:
    struct StickerRenderData {
        RenderAVLayer* layer = nullptr;  // owned; in the context's group 5 once added
        StickerMainComp* mainComp = nullptr;
        Config* config = nullptr;             // the first config added under this id; not owned
        std::vector<RenderComp*> comps;       // every composition made for the sticker, in creation order
        std::vector<std::string> sourceKeys;  // every source made for the sticker
        std::map<int, std::vector<RenderAVLayer*>> assetLayers;  // per replaceable asset index
        std::map<int, RenderAVLayer*> cropLayers;
        std::map<int, std::string> replacedPaths;
        std::map<int, std::string> loopSources;  // sources whose offset follows the loops
    };

    explicit StickerManager(RenderContext* context);
    // Removes every sticker.
    ~StickerManager();

    StickerManager(const StickerManager&) = delete;
    StickerManager& operator=(const StickerManager&) = delete;

    RenderContext* context() const { return mContext; }

    // ---- adding ----
    // Each returns the sticker's id, or "" when config is null, not a sticker template, has no
    // main composition, or (above, below) refId is not registered. The layer is left disabled.
    // atGroupStart: beneath every sticker; else above every sticker.
    std::string add(Config* config, long long startFrame, bool atGroupStart);
    std::string insertAt(Config* config, long long startFrame, unsigned long index);
    std::string insertAbove(Config* config, long long startFrame, std::string refId);
    std::string insertBelow(Config* config, long long startFrame, std::string refId);

    // ---- removing ----
    // Disables the layer at once and queues the id for the next frame; nothing for an unknown id.
    void remove(const std::string& id);
    void removeAll();
    // Drops the queued stickers (every sticker when all is true) and unloads the sources listed
    // for unloading; run by the context at the start of each frame.
    void clearRemovedSticker(bool all);

    // ---- layer and placement (frame 0 of the layer's transform) ----
    void swap(const std::string& a, const std::string& b);
    RenderAVLayer* layer(const std::string& id);
    void setEnable(const std::string& id, bool enable);
    void setTranslate(const std::string& id, float x, float y);
    void setAnchor(const std::string& id, float x, float y);
    void setScale(const std::string& id, float x, float y);
    void setRotation(const std::string& id, float degrees);
    Vec3 position(const std::string& id);
    Vec3 anchor(const std::string& id);
    Vec3 rotation(const std::string& id);
    Vec3 scale(const std::string& id);
    // Back to the placement the template gives: anchor, position, no rotation, scale 1.
    void resetTransform(const std::string& id);
    // The sticker's centre on the centre of the render context's template.
    void moveToCenter(const std::string& id);

    // ---- timeline ----
    void pause(const std::string& id);
    void resume(const std::string& id);
    bool paused(const std::string& id);
    // The loop count back to the template's, and not paused.
    void restart(const std::string& id);
    // The topmost sticker under the point (composition pixels without the resolution ratio,
    // y down), or "".
    std::string getStickerAtPoint(float x, float y);
    // Maps the sticker layer's local time onto comp's timeline and sets comp's time; false when
    // comp is no sticker's main composition. Drawing thread, inside the frame draw.
    bool setStickerCurrentTime(RenderComp* comp, const TimeUnit& time);

    // ---- loading ----
    // Loads the template's compositions and sources once per id; the main composition or null.
    // The caller holds the draw lock.
    StickerMainComp* loadStickerTemplate(Config* config);
    // Loads, places and times the sticker's layer; null for a null or non-sticker config or a
    // template without its main composition.
    RenderLayer* createStickerMainLayer(Config* config, long long startFrame);
    // The point of the sticker that its "anchor" names, in the sticker's own pixels.
    static Vec2 calculateDefaultAnchor(const Config* config);

    // Sources to unload at the next removal pass.
    void addUnloadKey(const std::string& key);

    // ---- media of replaceable assets ----
    // The asset index is the position among the template's replaceable assets. Both put the file
    // on every layer that shows the asset and return true, or return false and leave the sticker
    // and the registry as they were (unknown id, an index no layer shows, a file that gives no
    // valid source). replaceSource fits the file into a crop composition of the replaced source's
    // size (larger ratio, centred); with adapt, a replaced video or GIF plays on across the
    // sticker's loops instead of starting over. The replaced source is unloaded at the next
    // removal pass; everything made stays registered until the sticker is removed.
    bool replaceSource(const std::string& id, std::string path, int index, bool adapt);
    bool replaceSourceWithNoCrop(const std::string& id, std::string path, int index);
    // The layer of the asset's latest crop composition, or null. Takes only the manager's mutex;
    // a caller that moves the layer from a host thread holds no lock while it does.
    RenderAVLayer* getCropLayer(const std::string& id, int index);
    // At frame 0 without the resolution ratio: crop maps the crop layer into its crop composition,
    // full into the render context's composition (sticker layer x asset layer's world x crop).
    // False, both untouched, when the sticker or the crop layer is missing.
    bool getCropLayerTransform(const std::string& id, int index, Mat4& crop, Mat4& full);
    // Sets the crop layer's position, scale and z rotation at frame 0 from a matrix about its anchor.
    bool setCropLayerTransform(const std::string& id, int index, Mat4 matrix);
    std::map<int, std::string> getReplacedSourcePaths(const std::string& id);
    // Every replaceable asset counts, shown by a layer or not; 0 for an unknown id.
    int getReplaceableAssetCount(const std::string& id);

private:
    enum class Placement { GroupStart, GroupEnd, Index, Above, Below };
    std::string addWith(Config* config, long long startFrame, Placement placement, unsigned long index,
                        const std::string& refId);
    // createStickerMainLayer with the draw lock held.
    RenderAVLayer* createStickerMainLayerLocked(Config* config, long long startFrame);
    StickerRenderData* find(const std::string& id);  // mutex held
    void removeLocked(const std::string& id);        // mutex held
    void cleanUp(StickerRenderData* data);           // draw lock held, mutex not
    // Places the sticker's layer at frame 0 from its sticker section.
    void placeLayer(RenderAVLayer* layer, Config* config);
    // Runs f on the sticker's layer under the draw lock; nothing for an unknown id.
    template <typename F>
    void withLayer(const std::string& id, F&& f);
    template <typename F>
    Vec3 readLayer(const std::string& id, F&& f);
    // The layers of a replaceable asset (empty for an unknown id or index); takes the mutex.
    std::vector<RenderAVLayer*> assetLayers(const std::string& id, int index);
    // A file source under a fresh key, or null (nothing stays registered) when it is not valid.
    AVSource* validFileSource(const std::string& path);

    RenderContext* mContext = nullptr;
    std::mutex mMutex;
    std::map<std::string, StickerRenderData*> mStickers;
    std::queue<std::string> mRemoveQueue;
    std::vector<std::string> mUnloadKeys;
};

}  // namespace Orrin::Core
