#pragma once
// A sticker track: a sticker template's compositions and assets loaded into the session's render
// manager, with a composition source over the template's main composition as the layer's
// source. A new sticker is built on the host's thread into a pending record and swapped in by
// the next frame on the GL thread; a replace text for the template's replaceable assets is
// applied at the next frame too.
//
// Threading: mRenderMutex guards the package and both records; setResource and replaceWithJson
// run on the host's edit thread, the frame hooks on the GL thread.

#include <rapidjson/document.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "edit/KyRenderTrackImpl.h"
#include "edit/effect/KyTemplateRenderData.h"
#include "edit/public/KyWYStickerTrack.h"

namespace KyEdit {

class KyStickerPackage;

class KyStickerTrackImpl : public KyWYStickerTrack, public KyRenderTrackImpl {
public:
    // Offered a replaceable text's description; answers a picture path and whether it drew it.
    using ReplaceCallback = std::function<std::pair<std::string, bool>(const rapidjson::Value&)>;

    // The one loaded template's registrations.
    struct RenderData : KyTemplateRenderData {
        // Released before the package goes: the compositions were built from its Config.
        ~RenderData() { release(); }
        std::shared_ptr<KyStickerPackage> package;
        Orrin::Core::AVSource* source = nullptr;  // the render manager's: the source over mainComp
    };

    // A looping track showing resource; a duration of 0 or less gives 3 s.
    KyStickerTrackImpl(KyCompositeImpl* composite, const KyWYResource& resource, double duration);
    KyStickerTrackImpl(KyCompositeImpl* composite, const rapidjson::Value& json);
    // The source's track part, its sticker and duration; the copy loops.
    KyStickerTrackImpl(KyCompositeImpl* composite, const KyStickerTrackImpl* source);
    ~KyStickerTrackImpl() override;

    KyWYResource* resource() override;
    bool isValid() const override;
    double trackSourceDuration() const override;
    void setLoop(bool loop) override;
    // False with -201 (invalid resource, or a template that cannot be built) or -202 (not a
    // sticker); the track keeps what it showed.
    bool setResource(const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error);
    // The JSON text of each replaceable asset of the template, in template order.
    std::vector<std::string> getReplaceableAssets();
    // Applied to the template at the next frame.
    void replaceWithJson(const std::string& replaceText, ReplaceCallback callback);
    // The pending record's main composition, else the current one's, else null.
    Orrin::Core::RenderComp* getCurrentRender();
    // The pending record's sources and compositions, else the current one's (empty for none).
    std::vector<std::string> renderSourceKeys();
    std::vector<std::string> renderCompNames();

    Orrin::Core::AVSource* layerOriginSource() const override;
    std::unique_ptr<KyRenderTrackImpl> clone() override;
    // An object: the track's "type" and "base", then "sticker" {"pack": link id}.
    void toJson(KyJsonWriter& writer) override;
    void loadTrackFromJson(const rapidjson::Value& json) override;
    void preparePropertyForFrame(const Orrin::Core::TimeUnit& time) override;
    void generateSourceTime(const Orrin::Core::TimeUnit& time,
                            std::map<std::string, std::vector<double>>& needed) override;

private:
    std::unique_ptr<RenderData> createRender(const std::shared_ptr<KyStickerPackage>& package);
    void deleteRender(std::unique_ptr<RenderData>& render);
    // GL thread: adopts the pending record.
    void prepareRender();
    void passLoopToSource(RenderData* render);

    mutable std::mutex mRenderMutex;
    bool mRenderChanged = false;
    std::unique_ptr<RenderData> mCurrentRender;
    std::unique_ptr<RenderData> mPendingRender;
    std::shared_ptr<KyStickerPackage> mStickerPackage;
    std::string mReplaceJson;
    ReplaceCallback mReplaceCallback;
};

}  // namespace KyEdit
