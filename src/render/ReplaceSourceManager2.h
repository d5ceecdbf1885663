#pragma once
// The replace binder: puts a user's photos, videos and texts into the replaceable slots of a
// loaded template, following a replace document (a JSON array, one entry per slot).
//
// A binder serves one run: make it, call replace() once with the document text, read back the keys
// of what it made (getNewSources, getNewComps), destroy it. The static replace() forms do exactly
// that. Everything it makes (file sources, fitting compositions and their sources, moved keys,
// layer transforms, text overrides) is registered with and owned by the render manager.
//
// Normal documents bind entry i to the i-th replaceable asset of the Config ("assets" entries with
// a "ui" object) when its kind fits; the "replaces" arrays of the entries are precise entries run
// after all entries, naming their slot by UI key. A binder made over a render context whose
// template is dynamic reads the document's dynamic form instead: replacement elements bound by
// UI key across the template or inside the segment that shows one user file.
//
// The document is read by ReplaceDocument (its header gives the rule for repeated member names);
// the binder takes its records. Untrusted input: a member of the wrong kind is skipped, an entry
// that is not an object is skipped with a log line, and a document that is not an array logs
// "replace json parse error!" and binds nothing. Sizes of fitting compositions are limited to
// kMaxFitSide a side.
//
// Threading: runs on the thread that owns the render manager's GL context (it makes sources and
// compositions); it takes no lock of its own, and a caller that changes a running render holds
// the manager's draw lock around it.

#include <rapidjson/fwd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/TimeUnit.h"
#include "foundation/math/Affine.h"
#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"
#include "template/ReplaceDocument.h"
#include "template/WyReplaceableAssetInfo.h"

namespace Orrin::Core {

class AVSource;
class Config;
class RenderAVLayer;
class RenderComp;
class RenderContext;
class RenderLayer;
class RenderManager;

class ReplaceSourceManager2 {
public:
    // Offered the text slot's whole description; answers a picture path and whether it drew the
    // picture itself. With handled false the engine draws the text into that path. An empty
    // callback makes the engine draw into a new file of the SDK's private temporary folder.
    using TextImageCallback = std::function<std::pair<std::string, bool>(const rapidjson::Value&)>;

    // How a replacement is fitted to its slot.
    enum MediaAdaptType : int32_t {
        MediaAdaptNone = 0,       // the new source is used as it is
        MediaAdaptFill = 1,       // uniform scale by the larger ratio, centred (overflow cut)
        MediaAdaptFit = 2,        // uniform scale by the smaller ratio, centred (all visible)
        MediaAdaptStretch = 3,    // each axis by its own ratio
        MediaAdaptTransform = 4,  // placed by MediaAttr::transform, even when the sizes match
        // any other value fills
    };

    // Largest fitting composition side; a larger slot size is not fitted (the media is used as is).
    static constexpr int kMaxFitSide = 16384;
    // Largest text picture side.
    static constexpr int kMaxTextSide = 4096;

    // How a replacement picture or video is fitted and placed (adaptType: MediaAdaptType), with
    // its play attributes, and the user's overrides of a replaceable text.
    using MediaAttr = ReplaceDocument::MediaAttr;
    using TextAttr = ReplaceDocument::TextAttr;

    // One replacement element of a dynamic document and the layers it found.
    struct ReplaceableData {
        bool valid = false;
        std::vector<RenderAVLayer*> layers;
        std::vector<RenderComp*> comps;  // the composition of each layer, index by index
        std::string mainFile;
        std::string file;
        int32_t type = 0;
        MediaAttr mediaAttr;
        TextAttr textAttr;
    };

    // What a dynamic build placed for one user file: segment compositions and, index by index,
    // the replaceable layers that show the file.
    struct ConstructSegment {
        std::vector<RenderComp*> comps;
        std::vector<RenderAVLayer*> layers;
    };

    // Over a loaded template: the context is the manager and the searched composition.
    ReplaceSourceManager2(RenderContext* context, TextImageCallback callback);
    // Over a composition of a manager, with the source keys that precise entries look through
    // and the configuration whose assets define the slots (may be null: then only precise
    // entries run).
    ReplaceSourceManager2(RenderComp* comp, std::vector<std::string> sourceKeys, Config* config,
                          TextImageCallback callback);
    ReplaceSourceManager2(RenderComp* comp, std::vector<std::string> sourceKeys, TextImageCallback callback);
    virtual ~ReplaceSourceManager2() = default;
    ReplaceSourceManager2(const ReplaceSourceManager2&) = delete;
    ReplaceSourceManager2& operator=(const ReplaceSourceManager2&) = delete;

    // One run each over a fresh binder.
    static void replace(RenderContext* context, const std::string& text, const TextImageCallback& callback);
    static void replace(RenderComp* comp, const std::vector<std::string>& sourceKeys, const std::string& text,
                        Config* config, const TextImageCallback& callback);
    static void replace(RenderComp* comp, const std::vector<std::string>& sourceKeys, const std::string& text,
                        const TextImageCallback& callback);
    // The same with a document already read (a Config's stored one).
    static void replace(RenderContext* context, const ReplaceDocument& document, const TextImageCallback& callback);
    static void replace(RenderComp* comp, const std::vector<std::string>& sourceKeys, const ReplaceDocument& document,
                        Config* config, const TextImageCallback& callback);

    // Runs the document; an empty text does nothing. Then every source no layer shows is unloaded
    // (it stays registered) and the frame cache is told that the time changed.
    void replace(const std::string& text);
    void replace(const ReplaceDocument& document);
    // Keys of the sources this run made that sit under no earlier key, and names of the fitting
    // compositions it made.
    const std::vector<std::string>& getNewSources() const { return mNewSources; }
    const std::vector<std::string>& getNewComps() const { return mNewComps; }

    // ---- applying one slot ----

    // Fits newSource to the slot of slotSource (or of layer): a fitting composition when the fit
    // mode asks for one and the sizes differ (always for mode 4), the play attributes on
    // newSource, and the target layers (layer, or every user of slotSource) placed at the
    // attributes' position. Returns what the layers are to show: newSource or the composition
    // source made around it. A null or invalid newSource is returned untouched.
    AVSource* replaceMediaFile(AVSource* newSource, AVSource* slotSource, const MediaAttr& attr, RenderAVLayer* layer);
    // A composition of width x height whose one layer shows source fitted by the attributes'
    // mode; null for mode 0. replacing: a video's composition is practically endless (the slot
    // decides how long it plays) instead of the video's own length.
    static RenderComp* createCompToCrop(RenderManager* manager, int width, int height, AVSource* source,
                                        const MediaAttr& attr, bool replacing);
    static RenderComp* createCompToCrop(RenderManager* manager, int width, int height, AVSource* source,
                                        MediaAdaptType type);
    // The same, lasting duration (the composition's length and frame rate, and its layer's length).
    static RenderComp* createCompToCrop(RenderManager* manager, int width, int height, AVSource* source,
                                        const MediaAttr& attr, const TimeUnit& duration);
    // Writes the attributes into the document's "ui" text description and has it drawn: by the
    // callback, or by the engine into the callback's path. The picture's path, or empty when the
    // document has no "ui" object, the canvas is empty or above kMaxTextSide, or nothing could be
    // drawn or saved.
    static std::string drawTextImage(rapidjson::Document& doc, const TextAttr& attr, const TextImageCallback& callback);
    // Gives a text source the user's overrides; with a position, its layers (layer, or all users)
    // are placed so that the text box's corner lands on it.
    static void replacePowerText(AVSource* source, const TextAttr& attr, RenderAVLayer* layer);
    // Resets layer's transform to one record that puts its origin at position - offset in its
    // composition at its in point, upright and unscaled, whatever its parent layer does there.
    static void placeLayer(RenderLayer* layer, const Vec2& position, const Vec2& offset);

    // ---- dynamic documents and precise entries ----

    // The replacement elements of a dynamic document with the layers each one found.
    std::vector<ReplaceableData> getReplacedLayers(const std::string& text);
    std::vector<ReplaceableData> getReplacedLayers(const ReplaceDocument& document);
    void handleDynamicTemplate(const ReplaceDocument& document, std::vector<ReplaceableData>& out);
    // Visits the object elements of the entries' "replaces" arrays in document order, with the
    // entry's "main_file", its user-file index (-1 for an entry without one) and the element's
    // index in its array.
    using DynamicElementVisitor = std::function<void(const ReplaceDocument::Element& element,
                                                     const std::string& mainFile, int64_t segment, size_t j)>;
    static void forEachDynamicElement(const ReplaceDocument& document, const DynamicElementVisitor& visit);
    // The layers that element j of an entry's "replaces" names, with the composition of each:
    // segment < 0 for a key element ("d_key" across the template), else the index of the entry's
    // user file (the "d_key_prefix" rule inside that segment's compositions). Logs nothing.
    void findElementLayers(const ReplaceDocument::Element& element, int64_t segment, size_t j,
                           std::vector<RenderAVLayer*>& layers, std::vector<RenderComp*>& comps);
    // One precise entry: "type" 1 media, 2 text picture, 3 live text.
    void preciseReplace(const ReplaceDocument::Element& entry);
    // Audio-visual layers with the UI key under comp.
    static std::vector<RenderAVLayer*> avLayersByUIKey(RenderComp* comp, const std::string& key);
    void preciseMediaReplace(const ReplaceDocument::Element& entry);
    void preciseTextReplace(const ReplaceDocument::Element& entry);
    void precisePowerTextReplace(const ReplaceDocument::Element& entry);
    // The layers that show source now (a copy: binding changes the source's users); none for null.
    static std::vector<RenderAVLayer*> usersOf(AVSource* source);

protected:
    // The segments and layers the dynamic build placed for user file index; false past the last.
    virtual bool constructSegment(size_t index, ConstructSegment& out);

private:
    void replaceNormal(const ReplaceDocument& document);
    void bindNormalEntry(const ReplaceDocument::Entry& entry, size_t index);
    void replaceDynamic(const ReplaceDocument& document);
    void bindDynamicRecord(const ReplaceableData& record);
    void cleanUp();
    // Sources of sourceKeys whose asset entry has "ui_key" key (text: also replaceable; live text:
    // also a text source).
    std::vector<AVSource*> keyCandidates(const std::string& key, int kind);
    // A file source registered under a fresh key; null on an invalid manager.
    AVSource* newFileSource(const std::string& path, const std::string& json);

    RenderContext* mRenderContext = nullptr;
    RenderManager* mRenderManager = nullptr;
    RenderComp* mComp = nullptr;
    std::vector<std::string> mSourceKeys;
    Config* mConfig = nullptr;
    TextImageCallback mTextCallback;
    std::vector<std::string> mNewSources;
    std::vector<std::string> mNewComps;
};

}  // namespace Orrin::Core
