#pragma once
// The template analyser: reads the text of a template's config.json and answers questions about
// the template without building compositions, sources, audio or GL objects (size, rate, length,
// versions, type, replaceable assets). For a dynamic template it lays the user's files over the
// entrance, segments and exit to find the length and which assets each file fills; for a normal
// template it reports when each replaceable asset is on screen.
//
// Complete when its constructor returns; the queries change nothing and return fresh copies.
// Threading: no lock. Built on one thread; afterwards any thread may call the const queries.
//
// A dynamic template's layout opens the user's video files when video adaptation is on, so an
// analyser is built when the files change, never once a frame.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "template/DynamicLayout.h"
#include "template/TemplateAsset.h"
#include "template/TemplateAssetTimeRange.h"
#include "template/WyReplaceableAssetInfo.h"

namespace Orrin::Core {

class ReplaceDocument;

// The longest template or composition, in frames: the public length (KyTemplate::videoDuration)
// is a 32-bit frame count. A longer "duration" makes a template invalid.
inline constexpr uint64_t kMaxFrameCount = INT32_MAX;

class ConfigUtils {
public:
    struct CompData;

    // One layer object of a composition.
    struct LayerData {
        int64_t type = 0x400;      // "type" bit set; 0x1 shows a source, 0x1000 nests a composition
        std::string uiKey;         // "ui_key"
        std::string source;        // "source": the key of the asset the layer shows
        float stretch = 1.0f;      // time scale; negative plays backwards
        int32_t start = 0;         // "range"[0]: frame of the owning comp where source time 0 falls
        int32_t inPoint = 0;       // "range"[1]: first visible frame
        int32_t length = 0;        // "range"[2]: visible frames
        CompData* comp = nullptr;  // the owning composition
    };

    // One composition object of the document.
    struct CompData {
        std::string name;
        double fps = 0;        // whole frames per second
        int64_t duration = 0;  // frames
        int32_t offset = 0;    // frames, from the root "offsets" of a dynamic template
        std::vector<std::unique_ptr<LayerData>> layers;
        // Dynamic templates: the composition-asset keys through which the comp shows a "sources"
        // comp; slot k takes user file k of the comp.
        std::vector<std::string> replaceKeys;
        // Per slot, the further assets bound to it by UI keys "<slot key>.<n>".
        std::vector<std::vector<const TemplateAsset*>> relatedAssets;

        // The first layer whose UI key equals the text, or null.
        const LayerData* findLayerByUIKey(const std::string& uiKey) const;
    };

    // The visible window of a composition carried down the nesting, in seconds of template time.
    struct RangeData {
        double localZero = 0;    // where the comp's local time 0 falls
        double visibleFrom = 0;  // where the window opens (the later bound when timeScale < 0)
        double visibleTo = 0;    // where it closes
        double timeScale = 1;    // template seconds per local second
    };
    using RangeMap = std::map<std::string, std::vector<RangeData>>;

    // Reads the config; a dynamic template gets that many empty user files, without adaptation.
    ConfigUtils(const std::string& configText, uint64_t fileCount);
    // Reads the config; a dynamic template gets the given files.
    ConfigUtils(const std::string& configText, const std::vector<WyReplaceableAssetInfo>& files, bool adaptVideo);
    // Reads the config and the replace document; a dynamic template gets the files it names.
    ConfigUtils(const std::string& configText, const std::string& replaceJson, bool adaptVideo);
    ConfigUtils(const std::string& configText, const ReplaceDocument& replace, bool adaptVideo);
    ConfigUtils(const ConfigUtils&) = delete;
    ConfigUtils& operator=(const ConfigUtils&) = delete;
    ~ConfigUtils();

    bool isValid() const { return valid; }
    // Why the template is invalid, in words for its author ("" while it is valid).
    const std::string& getProblem() const { return problem; }
    // A normal template's "main", and whether a composition of that name is among its "comps".
    const std::string& getMainName() const { return mainName; }
    bool hasMainComp() const { return mainComp != nullptr; }
    int32_t getModuleType() const { return moduleType; }
    uint64_t getWidth() const { return width; }
    uint64_t getHeight() const { return height; }
    float getFps() const { return fps; }
    uint64_t getFrameCount() const { return frameCount; }
    uint32_t getTemplateType() const { return templateType; }
    std::string getVersion() const { return version; }
    std::string getUIVersion() const { return uiVersion; }
    std::string getDescription() const { return description; }
    std::string getUUid() const { return uuid; }
    // frameCount / fps in single precision (not a number for 0 / 0).
    float getDuration() const;
    // The assets that carry a "ui" object, in document order.
    std::vector<TemplateAsset> getReplaceableAsset() const;
    // The asset bound to a UI key, or a default record.
    TemplateAsset getAssetByUIKey(const std::string& uiKey) const;
    // Dynamic templates: the assets bound to the slot that user file `index` fills.
    std::vector<TemplateAsset> getRelatedAssetForFile(int32_t index) const;
    // Normal templates: one entry per replaceable asset with the spans in which it is shown.
    std::vector<TemplateAssetTimeRange> getReplaceableAssetTimeRange() const;

    // The first member name that an object of a template document repeats, at the levels that both
    // template readers follow (the root, every composition and its layers, every asset entry and
    // the "offsets"), or "" when there is none. Names should be unique (RFC 8259), and readers that
    // take the first and the last copy would disagree on the template, so both refuse it.
    static std::string findRepeatedName(const rapidjson::Value& root);

    // A description of the first size, rate or length of the document that has the wrong kind or
    // sign (the root "fps", "duration" and a dynamic template's "size"; every composition's "fps",
    // "duration" and "size"), or "" when there is none. Both template readers refuse such a document.
    static std::string findBadNumber(const rapidjson::Value& root);

    // Appends the user files of a replace document (a JSON array) to the list, as
    // ReplaceDocument::appendFiles for this template's type. False, with the list unchanged, for
    // an empty text or one that is not an array.

    // A description of how the document's compositions ask for more than a render can have: nesting
    // deeper than kMaxNestingDepth (each level draws into targets of its own), or sizes adding up to
    // more than kMaxTotalCompPixels; "" when they do not. Config refuses such a document.
    static std::string findOversizedNesting(const rapidjson::Value& root);

    // Appends the user files of a replace document (a JSON array) to the list. False, with the
    // list unchanged, for an empty text or one that is not an array.
    bool parseReplaceJson(const std::string& replaceJson, std::vector<WyReplaceableAssetInfo>& files) const;
    bool parseReplaceJson(const ReplaceDocument& document, std::vector<WyReplaceableAssetInfo>& files) const;

    // The deepest nesting of compositions the analyser follows, and the most layers it visits in
    // all while it is built (and again for each time-range query): names nest compositions, so a
    // template could nest one in itself or fan out without end.
    static constexpr size_t kMaxNestingDepth = 128;
    static constexpr size_t kMaxNestedLayerVisits = 100000;
    // The most pixels all compositions of a template may have together: each holds a few
    // full-size render targets of 4 bytes a pixel (about 1.5 GB at this bound).
    static constexpr uint64_t kMaxTotalCompPixels = uint64_t{128} << 20;
    // The most empty user files the file-count constructor lays out.
    static constexpr uint64_t kMaxFileCount = 65536;

private:
    struct VisitBudget;
    struct NestedWalk;
    struct FileSlot {
        const CompData* comp;
        size_t slot;
    };

    void construct(const std::string& configText);
    bool load(const std::string& configText);
    void loadNormal(const rapidjson::Value& root);
    void loadDynamic(const rapidjson::Value& root);
    CompData* readComp(const rapidjson::Value& object);
    // Readers of the numbers that make a template's size and length; findBadNumber has refused a
    // document in which they have the wrong kind or sign.
    void readSize(const rapidjson::Value& v);
    void readRootFps(const rapidjson::Value& v);
    bool readFrameCount(const rapidjson::Value& object, uint64_t& out);
    void readAsset(const rapidjson::Value& entry);
    int32_t offsetFor(const std::map<std::string, int32_t>& offsets, const std::string& name) const;

    // The comp of "others" that a nesting layer shows through its composition asset, or null.
    const CompData* nestedOther(const LayerData& layer) const;
    void computeReplaceNum(const CompData* comp, std::vector<std::string>& keys) const;
    void collectUIKeyLayer(const CompData* comp, std::vector<const LayerData*>& layers) const;
    void processSegmentSourceRelatedAsset(CompData* comp) const;
    void computeReplaceNum(const CompData* comp, std::vector<std::string>& keys, NestedWalk& walk) const;
    void collectUIKeyLayer(const CompData* comp, std::vector<const LayerData*>& layers, NestedWalk& walk) const;

    void setReplaceFile(const std::vector<WyReplaceableAssetInfo>& files, bool adaptVideo);
    // How the shared layout sees a comp: its slots, its offset in seconds, and the length of the
    // stretch of a spread video it shows.
    DynamicLayout::Piece layoutPiece(const CompData* comp) const;
    const CompData* spreadSource(const CompData* segment, const LayerData*& chosen) const;

    void sourceTimeRange(const CompData* comp, RangeMap& ranges, RangeData parent) const;
    void sourceTimeRange(const CompData* comp, RangeMap& ranges, RangeData parent, NestedWalk& walk) const;

    template <typename Map>
    static typename Map::mapped_type find(const Map& map, const std::string& key);

    std::string version = "1.0.0";
    std::string uiVersion = "1.0";
    std::string description;
    std::string uuid;
    bool valid = false;
    std::string problem;
    std::string mainName;  // a normal template's "main"
    float fps = 0;
    uint64_t frameCount = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    uint32_t templateType = 1;
    int32_t moduleType = 0;
    const CompData* mainComp = nullptr;
    std::map<std::string, CompData*> comps;
    std::map<std::string, CompData*> sources;
    std::vector<CompData*> segments;
    CompData* entrance = nullptr;
    CompData* exit = nullptr;
    CompData* background = nullptr;
    CompData* foreground = nullptr;
    std::map<std::string, const TemplateAsset*> compAssets;
    std::map<std::string, const TemplateAsset*> assetsByKey;
    std::vector<const TemplateAsset*> replaceableAssets;
    std::map<std::string, std::vector<const LayerData*>> layersBySource;
    std::vector<FileSlot> fileSlots;

    // The layer visits of the whole construction.
    std::unique_ptr<VisitBudget> budget;

    // Every record made, also those that a duplicate name kept out of a map.
    std::vector<std::unique_ptr<CompData>> ownedComps;
    std::vector<std::unique_ptr<TemplateAsset>> ownedAssets;
};

}  // namespace Orrin::Core
