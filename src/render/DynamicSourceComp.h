#pragma once
// A source composition of a dynamic template: shows one user file. The file goes onto the layer
// with UI key "_source_img_" untouched when there is one; otherwise onto the layer with UI key
// "_dynamic_img_", the first layer, or a new layer covering the whole composition, centred and
// scaled by the fill type, with a blurred copy of the media beneath it for the fill types that
// leave bars (1, 4, 6): a composition of this one's size showing the media covering it, blurred
// at that size. Fill type 7 puts the media into the content layer of a picture-frame effect. A
// still picture is drawn once and its output reused until the next file.
//
// Giving the composition a new file removes what the previous file brought in: its blurred
// background layer with its covering composition, and its media source once no layer shows it.
//
// Threading: as RenderComp; setNewSourceFile changes layers and sources, so a caller that does so
// while the render manager may draw holds its draw lock.

#include <map>
#include <string>

#include "foundation/TimeUnit.h"
#include "render/DynamicComp.h"
#include "template/WyReplaceableAssetInfo.h"

namespace Orrin::Core {

class AVSource;

class DynamicSourceComp : public DynamicComp {
public:
    DynamicSourceComp(RenderComp* parent, const std::string& name);
    DynamicSourceComp(RenderComp* parent, int width, int height, unsigned long durationFrames, const std::string& name);
    // Copies keep the fill type and whether the media is animated; they show no file yet.
    DynamicSourceComp(const DynamicSourceComp& other);
    DynamicSourceComp(const DynamicSourceComp& other, std::map<std::string, std::string>& keyMap);

    // Frame 0 at 6000 frames per second: "start at the composition's frame 0".
    static TimeUnit defaultStartTime() { return TimeUnit(int64_t{0}, 6000.0); }
    // Blur size of the background of fill types 1, 4 and 6, in template pixels.
    static constexpr float kBackgroundBlurSize = 20.0f;

    void setFillType(DynamicSourceFillType type) { mFillType = type; }
    DynamicSourceFillType fillType() const { return mFillType; }
    // The path of the media shown; empty until a file is set.
    const std::string& sourceFile() const { return mSourceFile; }
    bool animated() const { return mAnimated; }

    // The layer that takes the user's media: the "_source_img_" audio-visual layer, else the
    // "_dynamic_img_" layer or the first layer when that one is audio-visual; null otherwise.
    RenderAVLayer* getReplaceableLayer();
    // Shows the file (with its clip, loop and volume) from start (defaultStartTime(): the
    // composition's frame 0) and returns the layer that shows it; null when no layer can take it
    // or when the media is not readable (sourceFile() is the new path in every case).
    RenderAVLayer* setNewSourceFile(const WyReplaceableAssetInfo& info, TimeUnit start);

    // Draws as a composition, except that a still picture, once drawn, keeps its output.
    void draw(GLTexture target, const TimeUnit& time) override;

    // The blurred background layer of the current file, null when there is none.
    RenderAVLayer* backgroundLayer() const { return mBackgroundLayer; }

private:
    // A new file source for info on layer; the source, or null when the manager made none.
    AVSource* attachMedia(RenderAVLayer* layer, const WyReplaceableAssetInfo& info);
    // The layer of this composition that the picture-frame effect of one of its layers shows.
    RenderLayer* pictureFrameContent();
    void addBackground(RenderAVLayer* target, AVSource* source, float scale);
    // A source of a composition of this one's size that shows source covering it; null when
    // none could be made (the background then shows the media itself).
    AVSource* coverSource(AVSource* source);
    void removeBackground();
    // Deletes the media source of the previous file when no layer shows it any more.
    void releaseMedia(const std::string& key);

    DynamicSourceFillType mFillType = DynamicSourceFillCover;
    bool mDrawnOnce = false;
    std::string mSourceFile;
    bool mAnimated = false;
    // What the current file brought in; not copied.
    RenderAVLayer* mBackgroundLayer = nullptr;
    std::string mCoverKey;   // the background's source: the media covering this composition
    std::string mCoverComp;  // and its composition
    std::string mMediaKey;
};

}  // namespace Orrin::Core
