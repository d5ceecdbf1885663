/*
 * Binds replacement media and text to a template by registering new sources in the manager and
 * pointing layers at their keys, or by changing the text of sources already there. The document
 * road takes two calls: getReplacedLayers collects records with raw layer pointers and the
 * element's JSON, and replace reads that JSON again, so the layers must still exist by then. The
 * key road keeps nothing between entries: it looks up sources or layers by UI key for each one, so
 * an entry works on what earlier entries left. Layer search, text changes and composition building
 * are borrowed from ReplaceSourceManager2 through the alias Binder; the manager is the shared
 * state.
 */
#include "render/ReplaceSourceManager.h"

#include <rapidjson/document.h>

#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "foundation/CoreLog.h"
#include "foundation/FileManager.h"
#include "foundation/TimeUnit.h"
#include "foundation/Unique.h"
#include "render/RenderContext.h"
#include "render/RenderManager.h"
#include "render/ReplaceSourceManager2.h"
#include "source/AVSource.h"
#include "template/AssetConfig.h"
#include "template/Config.h"
#include "template/JsonUtil.h"
#include "template/TemplateType.h"

namespace Orrin::Core {

namespace {

using Binder = ReplaceSourceManager2;

// A key-road entry's members, in document order (a later duplicate wins, wrong kinds skipped).
struct KeyEntry {
    // The entry must be an object, since its members are walked without a check. attrName picks
    // the object member to keep: "attr" for media, "power_text" for text. A duplicate of the wrong
    // kind does not clear an earlier good value: "ui_key":"a" followed by "ui_key":5 leaves key as
    // "a".
    KeyEntry(const rapidjson::Value& entry, const char* attrName) {
        for (auto m = entry.MemberBegin(); m != entry.MemberEnd(); ++m) {
            const std::string name(m->name.GetString(), m->name.GetStringLength());
            const rapidjson::Value& v = m->value;
            if (name == "main_file" && v.IsString()) {
                file.assign(v.GetString(), v.GetStringLength());
            } else if (name == "ui_key" && v.IsString()) {
                key.assign(v.GetString(), v.GetStringLength());
            } else if (name == "ui_key_mode" && JsonUtil::isInt(v)) {
                keyMode = JsonUtil::intOrZero(v);
            } else if (name == attrName && v.IsObject()) {
                attr = &v;
            }
        }
    }
    std::string file;
    std::string key;
    // 1 replaces through the sources that carry the key; any other value, including this default,
    // goes layer by layer.
    int keyMode = 0;
    // Points into the parsed entry and is not owned, so it must not outlive the JSON document;
    // null when the entry has no such object.
    const rapidjson::Value* attr = nullptr;
};

}  // namespace

// ---- document road ----

std::vector<ReplaceableData> ReplaceSourceManager::getReplacedLayers() {
    std::vector<ReplaceableData> records;
    Config* config = mManager != nullptr ? mManager->config() : nullptr;
    if (config == nullptr || config->replaceJson().empty()) {
        WYLogInfo("Replace config is empty!");
        return records;
    }
    const ReplaceDocument& document = config->replaceDocument();
    if (!document.isValid()) {
        WYLogWarn("Replace config parse error!");
        return records;
    }
    // A bit test, so other template flags may be set alongside the dynamic one.
    if ((config->templateType() & TemplateDynamic) != 0) {
        handleDynamicTemplate(document, records);
    } else {
        handleNormalTemplate(document, records);
    }
    return records;
}

// Adds one record for each element visited, found or not; replace later skips those that are not
// valid. Nothing is added when the manager is not a RenderContext.
void ReplaceSourceManager::handleDynamicTemplate(const ReplaceDocument& document, std::vector<ReplaceableData>& out) {
    auto* context = dynamic_cast<RenderContext*>(mManager);
    if (context == nullptr) return;
    // The layer search is the current binder's; this one only records what it finds.
    Binder finder(context, nullptr);
    Binder::forEachDynamicElement(
        document, [&](const ReplaceDocument::Element& element, const std::string& mainFile, int64_t segment, size_t j) {
            ReplaceableData record;
            assetData(element, record.assetData);
            finder.findElementLayers(element, segment, j, record.layers, record.comps);
            record.valid = !record.layers.empty();
            // A valid record keeps both the JSON and the main file. One without layers keeps just
            // one of them: with main file "a.mp4" it stores that name and leaves json empty, with
            // no main file it stores the JSON.
            if (record.valid || mainFile.empty()) record.json = element.json;
            if (record.valid || !mainFile.empty()) record.mainFile = mainFile;
            if (!record.valid) {
                if (mainFile.empty()) {
                    WYLogWarn("Can not find [d_key] or [d_key] is empty!");
                } else {
                    WYLogWarn("Can not find replaceable layer on %s!", mainFile.c_str());
                }
            }
            out.push_back(std::move(record));
        });
}

// Applies the texts at once and leaves the output list untouched, hence the unnamed parameter.
// Entries and assets are paired by position: entry i counts even when it has no power text, so
// skipping one does not shift the pairs after it.
void ReplaceSourceManager::handleNormalTemplate(const ReplaceDocument& document, std::vector<ReplaceableData>&) {
    Config* config = mManager != nullptr ? mManager->config() : nullptr;
    if (config == nullptr) return;
    const std::vector<AssetConfig*> assets = config->getAssets();
    const std::vector<ReplaceDocument::Entry>& entries = document.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].hasPowerText) continue;
        // Entry i belongs to the i-th replaceable asset, and only when that one is a text.
        AVSource* source = nullptr;
        // j counts the replaceable assets passed so far. For i = 1 and assets {fixed, replaceable,
        // replaceable text}: the fixed one is not counted, the second compares 0 with 1 and moves
        // on, the third compares 1 with 1 and is taken.
        size_t j = 0;
        for (AssetConfig* asset : assets) {
            if (asset == nullptr || !asset->replaceable) continue;
            if (j++ != i) continue;
            if (asset->type == 6) {
                source = mManager->source(asset->key);
                // Set as soon as the text asset is matched, even when the manager has no source
                // under its key.
                asset->replaced = true;
            }
            break;
        }
        if (source != nullptr) Binder::replacePowerText(source, entries[i].powerText.liveTextOnly(), nullptr);
    }
}

void ReplaceSourceManager::parseReplaceAssetJson(const rapidjson::Value& element, ReplaceAssetData& data) {
    if (element.IsObject()) assetData(ReplaceDocument::readElement(element), data);
}

// Overwrites the fields of data except the prefix, which keeps its former value when the element
// has none. An element that is not an object changes nothing.
void ReplaceSourceManager::assetData(const ReplaceDocument::Element& element, ReplaceAssetData& data) {
    if (!element.isObject) return;
    data.dKey = element.key;
    if (element.hasKeyPrefix) data.dKeyPrefix = element.keyPrefix;
    data.type = element.type;
    data.text = element.text;
    data.fill = element.fill;
    data.stroke = element.stroke;
    data.fontFile = element.fontFile;
    data.file = element.file;
}

void ReplaceSourceManager::replace(std::vector<ReplaceableData>& records) {
    if (mManager == nullptr) return;
    for (const ReplaceableData& record : records) {
        if (!record.valid || record.layers.empty()) continue;
        ReplaceDocument::Element element;
        if (!ReplaceDocument::readElement(record.json, element)) continue;
        const int type = element.type;
        // The first layer's source stands for the whole record: its frame rate and configuration
        // go to the new source, which all layers of the record then share. Without a source the
        // rate is 0 and the configuration empty.
        AVSource* first = record.layers.front()->layerSource();
        const double fps = first != nullptr ? first->frameRate() : 0.0;
        const std::string json = first != nullptr ? first->getConfigJson() : std::string();
        // Registers one source for the path and switches the record's layers to it; if no key
        // comes back, the layers keep what they show.
        auto showNew = [&](const std::string& path) {
            const std::string key = mManager->createAVFileSource(path, Unique::GenerateID(), fps, json);
            if (key.empty()) return;
            for (RenderAVLayer* layer : record.layers) layer->setSourceID(key, true);
        };
        if (type == 1) {
            if (!element.file.empty()) showNew(element.file);
        } else if (type == 2 || type == 3) {
            const Binder::TextAttr& attr = element.liveText;
            rapidjson::Document description;
            if (type == 2 && JsonUtil::parseObject(json, description)) {
                // Drawn into a new file of the private temporary folder; empty when there is no
                // "ui" description or nothing could be drawn.
                const std::string path = Binder::drawTextImage(description, attr, nullptr);
                if (!path.empty()) showNew(path);
            }
            // A text picture is also applied as live text; a source that draws no text ignores it.
            for (RenderAVLayer* layer : record.layers) {
                // The source is fetched again here rather than taken from first, because showNew
                // may just have switched the layers to the drawn picture.
                if (AVSource* source = layer->layerSource()) Binder::replacePowerText(source, attr, nullptr);
            }
        }
    }
}

// ---- key road ----

void ReplaceSourceManager::replace_s(const std::string& text) {
    rapidjson::Document doc;
    if (!JsonUtil::parse(doc, text.data(), text.size()) || !doc.IsArray()) {
        return;
    }
    // The cast names the array overload. doc lives until that call returns, which keeps the
    // pointers KeyEntry takes into it usable.
    replace_s(static_cast<const rapidjson::Value&>(doc));
}

void ReplaceSourceManager::replace_s(const rapidjson::Value& entries) {
    if (!entries.IsArray()) {
        return;
    }
    for (const auto& entry : entries.GetArray()) {
        // -1 matches neither branch below, and an entry without an int "source_type" is skipped
        // before it gets there.
        int sourceType = -1;
        if (!entry.IsObject() || !JsonUtil::getInt(entry, "source_type", sourceType)) {
            continue;
        }
        if (sourceType == 0 || sourceType == 1) {
            processMediaFile_s(entry);
        } else if (sourceType == 2) {
            processText_s(entry);
        }
    }
}

// Uses mManager unchecked, so callers test it for null first. Each call parses the configuration
// of every source again; one whose configuration is not a JSON object is passed over.
std::vector<AVSource*> ReplaceSourceManager::sourcesByUIKey(const std::string& key) const {
    std::vector<AVSource*> found;
    // A copy: the caller replaces and deletes sources while it walks the result.
    const std::map<std::string, AVSource*> sources = mManager->allSources();
    for (const auto& entry : sources) {
        rapidjson::Document json;
        if (entry.second == nullptr || !JsonUtil::parseObject(entry.second->getConfigJson(), json)) continue;
        if (AssetConfig(json).uiKey == key) found.push_back(entry.second);
    }
    return found;
}

AVSource* ReplaceSourceManager::fitTo(AVSource* file, int width, int height, int32_t adaptType,
                                      const std::string& json) {
    // Equality is tested before the limits, so a file that already has the slot's size is returned
    // whatever that size is. A 1920x1080 file in a 1920x1080 slot is shown directly; in a
    // 1080x1080 slot it gets a composition.
    if (file->width(false) == width && file->height(false) == height) return file;
    if (width <= 0 || height <= 0 || width > Binder::kMaxFitSide || height > Binder::kMaxFitSide) return nullptr;
    RenderComp* comp = createCompToCrop(mManager, width, height, file, static_cast<MediaAdaptType>(adaptType));
    if (comp == nullptr) return nullptr;
    const std::string key = mManager->createCompSource(comp, Unique::GenerateID(), json);
    if (AVSource* made = key.empty() ? nullptr : mManager->source(key)) return made;
    // No source was made for the composition, so it is taken out of the manager again. The file
    // stays registered on failure; removing it is left to the caller.
    mManager->removeComp(comp->name(), true);
    return nullptr;
}

void ReplaceSourceManager::processMediaFile_s(const rapidjson::Value& entry) {
    if (mManager == nullptr || !entry.IsObject()) return;
    const KeyEntry order(entry, "attr");
    // Tested before anything is looked up or registered, so a missing file leaves the slots
    // unchanged.
    if (!FileManager::exist(order.file)) return;
    const Binder::MediaAttr attr = order.attr != nullptr ? Binder::MediaAttr(*order.attr) : Binder::MediaAttr();
    auto newFile = [&]() -> AVSource* {
        const std::string key = mManager->createAVFileSource(order.file, Unique::GenerateID(), 0, "");
        AVSource* made = key.empty() ? nullptr : mManager->source(key);
        if (made != nullptr && made->isValid()) return made;
        // A file that is no medium leaves the slot as it was and nothing registered.
        if (!key.empty()) mManager->removeSource(key, true);
        return nullptr;
    };
    // Deletes a replaced source once no layer shows it, with its composition for a composition source.
    auto dropUnused = [&](AVSource* old) {
        // The composition pointer and a copy of the key are taken before removeSource, because old
        // must not be touched after it. The source goes before the composition it refers to.
        if (old == nullptr || !old->noneUseThisSource()) return;
        RenderComp* comp = old->sourceType() == AVSource::SourceTypeComp ? old->sourceComp() : nullptr;
        const std::string key = old->key();
        mManager->removeSource(key, true);
        if (comp != nullptr) mManager->removeComp(comp->name(), true);
    };

    if (order.keyMode == 1) {
        // Here the slot size is the old source's own, and of the entry's attributes just the adapt
        // type is used. Every old source gets a file source of its own, so a failure with one does
        // not affect the others.
        for (AVSource* old : sourcesByUIKey(order.key)) {
            AVSource* file = newFile();
            if (file == nullptr) continue;
            AVSource* shown = fitTo(file, old->width(false), old->height(false), attr.adaptType, old->getConfigJson());
            if (shown == nullptr) {
                // fitTo failed, so no layer will show this file source; it is removed and the old
                // source stays in place.
                mManager->removeSource(file->key(), true);
                continue;
            }
            // All users move to the new source before dropUnused runs; while one still showed the
            // old source, it would be kept.
            for (RenderAVLayer* user : Binder::usersOf(old)) user->setSourceID(shown->key(), true);
            dropUnused(old);
        }
        return;
    }
    const std::vector<RenderAVLayer*> layers = Binder::avLayersByUIKey(mManager, order.key);
    if (layers.empty()) return;
    // One file source serves all layers found, directly or inside their compositions. It is made
    // after the empty check so that an unknown key registers nothing.
    AVSource* file = newFile();
    if (file == nullptr) return;
    for (RenderAVLayer* layer : layers) {
        AVSource* old = layer->layerSource();
        // The entry's size comes first, then the old source's, then 0. A layer without a source
        // and without a given size therefore asks for 0x0, which fitTo refuses unless the file
        // itself measures 0x0, and the layer is skipped.
        const int width = attr.hasSize ? attr.width : (old != nullptr ? old->width(false) : 0);
        const int height = attr.hasSize ? attr.height : (old != nullptr ? old->height(false) : 0);
        AVSource* shown = fitTo(file, width, height, attr.adaptType, old != nullptr ? old->getConfigJson() : "");
        if (shown == nullptr) continue;
        layer->setSourceID(shown->key(), true);
        // Other layers may still show the old source (and draw its composition): it goes with the last.
        dropUnused(old);
        if (attr.hasPosition) Binder::placeLayer(layer, attr.position, Vec2(0.0f, 0.0f));
    }
    // Checked once after the loop, because a later layer may use the file even when an earlier one
    // could not be fitted. If none could, nothing shows it and it is removed.
    if (file->noneUseThisSource()) mManager->removeSource(file->key(), true);
}

// Changes text sources in place, so unlike the media entry it creates, switches and removes no
// source.
void ReplaceSourceManager::processText_s(const rapidjson::Value& entry) {
    if (mManager == nullptr || !entry.IsObject()) return;
    const KeyEntry order(entry, "power_text");
    Binder::TextAttr attr = order.attr != nullptr ? Binder::TextAttr(*order.attr) : Binder::TextAttr();
    // This binder takes the content, family, fill, size, adapt and position only.
    attr.strokeColor.setNil();
    attr.fontFile.clear();
    attr.hasStrokeWidth = false;
    attr.hasStrokeOverFill = false;
    if (order.keyMode == 1) {
        for (AVSource* source : sourcesByUIKey(order.key)) {
            if (source->sourceType() == AVSource::SourceTypeText) Binder::replacePowerText(source, attr, nullptr);
        }
        return;
    }
    for (RenderAVLayer* layer : Binder::avLayersByUIKey(mManager, order.key)) {
        AVSource* source = layer->layerSource();
        if (source != nullptr && source->sourceType() == AVSource::SourceTypeText) {
            // The layer is passed along here, whereas the source mode above passes null. Two
            // layers sharing a source lead to two calls on that source, one for each layer.
            Binder::replacePowerText(source, attr, layer);
        }
    }
}

// Translates this binder's fit modes into those of Binder and chooses the duration. fitTo casts
// the entry's number without a check, so values outside the enum arrive here: 0 or 7 ends up as
// fill.
RenderComp* ReplaceSourceManager::createCompToCrop(RenderManager* manager, int width, int height, AVSource* source,
                                                   MediaAdaptType type) {
    if (manager == nullptr || source == nullptr) return nullptr;
    Binder::MediaAttr attr;
    attr.adaptType = type == MediaAdaptFit       ? Binder::MediaAdaptFit
                     : type == MediaAdaptStretch ? Binder::MediaAdaptStretch
                                                 : Binder::MediaAdaptFill;
    // A still picture lasts practically for ever at one frame; anything else plays at the
    // finest frame rate for as long as its slot runs.
    const TimeUnit duration = source->fileType() == AVSource::FileTypeImage ? TimeUnit(int64_t{1}, 1e-10)
                                                                            : TimeUnit(int64_t{1000000000}, 6000.0);
    return Binder::createCompToCrop(manager, width, height, source, attr, duration);
}

}  // namespace Orrin::Core
