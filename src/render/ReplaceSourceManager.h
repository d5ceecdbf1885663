#pragma once
// The older replace binder of a render manager, kept beside ReplaceSourceManager2 for hosts that
// still drive it. Two roads:
// - document road: getReplacedLayers takes the replace document stored in the Config (a dynamic
//   template's elements with the layers each one finds; a normal template only takes its
//   "power_text" objects at once), and replace binds the found elements;
// - key road: replace_s takes a JSON array whose entries name their slot by "ui_key" and hands
//   each one to processMediaFile_s ("source_type" 0 or 1) or processText_s ("source_type" 2).
// Media are shown directly or through a fitting composition; text pictures are drawn into new
// files of the SDK's private temporary folder, never into the template's folder.
//
// Untrusted input: every member is kind-checked and skipped when of another kind; a document that
// is not an array binds nothing.
//
// Threading: takes no lock. It changes the manager's sources, compositions and layers, which a
// frame draw reads: call it on the render's GL thread, under the manager's draw lock while a
// render runs.

#include <rapidjson/fwd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "template/ReplaceDocument.h"

namespace Orrin::Core {

class AVSource;
class RenderAVLayer;
class RenderComp;
class RenderManager;

// One replace element's members; each is taken only when of the kind shown.
struct ReplaceAssetData {
    std::string dKey;        // "d_key"
    std::string dKeyPrefix;  // "d_key_prefix"
    int32_t type = 0;        // "type"
    std::string text;        // "text"
    std::string fill;        // "fill", colour text
    std::string stroke;      // "stroke", colour text
    std::string fontFile;    // "font_file"
    std::string file;        // "file"
};

// One replace element of a dynamic template and the layers it found (not owned).
struct ReplaceableData {
    bool valid = false;  // at least one layer found
    std::vector<RenderAVLayer*> layers;
    std::vector<RenderComp*> comps;  // the composition of each layer, index by index
    std::string json;                // the element as compact JSON text
    std::string mainFile;            // the entry's "main_file"
    ReplaceAssetData assetData;
};

class ReplaceSourceManager {
public:
    // Fit modes of this binder's fitting compositions.
    enum MediaAdaptType : int32_t {
        MediaAdaptFit = 1,      // uniform scale by the smaller ratio, centred
        MediaAdaptStretch = 2,  // each axis by its own ratio
        // every other value fills: uniform scale by the larger ratio, centred
    };

    // Made and deleted by its render manager.
    explicit ReplaceSourceManager(RenderManager* manager) : mManager(manager) {}
    virtual ~ReplaceSourceManager() = default;

    ReplaceSourceManager(const ReplaceSourceManager&) = delete;
    ReplaceSourceManager& operator=(const ReplaceSourceManager&) = delete;

    RenderManager* manager() const { return mManager; }

    // ---- document road ----
    // The elements of the stored replace document with their layers (dynamic templates); for a
    // normal template its "power_text" objects are applied and the result is empty.
    std::vector<ReplaceableData> getReplacedLayers();
    void handleDynamicTemplate(const ReplaceDocument& document, std::vector<ReplaceableData>& out);
    void handleNormalTemplate(const ReplaceDocument& document, std::vector<ReplaceableData>& out);
    // One element's members (read by ReplaceDocument) into data.
    static void parseReplaceAssetJson(const rapidjson::Value& element, ReplaceAssetData& data);
    static void assetData(const ReplaceDocument::Element& element, ReplaceAssetData& data);
    // Binds the valid records: "type" 1 a file shown directly, 2 a text picture (then also live
    // text), 3 live text. The sources shown before stay registered.
    void replace(std::vector<ReplaceableData>& records);

    // ---- key road ----
    // Parses the text and runs the array form when it is an array; anything else is ignored.
    void replace_s(const std::string& text);
    // Dispatches the object elements of an array by their int "source_type".
    void replace_s(const rapidjson::Value& entries);
    // One media entry ("source_type" 0 or 1) and one text entry ("source_type" 2).
    virtual void processMediaFile_s(const rapidjson::Value& entry);
    virtual void processText_s(const rapidjson::Value& entry);

    // A composition of width x height whose one layer shows source fitted by the mode; a still
    // picture's lasts 1 frame at 1e-10 fps, any other 1,000,000,000 frames at 6000 fps. Null for
    // a null manager or source.
    static RenderComp* createCompToCrop(RenderManager* manager, int width, int height, AVSource* source,
                                        MediaAdaptType type);

private:
    // Sources whose asset record carries the UI key, in key order.
    std::vector<AVSource*> sourcesByUIKey(const std::string& key) const;
    // What a slot of width x height shows of file: file itself when the sizes match, else a
    // composition source (configured by json) around a fitting composition; null when the slot
    // cannot be fitted.
    AVSource* fitTo(AVSource* file, int width, int height, int32_t adaptType, const std::string& json);

    RenderManager* mManager = nullptr;
};

}  // namespace Orrin::Core
