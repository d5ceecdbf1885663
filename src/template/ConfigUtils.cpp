/*
 * Turns the text of a template's config.json into records of compositions, layers and assets, then
 * answers which assets can be replaced, which belong to a given file and when each is on screen.
 * The constructors start with construct(), where load() checks the document before it stores a
 * field from it. A dynamic template then has its slots worked out from the nested compositions,
 * and setReplaceFile() lays the files out over them, which fills fileSlots and the final frame
 * count. ownedComps and ownedAssets own the records; the maps and lists by name or key hold plain
 * pointers into them. The order counts: replaceKeys must be filled before relatedAssets, and both
 * lookups and layout need the whole document read.
 */
#include "template/ConfigUtils.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "foundation/CoreLog.h"
#include "foundation/WyTime.h"
#include "template/DynamicLayout.h"
#include "template/JsonUtil.h"
#include "template/MediaProbe.h"
#include "template/ReplaceDocument.h"
#include "template/TemplateType.h"

namespace Orrin::Core {

namespace {

// Bits of a layer's type, which is a set of flags: 0x1001 both shows its source and nests a
// composition.
constexpr int64_t kLayerShowsSource = 0x1;
constexpr int64_t kLayerNestsComp = 0x1000;
// Values of an asset's type, compared whole and not bit by bit.
constexpr int32_t kAssetComposition = 3;
constexpr int32_t kAssetText = 6;
// The shortest span, in seconds, in which a layer counts as showing its source.
constexpr double kMinVisibleSpan = 0.01;

// Saturates instead of leaving the float range (an out-of-range conversion is undefined).
float toFloat(double d) {
    // 1e39 becomes infinity and -1e39 minus infinity. The sign has to survive, since
    // sourceTimeRange() takes a layer's direction from the sign of its stretch.
    if (d > static_cast<double>(FLT_MAX)) return INFINITY;
    if (d < -static_cast<double>(FLT_MAX)) return -INFINITY;
    return static_cast<float>(d);
}

// Nearest integer, halves away from zero, saturated to the 32-bit range.
int32_t roundToInt32(double d) {
    const double r = std::round(d);
    // The limits are tested on the double, before the cast, and both are exact there: 3e9 gives
    // 2147483647, while -2.5 has already been rounded to -3.
    if (r >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (r <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(r);
}

// Frame counts of untrusted documents may be huge: the running length saturates.
void addFrames(int64_t& position, int64_t frames) {
    // The builtin stores the wrapped sum even when it reports an overflow, so position has to be
    // overwritten. The sign of frames is enough to pick the limit, because a sum can only overflow
    // in the direction of what is added.
    if (__builtin_add_overflow(position, frames, &position)) position = frames > 0 ? INT64_MAX : INT64_MIN;
}

// "<prefix>.<digits>" with exactly one dot; false for anything else, or a number beyond 32 bits.
bool splitNumberedKey(const std::string& uiKey, std::string& prefix, int32_t& number) {
    const size_t dot = uiKey.find('.');
    // "pic.12" gives "pic" and 12; "pic", "pic.", "pic.1.2" and "pic.-1" are all refused.
    if (dot == std::string::npos || uiKey.find('.', dot + 1) != std::string::npos) return false;
    const std::string digits = uiKey.substr(dot + 1);
    if (digits.empty()) return false;
    int64_t n = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return false;
        n = n * 10 + (ch - '0');
        // Tested after each digit, so n is at most INT32_MAX before the next multiplication and
        // the 64-bit sum can't overflow, however long the run of digits is.
        if (n > INT32_MAX) return false;
    }
    // The outputs are written only here, so a refused key leaves them as they were. An empty
    // prefix gets through: ".3" gives "" and 3.
    prefix = uiKey.substr(0, dot);
    number = static_cast<int32_t>(n);
    return true;
}

// Handed to DynamicLayout::plan() as a function, so the planner gets the length of a video through
// its caller.
double videoDurationInSeconds(const std::string& path) { return MediaProbe::video(path).getDurationInSeconds(); }

}  // namespace

// Bounds the visits of layers: one budget serves a whole analysis (every walk the constructor makes)
// or one query, so a template that fans out into nested compositions costs no more than the budget,
// with one log line when it runs out.
struct ConfigUtils::VisitBudget {
    size_t layerVisits = 0;
    bool reported = false;

    // Counts before it tests, so exactly kMaxNestedLayerVisits calls return true. The count is not
    // reset: once it has run out, later walks on the same budget stop at their first layer.
    bool visitLayer() {
        if (++layerVisits <= kMaxNestedLayerVisits) return true;
        if (!reported) {
            reported = true;
            WYLogWarn("ConfigUtils: more than %zu nested layers visited; the rest of the analysis is skipped",
                      kMaxNestedLayerVisits);
        }
        return false;
    }
};

// Bounds one walk of nested compositions: the comps on the current path (a comp met again on
// its own path nests itself), the depth, and the shared budget of layer visits. A walk that only
// collects (onceEach) enters every comp once: a comp met again adds nothing new.
struct ConfigUtils::NestedWalk {
    // Keeps a reference, so the budget must outlive the walk. Several walks can draw on one
    // budget.
    explicit NestedWalk(VisitBudget& shared, bool once = false) : budget(shared), onceEach(once) {}

    VisitBudget& budget;
    bool onceEach;
    // The compositions entered and not yet left, outermost first; its size is the current depth.
    std::vector<const CompData*> path;
    // Filled only when onceEach is set. Unlike path it doesn't shrink during the walk.
    std::set<const CompData*> entered;
    bool reported = false;

    // True puts comp on the path and must be matched by one leave(). False leaves the path alone,
    // so the caller returns without calling leave().
    bool enter(const CompData* comp) {
        const char* why = nullptr;
        // Comes ahead of the once-only test: in a collecting walk a comp on the path is also in
        // entered, so a cycle would otherwise pass for a plain repeat and go unreported.
        if (std::find(path.begin(), path.end(), comp) != path.end()) {
            why = "nests itself";
        } else if (path.size() >= kMaxNestingDepth) {
            // A comp refused for its depth has not been put in entered, so a shorter path can
            // still enter it later in the same walk.
            why = "is nested too deep";
        } else if (onceEach && !entered.insert(comp).second) {
            // Meeting a comp again by another path is normal in a template, so this refusal writes
            // no log line.
            return false;
        }
        if (!why) {
            path.push_back(comp);
            return true;
        }
        report("ConfigUtils: composition \"" + comp->name + "\" " + why + "; not followed");
        return false;
    }
    // Takes off the last comp, so the calls must nest as the recursion does. The walks reach it
    // even when they break out of their layer loop on a spent budget.
    void leave() { path.pop_back(); }
    bool visitLayer() { return budget.visitLayer(); }

private:
    // One line a walk: a template that nests badly would otherwise flood the log.
    void report(const std::string& message) {
        if (reported) return;
        reported = true;
        WYLogWarn("%s", message.c_str());
    }
};

// For maps whose values are pointers: a missing key gives null, and the map gains no entry as it
// would with operator[].
template <typename Map>
typename Map::mapped_type ConfigUtils::find(const Map& map, const std::string& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

// Searches in document order, so the first of several layers with the same key wins. An empty key
// would match the first layer that has no UI key.
const ConfigUtils::LayerData* ConfigUtils::CompData::findLayerByUIKey(const std::string& key) const {
    for (const auto& layer : layers) {
        if (layer->uiKey == key) return layer.get();
    }
    return nullptr;
}

// ---- construction ----

ConfigUtils::ConfigUtils(const std::string& configText, uint64_t fileCount) {
    construct(configText);
    // Other templates have no slots to lay out and keep the frame count that load() read.
    if (!valid || !(templateType & TemplateDynamic)) return;
    // Cut down before the vector below is built, since its size comes straight from the caller.
    if (fileCount > kMaxFileCount) {
        WYLogWarn("ConfigUtils: %llu files asked, %llu laid out", static_cast<unsigned long long>(fileCount),
                  static_cast<unsigned long long>(kMaxFileCount));
        fileCount = kMaxFileCount;
    }
    // Only the number of files is known here, so blank entries take their places and no video is
    // adapted.
    setReplaceFile(std::vector<WyReplaceableAssetInfo>(fileCount), false);
}

ConfigUtils::ConfigUtils(const std::string& configText, const std::vector<WyReplaceableAssetInfo>& files,
                         bool adaptVideo) {
    construct(configText);
    // Returns at once for a template that isn't dynamic, so the files have no effect there.
    if (valid) setReplaceFile(files, adaptVideo);
}

// The parsed document is a temporary that lives until the delegated constructor returns.
ConfigUtils::ConfigUtils(const std::string& configText, const std::string& replaceJson, bool adaptVideo)
    : ConfigUtils(configText, ReplaceDocument(replaceJson), adaptVideo) {}

ConfigUtils::ConfigUtils(const std::string& configText, const ReplaceDocument& replace, bool adaptVideo) {
    construct(configText);
    if (!valid) return;
    std::vector<WyReplaceableAssetInfo> files;
    // A failure here makes the whole object invalid, although the template itself has loaded, and
    // the layout is not run.
    valid = parseReplaceJson(replace, files);
    if (valid) setReplaceFile(files, adaptVideo);
}

// Defined here, where VisitBudget is a complete type: the unique_ptr that owns the budget can't
// destroy it from a place that only has the declaration.
ConfigUtils::~ConfigUtils() = default;

void ConfigUtils::construct(const std::string& configText) {
    // Has to exist before load(), because loadDynamic() already walks nested compositions and
    // dereferences it.
    budget = std::make_unique<VisitBudget>();
    valid = load(configText);
    // Tests the stored rate, since findBadNumber() lets a document without "fps" pass. The negated
    // form refuses a NaN as well. getDuration() divides by this value.
    if (valid && !(fps > 0)) {
        WYLogError("Template invalid: no positive \"fps\"");
        problem = "no positive frame rate (\"fps\")";
        valid = false;
    }
    // A replaceable text marks the template for the text sources, whatever its version.
    if (templateType & TemplateLegacyText) return;
    // Goes through the list that readAsset() fills, so it has to come after load().
    for (const TemplateAsset* asset : replaceableAssets) {
        if (asset->sourceType == kAssetText) {
            templateType |= TemplateLegacyText;
            break;
        }
    }
}

// ---- reading the document ----

std::string ConfigUtils::findRepeatedName(const rapidjson::Value& root) {
    // rapidjson keeps both members when a name is repeated. A lookup by name takes one of them
    // while a loop over the members, as in loadDynamic(), meets both, so the two would not agree
    // on the value. The result is the repeated name, or empty if there is none.
    std::string repeated;
    auto check = [&repeated](const rapidjson::Value& object) {
        // After the first repeat the remaining objects are passed over, so the name reported is
        // the first one found.
        if (!repeated.empty() || !object.IsObject()) return;
        std::set<std::string> names;
        for (const auto& m : object.GetObject()) {
            if (!names.insert(JsonUtil::stringOf(m.name)).second) {
                repeated = JsonUtil::stringOf(m.name);
                return;
            }
        }
    };
    // Covers an object and the objects in its "layers" array, but nothing deeper.
    auto checkComp = [&check](const rapidjson::Value& comp) {
        check(comp);
        const rapidjson::Value* layers = JsonUtil::member(comp, "layers");
        if (!layers || !layers->IsArray()) return;
        for (const auto& layer : layers->GetArray()) check(layer);
    };
    check(root);
    for (const char* list : {"comps", "sources", "others", "segments", "assets"}) {
        const rapidjson::Value* v = JsonUtil::member(root, list);
        if (!v || !v->IsArray()) continue;
        for (const auto& element : v->GetArray()) checkComp(element);
    }
    // These four are single objects and not arrays, so they are looked up one by one.
    for (const char* single : {"entrance", "exit", "foreground", "background"}) {
        if (const rapidjson::Value* v = JsonUtil::member(root, single)) checkComp(*v);
    }
    if (const rapidjson::Value* v = JsonUtil::member(root, "offsets")) check(*v);
    return repeated;
}

std::string ConfigUtils::findBadNumber(const rapidjson::Value& root) {
    // The result is the text for the error message, and empty means no fault. A missing member is
    // not a fault here: only a value that is present and malformed is.
    if (!root.IsObject()) return "";
    int w = 0;
    int h = 0;
    // Compositions run at whole frame rates, so a rate that rounds to 0 is as bad as 0.
    auto badIn = [&](const rapidjson::Value& object, bool rounded, bool withSize) -> std::string {
        const rapidjson::Value* v = JsonUtil::member(object, "fps");
        // For a composition, 0.4 rounds to 0 and is refused while 0.5 rounds to 1 and passes. The
        // root rate isn't rounded, so 0.4 can stand there. Composition rates must not be 0 because
        // layoutPiece() and sourceTimeRange() divide by them.
        if (v && (!JsonUtil::isRate(*v) || (rounded && std::round(v->GetDouble()) < 1))) {
            return "\"fps\" is not a positive number";
        }
        v = JsonUtil::member(object, "duration");
        if (v && !JsonUtil::isFrameCount(*v)) return "\"duration\" is not a whole number of frames of at least 0";
        // Runs only after isFrameCount() has accepted the value, so frameCountOf() doesn't meet a
        // string or a fraction.
        if (v && JsonUtil::frameCountOf(*v) > kMaxFrameCount) {
            return "\"duration\" is more than " + std::to_string(kMaxFrameCount) + " frames";
        }
        v = JsonUtil::member(object, "size");
        if (withSize && v && !JsonUtil::getSize(*v, w, h)) return "\"size\" is not two whole numbers of at least 0";
        return "";
    };
    int type = 0;
    // loadDynamic() reads the size from the root, but loadNormal() takes it from the main
    // composition. A malformed root size therefore counts only in a dynamic template.
    const bool dynamic = JsonUtil::getInt(root, "type", type) && (type & TemplateDynamic);
    if (std::string bad = badIn(root, false, dynamic); !bad.empty()) return bad;
    for (const char* list : {"comps", "sources", "others", "segments"}) {
        const rapidjson::Value* v = JsonUtil::member(root, list);
        if (!v || !v->IsArray()) continue;
        for (const auto& comp : v->GetArray()) {
            if (std::string bad = badIn(comp, true, true); !bad.empty()) return bad;
        }
    }
    for (const char* single : {"entrance", "exit", "foreground", "background"}) {
        const rapidjson::Value* v = JsonUtil::member(root, single);
        if (!v) continue;
        if (std::string bad = badIn(*v, true, true); !bad.empty()) return bad;
    }
    return "";
}

// Works on the raw JSON and uses none of the loaded records. The result describes the first bound
// that is broken, total pixels before depth, and is empty when both hold.
std::string ConfigUtils::findOversizedNesting(const rapidjson::Value& root) {
    if (!root.IsObject()) return "";
    // Composition assets: key -> the composition's name.
    std::map<std::string, std::string> compAssets;
    if (const rapidjson::Value* assets = JsonUtil::member(root, "assets"); assets && assets->IsArray()) {
        for (const auto& asset : assets->GetArray()) {
            int type = 0;
            std::string key;
            std::string name;
            // The number is the value of kAssetComposition. An asset without a key or a name can't
            // link a layer to a composition and is passed over.
            if (JsonUtil::getInt(asset, "type", type) && type == 3 && JsonUtil::getString(asset, "key", key) &&
                JsonUtil::getString(asset, "name", name)) {
                // Keeps the first asset of a key, as the maps filled by readAsset() do.
                compAssets.emplace(key, name);
            }
        }
    }
    // Every composition once (the first of a name), with the compositions its layers show.
    std::map<std::string, std::vector<std::string>> children;
    uint64_t pixels = 0;
    auto addComp = [&](const rapidjson::Value& comp) {
        std::string name;
        JsonUtil::getString(comp, "name", name);
        if (!comp.IsObject() || children.count(name) != 0) return;
        // Making the entry here marks the name as taken even if the composition has no layers. The
        // reference stays valid while the map grows.
        std::vector<std::string>& shown = children[name];
        int w = 0;
        int h = 0;
        if (const rapidjson::Value* size = JsonUtil::member(comp, "size"); size && JsonUtil::getSize(*size, w, h)) {
            // Both factors are widened first: 65536 by 65536 is 4294967296, which a 32-bit product
            // can't hold.
            pixels += static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
        }
        const rapidjson::Value* layers = JsonUtil::member(comp, "layers");
        if (!layers || !layers->IsArray()) return;
        for (const auto& layer : layers->GetArray()) {
            std::string source;
            if (!JsonUtil::getString(layer, "source", source)) continue;
            // The type flags of the layer play no part: a source that is a composition asset
            // counts as nested.
            if (auto it = compAssets.find(source); it != compAssets.end()) shown.push_back(it->second);
        }
    };
    for (const char* list : {"comps", "sources", "others", "segments"}) {
        const rapidjson::Value* v = JsonUtil::member(root, list);
        if (!v || !v->IsArray()) continue;
        for (const auto& comp : v->GetArray()) addComp(comp);
    }
    for (const char* single : {"entrance", "exit", "foreground", "background"}) {
        if (const rapidjson::Value* v = JsonUtil::member(root, single)) addComp(*v);
    }
    // Two compositions of 1920 by 1080 make 4147200 pixels, however many layers show them. A total
    // equal to the limit still passes.
    if (pixels > kMaxTotalCompPixels) {
        return "the compositions have " + std::to_string(pixels) + " pixels together, more than " +
               std::to_string(kMaxTotalCompPixels);
    }
    // The depth of the compositions under each one (a composition on its own path, which the
    // renderer refuses, adds nothing). The walk stops one level past the bound, so its stack is
    // bounded too.
    std::map<std::string, size_t> depthOf;
    std::set<std::string> onPath;
    // A std::function, because the lambda has to call itself.
    std::function<size_t(const std::string&)> depth = [&](const std::string& name) -> size_t {
        if (auto known = depthOf.find(name); known != depthOf.end()) return known->second;
        auto it = children.find(name);
        // The insert must be the last test: it puts the name on the path, and these early returns
        // don't take it off again. The 0 covers a name with no composition, a path over the bound
        // and a composition inside itself.
        if (it == children.end() || onPath.size() > kMaxNestingDepth || !onPath.insert(name).second) return 0;
        size_t deepest = 0;
        for (const std::string& child : it->second) {
            deepest = std::max(deepest, depth(child));
            // One child beyond the bound settles the result, so its siblings need no walk.
            if (deepest > kMaxNestingDepth) break;
        }
        onPath.erase(name);
        // A composition that shows no other gives 1. Where A shows B and B shows C, C gives 1, B
        // gives 2 and A gives 3.
        return depthOf[name] = 1 + deepest;
    };
    // Starts from each composition in turn, since the deepest chain may begin at one that no other
    // shows.
    for (const auto& entry : children) {
        if (depth(entry.first) > kMaxNestingDepth) {
            return "compositions are nested more than " + std::to_string(kMaxNestingDepth) + " deep";
        }
    }
    return "";
}

void ConfigUtils::readSize(const rapidjson::Value& v) {
    int w = 0;
    int h = 0;
    // Width and height are set together or not at all, so a size that can't be read keeps the
    // earlier pair.
    if (!JsonUtil::getSize(v, w, h)) return;
    width = static_cast<uint64_t>(w);
    height = static_cast<uint64_t>(h);
}

void ConfigUtils::readRootFps(const rapidjson::Value& v) {
    // The root rate keeps its fraction, unlike a composition's: 29.97 stays 29.97 for
    // getDuration().
    if (JsonUtil::isRate(v)) fps = static_cast<float>(v.GetDouble());
}

// Writes out only on success. That lets loadNormal() read the root's duration first and keep it
// when the main composition has none.
bool ConfigUtils::readFrameCount(const rapidjson::Value& object, uint64_t& out) {
    const rapidjson::Value* v = JsonUtil::member(object, "duration");
    if (!v || !JsonUtil::isFrameCount(*v)) return false;
    out = JsonUtil::frameCountOf(*v);
    return true;
}

bool ConfigUtils::load(const std::string& configText) {
    rapidjson::Document doc;
    // Each check below sets problem and returns. The fields are read only after the last one, so a
    // refused document leaves them untouched.
    if (std::string why; !JsonUtil::parse(doc, configText.data(), configText.size(), why)) {
        problem = configText.empty() ? "config.json is empty or missing" : "config.json: " + why;
        return false;
    }
    if (!doc.IsObject()) {
        problem = "config.json is not a JSON object";
        return false;
    }
    // Comes before findBadNumber(), which looks members up by name and would judge just one of two
    // repeated values.
    if (const std::string name = findRepeatedName(doc); !name.empty()) {
        WYLogError("Template invalid: member \"%s\" repeated", name.c_str());
        problem = "member \"" + name + "\" repeated";
        return false;
    }
    if (const std::string bad = findBadNumber(doc); !bad.empty()) {
        WYLogError("Template invalid: %s", bad.c_str());
        problem = bad;
        return false;
    }
    int type = 0;
    // Stored before the rest because it picks the reader below. The cast keeps the bits of a
    // negative number.
    if (JsonUtil::getInt(doc, "type", type)) templateType = static_cast<uint32_t>(type);
    JsonUtil::getString(doc, "uuid", uuid);
    int module = 0;
    if (JsonUtil::getInt(doc, "mod_type", module)) moduleType = module;
    if (templateType & TemplateDynamic) {
        loadDynamic(doc);
    } else {
        loadNormal(doc);
    }
    return true;
}

void ConfigUtils::loadNormal(const rapidjson::Value& root) {
    JsonUtil::getString(root, "main", mainName);
    JsonUtil::getString(root, "description", description);
    // Must come before the compositions are read: readComp() copies this rate into each one that
    // has none of its own.
    if (const rapidjson::Value* v = JsonUtil::member(root, "fps")) readRootFps(*v);
    // A first value, replaced below if the main composition has a duration.
    readFrameCount(root, frameCount);
    JsonUtil::getString(root, "version", version);
    JsonUtil::getString(root, "ui_version", uiVersion);
    const rapidjson::Value* v = JsonUtil::member(root, "comps");
    if (v && v->IsArray()) {
        for (const auto& element : v->GetArray()) {
            if (!element.IsObject()) continue;
            CompData* comp = readComp(element);
            // Keeps the first composition of a name, so nested layers resolve to that one even
            // when mainComp ends up as a later one.
            comps.emplace(comp->name, comp);
            const rapidjson::Value* name = JsonUtil::member(element, "name");
            // Looks at the member itself and not at comp->name, which is empty for a composition
            // without a name and would then equal a missing "main".
            if (!name || !name->IsString() || JsonUtil::stringOf(*name) != mainName) continue;
            // A later composition of the main name takes over.
            mainComp = comp;
            if (const rapidjson::Value* size = JsonUtil::member(element, "size")) readSize(*size);
            readFrameCount(element, frameCount);
        }
    }
    v = JsonUtil::member(root, "assets");
    if (v && v->IsArray()) {
        for (const auto& entry : v->GetArray()) readAsset(entry);
    }
}

void ConfigUtils::loadDynamic(const rapidjson::Value& root) {
    // Gathered ahead of the main loop, which meets members in document order and may reach the
    // segments before "offsets".
    std::map<std::string, int32_t> offsets;
    if (const rapidjson::Value* v = JsonUtil::member(root, "offsets"); v && v->IsObject()) {
        for (const auto& m : v->GetObject()) {
            int32_t offset = 0;
            // An offset is a whole number or an object with a "time"; other forms leave it at 0.
            if (JsonUtil::isInt(m.value)) {
                JsonUtil::toInt(m.value, offset);
            } else if (m.value.IsObject()) {
                int time = 0;
                if (JsonUtil::getInt(m.value, "time", time)) offset = time;
            }
            offsets.emplace(JsonUtil::stringOf(m.name), offset);
        }
    }
    for (const auto& m : root.GetObject()) {
        const std::string key = JsonUtil::stringOf(m.name);
        const rapidjson::Value& v = m.value;
        if (key == "size") {
            readSize(v);
        } else if (key == "description" && v.IsString()) {
            description = JsonUtil::stringOf(v);
        } else if (key == "fps") {
            readRootFps(v);
        } else if (key == "version" && v.IsString()) {
            version = JsonUtil::stringOf(v);
        } else if (key == "ui_version" && v.IsString()) {
            uiVersion = JsonUtil::stringOf(v);
        } else if ((key == "entrance" || key == "exit") && v.IsObject()) {
            CompData* comp = readComp(v);
            comp->offset = offsetFor(offsets, comp->name);
            (key == "entrance" ? entrance : exit) = comp;
        } else if ((key == "sources" || key == "others") && v.IsArray()) {
            // The two lists stay apart because computeReplaceNum() counts a composition from
            // "sources" as a slot but walks on into one from "others".
            auto& map = key == "sources" ? sources : comps;
            for (const auto& element : v.GetArray()) {
                if (!element.IsObject()) continue;
                CompData* comp = readComp(element);
                map.emplace(comp->name, comp);
            }
        } else if (key == "segments" && v.IsArray()) {
            for (const auto& element : v.GetArray()) {
                if (!element.IsObject()) continue;
                CompData* comp = readComp(element);
                comp->offset = offsetFor(offsets, comp->name);
                segments.push_back(comp);
            }
        } else if ((key == "foreground" || key == "background") && v.IsObject()) {
            (key == "foreground" ? foreground : background) = readComp(v);
        } else if (key == "assets" && v.IsArray()) {
            for (const auto& entry : v.GetArray()) readAsset(entry);
        }
    }
    // Done after the loop, since the slot walks look up assets, sources and other compositions
    // that may come later in the document than the segments. Foreground and background are left
    // out, so they take no files.
    std::vector<CompData*> slotted;
    if (entrance) slotted.push_back(entrance);
    if (exit) slotted.push_back(exit);
    slotted.insert(slotted.end(), segments.begin(), segments.end());
    for (CompData* comp : slotted) {
        // Must come first of the two calls: the next one goes through the replaceKeys filled here.
        computeReplaceNum(comp, comp->replaceKeys);
        processSegmentSourceRelatedAsset(comp);
    }
}

int32_t ConfigUtils::offsetFor(const std::map<std::string, int32_t>& offsets, const std::string& name) const {
    auto it = offsets.find(name);
    return it == offsets.end() ? 0 : it->second;
}

ConfigUtils::CompData* ConfigUtils::readComp(const rapidjson::Value& object) {
    // Each record has its own allocation, so the pointer returned stays valid when ownedComps
    // grows.
    ownedComps.push_back(std::make_unique<CompData>());
    CompData* comp = ownedComps.back().get();
    JsonUtil::getString(object, "name", comp->name);
    uint64_t frames = 0;
    // The duration is signed because setReplaceFile() adds it to offsets that may be negative. The
    // limit keeps the cast in range.
    if (readFrameCount(object, frames)) comp->duration = static_cast<int64_t>(std::min<uint64_t>(frames, INT64_MAX));
    const rapidjson::Value* v = JsonUtil::member(object, "fps");
    // Compositions run at whole frame rates: 29.97 is 30.
    comp->fps = static_cast<double>(fps);
    // At least 1, because findBadNumber() has already refused a composition rate that rounds to 0.
    if (v && JsonUtil::isRate(*v)) comp->fps = std::round(v->GetDouble());
    v = JsonUtil::member(object, "layers");
    if (!v || !v->IsArray()) return comp;
    for (const auto& element : v->GetArray()) {
        if (!element.IsObject()) continue;
        auto layer = std::make_unique<LayerData>();
        layer->comp = comp;
        const rapidjson::Value* m = JsonUtil::member(element, "type");
        if (int64_t type = 0; m && JsonUtil::toInt64(*m, type)) layer->type = type;
        JsonUtil::getString(element, "ui_key", layer->uiKey);
        JsonUtil::getString(element, "source", layer->source);
        m = JsonUtil::member(element, "stretch");
        if (m && m->IsNumber()) layer->stretch = toFloat(m->GetDouble());
        m = JsonUtil::member(element, "range");
        // All three numbers or none: a short or mixed "range" leaves the three fields at their
        // defaults, and further elements are ignored.
        if (m && m->IsArray() && m->Size() >= 3 && (*m)[0].IsNumber() && (*m)[1].IsNumber() && (*m)[2].IsNumber()) {
            // With [10, 20, 30] the layer's own time begins at frame 10 and it is visible from
            // frame 20 to frame 50, since sourceTimeRange() adds the length to the in point.
            layer->start = roundToInt32((*m)[0].GetDouble());
            layer->inPoint = roundToInt32((*m)[1].GetDouble());
            layer->length = roundToInt32((*m)[2].GetDouble());
        }
        // The pointer is taken before the move below, which hands over ownership but leaves the
        // layer where it is. The lists stay in reading order, and
        // processSegmentSourceRelatedAsset() relies on that for its first match.
        layersBySource[layer->source].push_back(layer.get());
        comp->layers.push_back(std::move(layer));
    }
    return comp;
}

void ConfigUtils::readAsset(const rapidjson::Value& entry) {
    if (!entry.IsObject()) return;
    ownedAssets.push_back(std::make_unique<TemplateAsset>());
    TemplateAsset* asset = ownedAssets.back().get();
    JsonUtil::getString(entry, "key", asset->key);
    JsonUtil::getString(entry, "ui_key", asset->uiKey);
    JsonUtil::getString(entry, "name", asset->name);
    int type = 0;
    const bool typed = JsonUtil::getInt(entry, "type", type);
    if (typed) asset->sourceType = type;
    if (const rapidjson::Value* size = JsonUtil::member(entry, "size"); size && size->IsArray()) {
        // Each side is read by itself, so an array with one element sets only the width.
        if (size->Size() >= 1) JsonUtil::toInt((*size)[0], asset->width);
        if (size->Size() >= 2) JsonUtil::toInt((*size)[1], asset->height);
    }
    // The "ui" object is what makes an asset replaceable. The list keeps document order.
    if (const rapidjson::Value* ui = JsonUtil::member(entry, "ui"); ui && ui->IsObject()) {
        asset->isReplaceable = true;
        int replaceType = 0;
        if (JsonUtil::getInt(*ui, "type", replaceType)) asset->replaceType = replaceType;
        replaceableAssets.push_back(asset);
    }
    asset->assetJson = JsonUtil::write(entry);
    // Keeps the first asset of a key. A later one with that key is still owned, and still listed
    // as replaceable if it has a "ui".
    assetsByKey.emplace(asset->key, asset);
    // Links a layer's source key to a composition: the walks find the asset here and then look for
    // a composition by the asset's name.
    if (typed && type == kAssetComposition) compAssets.emplace(asset->key, asset);
}

// ---- queries ----

float ConfigUtils::getDuration() const { return static_cast<float>(frameCount) / fps; }

std::vector<TemplateAsset> ConfigUtils::getReplaceableAsset() const {
    std::vector<TemplateAsset> list;
    list.reserve(replaceableAssets.size());
    // Hands out copies, so callers don't get pointers to the records owned here.
    for (const TemplateAsset* asset : replaceableAssets) list.push_back(*asset);
    return list;
}

TemplateAsset ConfigUtils::getAssetByUIKey(const std::string& uiKey) const {
    // Outside dynamic templates the UI key is matched on the asset itself. In a dynamic one it is
    // matched on a layer, whose source key then leads to the asset.
    if (!(templateType & TemplateDynamic)) {
        for (const auto& [key, asset] : assetsByKey) {
            if (asset->uiKey == uiKey) return *asset;
        }
        return TemplateAsset();
    }
    std::vector<const CompData*> order;
    // The order decides which layer wins when compositions share a UI key: others, segments,
    // entrance, exit, foreground, background, and sources last.
    for (const auto& [name, comp] : comps) order.push_back(comp);
    order.insert(order.end(), segments.begin(), segments.end());
    for (const CompData* comp : {entrance, exit, foreground, background}) {
        if (comp) order.push_back(comp);
    }
    for (const auto& [name, comp] : sources) order.push_back(comp);
    for (const CompData* comp : order) {
        if (const LayerData* layer = comp->findLayerByUIKey(uiKey)) {
            const TemplateAsset* asset = find(assetsByKey, layer->source);
            // The first layer with the key settles the result. If its source names no asset, the
            // answer is a default asset and later compositions are not tried.
            return asset ? *asset : TemplateAsset();
        }
    }
    return TemplateAsset();
}

std::vector<TemplateAsset> ConfigUtils::getRelatedAssetForFile(int32_t index) const {
    std::vector<TemplateAsset> list;
    // The index is a position in fileSlots, which setReplaceFile() fills. An index outside it
    // gives an empty list and not an error.
    if (!(templateType & TemplateDynamic) || index < 0 || static_cast<size_t>(index) >= fileSlots.size()) {
        return list;
    }
    const FileSlot& entry = fileSlots[static_cast<size_t>(index)];
    // relatedAssets has no entries when none of the composition's slots has a UI key, so a valid
    // slot can still lie beyond its end.
    if (entry.slot >= entry.comp->relatedAssets.size()) return list;
    for (const TemplateAsset* asset : entry.comp->relatedAssets[entry.slot]) list.push_back(*asset);
    return list;
}

// ---- replace documents ----

bool ConfigUtils::parseReplaceJson(const std::string& replaceJson, std::vector<WyReplaceableAssetInfo>& files) const {
    return parseReplaceJson(ReplaceDocument(replaceJson), files);
}

bool ConfigUtils::parseReplaceJson(const ReplaceDocument& document, std::vector<WyReplaceableAssetInfo>& files) const {
    // The kind of template decides how the files are read, so construct() must have run before
    // this is called.
    return document.appendFiles((templateType & TemplateDynamic) != 0, files);
}

// ---- dynamic-template slots ----

const ConfigUtils::CompData* ConfigUtils::nestedOther(const LayerData& layer) const {
    // Two steps: from source key to composition asset, then from its name to a composition. Only
    // comps is searched, so a composition under "sources" gives null and ends the walk there.
    const TemplateAsset* asset = find(compAssets, layer.source);
    return asset ? find(comps, asset->name) : nullptr;
}

void ConfigUtils::computeReplaceNum(const CompData* comp, std::vector<std::string>& keys) const {
    // Entering each comp once is enough, since keys lists a source key only once anyway.
    NestedWalk walk(*budget, true);
    computeReplaceNum(comp, keys, walk);
}

// Appends the slot keys found under comp, depth first in layer order. The position of a key
// becomes its slot number, which relatedAssets and fileSlots also use, so a change of order here
// changes which file goes where.
void ConfigUtils::computeReplaceNum(const CompData* comp, std::vector<std::string>& keys, NestedWalk& walk) const {
    if (!walk.enter(comp)) return;
    for (const auto& layer : comp->layers) {
        if (!walk.visitLayer()) break;
        if (!(layer->type & kLayerShowsSource)) continue;
        const TemplateAsset* asset = find(compAssets, layer->source);
        if (!asset) continue;
        // Tested before comps: a name found in both is a slot, and its layers are not walked.
        if (find(sources, asset->name)) {
            // Layers with the same source key share one slot. The test is on the asset key and not
            // the composition's name, so two assets that name the same source composition make two
            // slots.
            if (std::find(keys.begin(), keys.end(), layer->source) == keys.end()) keys.push_back(layer->source);
        } else if (const CompData* other = find(comps, asset->name)) {
            computeReplaceNum(other, keys, walk);
        }
    }
    walk.leave();
}

void ConfigUtils::collectUIKeyLayer(const CompData* comp, std::vector<const LayerData*>& layers) const {
    NestedWalk walk(*budget, true);
    collectUIKeyLayer(comp, layers, walk);
}

void ConfigUtils::collectUIKeyLayer(const CompData* comp, std::vector<const LayerData*>& layers,
                                    NestedWalk& walk) const {
    if (!walk.enter(comp)) return;
    for (const auto& layer : comp->layers) {
        if (!walk.visitLayer()) break;
        // Taken before the nesting test, so a layer is listed whatever its type bits, and ahead of
        // the layers nested under it.
        if (!layer->uiKey.empty()) layers.push_back(layer.get());
        if (!(layer->type & kLayerNestsComp)) continue;
        if (const CompData* other = nestedOther(*layer)) collectUIKeyLayer(other, layers, walk);
    }
    walk.leave();
}

// Gives each slot its list of numbered assets. If a slot's UI key is "pic", the assets of the
// layers "pic.1" and "pic.2" under comp go into its list in that order.
void ConfigUtils::processSegmentSourceRelatedAsset(CompData* comp) const {
    // A slot's UI key: that of the first layer, in reading order, that shows its key and has one.
    std::vector<std::string> slotKeys;
    bool anyKey = false;
    for (const std::string& key : comp->replaceKeys) {
        std::string uiKey;
        // Searches the layers of the whole template, not just those under comp.
        if (auto it = layersBySource.find(key); it != layersBySource.end()) {
            for (const LayerData* layer : it->second) {
                if (!layer->uiKey.empty()) {
                    uiKey = layer->uiKey;
                    break;
                }
            }
        }
        anyKey = anyKey || !uiKey.empty();
        // Added even when empty, so that slotKeys[i] belongs to replaceKeys[i].
        slotKeys.push_back(uiKey);
    }
    if (!anyKey) return;

    std::vector<const LayerData*> layers;
    collectUIKeyLayer(comp, layers);
    // One list a slot, empty ones included, so the slot number can be used as the index.
    comp->relatedAssets.assign(slotKeys.size(), {});
    // Sorted by number, because the walk may meet "pic.2" before "pic.1".
    std::vector<std::map<int32_t, const LayerData*>> numbered(slotKeys.size());
    for (const LayerData* layer : layers) {
        std::string prefix;
        int32_t number = 0;
        if (!splitNumberedKey(layer->uiKey, prefix, number)) continue;
        for (size_t i = 0; i < slotKeys.size(); ++i) {
            // A slot without a UI key is passed over, or a layer named ".1" with its empty prefix
            // would match it.
            if (!slotKeys[i].empty() && slotKeys[i] == prefix) {
                // Keeps the first layer of a number: once "pic.1" is in, "pic.01" is also number 1
                // and is dropped.
                numbered[i].emplace(number, layer);
                break;
            }
        }
    }
    // Numbering runs 1, 2, 3 without gaps: a missing number or a layer without an asset ends
    // the list, since later numbers never meet the counter again.
    for (size_t i = 0; i < slotKeys.size(); ++i) {
        int32_t counter = 1;
        for (const auto& [number, layer] : numbered[i]) {
            // With the numbers 0, 1, 2 and 4, the 0 is passed over, 1 and 2 are taken, and 4 never
            // equals the counter, which stays at 3.
            if (number != counter) continue;
            const TemplateAsset* asset = find(assetsByKey, layer->source);
            if (!asset) continue;
            comp->relatedAssets[i].push_back(asset);
            ++counter;
        }
    }
}

// ---- dynamic-template layout ----

DynamicLayout::Piece ConfigUtils::layoutPiece(const CompData* comp) const {
    DynamicLayout::Piece piece;
    piece.slots = comp->replaceKeys.size();
    // The offset is in frames and may be negative: -15 at 30 frames a second is a gap of -0.5
    // seconds.
    piece.gapSeconds = comp->fps > 0 ? comp->offset / comp->fps : 0.0;
    const LayerData* chosen = nullptr;
    // chosen is read only when a source comes back, in which case spreadSource() has set it.
    if (const CompData* source = spreadSource(comp, chosen)) {
        piece.spreadable = true;
        // The length may be negative, hence the absolute value. The source's own duration is the
        // ceiling: a layer of 120 frames in a source of 90, at 30 frames a second, gives min(4,
        // 3), so 3 seconds.
        piece.spreadSeconds = std::min(std::fabs(static_cast<double>(chosen->length)) / source->fps,
                                       static_cast<double>(source->duration) / source->fps);
    }
    return piece;
}

void ConfigUtils::setReplaceFile(const std::vector<WyReplaceableAssetInfo>& files, bool adaptVideo) {
    // The constructors call this at most once each; fileSlots is added to and not cleared first.
    if (!valid || !(templateType & TemplateDynamic)) return;
    std::vector<DynamicLayout::Piece> pieces;
    pieces.reserve(segments.size());
    for (const CompData* segment : segments) pieces.push_back(layoutPiece(segment));
    // Held in locals because plan() is given their addresses. A null pointer tells it that the
    // template has no entrance or exit.
    const DynamicLayout::Piece entrancePiece = entrance ? layoutPiece(entrance) : DynamicLayout::Piece();
    const DynamicLayout::Piece exitPiece = exit ? layoutPiece(exit) : DynamicLayout::Piece();
    const std::vector<DynamicLayout::Step> steps =
        DynamicLayout::plan(entrance ? &entrancePiece : nullptr, pieces, exit ? &exitPiece : nullptr, files, adaptVideo,
                            videoDurationInSeconds);

    int64_t position = 0;
    for (const DynamicLayout::Step& step : steps) {
        const CompData* comp = step.kind == DynamicLayout::StepKind::Entrance ? entrance
                               : step.kind == DynamicLayout::StepKind::Exit   ? exit
                                                                              : segments[step.segment];
        // The entrance opens the template at frame 0: its offset takes no part.
        if (step.kind != DynamicLayout::StepKind::Entrance) addFrames(position, comp->offset);
        // With an entrance of 60 frames and then a segment of 90 with an offset of -10, position
        // goes 60, 50, 140.
        addFrames(position, comp->duration);
        // One entry per file keeps the list aligned with the file indices: a spread video counts
        // once, with the first segment that shows it.
        if (step.spread) {
            // The frames of each piece were added above, so a video spread over three segments
            // adds three durations but one entry.
            if (step.piece == 0) fileSlots.push_back({comp, 0});
            continue;
        }
        size_t slots = step.fileCount;
        // With fewer files than the entrance takes, the exit still lists all its slots.
        if (step.kind == DynamicLayout::StepKind::Exit && step.firstFile > files.size()) {
            slots = comp->replaceKeys.size();
        }
        for (size_t k = 0; k < slots; ++k) fileSlots.push_back({comp, k});
    }
    // Negative offsets can take the sum below 0, which would turn into a huge count in the
    // unsigned field.
    frameCount = position > 0 ? static_cast<uint64_t>(position) : 0;
}

const ConfigUtils::CompData* ConfigUtils::spreadSource(const CompData* segment, const LayerData*& chosen) const {
    // Only a segment with a single slot can be spread. chosen may have been changed even when the
    // result is null, so callers must test the result first.
    if (segment->replaceKeys.size() != 1) return nullptr;
    const TemplateAsset* asset = find(compAssets, segment->replaceKeys.front());
    const CompData* source = asset ? find(sources, asset->name) : nullptr;
    if (!source || source->layers.empty()) return nullptr;
    // The layer that takes the user's media, as the source composition chooses it: the
    // "_source_img_" layer when it shows a source, else the "_dynamic_img_" layer or the first.
    chosen = source->findLayerByUIKey("_source_img_");
    if (chosen && (chosen->type & kLayerShowsSource)) return source;
    chosen = source->findLayerByUIKey("_dynamic_img_");
    // There is a first layer, since a source without layers was turned away above.
    if (!chosen) chosen = source->layers.front().get();
    return (chosen->type & kLayerShowsSource) ? source : nullptr;
}

// ---- replaceable asset time ranges ----

std::vector<TemplateAssetTimeRange> ConfigUtils::getReplaceableAssetTimeRange() const {
    std::vector<TemplateAssetTimeRange> list;
    if (!(templateType & TemplateNormal)) return list;
    RangeMap ranges;
    // The outermost window: time 0 at second 0, visible for the template's whole duration, played
    // at scale 1. Nested layers are measured and clipped against it.
    if (mainComp) sourceTimeRange(mainComp, ranges, RangeData{0, 0, static_cast<double>(getDuration()), 1});
    for (const TemplateAsset* asset : replaceableAssets) {
        TemplateAssetTimeRange entry;
        auto it = ranges.find(asset->key);
        if (it != ranges.end()) {
            entry.asset = *asset;
            // Spans by start, to find an equal one among many quickly.
            std::multimap<double, double> seen;
            for (const RangeData& r : it->second) {
                // A reversed layer has its visibleFrom after its visibleTo, so the two are put in
                // order for the result.
                const double start = std::min(r.visibleFrom, r.visibleTo);
                const double end = std::max(r.visibleFrom, r.visibleTo);
                bool duplicate = false;
                // Only spans that start within the epsilon of this one can be equal, so the search
                // covers just that stretch and ends at the first match. A multimap is needed
                // because spans with one start may end at different times.
                for (auto s = seen.lower_bound(start - kWySecondsEpsilon);
                     s != seen.end() && s->first <= start + kWySecondsEpsilon && !duplicate; ++s) {
                    duplicate = WySecondsEqual(s->first, start, true) && WySecondsEqual(s->second, end, true);
                }
                if (duplicate) continue;
                seen.emplace(start, end);
                entry.timeRanges.push_back({start, end});
            }
        }
        // Added even for an asset with no span on screen, so the list lines up with
        // getReplaceableAsset(). Such an entry keeps its default asset and has no ranges.
        list.push_back(std::move(entry));
    }
    return list;
}

void ConfigUtils::sourceTimeRange(const CompData* comp, RangeMap& ranges, RangeData parent) const {
    // A query of its own: its own budget. Every path counts here, since a comp shown twice is on
    // screen twice.
    VisitBudget queryBudget;
    NestedWalk walk(queryBudget);
    sourceTimeRange(comp, ranges, parent, walk);
}

void ConfigUtils::sourceTimeRange(const CompData* comp, RangeMap& ranges, RangeData parent, NestedWalk& walk) const {
    if (!walk.enter(comp)) return;
    const double f = comp->fps;
    const double s = parent.timeScale;
    for (const auto& layer : comp->layers) {
        if (!walk.visitLayer()) break;
        if (!(layer->type & kLayerShowsSource)) continue;
        // A frame divided by the comp's rate is a time in the comp; the scale and the zero of the
        // parent turn it into template seconds. Frame 30 at 30 frames a second, with scale 2 and
        // zero 1, gives 3.
        const double a = layer->start / f * s + parent.localZero;
        double b = layer->inPoint / f * s + parent.localZero;
        // Added in 64 bits, since both values may be saturated and their sum would overflow an
        // int.
        double c = static_cast<double>(static_cast<int64_t>(layer->inPoint) + layer->length) / f * s + parent.localZero;
        // Clip to the parent's window. A layer played forwards opens at the window's start and
        // closes at its end, a reversed one the other way round; the bounds hold as limits when
        // layer and parent play the same way, and as extensions when they do not.
        const bool forward = layer->stretch > 0;
        const double opens = forward ? parent.visibleFrom : parent.visibleTo;
        const double closes = forward ? parent.visibleTo : parent.visibleFrom;
        // In a window from 0 to 5 that plays forwards, a forward layer from 3 to 8 becomes 3 to 5,
        // and a reversed one from 8 down to 3 becomes 5 down to 3.
        if ((s > 0) == forward) {
            b = std::max(b, opens);
            c = std::min(c, closes);
        } else {
            b = std::min(b, opens);
            c = std::max(c, closes);
        }
        // Scales multiply on the way down: a stretch of 2 under a scale of 0.5 gives 1, and two
        // reversals cancel out.
        const RangeData range{a, b, c, static_cast<double>(layer->stretch) * s};
        // The span must run the way the scale points, so one whose ends crossed in clipping fails.
        // A stretch of 0 gives scale 0, which fits neither test.
        const bool counts =
            (range.timeScale > 0 && c - b > kMinVisibleSpan) || (range.timeScale < 0 && b - c > kMinVisibleSpan);
        // Skips the nested composition as well, since this span would have been its window.
        if (!counts) continue;
        // Composition sources are recorded too; the caller looks up only the keys of replaceable
        // assets.
        ranges[layer->source].push_back(range);
        if (!(layer->type & kLayerNestsComp)) continue;
        // The span becomes the parent for the next level, so the nested composition's time 0 is
        // the layer's start and its layers are clipped to what is visible of this one.
        if (const CompData* other = nestedOther(*layer)) sourceTimeRange(other, ranges, range, walk);
    }
    walk.leave();
}

}  // namespace Orrin::Core
