#pragma once
// The public handle of an edit session: created, kept and deleted by the host, forwarding every
// operation to the session it owns. The session is the root composite, so the handle is a
// composite itself.
//
// Threading: as the session (KyEditManagerInternal): construction, destruction, drawing and loads
// on the GL thread; waitDrawLock/signalDrawLock pair around document changes from other threads.

#include <memory>
#include <string>
#include <vector>

#include "edit/public/KyWYAudioManager.h"
#include "edit/public/KyWYComposite.h"
#include "edit/public/KyWYOptions.h"
#include "edit/public/KyWYResource.h"
#include "edit/public/KyWYValueTypes.h"

namespace KyEdit {

class KyEditManagerInternal;

class KyWYEditManager : public KyWYComposite {
public:
    KyWYEditManager(const KyWYOptions& options, bool outputFlip, unsigned customOutputTexture,
                    int customOutputFramebuffer);
    // A project text that does not parse gives an empty document (with a warning).
    KyWYEditManager(const KyWYOptions& options, const std::string& json, bool outputFlip, unsigned customOutputTexture,
                    int customOutputFramebuffer);
    ~KyWYEditManager() override;

    KyWYEditManager* editManager() override { return this; }
    int width() override;
    int height() override;
    int fps() override;
    int64_t frames() override;
    // False until the length is given (setDuration, setDurationInFrame or a document).
    bool lengthSet();
    double duration() override;
    double contentMaxTime(bool excludeAudio) override;
    std::string uuid() override;
    KyWYTrackGroup* addGroupAtIndex(int index) override;
    KyWYTrackGroup* group(const std::string& id) override;
    KyWYTrackGroup* groupAtIndex(int index) override;
    void moveGroupTo(const std::string& id, int index) override;
    void deleteGroup(const std::string& id) override;
    const std::vector<KyWYTrackGroup*>& groups() override;
    void setDurationInFrame(int64_t frames) override;
    void setDuration(double seconds) override;
    bool setCurrentTime(double seconds) override;
    bool setCurrentFrame(int64_t frame) override;
    bool isComeToEnd() override;
    bool stepForward() override;
    int64_t currentFrame() override;
    void draw() override;
    unsigned outputTexture() override;
    KyWYAudioTrack* createAudioTrack(const KyWYResource& resource, KyWY_ERROR_CODE* error) override;
    KyWYAudioTrack* createAudioTrack(const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error) override;
    KyWYMediaTrack* createMediaTrack(const KyWYResource& resource, double duration, KyWY_ERROR_CODE* error) override;
    KyWYStickerTrack* createStickerTrack(const KyWYResource& resource, KyWY_ERROR_CODE* error) override;
    KyWYStickerTrack* createStickerTrack(const KyWYResource& resource, double duration,
                                         KyWY_ERROR_CODE* error) override;
    KyWYTextTrack* createTextTrack(double duration, KyWY_ERROR_CODE* error) override;
    void deleteTrack(const std::string& id) override;
    KyWYTrack* cloneTrack(const std::string& id) override;
    KyWYTrack* cloneTrack(KyWYTrack* track) override;
    KyWYTrack* track(const std::string& id) override;
    const std::map<std::string, KyWYTrack*>& tracks() override;
    KyWYTrack* hitTest(float x, float y) override;
    KyWYTrack* hitTest(float x, float y, KyWYTrackType type) override;
    std::vector<KyWYTrack*> hitTestEx(float x, float y) override;
    std::vector<KyWYTrack*> hitTestEx(float x, float y, KyWYTrackType type) override;

    KyWYAudioManager* audioManager();
    void setBackgroundColor(const KyWYColor& color);
    // "#RRGGBB", "#AARRGGBB" and the short forms.
    void setBackgroundColor(const std::string& color);
    std::string toJson();
    // False, with the reason in loadError() and an empty document, when the text is refused.
    bool loadFromJson(const std::string& json);
    // Why the last document given was refused; empty when it loaded (or none was given).
    const std::string& loadError() const;
    // The resources the last loaded document names that cannot be used (its tracks or effects
    // over them are left out); the host decides whether to go on.
    const std::vector<KyWYUnusableResource>& unusableResources() const;
    bool resetEditSize(int width, int height, bool force);
    KyWYOptions& options();
    void beginReadContent();
    void endReadContent();
    // The document lock. Letting it go publishes the document's sound to the mixer, so that the
    // puller never reads a track the document side is changing, and gives the document a new
    // version, so that the next draw draws every composite again.
    void waitDrawLock();
    void signalDrawLock();
    // Publishes the sound under the lock (before the puller starts on a document loaded or laid
    // out anew).
    void publishSound();
    void setOutputTexture(int texture);
    void setDrawToTextureFirst(bool first);
    void setGLContext(void* context);
    void* getGLContext();
    bool exportVideo(const std::string& path, float quality);
    KyWYComposite* createComposite(int width, int height, int64_t frames, KyWY_ERROR_CODE* error);
    KyWYComposite* createComposite(int64_t frames, KyWY_ERROR_CODE* error);
    KyWYComposite* composite(const std::string& id);
    void deleteComposite(const std::string& id);

    KyEditManagerInternal* internal() const { return mSession.get(); }

private:
    std::unique_ptr<KyEditManagerInternal> mSession;
};

}  // namespace KyEdit
