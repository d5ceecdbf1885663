/*
 * Builds a template's composition tree at construction and draws it frame by frame. Construction
 * creates the overlay managers, reads the compositions from the Config's JSON, then turns the
 * assets into sources that may refer to those compositions. For a dynamic template it next plans a
 * timeline over the Config's files and fills the root with layers showing copied segments. The
 * lists recorded during that assembly, mPlacedSegments and mConstructResults, are what the later
 * file lookups search. Compositions are owned by the base manager's registry, so the composition
 * pointers kept here are never deleted by this class.
 */
#include "render/RenderContext.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>

#include "foundation/CoreLog.h"
#include "foundation/Unique.h"
#include "gl/FullScreenRenderPass.h"
#include "gl/GLFrameBufferManager.h"
#include "render/CameraTemplateManager.h"
#include "render/DynamicEntranceComp.h"
#include "render/DynamicExitComp.h"
#include "render/DynamicSourceComp.h"
#include "render/FilterManager.h"
#include "render/ReplaceSourceManager2.h"
#include "render/StickerManager.h"
#include "render/TemplateComps.h"
#include "source/AVSource.h"
#include "template/Config.h"
#include "template/DynamicLayout.h"
#include "template/JsonUtil.h"
#include "template/TemplateType.h"

namespace Orrin::Core {

RenderContext::RenderContext(Config* config, void* glContext, bool forceFlip, unsigned customOutputTexture,
                             int customOutputFramebuffer)
    : RenderManager(config, glContext, forceFlip, customOutputTexture, customOutputFramebuffer) {
    // The flag follows the constructor chosen, not the pointer's value. createSourceManager still
    // makes no cache when the manager is invalid or the settings leave the source cache off.
    construct(true);
}

RenderContext::RenderContext(Config* config, bool forceFlip, unsigned customOutputTexture, int customOutputFramebuffer)
    : RenderManager(config, forceFlip, customOutputTexture, customOutputFramebuffer) {
    construct(false);
}

void RenderContext::construct(bool withGLContext) {
    mFilterManager = new FilterManager(this);
    mStickerManager = new StickerManager(this);
    mCameraTemplateManager = new CameraTemplateManager(this);
    // The cache comes before any source so that every source registers with it.
    if (withGLContext) {
        createSourceManager();
    }
    // Everything the template creates at load time is registered between the two cache calls: the
    // cache must exist before this line and is started only after it.
    loadTemplate();
    if (withGLContext) {
        startSourceManager();
    }
}

// This body runs before the base destructor, so the overlay managers go while the compositions,
// sources and frame buffers of the manager they were given still exist.
RenderContext::~RenderContext() {
    delete mFilterManager;
    mFilterManager = nullptr;
    delete mStickerManager;
    mStickerManager = nullptr;
    delete mCameraTemplateManager;
    mCameraTemplateManager = nullptr;
}

void RenderContext::loadTemplate() {
    Config* cfg = config();
    // Without a usable Config or folder all loading is skipped, yet contentLoaded() at the end
    // still runs for the root.
    if (cfg != nullptr && cfg->isValid() && !cfg->folder().empty()) {
        const bool dynamic = (cfg->templateType() & TemplateDynamic) != 0;
        if (dynamic) {
            loadDynamicTemplate();
        } else {
            loadNormalTemplate();
        }
        // Compositions exist before any source, so a composition asset finds its composition.
        loadTemplateAsset(this, cfg);
        // Bit 0 of the template's "settings" asks for order-independent transparency in every
        // composition, the root included.
        const bool oit = (cfg->attrSettings() & 1) != 0;
        for (const auto& entry : allComps()) {
            // Each registered composition is finished here, before the dynamic assembly below
            // starts copying segments and reading their durations.
            if (entry.second != nullptr) {
                entry.second->setOITBlend(oit);
                entry.second->contentLoaded();
            }
        }
        setOITBlend(oit);
        // A valid Config is not enough: the manager is also invalid when the main composition has
        // a zero width or height or the frame rate is not positive.
        if (dynamic && isValid()) {
            constructDynamicCompWithFiles(cfg->mReplaceableAssetInfos);
        }
    }
    contentLoaded();
}

// Walks the template's compositions once. The entry named like the main composition is loaded into
// this object and never enters the registry, so comp() does not find it under that name.
void RenderContext::loadNormalTemplate() {
    Config* cfg = config();
    forEachTemplateComp(cfg->configContent(), [&](const std::string& name, const rapidjson::Value& element) {
        if (name == cfg->mainCompName()) {
            loadFromJson(element, cfg);
            return;
        }
        // The registry keeps the first composition of a name; a later entry is not even built.
        if (comp(name) != nullptr) {
            WYLogWarn("RenderContext: composition \"%s\" is defined twice; the first one is kept", name.c_str());
            return;
        }
        // The name is known to be free at this point, so null means the manager is invalid, and
        // the entry is then skipped.
        if (RenderComp* loaded = newRegisteredComp(name)) {
            loaded->loadFromJson(element, cfg);
        }
    });
}

void RenderContext::draw(GLTexture target) {
    // An invalid manager leaves queued overlay changes untouched. The base draw is still called;
    // it creates the default textures and returns.
    if (isValid()) {
        mFilterManager->clearRemovedFilter(false);
        mStickerManager->clearRemovedSticker(false);
        mCameraTemplateManager->checkTemplateChange();
    }
    // Drawing does not advance the time. After frame 10 the base only tells the cache to prepare
    // for frame 11; the caller moves on with stepForward().
    RenderManager::draw(target);
}

void RenderContext::beginReadContent() {
    // The flag makes a second begin without an end do nothing. Pushing twice would leave one
    // destination on the stack, since endReadContent pops once.
    if (!isValid() || mReadContentPushed) {
        return;
    }
    FullScreenRenderPass* output = flipPass();
    GLRenderDestination* destination = nullptr;
    if (output != nullptr && output->useCustomOutputDestination()) {
        destination = output->getDestination();
    } else {
        destination = getDestination();
    }
    if (destination == nullptr) {
        return;
    }
    frameBufferManager()->pushDestination(destination);
    // Set only after a real push, so that endReadContent never pops a destination which belongs to
    // someone else when one of the early returns was taken.
    mReadContentPushed = true;
}

void RenderContext::endReadContent() {
    if (!isValid() || !mReadContentPushed) {
        return;
    }
    frameBufferManager()->popDestination(false);
    mReadContentPushed = false;
}

void RenderContext::handleConfigReplaceJson(const TextDrawCallback& drawText) {
    // A dynamic template binds to its assembled segments; a normal one like any manager.
    if (config() != nullptr && (config()->templateType() & TemplateDynamic) != 0) {
        ReplaceSourceManager2::replace(this, config()->replaceDocument(), drawText);
        return;
    }
    // The base gathers the keys of all registered sources and replaces by key. It also handles a
    // null Config, by returning.
    RenderManager::handleConfigReplaceJson(drawText);
}

// ---- Dynamic templates ----

namespace {

// The object of a dynamic section that names its composition, or null.
const rapidjson::Value* namedComp(const rapidjson::Value& value, std::string& name) {
    // Callers may use name only when the result is not null.
    if (!value.IsObject() || !JsonUtil::getString(value, "name", name)) return nullptr;
    return &value;
}

}  // namespace

// Reads the sections in a fixed order: sources, others, entrance, exit, foreground, background,
// segments, then offsets. All sections share one name registry, so the order decides who keeps a
// contested name: if "sources" and "entrance" both use "intro", the source composition stays and
// mEntranceComp remains null.
void RenderContext::loadDynamicTemplate() {
    // Compositions register with the manager, which makes none while it is invalid.
    if (!isValid()) return;
    Config* cfg = config();
    const std::string& text = cfg->configContent();
    rapidjson::Document doc;
    if (!JsonUtil::parse(doc, text.data(), text.size()) || !doc.IsObject()) {
        return;
    }
    setCompSize(cfg->mainCompWidth(), cfg->mainCompHeight());

    // A name already registered keeps its composition: a second one would never be deleted.
    auto build = [this, cfg](const rapidjson::Value& value, auto make) -> decltype(make(std::string())) {
        std::string name;
        const rapidjson::Value* object = namedComp(value, name);
        if (object == nullptr) return nullptr;
        if (comp(name) != nullptr) {
            WYLogWarn("RenderContext: composition \"%s\" is defined twice; the first one is kept", name.c_str());
            return nullptr;
        }
        // The factory's pointer type is also the lambda's return type, so each caller gets its
        // concrete class without a cast. The factory built on newRegisteredComp cannot give null
        // here, because an invalid manager and a taken name are already ruled out.
        auto* made = make(name);
        made->loadFromJson(*object, cfg);
        return made;
    };
    // A section that is missing or of the wrong JSON type counts as absent. The pointers returned
    // by list and single point into doc and live only as long as it does.
    auto list = [&doc](const char* key) -> const rapidjson::Value* {
        const rapidjson::Value* v = JsonUtil::member(doc, key);
        return v != nullptr && v->IsArray() ? v : nullptr;
    };
    auto single = [&doc](const char* key) -> const rapidjson::Value* {
        const rapidjson::Value* v = JsonUtil::member(doc, key);
        return v != nullptr && v->IsObject() ? v : nullptr;
    };

    if (const rapidjson::Value* sources = list("sources")) {
        for (const auto& element : sources->GetArray()) {
            auto* made = build(element, [this](const std::string& name) { return new DynamicSourceComp(this, name); });
            if (made == nullptr) continue;
            // Comes after build has loaded the JSON. The same Config value goes to every source
            // composition.
            made->setFillType(static_cast<DynamicSourceFillType>(cfg->expand()));
            mSourceComps.push_back(made);
        }
    }
    if (const rapidjson::Value* others = list("others")) {
        for (const auto& element : others->GetArray()) {
            // The result is not kept: these compositions are reached later by name through comp(),
            // for example by a composition asset.
            build(element, [this](const std::string& name) { return newRegisteredComp(name); });
        }
    }
    if (const rapidjson::Value* v = single("entrance")) {
        mEntranceComp = build(*v, [this](const std::string& name) { return new DynamicEntranceComp(this, name); });
    }
    if (const rapidjson::Value* v = single("exit")) {
        mExitComp = build(*v, [this](const std::string& name) { return new DynamicExitComp(this, name); });
    }
    if (const rapidjson::Value* v = single("foreground")) {
        mForegroundComp = build(
            *v, [this](const std::string& name) { return new DynamicComp(this, name, DynamicElementForeground); });
    }
    if (const rapidjson::Value* v = single("background")) {
        mBackgroundComp = build(
            *v, [this](const std::string& name) { return new DynamicComp(this, name, DynamicElementBackground); });
    }
    if (const rapidjson::Value* segments = list("segments")) {
        for (const auto& element : segments->GetArray()) {
            auto* made = build(element, [this](const std::string& name) { return new DynamicSegmentComp(this, name); });
            // Refused entries leave no gap. With entries A, A, B the list is A, B, and index 1 is
            // B; the layout plan addresses segments by this index.
            if (made != nullptr) mSegmentTemplates.push_back(made);
        }
    }
    // Comes last because each key is looked up as the name of a composition built above. Names
    // that are unknown or belong to a plain composition from "others" are skipped.
    if (const rapidjson::Value* offsets = single("offsets")) {
        for (const auto& m : offsets->GetObject()) {
            RenderComp* named = comp(std::string(m.name.GetString(), m.name.GetStringLength()));
            auto* target = named != nullptr && named->isDynamic() ? dynamic_cast<DynamicComp*>(named) : nullptr;
            if (target == nullptr) continue;
            int value = 0;
            // A bare integer is the entrance duration in frames, while an object may set "time"
            // and "style" independently. A number such as 12.5 is neither and is ignored.
            if (m.value.IsInt()) {
                target->setEntranceDuration(m.value.GetInt());
            } else if (m.value.IsObject()) {
                if (JsonUtil::getInt(m.value, "time", value)) target->setEntranceDuration(value);
                if (JsonUtil::getInt(m.value, "style", value))
                    target->setDynamicStyle(static_cast<DynamicStyle>(value));
            }
        }
    }
}

RenderAVLayer* RenderContext::newCompLayer(RenderComp* shown) {
    auto* layer = new RenderAVLayer(this);
    // The fresh ID matters: createSource keeps whatever is registered under an existing key, so a
    // reused key would show another composition. The layer is not attached yet; the caller has to
    // add it to the root.
    layer->setSourceID(createCompSource(shown, Unique::GenerateID(), ""), true);
    return layer;
}

RenderAVLayer* RenderContext::addNewSegmentLayer(TimeUnit& cursor, DynamicSegmentComp* segment,
                                                 const std::vector<WyReplaceableAssetInfo>& files,
                                                 std::vector<RenderAVLayer*>& fileLayers) {
    // Sized and nulled before anything can fail, so the caller may index it by file even where no
    // layer was set.
    fileLayers.assign(files.size(), nullptr);
    std::map<std::string, std::string> keyMap;
    // The copy comes back as a registry name, empty on failure, and is then looked up as a
    // segment. On failure the cursor has not moved and nothing is placed.
    const std::string name = duplicateCompWithReusedSource(segment, keyMap);
    auto* copy = name.empty() ? nullptr : dynamic_cast<DynamicSegmentComp*>(comp(name));
    if (copy == nullptr) return nullptr;
    copy->loadSourceComps();
    copy->setReplaceableFiles(files, &fileLayers);

    RenderAVLayer* layer = newCompLayer(copy);
    // With the cursor at frame 100, an entrance duration of 10 and a layer of 50 frames, the layer
    // starts at 110 and the cursor ends at 160. A duration of -10 starts it at 90, overlapping the
    // previous piece, and ends at 140.
    cursor += TimeUnit(static_cast<int64_t>(copy->entranceDuration()), config()->frameRate());
    layer->offsetLayerTime(cursor);
    cursor += layer->layerDuration();
    // The first layer of the root has nothing to lie beneath, so it is added the ordinary way
    // whatever its style.
    const bool beneath = segment->getDynamicStyle() == DynamicStyleBeneath && !layers().empty();
    addLayer(layer, beneath, LayerGroupTypeTemplate);
    // Done only on success, as the last step: constructDynamicCompWithFiles takes the copy from
    // the back of this list when the returned layer is not null.
    mPlacedSegments.push_back(copy);
    return layer;
}

RenderComp* RenderContext::getRandomSegmentSupportNumOfSource(int count) {
    for (DynamicSegmentComp* segment : mSegmentTemplates) {
        // The sign is tested before the cast, since -1 would turn into the largest size_t.
        if (count >= 0 && segment->replaceableSourceCount() == static_cast<size_t>(count)) return segment;
    }
    return nullptr;
}

RenderComp* RenderContext::dynamicSourceComp(const std::string& name) const {
    for (DynamicSourceComp* source : mSourceComps) {
        if (source->name() == name) return source;
    }
    return nullptr;
}

DynamicConstructResult* RenderContext::dynamicConstructResult(size_t index) {
    return index < mConstructResults.size() ? &mConstructResults[index] : nullptr;
}

DynamicSegmentComp* RenderContext::segmentThatUsesFile(const std::string& path) const {
    if (path.empty()) return nullptr;
    for (DynamicSegmentComp* segment : mPlacedSegments) {
        if (segment->getSourceForFile(path) != nullptr) return segment;
    }
    return nullptr;
}

void RenderContext::segmentsThatUsesFile(const std::string& path, std::vector<DynamicSegmentComp*>& out) const {
    if (path.empty()) return;
    for (DynamicSegmentComp* segment : mPlacedSegments) {
        std::vector<DynamicSourceComp*> showing;
        segment->getSourcesForFile(path, showing);
        // Appends to out without clearing it. A segment with two source compositions showing the
        // path is added twice in a row.
        out.insert(out.end(), showing.size(), segment);
    }
}

DynamicSourceComp* RenderContext::sourceCompThatUsesFile(const std::string& path) const {
    DynamicSegmentComp* segment = segmentThatUsesFile(path);
    return segment != nullptr ? segment->getSourceForFile(path) : nullptr;
}

DynamicSegmentComp* RenderContext::segmentThatUsesFileAt(int index) const {
    const Config* cfg = config();
    // The index must lie within the Config's file list, whatever number of slots the placed
    // segments offer.
    if (cfg == nullptr || index < 0 || static_cast<size_t>(index) >= cfg->mReplaceableAssetInfos.size()) {
        return nullptr;
    }
    size_t total = 0;
    for (DynamicSegmentComp* segment : mPlacedSegments) {
        const size_t count = segment->replaceableSourceCount();
        // total is the number of slots before this segment. With slot counts 2, 3 and 1, index 3
        // is outside 0 to 1 but inside 2 to 4, so the second segment is returned.
        if (static_cast<size_t>(index) >= total && static_cast<size_t>(index) < total + count) return segment;
        total += count;
    }
    return nullptr;
}

// Works in three stages: describe each template as a layout piece, let DynamicLayout::plan order
// the pieces over the files, then carry out the steps while cursor tracks the end of the timeline.
// The tiles come afterwards, because they need the final length.
bool RenderContext::constructDynamicCompWithFiles(const std::vector<WyReplaceableAssetInfo>& files) {
    Config* cfg = config();
    if (!isValid() || cfg == nullptr || (cfg->templateType() & TemplateDynamic) == 0 || mSegmentTemplates.empty() ||
        files.empty()) {
        return false;
    }
    // Clearing invalidates the pointers that dynamicConstructResult handed out for an earlier
    // assembly.
    mPlacedSegments.clear();
    mConstructResults.clear();

    // pieceOf reads slot counts and source compositions, so every template loads its source
    // compositions before it is described.
    if (mEntranceComp != nullptr) mEntranceComp->loadSourceComps();
    if (mExitComp != nullptr) mExitComp->loadSourceComps();
    for (DynamicSegmentComp* segment : mSegmentTemplates) segment->loadSourceComps();

    // The layout sees each piece as the analyser sees it in the JSON text.
    auto pieceOf = [](DynamicSegmentComp* segment) {
        DynamicLayout::Piece piece;
        piece.slots = segment->replaceableSourceCount();
        const double fps = segment->frameRate();
        // Frames become seconds: 15 frames at 30 fps give a gap of 0.5. A rate of zero gives no
        // gap instead of a division by zero.
        piece.gapSeconds = fps > 0 ? segment->entranceDuration() / fps : 0.0;
        // Only a piece with a single slot can have one video spread over several copies of it. Its
        // stretch is the shorter of the source composition and its media layer; fabs allows for a
        // negative layer duration, so 4 s and -3 s give 3 s.
        if (piece.slots == 1) {
            DynamicSourceComp* source = segment->getSources().front();
            if (RenderAVLayer* media = source->getReplaceableLayer()) {
                piece.spreadable = true;
                piece.spreadSeconds = std::min(source->duration(), std::fabs(media->layerDuration().seconds()));
            }
        }
        return piece;
    };
    std::vector<DynamicLayout::Piece> pieces;
    size_t totalSlots = 0;
    for (DynamicSegmentComp* segment : mSegmentTemplates) {
        // Pushed in the order of mSegmentTemplates, which is what makes step.segment a valid index
        // into that list.
        pieces.push_back(pieceOf(segment));
        totalSlots += pieces.back().slots;
    }
    // Default pieces stand in for a missing entrance or exit. The entrance step reads
    // exitPiece.slots whether or not there is an exit.
    const DynamicLayout::Piece entrancePiece = mEntranceComp ? pieceOf(mEntranceComp) : DynamicLayout::Piece();
    const DynamicLayout::Piece exitPiece = mExitComp ? pieceOf(mExitComp) : DynamicLayout::Piece();
    RenderSettings* settings = getRenderSettings();
    // The plan receives null for a missing entrance or exit. The Entrance and Exit cases below use
    // their compositions unchecked, so they depend on such a step appearing only when its piece
    // was passed.
    const std::vector<DynamicLayout::Step> steps = DynamicLayout::plan(
        mEntranceComp ? &entrancePiece : nullptr, pieces, mExitComp ? &exitPiece : nullptr, files, cfg->mAdaptVideo,
        [settings](const std::string& path) { return settings->findVideoMetaData(path)->getDurationInSeconds(); });

    const size_t n = files.size();
    // The int64_t value selects the constructor that counts frames; the one taking a double counts
    // seconds.
    TimeUnit cursor(int64_t{0}, frameRate());
    std::vector<RenderAVLayer*> layers;
    // The results of a video spread over several segments gather here until its last stretch.
    DynamicConstructResult spread;
    for (const DynamicLayout::Step& step : steps) {
        // Files the step takes, never past the end of the list.
        const size_t first = std::min(step.firstFile, n);
        // With five files, a step starting at 4 and asking for 3 gets 1, and a step starting at 7
        // gets none because first is clamped to 5.
        const size_t count = std::min(step.fileCount, n - first);
        const std::vector<WyReplaceableAssetInfo> taken(files.begin() + static_cast<std::ptrdiff_t>(first),
                                                        files.begin() + static_cast<std::ptrdiff_t>(first + count));
        switch (step.kind) {
            case DynamicLayout::StepKind::Entrance: {
                const size_t slots = mEntranceComp->replaceableSourceCount();
                // The entrance takes files only if the list is long enough for the exit's slots.
                // With one file and an exit of two slots it gets none, but its layer is still
                // placed below.
                if (slots != 0 && n >= exitPiece.slots) {
                    mEntranceComp->setReplaceableFiles(files, &layers);
                    mPlacedSegments.push_back(mEntranceComp);
                    // One result for each file that has a slot: three slots and two files give two
                    // results.
                    for (size_t i = 0; i < std::min(slots, n); ++i) {
                        mConstructResults.push_back({files[i], {mEntranceComp}, {layers[i]}});
                    }
                }
                // No offset is applied: the entrance keeps the start of the timeline, and its
                // length moves the cursor for what follows.
                RenderAVLayer* layer = newCompLayer(mEntranceComp);
                cursor += layer->layerDuration();
                addLayer(layer, false, LayerGroupTypeTemplate);
                break;
            }
            case DynamicLayout::StepKind::Segment: {
                DynamicSegmentComp* segment = mSegmentTemplates[step.segment];
                // The first stretch opens a new collection for the video; later stretches of the
                // same video add to it.
                if (step.spread && step.piece == 0) spread = DynamicConstructResult{taken.front(), {}, {}};
                DynamicSegmentComp* copy =
                    addNewSegmentLayer(cursor, segment, taken, layers) != nullptr ? mPlacedSegments.back() : nullptr;
                // An ordinary segment yields one result per file. When no copy could be made it
                // yields none, and the loop goes on with the next step.
                if (!step.spread) {
                    for (size_t j = 0; copy != nullptr && j < count; ++j) {
                        mConstructResults.push_back({taken[j], {copy}, {layers[j]}});
                    }
                    break;
                }
                // One stretch of the video: its source plays from the stretch's start, and the
                // last stretch must not start the video again.
                if (copy != nullptr) {
                    spread.segments.push_back(copy);
                    // A stretch shows a single file, so its layer is the first one.
                    spread.layers.push_back(layers.front());
                    const std::vector<DynamicSourceComp*> sources = copy->getSources();
                    RenderAVLayer* media = sources.empty() ? nullptr : sources.front()->getReplaceableLayer();
                    if (AVSource* source = media != nullptr ? media->layerSource() : nullptr) {
                        // The attribute is read, changed and written back, so that settings other
                        // than the clip start and loop keep their values.
                        WyReplaceableAssetInfo attribute = source->sourceExtraAttribute();
                        attribute.clipStart = step.clipStart;
                        if (step.lastPiece) attribute.loop = 0;
                        source->setSourceExtraAttribute(attribute);
                    }
                }
                // A video spread over three copies gives one result holding three segments and
                // three layers. If no copy succeeded, nothing is recorded. The moved-from object
                // is assigned afresh at the next first stretch.
                if (step.lastPiece && !spread.segments.empty()) mConstructResults.push_back(std::move(spread));
                break;
            }
            case DynamicLayout::StepKind::Exit: {
                // The exit composition itself is used, not a copy, as it appears once. When no
                // files are left it is still placed, without being listed among the placed
                // segments.
                if (mExitComp->replaceableSourceCount() != 0 && count > 0) {
                    mExitComp->setReplaceableFiles(taken, &layers);
                    mPlacedSegments.push_back(mExitComp);
                    for (size_t j = 0; j < count; ++j) {
                        mConstructResults.push_back({taken[j], {mExitComp}, {layers[j]}});
                    }
                }
                RenderAVLayer* layer = newCompLayer(mExitComp);
                cursor += TimeUnit(static_cast<int64_t>(mExitComp->entranceDuration()), cfg->frameRate());
                layer->offsetLayerTime(cursor);
                cursor += layer->layerDuration();
                // this-> is needed because the local vector named layers hides the member
                // function.
                const bool beneath = mExitComp->getDynamicStyle() == DynamicStyleBeneath && !this->layers().empty();
                addLayer(layer, beneath, LayerGroupTypeTemplate);
                break;
            }
        }
    }
    // Must come before the tiling, which repeats until durationFrame(). Negative offsets could
    // pull the cursor below zero, and the cast to unsigned would turn that into a huge length,
    // hence the clamp.
    setCompDuration(static_cast<unsigned long>(std::max<int64_t>(cursor.frame(), 0)));
    if (totalSlots == 0) return false;
    if (mBackgroundComp != nullptr) tileDynamicComp(mBackgroundComp, true);
    if (mForegroundComp != nullptr) tileDynamicComp(mForegroundComp, false);
    return true;
}

// All copies share one composition source. For a timeline of 100 frames and a composition of 40,
// the copies start at 0, 40 and 80, and the last one runs past the end.
void RenderContext::tileDynamicComp(DynamicComp* tiled, bool beneath) {
    const std::string key = createCompSource(tiled, Unique::GenerateID(), "");
    TimeUnit cursor(int64_t{0}, frameRate());
    // Copies of at least a frame each: the number of copies never exceeds the frame count.
    while (cursor.frame() < durationFrame()) {
        auto* layer = new RenderAVLayer(this);
        layer->setSourceID(key, true);
        layer->offsetLayerTime(cursor);
        if (beneath) {
            insertLayerAt(layer, 0, LayerGroupTypeTemplate);
        } else {
            addLayer(layer, false, LayerGroupTypeTemplate);
        }
        // A composition of zero length would never move the cursor, so the loop stops after its
        // first copy.
        if (layer->layerDuration().isZero()) break;
        cursor += layer->layerDuration();
    }
}

}  // namespace Orrin::Core
