#pragma once
// The stickers of a running template: sticker templates (template type bit 0x80) laid over the
// template being previewed or recorded. The host adds them, finds the one under a touch, moves,
// scales, rotates, pauses, resumes and removes them, and replaces the pictures inside them. A thin
// wrapper over the render context's engine sticker manager; it owns the Config of every sticker it
// added. The template object makes one when a render context is bound and detaches it when the
// context goes; a detached manager answers every call with its default.
//
// Ids: the strings addSticker returns; an empty id stands for "no id" (nil) and answers the nil
// defaults below. Points and sizes are composition pixels, y down.
//
// Config lifetime: the engine reads a sticker's Config until it frees the sticker (at the first
// draw after its removal, or with the render context). A removed sticker's Config is therefore
// kept until the engine no longer knows the sticker, and what is still kept when the context goes
// is handed to the owner, which deletes it after the render context.
//
// Threading: the host calls it on its own thread (one at a time) while the owner draws on its
// thread. Adding, removing, the hit test, the sticker and crop transforms and the box take the
// render context's draw lock (they wait for the frame being drawn), so none may be called from
// inside a draw; the Config map is the host thread's alone.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/KyGeometry.h>

namespace Orrin::Core {
class Config;
class RenderContext;
class StickerManager;
}  // namespace Orrin::Core

class KY_API KyStickerManager {
public:
    ~KyStickerManager();
    KyStickerManager(const KyStickerManager&) = delete;
    KyStickerManager& operator=(const KyStickerManager&) = delete;

    // The new sticker's id; nothing when detached, for an empty path, a folder that is not a
    // sticker template ("sticker path error") or one the engine refuses ("sticker add failed").
    std::optional<std::string> addSticker(const std::string& path);
    void removeSticker(const std::string& id);
    // The topmost sticker whose box holds the point; "" when none; nothing when detached.
    std::optional<std::string> getStickerAtPoint(KyPoint point);
    // The sticker template's size for an id added here; zero otherwise.
    KySize getStickerOriginalSize(const std::string& id) const;
    // The rectangle around the sticker's tight quad; zero for no id, detached, or an unknown id.
    KyRect getBoundingBox(const std::string& id);
    void pauseSticker(const std::string& id);
    void resumeSticker(const std::string& id);
    bool getStickerPaused(const std::string& id);
    void setStickerPosition(const std::string& id, KyPoint position);
    void setStickerAnchor(const std::string& id, KyPoint anchor);
    void setStickerScale(const std::string& id, float scaleX, float scaleY);
    void setStickerRotate(const std::string& id, float degrees);
    // Zero point for no id or detached.
    KyPoint getStickerPositon(const std::string& id);
    KyPoint getStickerAnchor(const std::string& id);
    // (1, 1) for no id or detached; (0, 0) for an unknown id.
    KyPoint getStickerScale(const std::string& id);
    // Degrees about the axis through the picture; 0 for no id, detached or an unknown id.
    float getStickerRotation(const std::string& id);

    // Replaces the picture of an asset (by its index among the replaceable assets), fitted into a
    // crop composition (adapt: a video or GIF plays on across the sticker's loops).
    bool replaceSource(const std::string& id, int sourceIndex, const std::string& path, bool isAdapt = false);
    bool replaceSourceWithNoCrop(const std::string& id, int sourceIndex, const std::string& path);
    // The crop layer made by replaceSource for that asset, at frame 0; nothing without one.
    void setSourcePosition(const std::string& id, int sourceIndex, KyPoint position);
    void setSourceScale(const std::string& id, int sourceIndex, float scaleX, float scaleY);
    void setSourceRotate(const std::string& id, int sourceIndex, float degrees);
    // Zero point, (1, 1) and 0 without such a crop layer.
    KyPoint getSourcePositon(const std::string& id, int sourceIndex);
    KyPoint getSourceScale(const std::string& id, int sourceIndex);
    float getSourceRotation(const std::string& id, int sourceIndex);

private:
    friend class EngineAccess;
    friend class KyTemplate;
    explicit KyStickerManager(Orrin::Core::RenderContext* context);
    // The Config of the sticker whose id sorts first; null when none.
    Orrin::Core::Config* getFirstStickerConfig() const;
    // Forgets the context and hands over every Config still held (added and retired).
    std::vector<std::unique_ptr<Orrin::Core::Config>> detach();
    // Deletes the retired Configs whose sticker the engine has freed.
    void pruneRetired();
    size_t retiredCount() const { return mRetired.size(); }
    Orrin::Core::StickerManager* engine() const;
    template <typename F>
    void withCropLayer(const std::string& id, int sourceIndex, F&& f);

    Orrin::Core::RenderContext* mRenderContext = nullptr;
    std::map<std::string, std::unique_ptr<Orrin::Core::Config>> mConfigs;
    // Given up, waiting for the engine to free their stickers: (id, Config).
    std::vector<std::pair<std::string, std::unique_ptr<Orrin::Core::Config>>> mRetired;
};
