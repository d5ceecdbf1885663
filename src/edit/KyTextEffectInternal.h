#pragma once
// What a text track is drawn with: one text source in the session's render manager, either a plain
// text source ("p_text_" and a counter) over a builder that the track fills, or the compositions
// and sources of a bubble template whose text slot draws a private copy of the slot's builder; and
// the track's ordered list of text animations, whose visible animator groups it hands to the
// current text source each frame.
//
// A bubble change is built on the caller's thread into a pending record and adopted by the next
// frame step on the GL thread, which also releases the record it replaces; the plain source is
// made and removed by the frame step only.
//
// Threading: mRenderMutex guards the bubble package, the pending record and the swap (setBubble,
// removeBubble, the frame step); mAnimationMutex guards the animation list (never taken together
// with mRenderMutex). The frame step, unprepare and the destructor run on the GL thread; the rest
// on the host's edit thread with drawing excluded. toJson reads the list without a lock.

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "edit/KyTextAnimationEntry.h"
#include "edit/KyUtilTools.h"
#include "foundation/TimeUnit.h"
#include "foundation/math/Rect.h"

namespace Orrin::Core {
class RenderManager;
class TextBuilder;
class TextSourceProvider;
}  // namespace Orrin::Core

namespace KyEdit {

class KyTextBubblePackage;
class KyTextTrackImpl;
class KyWYResource;
class WyBubbleComp;

class KyTextEffectInternal {
public:
    // Bits of prepareForFrame.
    static constexpr uint32_t kSourceChanged = 1;
    static constexpr uint32_t kAnimatorsChanged = 2;

    // The compositions and sources one bubble template made in the render manager.
    struct TextRenderData {
        std::shared_ptr<KyTextBubblePackage> package;
        WyBubbleComp* bubbleComp = nullptr;  // the render manager's, under its name
        std::vector<std::string> compIds;
        std::vector<std::string> sourceIds;
        std::unique_ptr<Orrin::Core::TextBuilder> textBuilder;
        std::unique_ptr<Orrin::Core::TextSourceProvider> textProvider;
        std::string sourceId;  // the main composition's source ("bubble_m_" and a counter)
    };

    explicit KyTextEffectInternal(KyTextTrackImpl* track);
    // The source's bubble and a copy of each of its animations, for track.
    KyTextEffectInternal(KyTextTrackImpl* track, KyTextEffectInternal& source);
    ~KyTextEffectInternal();
    KyTextEffectInternal(const KyTextEffectInternal&) = delete;
    KyTextEffectInternal& operator=(const KyTextEffectInternal&) = delete;

    bool hasBubble();
    KyTextBubblePackage* bubblePackage();
    // False, changing nothing, for an invalid resource or a template whose text slot cannot be
    // built (no config, no "/bubble/text_source", no text asset of that key, no main composition).
    bool setBubble(const KyWYResource& resource);
    // The pending record goes at once, the current one at the next frame step.
    void removeBubble();

    // ---- text animations ----
    // Index rule: 0 inserts at the front, a negative index or one at or past the end appends, any
    // other index inserts before that position. An invalid animation is deleted and gives null.
    KyTextAnimationEntry* insertAnimation(std::unique_ptr<KyTextAnimationEntry> animation, int index);
    // A new text animation of the preset resource lasting duration seconds; null when the preset
    // cannot be read.
    KyTextAnimationEntry* addAnimation(const KyWYResource& resource, double duration, int index);
    // A text animation read from its project object; null when its preset is not in the project.
    KyTextAnimationEntry* addAnimationFromJson(const rapidjson::Value& json, int index);
    KyTextAnimationEntry* addAnimationByCopy(const KyTextAnimationEntry& animation, int index);
    KyTextAnimationEntry* getAnimation(const std::string& uuid);
    void getAnimations(std::vector<KyTextAnimationEntry*>& out);
    int numAnimations();
    // The animation leaves the list at once and is deleted on the GL thread before the next draw.
    bool removeAnimation(const std::string& uuid);
    void updateTimeLine();

    // ---- frame ----
    // The frame step at local (track) time; bits kSourceChanged and kAnimatorsChanged.
    uint32_t prepareForFrame(const Orrin::Core::TimeUnit& local);
    // Null without a bubble; else the pending record when there is one, else the current one.
    TextRenderData* getCurrentBubbleData();
    Orrin::Core::TextSourceProvider* getCurrentProvider();
    // Without a bubble the plain builder, made with its source when missing.
    Orrin::Core::TextBuilder* getCurrentTextBuilder();
    std::string getCurrentSourceId();
    // With a bubble the template's size at the origin; else the plain text's drawn bounds.
    Orrin::Core::Rect textRect();
    void unprepare();
    // The key of the plain text source; empty while none exists.
    const std::string& plainSourceId() const { return mTextSourceId; }

    // {"bubble": {"pack": link id}} when a bubble is set, then "t_anims".
    void toJson(KyJsonWriter& writer);
    void loadFromJson(const rapidjson::Value& json);

private:
    std::unique_ptr<TextRenderData> createRender(const std::shared_ptr<KyTextBubblePackage>& package);
    void deleteRender(std::unique_ptr<TextRenderData>& record);
    // Removes and deletes a source of the render manager.
    void releaseSource(const std::string& key);
    void createPureText();
    void deletePureText();

    KyTextTrackImpl* mTrack;
    Orrin::Core::RenderManager* mRenderManager;  // the session's; not owned
    // Shared with the records built from it, so that a record never outlives its template.
    std::shared_ptr<KyTextBubblePackage> mBubblePackage;
    std::unique_ptr<Orrin::Core::TextBuilder> mTextBuilder;
    std::unique_ptr<Orrin::Core::TextSourceProvider> mTextProvider;
    std::string mTextSourceId;
    bool mRenderChanged = true;
    std::unique_ptr<TextRenderData> mCurrentRender;
    std::unique_ptr<TextRenderData> mPendingRender;
    std::mutex mAnimationMutex;
    std::mutex mRenderMutex;
    std::vector<std::unique_ptr<KyTextAnimationEntry>> mAnimations;
    std::string mAnimatorKey;
};

}  // namespace KyEdit
