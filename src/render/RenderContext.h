#pragma once
// One loaded template ready to be drawn frame by frame: a render manager that reads the
// template's compositions from its Config when it is built, turns the template's assets into
// sources and owns the filter, sticker and camera-template overlays.
//
// Use: build it on the GL thread (with the GL context the render draws in to get a frame cache
// when the settings ask for one), then per frame draw(), beginReadContent(), read the pixels,
// endReadContent(), and stepForward() until isComeToEnd().
//
// Threading: built, drawn and destroyed on the owner's GL thread. Other threads reach the overlays
// only through their managers; draw() applies their queued changes before it takes the draw lock.

#include <vector>

#include "render/DynamicConstructResult.h"
#include "render/RenderManager.h"
#include "template/WyReplaceableAssetInfo.h"

namespace Orrin::Core {

class CameraTemplateManager;
class DynamicComp;
class DynamicEntranceComp;
class DynamicExitComp;
class DynamicSegmentComp;
class DynamicSourceComp;
class FilterManager;
class StickerManager;

class RenderContext : public RenderManager {
public:
    // The template of config, drawn into customOutputTexture (0 for none) or
    // customOutputFramebuffer (negative for none); forceFlip flips the output vertically.
    RenderContext(Config* config, void* glContext, bool forceFlip, unsigned customOutputTexture,
                  int customOutputFramebuffer);
    // The same without a GL context: no frame cache is made.
    RenderContext(Config* config, bool forceFlip, unsigned customOutputTexture, int customOutputFramebuffer);
    ~RenderContext() override;

    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    using RenderManager::draw;
    // Applies the overlay changes queued since the last frame, then draws the frame. Each change
    // step takes the draw lock itself: never called with the draw lock held.
    void draw(GLTexture target) override;

    // Binds the destination that holds the finished frame (the custom output when there is one,
    // else the root's own target) so that its pixels can be read; pair each call with
    // endReadContent(). Nothing happens on an invalid manager or before a frame was drawn.
    void beginReadContent();
    void endReadContent();

    void handleConfigReplaceJson(const TextDrawCallback& drawText) override;

    FilterManager* filterManager() const { return mFilterManager; }
    StickerManager* stickerManager() const { return mStickerManager; }
    CameraTemplateManager* cameraTemplateManager() const { return mCameraTemplateManager; }

protected:
    // Called once by the constructors.
    void loadTemplate();
    // The compositions of the "comps" section: the main one into this root, the others registered.
    void loadNormalTemplate();
    // The sections of a dynamic template: its compositions, registered, and their offsets.
    void loadDynamicTemplate();

public:
    // ---- Dynamic templates ----
    // A dynamic template is assembled from the user's files in order: the entrance, copies of
    // the segment templates in turn (each copy taking the next files), the exit, then the
    // background beneath and the foreground above, repeated over the whole length. The layout
    // is the template analyser's (DynamicLayout), so the length always equals
    // ConfigUtils::getFrameCount for the same files. Runs once while loading, with the Config's
    // files; the queries below answer for the last assembly.

    // Assembles the timeline; false (nothing changed) for a template that is not dynamic, without
    // segment templates or without files, and false after placing the entrance alone when no
    // segment template takes a file.
    bool constructDynamicCompWithFiles(const std::vector<WyReplaceableAssetInfo>& files);
    // Places a copy of segment showing files at cursor (after the copy's entrance duration) and
    // moves cursor to its end; fileLayers gets the copy's layer for each file (null where none).
    // Returns the new layer of the root, null when no copy could be made.
    RenderAVLayer* addNewSegmentLayer(TimeUnit& cursor, DynamicSegmentComp* segment,
                                      const std::vector<WyReplaceableAssetInfo>& files,
                                      std::vector<RenderAVLayer*>& fileLayers);
    // The first segment template, in template order, taking exactly count files; null for none.
    RenderComp* getRandomSegmentSupportNumOfSource(int count);
    DynamicEntranceComp* entranceComp() const { return mEntranceComp; }
    DynamicExitComp* exitComp() const { return mExitComp; }
    DynamicComp* foregroundComp() const { return mForegroundComp; }
    DynamicComp* backgroundComp() const { return mBackgroundComp; }
    // The first source composition of the template's "sources" with that name, or null.
    RenderComp* dynamicSourceComp(const std::string& name) const;
    const std::vector<DynamicSegmentComp*>& segmentTemplates() const { return mSegmentTemplates; }
    // The segments the last assembly placed (copies, and the entrance and exit when they took
    // files), in placement order.
    const std::vector<DynamicSegmentComp*>& placedSegments() const { return mPlacedSegments; }
    size_t dynamicConstructResultCount() const { return mConstructResults.size(); }
    DynamicConstructResult* dynamicConstructResult(size_t index) override;
    // The first placed segment with a source composition showing path; null for an empty path.
    DynamicSegmentComp* segmentThatUsesFile(const std::string& path) const;
    // Each placed segment once per source composition of it showing path.
    void segmentsThatUsesFile(const std::string& path, std::vector<DynamicSegmentComp*>& out) const;
    // The source composition showing path in segmentThatUsesFile(path), or null.
    DynamicSourceComp* sourceCompThatUsesFile(const std::string& path) const;
    // The placed segment whose run of files holds file index of the Config's list, or null.
    DynamicSegmentComp* segmentThatUsesFileAt(int index) const;

private:
    // Copies of background or foreground back to back over the whole timeline, at the bottom
    // (beneath) or the top of the template's layers.
    void tileDynamicComp(DynamicComp* comp, bool beneath);
    // A new root layer showing comp through a new composition source.
    RenderAVLayer* newCompLayer(RenderComp* comp);

    DynamicEntranceComp* mEntranceComp = nullptr;
    DynamicExitComp* mExitComp = nullptr;
    DynamicComp* mForegroundComp = nullptr;
    DynamicComp* mBackgroundComp = nullptr;
    std::vector<DynamicSourceComp*> mSourceComps;
    std::vector<DynamicSegmentComp*> mSegmentTemplates;
    std::vector<DynamicSegmentComp*> mPlacedSegments;
    std::vector<DynamicConstructResult> mConstructResults;

private:
    void construct(bool withGLContext);

    FilterManager* mFilterManager = nullptr;
    StickerManager* mStickerManager = nullptr;
    CameraTemplateManager* mCameraTemplateManager = nullptr;
    // beginReadContent pushed a destination that endReadContent must pop.
    bool mReadContentPushed = false;
};

}  // namespace Orrin::Core
