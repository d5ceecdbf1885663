/*
 * Supplies what a text track draws: a plain text source, or a bubble template's composition whose
 * text slot uses a builder held here, plus an ordered list of text animations. setBubble and
 * removeBubble change the package and the pending record under mRenderMutex; prepareForFrame then
 * swaps or drops the current record, makes plain text when there is no bubble, and hands the
 * visible animator groups to the text provider. mAnimationMutex guards changes to the list. The
 * getters answer from a pending bubble first, so that edits reach the bubble about to be shown.
 */
#include "edit/KyTextEffectInternal.h"

#include <rapidjson/pointer.h>

#include <algorithm>

#include "edit/KyEditManagerInternal.h"
#include "edit/KyTextBubblePackage.h"
#include "edit/KyTextTrackImpl.h"
#include "edit/WyBubbleComp.h"
#include "edit/WyEditRender.h"
#include "edit/effect/KyTextAnimationEffectImpl.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"
#include "render/TemplateComps.h"
#include "source/AVSource.h"
#include "template/AssetConfig.h"
#include "template/Config.h"
#include "template/JsonUtil.h"
#include "text/TextAnimatorGroup.h"
#include "text/TextBuilder.h"
#include "text/TextProviderFactory.h"
#include "text/TextSourceProvider.h"

namespace KyEdit {

using Orrin::Core::Rect;
using Orrin::Core::RenderComp;
using Orrin::Core::TextAnimatorGroup;
using Orrin::Core::TextBuilder;
using Orrin::Core::TextProviderFactory;
using Orrin::Core::TextSourceProvider;
using Orrin::Core::TimeUnit;
using Orrin::Core::Unique;

namespace {
// The session's render manager that a track draws into.
Orrin::Core::RenderManager* managerOf(KyTextTrackImpl* track) {
    // Without a session the manager is null: no text or bubble source is then created, and the
    // release functions skip the manager.
    KyEditManagerInternal* session = track->editManager();
    return session != nullptr ? session->render() : nullptr;
}
}  // namespace

KyTextEffectInternal::KyTextEffectInternal(KyTextTrackImpl* track) : mTrack(track), mRenderManager(managerOf(track)) {}

KyTextEffectInternal::KyTextEffectInternal(KyTextTrackImpl* track, KyTextEffectInternal& source)
    : KyTextEffectInternal(track) {
    // The bubble is built again from its resource, so the two tracks never share a record. Index
    // -1 appends, which keeps the animations in the source's order.
    if (KyTextBubblePackage* bubble = source.bubblePackage()) {
        if (KyWYResource* resource = bubble->resource()) setBubble(*resource);
    }
    std::vector<KyTextAnimationEntry*> animations;
    source.getAnimations(animations);
    for (KyTextAnimationEntry* animation : animations) addAnimationByCopy(*animation, -1);
}

KyTextEffectInternal::~KyTextEffectInternal() {
    // The text sources and providers go before the animations, because they may still point at
    // animator groups that the animations own.
    deletePureText();
    deleteRender(mCurrentRender);
    deleteRender(mPendingRender);
    mAnimations.clear();
    mBubblePackage.reset();
}

bool KyTextEffectInternal::hasBubble() {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    return mBubblePackage != nullptr;
}

KyTextBubblePackage* KyTextEffectInternal::bubblePackage() {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    return mBubblePackage.get();
}

// ---- bubbles ----

bool KyTextEffectInternal::setBubble(const KyWYResource& resource) {
    if (!resource.isValid()) return false;
    std::shared_ptr<KyTextBubblePackage> package(
        dynamic_cast<KyTextBubblePackage*>(KyPackage::createPackageFromResource(resource, nullptr).release()));
    if (package == nullptr || !package->isValid()) return false;
    // Built outside the lock: the render thread keeps drawing the current source meanwhile.
    std::unique_ptr<TextRenderData> record = createRender(package);
    if (record == nullptr) {
        WYLogError("text track %s: the bubble '%s' has no text slot to draw into; the bubble is not set",
                   mTrack->trackId().c_str(), resource.resourcePath().c_str());
        return false;
    }
    {
        // The lock covers only the hand-over. Package, pending record and flag change together,
        // and a pending bubble that no frame has adopted is deleted before the new one takes its
        // place.
        std::lock_guard<std::mutex> lock(mRenderMutex);
        mBubblePackage = package;
        deleteRender(mPendingRender);
        mPendingRender = std::move(record);
        mRenderChanged = true;
    }
    // Runs after mRenderMutex is released, so that it is not held while updateTimeLine takes
    // mAnimationMutex.
    updateTimeLine();
    return true;
}

void KyTextEffectInternal::removeBubble() {
    // The current record is left alone, since a frame may be drawing it. With the package null and
    // the flag raised, the next prepareForFrame deletes it and creates plain text; until then the
    // getters already treat the track as having no bubble.
    std::lock_guard<std::mutex> lock(mRenderMutex);
    mBubblePackage.reset();
    deleteRender(mPendingRender);
    mRenderChanged = true;
}

std::unique_ptr<KyTextEffectInternal::TextRenderData> KyTextEffectInternal::createRender(
    const std::shared_ptr<KyTextBubblePackage>& package) {
    Orrin::Core::Config* config = package->configObject();
    // The checks down to the slot asset come before anything is registered, so these early returns
    // have nothing to undo.
    if (config == nullptr || !config->isValid() || mRenderManager == nullptr) return nullptr;
    std::string slot;
    {
        rapidjson::Document doc;
        const std::string& text = config->configContent();
        if (Orrin::Core::JsonUtil::parse(doc, text.c_str(), text.size())) {
            const rapidjson::Value* v = rapidjson::Pointer("/bubble/text_source").Get(doc);
            if (v != nullptr && v->IsString()) slot = v->GetString();
        }
    }
    if (slot.empty()) return nullptr;
    // Asset keys carry the config's prefix, while the name in the JSON does not: prefix "a_" and
    // slot "t1" look for the asset "a_t1".
    const std::string slotKey = config->prefix() + slot;
    const std::vector<Orrin::Core::AssetConfig*> assets = config->getAssets();
    auto slotAsset = std::find_if(assets.begin(), assets.end(), [&](const Orrin::Core::AssetConfig* asset) {
        return asset->type == 6 && asset->key == slotKey;
    });
    if (slotAsset == assets.end()) return nullptr;

    auto record = std::make_unique<TextRenderData>();
    record->package = package;
    std::vector<RenderComp*> comps;
    Orrin::Core::forEachTemplateComp(config->configContent(),
                                     [&](const std::string& name, const rapidjson::Value& element) {
                                         // A name taken by another template would leave this composition unregistered and unowned.
                                         if (mRenderManager->comp(name) != nullptr) return;
                                         RenderComp* made = nullptr;
                                         // The main composition becomes the WyBubbleComp, the
                                         // others plain RenderComps. If the main composition's
                                         // name is already taken, bubbleComp stays null and the
                                         // whole record is given up below.
                                         if (name == config->mainCompName() && record->bubbleComp == nullptr) {
                                             record->bubbleComp = new WyBubbleComp(mRenderManager, name);
                                             made = record->bubbleComp;
                                         } else {
                                             made = new RenderComp(mRenderManager, name);
                                         }
                                         made->loadFromJson(element, config);
                                         record->compIds.push_back(name);
                                         comps.push_back(made);
                                     });
    if (record->bubbleComp == nullptr) {
        // Compositions may have been registered by now; deleteRender removes them through compIds.
        deleteRender(record);
        return nullptr;
    }
    record->sourceIds = Orrin::Core::RenderManager::loadTemplateAsset(mRenderManager, config);
    // The slot draws a provider of our own, so that its builder can be replaced by the track's.
    mRenderManager->removeSource(slotKey, true);
    record->textProvider.reset(
        TextProviderFactory::createTextProvider(config->dataFile((*slotAsset)->textAnim), mRenderManager, false));
    const std::string made = mRenderManager->createTextSource(record->textProvider.get(), slotKey, (*slotAsset)->json);
    // The slot's source takes the key of the one just removed, which loadTemplateAsset may already
    // have listed. Listing a key twice would release it twice in deleteRender.
    if (std::find(record->sourceIds.begin(), record->sourceIds.end(), made) == record->sourceIds.end()) {
        record->sourceIds.push_back(made);
    }
    // Bit 0 alone decides: a value of 5 turns the blend on, 4 leaves it off.
    const bool oit = (config->attrSettings() & 1) != 0;
    // A second pass over the compositions made above: contentLoaded has to wait until the
    // template's assets and the slot's new source are registered.
    for (RenderComp* comp : comps) {
        comp->setOITBlend(oit);
        comp->contentLoaded();
    }
    // The counter keeps the names apart when several tracks use the same template. The key is
    // stored in sourceId, apart from sourceIds, so that deleteRender can release this source
    // before the compositions.
    record->sourceId =
        mRenderManager->createCompSource(record->bubbleComp, "bubble_m_" + Unique::getUniqueCounter(), "");
    TextBuilder* slotBuilder = record->textProvider->getTextBuilder();
    // Copying the slot's builder lets the track start from the settings the template gave it. The
    // provider is handed only a raw pointer, so the record has to keep the builder alive as long
    // as the provider.
    record->textBuilder = slotBuilder != nullptr ? std::make_unique<TextBuilder>(*slotBuilder)
                                                 : std::make_unique<TextBuilder>(TextBuilder::kFontCacheNone);
    record->textBuilder->setAdaptive(true, true);
    record->textProvider->setBuilder(record->textBuilder.get());
    return record;
}

void KyTextEffectInternal::releaseSource(const std::string& key) {
    if (mRenderManager == nullptr || key.empty()) return;
    // The track's layer may still show the source: it lets go before the source is deleted.
    Orrin::Core::AVSource* source = mRenderManager->source(key);
    if (source != nullptr && mTrack->avSource() == source) mTrack->setAVSource(nullptr);
    mRenderManager->removeSource(key, true);
}

// Takes no lock; a caller passing mCurrentRender or mPendingRender while other threads can reach
// them must hold mRenderMutex. With no manager, only the objects owned by the record are freed.
void KyTextEffectInternal::deleteRender(std::unique_ptr<TextRenderData>& record) {
    if (record == nullptr) return;
    if (mRenderManager != nullptr) {
        releaseSource(record->sourceId);
        // The compositions first: their layers let go of the sources that follow.
        for (const std::string& name : record->compIds) mRenderManager->removeComp(name, true);
        for (const std::string& key : record->sourceIds) releaseSource(key);
    }
    // The provider goes before the builder it points to.
    record->textProvider.reset();
    record->textBuilder.reset();
    record.reset();
}

// ---- plain text ----

void KyTextEffectInternal::createPureText() {
    // Does nothing when plain text already exists, so it can be called before each use. The source
    // is given a raw pointer to the provider, and the provider one to the builder; deletePureText
    // therefore takes them down in the order source, provider, builder.
    if (mTextBuilder != nullptr || mRenderManager == nullptr) return;
    mTextBuilder = std::make_unique<TextBuilder>(TextBuilder::kFontCacheNone);
    mTextProvider.reset(TextProviderFactory::createTextProvider(mTextBuilder.get(), mRenderManager, true));
    mTextSourceId = mRenderManager->createTextSource(mTextProvider.get(), "p_text_" + Unique::getUniqueCounter(), "");
}

void KyTextEffectInternal::deletePureText() {
    if (mTextBuilder == nullptr) return;
    releaseSource(mTextSourceId);
    mTextSourceId.clear();
    mTextProvider.reset();
    mTextBuilder.reset();
}

// ---- text animations ----

KyTextAnimationEntry* KyTextEffectInternal::insertAnimation(std::unique_ptr<KyTextAnimationEntry> animation,
                                                            int index) {
    // The one gate for new animations: an entry whose template could not be read is destroyed here
    // and the caller gets null.
    if (animation == nullptr || !animation->isValid()) return nullptr;
    KyTextAnimationEntry* result = animation.get();
    std::lock_guard<std::mutex> lock(mAnimationMutex);
    // With two entries, index 1 inserts between them, while -1, 2 and 7 all append.
    if (index < 0 || static_cast<size_t>(index) >= mAnimations.size()) {
        mAnimations.push_back(std::move(animation));
    } else {
        mAnimations.insert(mAnimations.begin() + index, std::move(animation));
    }
    return result;
}

KyTextAnimationEntry* KyTextEffectInternal::addAnimation(const KyWYResource& resource, double duration, int index) {
    auto animation = std::make_unique<KyTextAnimationEffectImpl>(mTrack);
    // No error code is asked for: a resource that fails leaves the animation invalid, and
    // insertAnimation then refuses it.
    animation->setResource(resource, nullptr);
    animation->setDuration(duration);
    return insertAnimation(std::move(animation), index);
}

KyTextAnimationEntry* KyTextEffectInternal::addAnimationFromJson(const rapidjson::Value& json, int index) {
    return insertAnimation(std::make_unique<KyTextAnimationEffectImpl>(mTrack, json), index);
}

KyTextAnimationEntry* KyTextEffectInternal::addAnimationByCopy(const KyTextAnimationEntry& animation, int index) {
    return insertAnimation(animation.copyFor(mTrack), index);
}

KyTextAnimationEntry* KyTextEffectInternal::getAnimation(const std::string& uuid) {
    std::lock_guard<std::mutex> lock(mAnimationMutex);
    for (auto& a : mAnimations) {
        if (a->uuid() == uuid) return a.get();
    }
    return nullptr;
}

void KyTextEffectInternal::getAnimations(std::vector<KyTextAnimationEntry*>& out) {
    std::lock_guard<std::mutex> lock(mAnimationMutex);
    // Appends to out without clearing it. The pointers are not owned by the caller and end with
    // the entry's removal.
    for (auto& a : mAnimations) out.push_back(a.get());
}

int KyTextEffectInternal::numAnimations() {
    std::lock_guard<std::mutex> lock(mAnimationMutex);
    return static_cast<int>(mAnimations.size());
}

bool KyTextEffectInternal::removeAnimation(const std::string& uuid) {
    std::shared_ptr<KyTextAnimationEntry> doomed;
    {
        std::lock_guard<std::mutex> lock(mAnimationMutex);
        auto it =
            std::find_if(mAnimations.begin(), mAnimations.end(), [&](const auto& a) { return a->uuid() == uuid; });
        if (it == mAnimations.end()) return false;
        doomed = std::move(*it);
        mAnimations.erase(it);
    }
    // The text source may still hold its animator group until the next frame step.
    if (KyEditManagerInternal* session = mTrack->editManager()) {
        // The task holds its own share of the entry, so the entry outlives this call until the
        // task has run. Without a session it is destroyed on return.
        session->addContextSafeTask([doomed]() mutable { doomed.reset(); });
    }
    return true;
}

void KyTextEffectInternal::updateTimeLine() {
    std::lock_guard<std::mutex> lock(mAnimationMutex);
    for (auto& a : mAnimations) a->updateTimeLine();
}

// ---- frame ----

uint32_t KyTextEffectInternal::prepareForFrame(const TimeUnit& local) {
    const double s = mTrack->speedTimeToLocal(local.seconds());
    // The bubble shown since the last step replaces the plain source for good.
    if (mCurrentRender != nullptr) deletePureText();
    bool renderChanged = false;
    {
        std::lock_guard<std::mutex> lock(mRenderMutex);
        renderChanged = mRenderChanged;
        // Cleared here, so that a bubble set while this step runs is seen by the next one.
        mRenderChanged = false;
        // A new package with its pending record replaces the current one, and a missing package
        // drops the current one. If the package is set but nothing is pending, the current record
        // stays.
        if (renderChanged) {
            if (mBubblePackage != nullptr && mPendingRender != nullptr) {
                deleteRender(mCurrentRender);
                mCurrentRender = std::move(mPendingRender);
            } else if (mBubblePackage == nullptr) {
                deleteRender(mCurrentRender);
            }
            mPendingRender.reset();
        }
    }
    // Covers the first step of a track without a bubble and the step that has just dropped one.
    if (mCurrentRender == nullptr) createPureText();

    uint32_t bits = 0;
    std::string key;
    std::vector<TextAnimatorGroup*> groups;
    {
        std::lock_guard<std::mutex> lock(mAnimationMutex);
        for (auto& a : mAnimations) {
            // prepare() runs for every animation, visible or not, so that a hidden one has its new
            // group ready when it comes into view.
            if (a->prepare()) bits |= kAnimatorsChanged;
            TextAnimatorGroup* g = a->currentGroup();
            if (g != nullptr && g->isValid() && g->isVisibleAtTime(s)) {
                // The key lists the visible animations in drawing order. While only A shows it is
                // "A|"; once B starts it becomes "A|B|", which differs from mAnimatorKey and
                // raises kAnimatorsChanged. Removing or reordering visible entries shows up in the
                // same way.
                key += a->uuid() + "|";
                groups.push_back(g);
            }
        }
    }
    if (renderChanged) bits |= kSourceChanged;
    if (key != mAnimatorKey) bits |= kAnimatorsChanged;
    // The groups are passed on only after a change. A changed source counts as one even if the key
    // is the same, because its provider has not been given the groups yet.
    if (bits != 0) {
        mAnimatorKey = key;
        TextSourceProvider* target =
            mCurrentRender != nullptr ? mCurrentRender->textProvider.get() : mTextProvider.get();
        if (target != nullptr) target->setAnimators(groups);
    }
    // The time moves on at every step, also when no bit is set.
    if (TextSourceProvider* provider = getCurrentProvider()) provider->setCurrentTime(s);
    return bits;
}

KyTextEffectInternal::TextRenderData* KyTextEffectInternal::getCurrentBubbleData() {
    std::lock_guard<std::mutex> lock(mRenderMutex);
    // After removeBubble the old record can live until the next step, but it no longer counts as
    // the track's bubble.
    if (mBubblePackage == nullptr) return nullptr;
    return mPendingRender != nullptr ? mPendingRender.get() : mCurrentRender.get();
}

TextSourceProvider* KyTextEffectInternal::getCurrentProvider() {
    if (hasBubble()) {
        TextRenderData* data = getCurrentBubbleData();
        return data != nullptr ? data->textProvider.get() : nullptr;
    }
    return mTextProvider.get();
}

TextBuilder* KyTextEffectInternal::getCurrentTextBuilder() {
    if (hasBubble()) {
        TextRenderData* data = getCurrentBubbleData();
        return data != nullptr ? data->textBuilder.get() : nullptr;
    }
    // Created on demand, so that text can be edited before the first frame. getCurrentProvider and
    // getCurrentSourceId do not do this and give null or an empty id until plain text exists.
    createPureText();
    return mTextBuilder.get();
}

std::string KyTextEffectInternal::getCurrentSourceId() {
    if (hasBubble()) {
        TextRenderData* data = getCurrentBubbleData();
        return data != nullptr ? data->sourceId : std::string();
    }
    return mTextSourceId;
}

Rect KyTextEffectInternal::textRect() {
    if (KyTextBubblePackage* bubble = bubblePackage()) {
        // A bubble's rectangle is the template's declared size, whatever the text in it; plain
        // text is measured by its provider, and without a provider the result is a default Rect.
        const KyResourceData& data = bubble->resourceData();
        return Rect(0.0f, 0.0f, static_cast<float>(data.width), static_cast<float>(data.height));
    }
    if (mTextProvider != nullptr) return mTextProvider->getTextRect();
    return Rect();
}

void KyTextEffectInternal::unprepare() {
    // Records, providers and builders stay, so a track that comes back into play needs no rebuild.
    if (mCurrentRender != nullptr && mCurrentRender->bubbleComp != nullptr) mCurrentRender->bubbleComp->unprepare();
    // The text's canvases: a track out of play holds none.
    if (mTextProvider != nullptr) mTextProvider->releaseTarget();
    if (mCurrentRender != nullptr && mCurrentRender->textProvider != nullptr)
        mCurrentRender->textProvider->releaseTarget();
}

// ---- document ----

void KyTextEffectInternal::toJson(KyJsonWriter& writer) {
    // Writes {"bubble": {"pack": id}, "t_anims": [...]}, the paths that loadFromJson reads.
    // "bubble" is left out when there is none, while "t_anims" is written even when empty.
    writer.StartObject();
    if (KyTextBubblePackage* bubble = bubblePackage()) {
        writer.Key("bubble");
        writer.StartObject();
        writer.Key("pack");
        writer.String(mTrack->editManager()->addResource(bubble->resource()));
        writer.EndObject();
    }
    writer.Key("t_anims");
    writer.StartArray();
    for (auto& a : mAnimations) a->toJson(writer);
    writer.EndArray();
    writer.EndObject();
}

void KyTextEffectInternal::loadFromJson(const rapidjson::Value& json) {
    if (!json.IsObject()) return;
    KyEditManagerInternal* session = mTrack->editManager();
    if (const rapidjson::Value* pack = rapidjson::Pointer("/bubble/pack").Get(json); pack && pack->IsString()) {
        // A pack id that the session does not know leaves the bubble as it was, and loading goes
        // on with the animations.
        if (KyWYResource* resource = session->getResource(pack->GetString())) setBubble(*resource);
    }
    if (const rapidjson::Value* list = rapidjson::Pointer("/t_anims").Get(json); list && list->IsArray()) {
        for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
            // Each entry is appended, so the array's order is kept and one that fails does not
            // stop those after it. Animations already in the list stay in front.
            if (addAnimationFromJson((*list)[i], -1) == nullptr) {
                WYLogWarn("text track %s: text animation %u skipped: its preset is not in the project",
                          mTrack->trackId().c_str(), static_cast<unsigned>(i));
            }
        }
    }
}

}  // namespace KyEdit
