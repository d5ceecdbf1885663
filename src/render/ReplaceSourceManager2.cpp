/*
 * Binds a user's media files and texts to the replaceable slots of a loaded template. A
 * ReplaceDocument goes either to the dynamic path, which first resolves its elements to layers and
 * then binds the resulting records, or to the normal path, which matches entries to replaceable
 * assets by position and then runs the keyed elements. Both paths meet in the same helpers:
 * replaceMediaFile wraps media in a fitting composition, drawTextImage renders text to a picture
 * file, and replacePowerText updates a live text source in place. Slot sizes, text styling and
 * keys are read from the source's config JSON, so a replacement source usually inherits that JSON.
 * The run ends with cleanUp, once the layers have moved to their new sources.
 */
#include "render/ReplaceSourceManager2.h"

#include "render/DynamicConstructResult.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "comp/CompTreeQuery.h"
#include "comp/LayerManager.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "foundation/CoreLog.h"
#include "foundation/FileManager.h"
#include "foundation/TempFolder.h"
#include "foundation/TimeUnit.h"
#include "foundation/Unique.h"
#include "foundation/math/Euler.h"
#include "foundation/math/Mat4.h"
#include "foundation/math/Quaternion.h"
#include "render/DynamicConstructResult.h"
#include "render/DynamicSegmentComp.h"
#include "render/RenderContext.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"
#include "source/SourceManager.h"
#include "template/AssetConfig.h"
#include "template/Config.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"
#include "template/TemplateType.h"
#include "text/TextBuilder.h"
#include "text/TextSourceProvider.h"
#include "text/UserTextData.h"

namespace Orrin::Core {

namespace {

// Degrees per radian, 180 / pi: an Euler angle of 1.5708 becomes about 90. Layers take their
// rotation in degrees.
constexpr float kRadiansToDegrees = 57.29578f;

// How the lines about a user's text name its slot: the asset's ui_key, else its key; empty
// without either.
std::string slotName(const rapidjson::Value& asset) {
    std::string name;
    // An empty ui_key counts as missing, so {"ui_key": "", "key": "image_3"} gives "image_3".
    if (!JsonUtil::getString(asset, "ui_key", name) || name.empty()) JsonUtil::getString(asset, "key", name);
    return name;
}
// Kinds of a document entry or element, compared with its type. They are not the asset's own type
// numbers: bindNormalEntry pairs kKindMedia with asset type 1 and kKindPowerText with asset type
// 6, and checks kKindText against the type inside "ui" instead.
constexpr int kKindMedia = 1;
constexpr int kKindText = 2;
constexpr int kKindPowerText = 3;

// Sets (or adds) member name of object to value.
void setMember(rapidjson::Value& object, const char* name, rapidjson::Value value,
               rapidjson::Document::AllocatorType& allocator) {
    auto it = object.FindMember(name);
    if (it != object.MemberEnd()) {
        // Assignment in rapidjson moves: the old content is replaced and the parameter is left
        // null, which is harmless as it belongs to this call. FindMember stops at the first match,
        // so a duplicate name further on stays as it is.
        it->value = value;
    } else {
        // The name is copied into the document's allocator, so the caller's pointer need not
        // outlive the document.
        object.AddMember(rapidjson::Value(name, allocator), value, allocator);
    }
}

// Copies the characters into the allocator, so the value stays usable after text is gone. The
// explicit length keeps embedded zero bytes, which a plain C string would cut off.
rapidjson::Value stringValue(const std::string& text, rapidjson::Document::AllocatorType& allocator) {
    return rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// Sets elements first and first + 1 of the array member name to a and b; a member that is not an
// array of the needed length becomes one (padded with zeros).
void setPair(rapidjson::Value& object, const char* name, size_t first, int a, int b,
             rapidjson::Document::AllocatorType& allocator) {
    // For example, "area" = [10, 20] with first = 2, a = 640 and b = 360 is padded to [10, 20, 0,
    // 0] and ends as [10, 20, 640, 360]. Elements before first keep their values.
    rapidjson::Value* array = JsonUtil::member(object, name);
    if (array == nullptr || !array->IsArray()) {
        setMember(object, name, rapidjson::Value(rapidjson::kArrayType), allocator);
        // Looked up again because the earlier pointer is null when the member was missing, and
        // setMember may have moved the object's storage while adding it.
        array = JsonUtil::member(object, name);
    }
    while (array->Size() < first + 2) array->PushBack(0, allocator);
    (*array)[static_cast<rapidjson::SizeType>(first)] = a;
    (*array)[static_cast<rapidjson::SizeType>(first + 1)] = b;
}

// A matrix as a layer's position, rotation (Euler angles in degrees) and scale.
struct Split {
    Vec3 position;
    Vec3 degrees;
    Vec3 scale;
};

// Breaks a matrix into the separate values that setTransformAtTime takes. The rotation passes
// through a quaternion and then Euler angles, and only the angles need converting to degrees.
Split split(const Mat4& matrix) {
    Split parts;
    Quaternion rotation;
    matrix.decompose(parts.position, rotation, parts.scale);
    Euler angles;
    angles.setWithQuaternion(rotation, Euler::Keep);
    parts.degrees = Vec3(angles.x * kRadiansToDegrees, angles.y * kRadiansToDegrees, angles.z * kRadiansToDegrees);
    return parts;
}

}  // namespace

// ---- construction and runs ----

ReplaceSourceManager2::ReplaceSourceManager2(RenderContext* context, TextImageCallback callback)
    : mRenderContext(context),
      mRenderManager(context),
      mComp(context),
      mConfig(context != nullptr ? context->config() : nullptr),
      mTextCallback(std::move(callback)) {}

// Binds within one composition. mRenderContext is not set here, and replace(document) needs it for
// the dynamic path, so a binder built this way follows the normal path. sourceKeys limits which
// sources a keyMode 1 element can reach. A null comp leaves mRenderManager null, which turns both
// replace calls into no-ops.
ReplaceSourceManager2::ReplaceSourceManager2(RenderComp* comp, std::vector<std::string> sourceKeys, Config* config,
                                             TextImageCallback callback)
    : mRenderManager(comp != nullptr ? RenderManager::from(comp->manager()) : nullptr),
      mComp(comp),
      mSourceKeys(std::move(sourceKeys)),
      mConfig(config),
      mTextCallback(std::move(callback)) {}

// Without a config there is no asset list to count through, so replaceNormal skips the positional
// entries and runs just the keyed elements.
ReplaceSourceManager2::ReplaceSourceManager2(RenderComp* comp, std::vector<std::string> sourceKeys,
                                             TextImageCallback callback)
    : ReplaceSourceManager2(comp, std::move(sourceKeys), nullptr, std::move(callback)) {}

// The static overloads build a binder for a single run; its lists of new sources and compositions
// go away with it.
void ReplaceSourceManager2::replace(RenderContext* context, const std::string& text,
                                    const TextImageCallback& callback) {
    ReplaceSourceManager2 binder(context, callback);
    binder.replace(text);
}

void ReplaceSourceManager2::replace(RenderComp* comp, const std::vector<std::string>& sourceKeys,
                                    const std::string& text, Config* config, const TextImageCallback& callback) {
    ReplaceSourceManager2 binder(comp, sourceKeys, config, callback);
    binder.replace(text);
}

void ReplaceSourceManager2::replace(RenderComp* comp, const std::vector<std::string>& sourceKeys,
                                    const std::string& text, const TextImageCallback& callback) {
    replace(comp, sourceKeys, text, nullptr, callback);
}

void ReplaceSourceManager2::replace(RenderContext* context, const ReplaceDocument& document,
                                    const TextImageCallback& callback) {
    ReplaceSourceManager2 binder(context, callback);
    binder.replace(document);
}

void ReplaceSourceManager2::replace(RenderComp* comp, const std::vector<std::string>& sourceKeys,
                                    const ReplaceDocument& document, Config* config,
                                    const TextImageCallback& callback) {
    ReplaceSourceManager2 binder(comp, sourceKeys, config, callback);
    binder.replace(document);
}

// Empty text returns before parsing and also before cleanUp, so such a call leaves the sources
// untouched.
void ReplaceSourceManager2::replace(const std::string& text) {
    if (text.empty() || mRenderManager == nullptr) return;
    replace(ReplaceDocument(text));
}

void ReplaceSourceManager2::replace(const ReplaceDocument& document) {
    if (document.empty() || mRenderManager == nullptr) return;
    // templateType is a bit mask, so a template may carry other flags beside TemplateDynamic. The
    // dynamic path also needs the context itself, because the constructed segments are read from
    // it.
    if (mRenderContext != nullptr && mConfig != nullptr && (mConfig->templateType() & TemplateDynamic) != 0) {
        replaceDynamic(document);
    } else {
        replaceNormal(document);
    }
    // Reached even when the chosen path gave up on an invalid document, so sources that were
    // already unused are unloaded in that case too.
    cleanUp();
}

// Unloads every source that no layer uses any more. It has to come after all binding: a source
// that has just been created has no users until a layer is pointed at it, and would be unloaded if
// this ran in between.
void ReplaceSourceManager2::cleanUp() {
    // A copy: unloading does not change the registry, but keep the walk independent of it.
    const std::map<std::string, AVSource*> sources = mRenderManager->allSources();
    for (const auto& entry : sources) {
        if (entry.second != nullptr && entry.second->noneUseThisSource()) mRenderManager->unloadSource(entry.second);
    }
    if (SourceManager* cache = mRenderManager->sourceManager()) cache->timeChanged();
}

// Copies the users into a list of its own, so callers can keep walking it while they give those
// layers other sources. A null source has no users.
std::vector<RenderAVLayer*> ReplaceSourceManager2::usersOf(AVSource* source) {
    std::vector<RenderAVLayer*> users;
    if (source != nullptr) {
        for (RenderAVLayer* layer : source->passesUseThisSource()) users.push_back(layer);
    }
    return users;
}

// Registers a file under a fresh unique ID and returns the source, or null if registration gave no
// key. A non-null result may still be invalid, for instance when its file can't be used, so
// callers that must not show such a source test isValid themselves.
AVSource* ReplaceSourceManager2::newFileSource(const std::string& path, const std::string& json) {
    const std::string key = mRenderManager->createAVFileSource(path, Unique::GenerateID(), 0, json);
    return key.empty() ? nullptr : mRenderManager->source(key);
}

// ---- normal documents ----

void ReplaceSourceManager2::replaceNormal(const ReplaceDocument& document) {
    if (!document.isValid()) {
        WYLogError("replace json parse error!");
        return;
    }
    const std::vector<ReplaceDocument::Entry>& entries = document.entries();
    // The index is the entry's position in the document, and a skipped entry still uses up its
    // number. With entries [object, 5, object], the last one is bound to the third replaceable
    // asset, not the second.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].isObject) {
            WYLogWarn("replace entry %u is not an object; skipped", static_cast<unsigned>(i));
            continue;
        }
        // Needs the config's asset list. Without a config the loop only reports malformed entries,
        // and the keyed elements below still run.
        if (mConfig != nullptr) bindNormalEntry(entries[i], i);
    }
    // Precise entries run after all entries.
    for (const ReplaceDocument::Entry& entry : entries) {
        for (const ReplaceDocument::Element& element : entry.replaces) preciseReplace(element);
    }
}

// Binds one entry to the replaceable asset at the same position. The entry's effective kind is
// settled first, then the asset is found and checked against it, and only then is anything
// created. A mismatch leaves the slot with its old content.
void ReplaceSourceManager2::bindNormalEntry(const ReplaceDocument::Entry& entry, size_t index) {
    int type = entry.type;
    const std::string& mainFile = entry.mainFile;
    // A main file turns a text entry into media. The power text check that follows is stronger: an
    // entry with both a main file and "power_text" becomes live text and its file is not used.
    if (!mainFile.empty() && type == kKindText) type = kKindMedia;
    // "power_text" makes a live text and is its attribute object.
    if (entry.hasPowerText) type = kKindPowerText;

    // The index-th replaceable asset, only when its kind fits: the next one is never taken instead.
    AssetConfig* slotAsset = nullptr;
    // Counts replaceable assets only. With assets A (fixed), B and C (replaceable), index 1 passes
    // over A, counts B as 0 and stops at C. Null assets are not counted either.
    size_t count = 0;
    for (AssetConfig* asset : mConfig->getAssets()) {
        if (asset == nullptr || !asset->replaceable) continue;
        if (count++ == index) {
            slotAsset = asset;
            break;
        }
    }
    if (slotAsset == nullptr) return;
    // Plain text has no test here, because its fit depends on the slot's description and is
    // checked further down.
    if ((type == kKindMedia && slotAsset->type != 1) || (type == kKindPowerText && slotAsset->type != 6)) return;
    AVSource* slot = mRenderManager->source(slotAsset->key);
    if (slot == nullptr) return;

    if (type == kKindMedia) {
        if (mainFile.empty()) return;
        AVSource* created = newFileSource(mainFile, "");
        if (created == nullptr) return;
        // Runs before replaceAVSource because it finds the layers to place through the slot's
        // current users and reads the slot's size. The result is either created itself or the
        // composition source wrapped around it.
        AVSource* shown = replaceMediaFile(created, slot, entry.media, nullptr);
        // Hands the slot's description on to whatever is now shown. Later lookups by UI key and
        // size read this JSON, and created was registered with an empty one.
        shown->setConfigJson(slot->getConfigJson());
        mRenderManager->replaceAVSource(slot, shown, created);
        if (shown != created) mNewSources.push_back(created->key());
        return;
    }
    const TextAttr& textAttr = entry.hasPowerText ? entry.powerText : entry.textAttr;
    if (type == kKindPowerText) {
        replacePowerText(slot, textAttr, nullptr);
        return;
    }
    if (type != kKindText) return;
    rapidjson::Document description;
    if (!JsonUtil::parseObject(slot->getConfigJson(), description) || JsonUtil::member(description, "ui") == nullptr)
        return;
    int uiType = 0;
    const rapidjson::Value* ui = JsonUtil::member(description, "ui");
    // Only a "ui" block of type 2 is drawn as a text picture; a missing or different type ends the
    // entry with the slot unchanged.
    if (!JsonUtil::getInt(*ui, "type", uiType) || uiType != 2) {
        WYLogError("asset type not match");
        return;
    }
    const std::string path = drawTextImage(description, textAttr, mTextCallback);
    if (path.empty()) {
        WYLogError("draw text failed!");
        return;
    }
    // drawTextImage has edited description, but the new source gets the slot's unedited JSON, so
    // the user's text and colours do not become the template's defaults for a later replacement.
    if (AVSource* picture = newFileSource(path, slot->getConfigJson())) mRenderManager->replaceAVSource(slot, picture);
}

// ---- applying one slot ----

AVSource* ReplaceSourceManager2::replaceMediaFile(AVSource* newSource, AVSource* slotSource, const MediaAttr& attr,
                                                  RenderAVLayer* layer) {
    if (newSource == nullptr || !newSource->isValid()) return newSource;
    const std::vector<RenderAVLayer*> targets =
        layer != nullptr ? std::vector<RenderAVLayer*>{layer} : usersOf(slotSource);
    // The slot's size has three sources, strongest last: the source's own dimensions, "size" in
    // its config JSON, and the size in the attributes. A source reporting 360 x 640 with "size"
    // [720, 1280] counts as 720 x 1280 unless attr.hasSize is set.
    int width = slotSource != nullptr ? slotSource->width(false) : 0;
    int height = slotSource != nullptr ? slotSource->height(false) : 0;
    if (attr.hasSize) {
        width = attr.width;
        height = attr.height;
    } else if (slotSource != nullptr) {
        rapidjson::Document json;
        int w = 0, h = 0;
        const rapidjson::Value* size =
            JsonUtil::parseObject(slotSource->getConfigJson(), json) ? JsonUtil::member(json, "size") : nullptr;
        if (size != nullptr && JsonUtil::getIntPair(*size, w, h)) {
            width = w;
            height = h;
        }
    }

    AVSource* result = newSource;
    // A transform needs the composition even when the sizes agree, since it may move or turn the
    // media. The other modes need it only on a difference: 720 x 1280 media in a 720 x 1280 slot
    // is used directly, without an extra composition to render.
    const bool fit =
        attr.adaptType != MediaAdaptNone && (attr.adaptType == MediaAdaptTransform ||
                                             newSource->width(false) != width || newSource->height(false) != height);
    if (fit) {
        RenderManager* manager =
            RenderManager::from(slotSource != nullptr ? slotSource->manager() : newSource->manager());
        // Rejects sizes that can't hold a composition or exceed kMaxFitSide before anything is
        // allocated. The media is still used, just unfitted.
        if (width <= 0 || height <= 0 || width > kMaxFitSide || height > kMaxFitSide) {
            WYLogWarn("replace: a slot of %d x %d is not fitted; the media is used as it is", width, height);
        } else if (RenderComp* fitting = createCompToCrop(manager, width, height, newSource, attr, true)) {
            const std::string key = manager->createCompSource(fitting, Unique::GenerateID(), "");
            // If the composition can't be registered as a source, result stays newSource and the
            // media is shown unfitted.
            if (AVSource* wrapped = manager->source(key)) result = wrapped;
            mNewComps.push_back(fitting->name());
        }
    }
    // Clip, loop and volume act on the media itself, also inside a fitting composition.
    newSource->setSourceExtraAttribute(attr.assetInfo);
    // The layers are placed here although they still show the old source; the position belongs to
    // the layer, so it survives the later change of source.
    if (attr.hasPosition) {
        for (RenderAVLayer* target : targets) placeLayer(target, attr.position, Vec2(0.0f, 0.0f));
    }
    return result;
}

// Chooses how long the fitting composition lasts, then builds it. An image gets a fixed minimal
// duration. When replacing, a long fixed duration is used instead of the media's own, so the
// composition does not end with a shorter clip. Otherwise it lasts as long as the source.
RenderComp* ReplaceSourceManager2::createCompToCrop(RenderManager* manager, int width, int height, AVSource* source,
                                                    const MediaAttr& attr, bool replacing) {
    if (attr.adaptType == MediaAdaptNone || manager == nullptr || source == nullptr) return nullptr;
    TimeUnit duration;
    if (source->fileType() == AVSource::FileTypeImage) {
        duration = TimeUnit(int64_t{1}, 1.0);
    } else if (replacing) {
        duration = TimeUnit(int64_t{100000000}, 6000.0);
    } else {
        duration = source->sourceDuration();
    }
    return createCompToCrop(manager, width, height, source, attr, duration);
}

// Builds a width x height composition with a single layer showing source, scaled or transformed as
// attr asks. Returns null for MediaAdaptNone, a missing manager or source, or a composition that
// could not be created.
RenderComp* ReplaceSourceManager2::createCompToCrop(RenderManager* manager, int width, int height, AVSource* source,
                                                    const MediaAttr& attr, const TimeUnit& duration) {
    if (attr.adaptType == MediaAdaptNone || manager == nullptr || source == nullptr) return nullptr;
    // A negative frame count would turn into a huge number when cast to size_t, so it is raised to
    // 0 first.
    const int64_t frames = std::max<int64_t>(duration.frame(), 0);
    const std::string name =
        manager->createPreComp(width, height, static_cast<size_t>(frames), duration.fps(), Unique::GenerateID());
    RenderComp* comp = name.empty() ? nullptr : manager->comp(name);
    if (comp == nullptr) return nullptr;

    // Not freed here: the layer is handed to the composition by addLayer below, and there is no
    // early return between the two.
    auto* layer = new RenderAVLayer(comp);
    layer->setSourceID(source->key(), true);
    const float sw = static_cast<float>(source->width(false));
    const float sh = static_cast<float>(source->height(false));
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    if (attr.adaptType == MediaAdaptTransform) {
        // Any shear of the transform is lost: a layer has none.
        Mat4 matrix;
        matrix.setWithAffine(attr.transform);
        const Split parts = split(matrix);
        // The anchor stays at the layer's origin, so the affine transform applies from the media's
        // corner rather than its centre. Of the rotation only the z angle is passed on, the one
        // that turns a layer within its plane.
        layer->setTransformAtTime(Vec3(0.0f, 0.0f, 0.0f), parts.position, Vec3(0.0f, 0.0f, parts.degrees.z),
                                  parts.scale, 0);
        // A mirrored axis has a negative scale but still covers a positive width, hence fabs: 800
        // wide at a scale of -0.5 is drawn 400 wide.
        source->setDrawnSize(layer, sw * std::fabs(parts.scale.x), sh * std::fabs(parts.scale.y));
    } else {
        Vec3 scale(1.0f, 1.0f, 1.0f);
        // Guards the divisions below. A source that reports no size keeps a scale of 1.
        if (sw > 0.0f && sh > 0.0f) {
            // Take 1920 x 1080 media in a 1080 x 1080 slot: w / sw is 0.5625 and h / sh is 1. Fit
            // takes the smaller, giving 1080 x 607.5 with bars above and below. Stretch uses both,
            // giving 1080 x 1080 distorted. The remaining case takes the larger, giving 1920 x
            // 1080, which overhangs the slot by 420 on the left and right.
            if (attr.adaptType == MediaAdaptFit) {
                const float s = std::min(w / sw, h / sh);
                scale = Vec3(s, s, 1.0f);
            } else if (attr.adaptType == MediaAdaptStretch) {
                scale = Vec3(w / sw, h / sh, 1.0f);
            } else {
                const float s = std::max(w / sw, h / sh);
                scale = Vec3(s, s, 1.0f);
            }
        }
        layer->setScaleAtTime(scale, 0);
        // Anchor at the media's centre and position at the composition's centre keep the media
        // centred whatever the scale.
        layer->setAnchorAtTime(Vec3(sw * 0.5f, sh * 0.5f, 0.0f), 0);
        layer->setPositionAtTime(Vec3(w * 0.5f, h * 0.5f, 0.0f), 0);
        source->setDrawnSize(layer, sw * scale.x, sh * scale.y);
    }
    layer->setLayerDuration(duration);
    comp->addLayer(layer, false, LayerGroupTypeTemplate);
    comp->contentLoaded();
    return comp;
}

// Shorthand for a fitting outside a replacement: default attributes with just the mode set. For
// video the composition therefore lasts as long as the source.
RenderComp* ReplaceSourceManager2::createCompToCrop(RenderManager* manager, int width, int height, AVSource* source,
                                                    MediaAdaptType type) {
    MediaAttr attr;
    attr.adaptType = type;
    return createCompToCrop(manager, width, height, source, attr, false);
}

// Moves a layer so that its point offset lands on position in the world, whatever its parent does.
// The wanted world matrix is multiplied by the inverse of the parent's, so the parent's rotation
// and scale are cancelled too and the layer ends up upright and unscaled. With a parent shifted by
// (100, 50), position (300, 200) and offset (20, 10), the world target is (280, 190) and the
// layer's own position becomes (180, 140).
void ReplaceSourceManager2::placeLayer(RenderLayer* layer, const Vec2& position, const Vec2& offset) {
    if (layer == nullptr) return;
    Mat4 parentWorld;
    if (RenderLayer* parent = layer->linkedLayer()) {
        // The parent is sampled at the layer's in point only. If the parent is animated, the layer
        // sits at the wanted position on that frame and follows the parent afterwards.
        const int64_t frame = layer->layerInPoint().frame(false);
        // A 2D layer under a 3D parent needs the parent's transform in its 2D form; the other
        // combinations take the regular world transform.
        parentWorld = parent->is3D() && !layer->is3D() ? parent->getWorldAETransformNoCollapse2d(frame, false)
                                                       : parent->getWorldAETransformNoCollapse(frame, false);
    }
    Mat4 inverse;
    parentWorld.getInverse(inverse);
    Mat4 target;
    target.setTranslate(position.x - offset.x, position.y - offset.y, 0.0f);
    const Split parts = split(inverse * target);
    // Drops the layer's existing transform first, so that the values set at time 0 are the ones
    // that hold and no earlier animation moves the layer away again.
    layer->transformManager().clear();
    layer->setTransformAtTime(Vec3(0.0f, 0.0f, 0.0f), parts.position, parts.degrees, parts.scale, 0);
}

// Writes the user's attributes over the "ui" block of doc, then has the text drawn and returns the
// picture's path, or an empty string on failure. doc is changed in place, even when drawing fails
// later, so callers pass a parsed copy of the slot's JSON.
std::string ReplaceSourceManager2::drawTextImage(rapidjson::Document& doc, const TextAttr& attr,
                                                 const TextImageCallback& callback) {
    rapidjson::Value* ui = JsonUtil::member(doc, "ui");
    if (ui == nullptr || !ui->IsObject()) return {};
    auto& allocator = doc.GetAllocator();
    int width = 0;
    int height = 0;
    // An "editSize" settles the size alone: if it is present but malformed, both sides stay 0 and
    // the call fails below instead of falling back to "area".
    if (const rapidjson::Value* editSize = JsonUtil::member(*ui, "editSize")) {
        if (editSize->IsArray() && editSize->Size() >= 2) {
            width = JsonUtil::intOrZero((*editSize)[0]);
            height = JsonUtil::intOrZero((*editSize)[1]);
        }
    } else {
        const rapidjson::Value* area = JsonUtil::member(*ui, "area");
        if (area != nullptr && area->IsArray() && area->Size() > 3) {
            width = JsonUtil::intOrZero((*area)[2]);
            height = JsonUtil::intOrZero((*area)[3]);
        }
        const rapidjson::Value* size = JsonUtil::member(doc, "size");
        if (size != nullptr && size->IsArray() && size->Size() > 1) {
            const int sw = JsonUtil::intOrZero((*size)[0]);
            const int sh = JsonUtil::intOrZero((*size)[1]);
            setPair(*ui, "canvas", 0, sw, sh, allocator);
            // The full "size" stands in when "area" lacks a usable side. With "area" [0, 0, 0, 0]
            // and "size" [640, 360], "area" becomes [0, 0, 640, 360] and the picture is 640 x 360.
            // With "area" [10, 10, 300, 80] the picture stays 300 x 80 and only "canvas" is set to
            // 640 x 360.
            if (width == 0 || height == 0) {
                setPair(*ui, "area", 2, sw, sh, allocator);
                width = sw;
                height = sh;
            }
        }
    }
    // Checked before any attribute is written and before a file or callback is involved, so a
    // refused size leaves no temporary file behind.
    if (width <= 0 || height <= 0 || width > kMaxTextSide || height > kMaxTextSide) return {};

    // Only attributes the user gave are written; the others keep the template's values. For
    // strings, colours and the font size, empty, nil or not positive means not given. Values where
    // zero, false or empty text is a real choice carry a has flag instead.
    if (!attr.fontFamily.empty()) setMember(*ui, "font_family", stringValue(attr.fontFamily, allocator), allocator);
    if (!attr.fontFile.empty()) setMember(*ui, "font_file", stringValue(attr.fontFile, allocator), allocator);
    if (attr.fontSize > 0) setMember(*ui, "size", rapidjson::Value(attr.fontSize), allocator);
    if (attr.hasAdapt) setMember(*ui, "adapt", rapidjson::Value(attr.adapt), allocator);
    if (attr.hasText) setMember(*ui, "default", stringValue(attr.text, allocator), allocator);
    if (!attr.fillColor.isNil()) {
        setMember(*ui, "fill", stringValue(attr.fillColor.toHexString(false), allocator), allocator);
    }
    if (!attr.strokeColor.isNil()) {
        setMember(*ui, "stroke", stringValue(attr.strokeColor.toHexString(false), allocator), allocator);
    }
    if (attr.hasStrokeWidth) setMember(*ui, "width", rapidjson::Value(attr.strokeWidth), allocator);
    if (attr.hasStrokeOverFill) setMember(*ui, "strokeOverFill", rapidjson::Value(attr.strokeOverFill), allocator);

    // Without a callback the engine draws into a file created exclusively in its private folder.
    const bool ownFile = !callback;
    const std::pair<std::string, bool> answer =
        callback ? callback(doc) : std::make_pair(TempFolder::createFile(".png"), false);
    if (answer.second) return answer.first;
    // Removes the half-made picture only if it was created here. A path supplied by the callback
    // belongs to the caller and is left alone.
    auto discard = [&] {
        if (ownFile && !answer.first.empty()) std::remove(answer.first.c_str());
        return std::string();
    };
    if (answer.first.empty()) return {};
    // Named only when the text is the user's own; a template default is drawn with an empty label.
    const std::string slot = attr.hasText ? slotName(doc) : std::string();
    std::unique_ptr<TextBuilder::ImageDataS> image(
        TextBuilder::drawImage(*ui, attr.fontFile, nullptr, false, slot.empty() ? slot : "slot " + slot));
    if (image == nullptr || !image->isValid()) return discard();
    if (!TextBuilder::saveImage(*image, answer.first)) {
        // A path without a picture would give the slot an invalid source.
        WYLogWarn("save image to '%s' failed!", answer.first.c_str());
        return discard();
    }
    return answer.first;
}

// Changes a live text source in place, so no new source is created and every layer using it shows
// the new text, even when layer is given. layer only narrows which layers are moved.
void ReplaceSourceManager2::replacePowerText(AVSource* source, const TextAttr& attr, RenderAVLayer* layer) {
    if (source == nullptr) return;
    UserTextData data;
    if (attr.hasText) {
        data.setContent(attr.text);
        // The user's text is said by its slot when it does not fit.
        rapidjson::Document description;
        const std::string slot =
            JsonUtil::parseObject(source->getConfigJson(), description) ? slotName(description) : std::string();
        data.setSlot(slot.empty() ? source->key() : slot);
    }
    // A font file beats a family name. A family that can't be found falls back to the default
    // font, while giving neither leaves the font unset in data.
    if (!attr.fontFile.empty()) {
        data.setFontFile(attr.fontFile);
    } else if (!attr.fontFamily.empty()) {
        std::string font = RenderSettings::findFontByFontName(attr.fontFamily, "", attr.fontFamily);
        if (font.empty()) font = RenderSettings::getDefaultFont();
        data.setFontFile(font);
    }
    if (!attr.fillColor.isNil()) data.setFillColor(attr.fillColor);
    if (!attr.strokeColor.isNil()) data.setStrokeColor(attr.strokeColor);
    if (attr.hasStrokeWidth) data.setStrokeWidth(attr.strokeWidth);
    if (attr.hasStrokeOverFill) data.setStrokeOverFill(attr.strokeOverFill);
    if (attr.fontSize > 0) data.setFontSize(attr.fontSize);
    if (attr.hasAdapt) data.setAdapt(attr.adapt ? 1 : 0);
    // Set before the builder is asked for its text box below, so the corner is read with the new
    // text, font and size already in place.
    source->setUserTextData(data);
    if (!attr.hasPosition) return;
    // The text box's corner, not the layer's origin, lands on the position.
    Vec2 offset(0.0f, 0.0f);
    if (TextSourceProvider* provider = source->getTextProvider()) {
        if (TextBuilder* builder = provider->getTextBuilder()) {
            offset = Vec2(static_cast<float>(builder->textBoxStartX()), static_cast<float>(builder->textBoxStartY()));
        }
    }
    const std::vector<RenderAVLayer*> targets = layer != nullptr ? std::vector<RenderAVLayer*>{layer} : usersOf(source);
    for (RenderAVLayer* target : targets) placeLayer(target, attr.position, offset);
}

// ---- dynamic documents ----

bool ReplaceSourceManager2::constructSegment(size_t index, ConstructSegment& out) {
    out = ConstructSegment();
    DynamicConstructResult* result =
        mRenderContext != nullptr ? mRenderContext->dynamicConstructResult(index) : nullptr;
    if (result == nullptr) return false;
    out.comps.assign(result->segments.begin(), result->segments.end());
    out.layers = result->layers;
    return true;
}

// Finds the layers with this UI key in the tree under comp and keeps those that can show a source.
// The type bit is tested before the cast, so other layer kinds are dropped early. An empty key
// matches nothing, rather than every layer without one.
std::vector<RenderAVLayer*> ReplaceSourceManager2::avLayersByUIKey(RenderComp* comp, const std::string& key) {
    std::vector<RenderAVLayer*> layers;
    if (comp == nullptr || key.empty()) return layers;
    std::vector<RenderLayer*> found;
    CompTreeQuery::digLayersByUIKey(comp, key, found);
    for (RenderLayer* layer : found) {
        if ((layer->layerType() & RenderLayer::kTypeAV) == 0) continue;
        if (auto* av = dynamic_cast<RenderAVLayer*>(layer)) layers.push_back(av);
    }
    return layers;
}

// Checks the config before parsing, so the text is not parsed when the result would be empty
// anyway.
std::vector<ReplaceSourceManager2::ReplaceableData> ReplaceSourceManager2::getReplacedLayers(const std::string& text) {
    if (mConfig == nullptr || mConfig->replaceJson().empty()) return {};
    return getReplacedLayers(ReplaceDocument(text));
}

std::vector<ReplaceSourceManager2::ReplaceableData> ReplaceSourceManager2::getReplacedLayers(
    const ReplaceDocument& document) {
    std::vector<ReplaceableData> records;
    if (mConfig == nullptr || mConfig->replaceJson().empty()) return records;
    if (!document.isValid()) {
        WYLogWarn("Replace config parse error!");
        return records;
    }
    // The records depend on constructed segments, so other templates get an empty list and a
    // warning.
    if ((mConfig->templateType() & TemplateDynamic) == 0) {
        WYLogWarn("Support dynamic template only");
        return records;
    }
    handleDynamicTemplate(document, records);
    return records;
}

// Appends the layers an element refers to and, at the same index, the composition each was found
// in; both lists must grow together. A negative segment means a search by the element's key,
// otherwise the segment's placed layers lead to the text layers beside them.
void ReplaceSourceManager2::findElementLayers(const ReplaceDocument::Element& element, int64_t segment, size_t j,
                                              std::vector<RenderAVLayer*>& layers, std::vector<RenderComp*>& comps) {
    if (!element.isObject) return;
    if (segment < 0) {
        // A key element: its UI key across the whole template.
        for (RenderAVLayer* layer : avLayersByUIKey(mRenderContext, element.key)) {
            layers.push_back(layer);
            comps.push_back(mRenderContext);
        }
        return;
    }
    const std::string prefix = element.hasKeyPrefix ? element.keyPrefix : std::string("dtext");
    ConstructSegment placed;
    if (!constructSegment(static_cast<size_t>(segment), placed)) return;
    for (size_t i = 0; i < placed.layers.size(); ++i) {
        RenderAVLayer* layer = placed.layers[i];
        // A placed layer without a UI key borrows one from another layer that shows the same
        // source, since the key is what leads to the matching name below.
        if (layer != nullptr && layer->uiKey().empty()) {
            for (RenderAVLayer* user : usersOf(layer->layerSource())) {
                if (user != nullptr && !user->uiKey().empty()) {
                    layer = user;
                    break;
                }
            }
        }
        std::string key = layer != nullptr ? layer->uiKey() : std::string();
        // Turns an image key into its text key. With the default prefix and j = 0, "dimg3" becomes
        // "dtext3" and the search is for "dtext3.1"; j = 1 looks for "dtext3.2". A bare "dimg" is
        // too short to be changed, and other keys keep their text and only gain the suffix.
        if (key.size() > 4 && key.compare(0, 4, "dimg") == 0) key = prefix + key.substr(4);
        // There may be fewer compositions than layers; a layer without one is skipped.
        RenderComp* comp = i < placed.comps.size() ? placed.comps[i] : nullptr;
        if (comp == nullptr) continue;
        std::vector<RenderLayer*> found;
        CompTreeQuery::digLayersByUIKey(comp, key + "." + std::to_string(j + 1), found);
        // Only the first match counts. If it is not a layer that can show a source, this placement
        // yields nothing, even if a later match would.
        auto* av = found.empty() || (found.front()->layerType() & RenderLayer::kTypeAV) == 0
                       ? nullptr
                       : dynamic_cast<RenderAVLayer*>(found.front());
        if (av != nullptr) {
            layers.push_back(av);
            comps.push_back(comp);
        }
    }
}

// Calls visit for each object element along with its entry's main file and segment. j is the
// position in the entry's full list, so a skipped non-object still takes a number: [object, 5,
// object] gives j = 0 and j = 2, and findElementLayers then looks for the suffixes ".1" and ".3".
void ReplaceSourceManager2::forEachDynamicElement(const ReplaceDocument& document, const DynamicElementVisitor& visit) {
    for (const ReplaceDocument::Entry& entry : document.entries()) {
        for (size_t j = 0; j < entry.replaces.size(); ++j) {
            if (entry.replaces[j].isObject) visit(entry.replaces[j], entry.mainFile, entry.segment, j);
        }
    }
}

// Turns each visited element into a record of what to show and on which layers, without changing
// any layer or source.
void ReplaceSourceManager2::handleDynamicTemplate(const ReplaceDocument& document, std::vector<ReplaceableData>& out) {
    forEachDynamicElement(
        document, [&](const ReplaceDocument::Element& element, const std::string& mainFile, int64_t segment, size_t j) {
            ReplaceableData record;
            record.file = element.file;
            record.type = element.type;
            if (element.hasAttr) {
                if (record.type == kKindMedia) {
                    record.mediaAttr = element.media;
                } else if (record.type == kKindText || record.type == kKindPowerText) {
                    record.textAttr = element.textAttr;
                }
            }
            // Text inside the attributes takes precedence; the element's own text only fills in
            // when they have none.
            if ((record.type == kKindText || record.type == kKindPowerText) && !record.textAttr.hasText &&
                element.hasText) {
                record.textAttr.text = element.text;
                record.textAttr.hasText = true;
            }
            // The attributes stay as read: such an element is bound as media with default media
            // attributes.
            if (!record.file.empty() && record.type == kKindText) record.type = kKindMedia;

            findElementLayers(element, segment, j, record.layers, record.comps);
            if (record.layers.empty()) {
                if (mainFile.empty()) {
                    WYLogWarn("Can't find d_key:%s", element.key.c_str());
                } else {
                    WYLogWarn("Can't find replaceable layer on %s!", mainFile.c_str());
                }
                // A default record keeps the place of an element without layers, so out has one
                // record per visited element in the same order. replaceDynamic skips it because
                // its layer list is empty.
                out.emplace_back();
                return;
            }
            record.valid = true;
            record.mainFile = mainFile;
            out.push_back(std::move(record));
        });
}

// All records are collected before the first is bound. The order matters because findElementLayers
// follows layers through the source they share, and binding changes those sources.
void ReplaceSourceManager2::replaceDynamic(const ReplaceDocument& document) {
    for (const ReplaceableData& record : getReplacedLayers(document)) {
        if (record.valid && !record.layers.empty()) bindDynamicRecord(record);
    }
}

// Applies one record; record.layers must not be empty, as the text branch reads its first layer.
// The layers are pointed at the new source one by one, so other users of the old source keep it.
void ReplaceSourceManager2::bindDynamicRecord(const ReplaceableData& record) {
    if (record.type == kKindMedia) {
        AVSource* created = newFileSource(record.file, "");
        if (created == nullptr) return;
        if (!created->isValid()) {
            mRenderManager->removeSource(created->key(), true);
            return;
        }
        // All layers share the one media source, but each gets its own fitting, since their slots
        // may differ in size. The layer's old source is passed as the slot, so this has to happen
        // before setSourceID replaces it.
        for (RenderAVLayer* layer : record.layers) {
            AVSource* shown = replaceMediaFile(created, layer->layerSource(), record.mediaAttr, layer);
            layer->setSourceID(shown->key(), true);
            if (shown != created) mNewSources.push_back(shown->key());
        }
        mNewSources.push_back(created->key());
    } else if (record.type == kKindText) {
        // The picture is drawn once, from the first layer's description, and shown on all layers
        // of the record. Their own descriptions are not consulted.
        AVSource* first = record.layers.front()->layerSource();
        rapidjson::Document description;
        if (first == nullptr || !JsonUtil::parseObject(first->getConfigJson(), description) ||
            JsonUtil::getObject(description, "ui") == nullptr) {
            return;
        }
        const std::string path = drawTextImage(description, record.textAttr, mTextCallback);
        if (path.empty() || !FileManager::exist(path)) {
            WYLogError("draw text failed!");
            return;
        }
        AVSource* picture = newFileSource(path, first->getConfigJson());
        if (picture == nullptr) return;
        for (RenderAVLayer* layer : record.layers) layer->setSourceID(picture->key(), true);
        mNewSources.push_back(picture->key());
    } else if (record.type == kKindPowerText) {
        // Live text is updated per layer because each may have its own source and has to be placed
        // by itself. Layers without a source are passed over.
        for (RenderAVLayer* layer : record.layers) {
            if (AVSource* source = layer->layerSource()) replacePowerText(source, record.textAttr, layer);
        }
    }
}

// ---- precise entries ----

void ReplaceSourceManager2::preciseReplace(const ReplaceDocument::Element& entry) {
    if (!entry.isObject) return;
    switch (entry.type) {
        case kKindMedia:
            preciseMediaReplace(entry);
            break;
        case kKindText:
            preciseTextReplace(entry);
            break;
        case kKindPowerText:
            precisePowerTextReplace(entry);
            break;
        default:
            break;
    }
}

// Searches only the sources listed in mSourceKeys, comparing key with the UI key in each one's
// config JSON. Sources without readable JSON are passed over. Text also needs the slot to be
// replaceable, live text needs a text source, and media has no further condition. Several sources
// may share a key, and all of them are returned.
std::vector<AVSource*> ReplaceSourceManager2::keyCandidates(const std::string& key, int kind) {
    std::vector<AVSource*> candidates;
    for (const std::string& sourceKey : mSourceKeys) {
        AVSource* source = mRenderManager->source(sourceKey);
        rapidjson::Document json;
        if (source == nullptr || !JsonUtil::parseObject(source->getConfigJson(), json)) continue;
        const AssetConfig asset(json);
        if (asset.uiKey != key) continue;
        if (kind == kKindText && !asset.replaceable) continue;
        if (kind == kKindPowerText && source->sourceType() != AVSource::SourceTypeText) continue;
        candidates.push_back(source);
    }
    return candidates;
}

void ReplaceSourceManager2::preciseMediaReplace(const ReplaceDocument::Element& order) {
    if (order.key.empty()) return;
    // Checked before any lookup, so a missing file leaves the old content on screen in both modes.
    if (!FileManager::exist(order.file)) {
        WYLogWarn("file:%s is not exist!", order.file.c_str());
        return;
    }
    const MediaAttr& attr = order.media;
    if (order.keyMode == 1) {
        const std::vector<AVSource*> candidates = keyCandidates(order.key, kKindMedia);
        if (candidates.empty()) WYLogWarn("Can't find source with key '%s'!", order.key.c_str());
        for (AVSource* slot : candidates) {
            // One new source per slot, unlike the layer mode below: each takes over its slot's
            // config JSON, so they can't be shared.
            AVSource* created = newFileSource(order.file, "");
            if (created == nullptr) continue;
            if (!created->isValid()) {
                mRenderManager->removeSource(created->key(), true);
                continue;
            }
            AVSource* shown = replaceMediaFile(created, slot, attr, nullptr);
            shown->setConfigJson(slot->getConfigJson());
            mRenderManager->replaceAVSource(slot, shown, created);
            if (shown->key() != created->key()) mNewSources.push_back(created->key());
        }
        return;
    }
    const std::vector<RenderAVLayer*> layers = avLayersByUIKey(mRenderManager, order.key);
    if (layers.empty()) {
        WYLogWarn("Can't find replaceable layer with key '%s'!", order.key.c_str());
        return;
    }
    AVSource* created = newFileSource(order.file, "");
    if (created == nullptr) return;
    // The layers share one media source and each gets its own fitting. Only these layers change;
    // others that use the same old source keep it.
    for (RenderAVLayer* layer : layers) {
        if (!created->isValid()) continue;
        AVSource* shown = replaceMediaFile(created, layer->layerSource(), attr, layer);
        layer->setSourceID(shown->key(), true);
        if (shown != created) mNewSources.push_back(shown->key());
    }
    mNewSources.push_back(created->key());
}

void ReplaceSourceManager2::preciseTextReplace(const ReplaceDocument::Element& order) {
    const TextAttr& attr = order.textAttr;
    if (order.keyMode == 1) {
        const std::vector<AVSource*> candidates = keyCandidates(order.key, kKindText);
        // All pictures are drawn before the first slot is replaced, so each description is read
        // while the sources are still unchanged. paths[i] belongs to candidates[i], and a failed
        // drawing keeps its place as an empty string.
        std::vector<std::string> paths;
        for (AVSource* slot : candidates) {
            rapidjson::Document description;
            paths.push_back(JsonUtil::parseObject(slot->getConfigJson(), description)
                                ? drawTextImage(description, attr, mTextCallback)
                                : std::string());
        }
        if (candidates.empty()) WYLogWarn("Can't find source with key '%s'!", order.key.c_str());
        for (size_t i = 0; i < candidates.size(); ++i) {
            AVSource* slot = candidates[i];
            if (paths[i].empty() || !FileManager::exist(paths[i])) {
                WYLogError("draw text failed!");
                continue;
            }
            // Taken before the replacement, as these are the layers showing slot now; asking
            // afterwards could miss them.
            const std::vector<RenderAVLayer*> users = usersOf(slot);
            AVSource* picture = newFileSource(paths[i], slot->getConfigJson());
            if (picture == nullptr) continue;
            if (!picture->isValid()) {
                mRenderManager->removeSource(picture->key(), true);
                continue;
            }
            mRenderManager->replaceAVSource(slot, picture);
            if (attr.hasPosition) {
                for (RenderAVLayer* user : users) placeLayer(user, attr.position, Vec2(0.0f, 0.0f));
            }
        }
        return;
    }
    const std::vector<RenderAVLayer*> layers = avLayersByUIKey(mRenderManager, order.key);
    if (layers.empty()) WYLogWarn("Can't find replaceable layer with key '%s'!", order.key.c_str());
    for (RenderAVLayer* layer : layers) {
        AVSource* slot = layer->layerSource();
        std::string path;
        rapidjson::Document description;
        if (slot != nullptr && JsonUtil::parseObject(slot->getConfigJson(), description)) {
            const AssetConfig asset(description);
            const rapidjson::Value* ui = JsonUtil::getObject(description, "ui");
            int uiType = 0;
            // The layer's source must itself carry the requested key, be replaceable and hold a
            // "ui" block of type 2. Anything else leaves path empty, which is then reported as a
            // failed drawing.
            if (asset.uiKey == order.key && asset.replaceable && ui != nullptr &&
                JsonUtil::getInt(*ui, "type", uiType) && uiType == 2) {
                path = drawTextImage(description, attr, mTextCallback);
            }
        }
        if (path.empty()) {
            WYLogError("draw text failed!");
            continue;
        }
        // slot can't be null here: path is only filled in the branch that has checked it.
        AVSource* picture = newFileSource(path, slot->getConfigJson());
        if (picture == nullptr) continue;
        if (!picture->isValid()) {
            mRenderManager->removeSource(picture->key(), true);
            continue;
        }
        // Replaces the whole source rather than just this layer's reference to it, whereas the
        // position below is applied to this layer alone.
        mRenderManager->replaceAVSource(slot, picture);
        if (attr.hasPosition) placeLayer(layer, attr.position, Vec2(0.0f, 0.0f));
    }
}

void ReplaceSourceManager2::precisePowerTextReplace(const ReplaceDocument::Element& order) {
    const TextAttr& attr = order.textAttr;
    if (order.keyMode == 1) {
        const std::vector<AVSource*> candidates = keyCandidates(order.key, kKindPowerText);
        if (candidates.empty()) WYLogWarn("Can't find source with key '%s'!", order.key.c_str());
        // Passing no layer means that a given position moves every layer using the source.
        for (AVSource* source : candidates) replacePowerText(source, attr, nullptr);
        return;
    }
    // This search starts at mComp, the composition being bound, while the media and text handlers
    // search from mRenderManager.
    const std::vector<RenderAVLayer*> layers = avLayersByUIKey(mComp, order.key);
    if (layers.empty()) WYLogWarn("Can't find replaceable layer with key '%s'!", order.key.c_str());
    for (RenderAVLayer* layer : layers) {
        AVSource* source = layer->layerSource();
        // A layer with the right key may show something other than live text; it is left alone,
        // since user text data is meant for text sources.
        if (source != nullptr && source->sourceType() == AVSource::SourceTypeText) {
            replacePowerText(source, attr, layer);
        }
    }
}

}  // namespace Orrin::Core
