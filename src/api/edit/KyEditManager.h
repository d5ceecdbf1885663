#pragma once
// The host's handle on one edit session: the project document (size, background, JSON, the root
// composite's timing, groups and tracks, further composites, fields), its live preview into a
// KyPlayerView with sound, and its export to an MP4 file.
//
// Each manager owns one thread with a run loop ("com.ky.videoEdit.task"), a GL context from the
// pool on it and the edit layer's session, which draws each frame into a framebuffer of the
// manager's own; all GL work runs on that thread. Preview frames are paced by a display link on
// the thread's run loop and read back into the view. The export draws every frame there too and
// hands it, with one frame of the mixed sound, to an Mp4Writer through a ring of read-back
// buffers, so drawing, read-back and encoding overlap. The file is written into the SDK's private
// temporary folder under a name of its own and moved to the output path only once complete, so a
// file already at that path is replaced only by a finished export.
//
// Threading: host operations (the document calls, start, pause, stop, seek, startRender,
// cancelRender, stopRender, resetEditSize) may be called from any thread but the manager's own;
// document calls take the session's draw lock. Seeks arriving while one draws are coalesced to
// the latest (the flags are under a lock). Delegate reports are posted to the SDK's main queue,
// except renderStarted, sent on the thread calling startRender. The sound output pulls the
// session's mixer on its own render thread, held to the picture: it runs at most a short lead
// past the frame on screen, so a late picture makes the sound wait instead of drifting ahead.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kysdk/api/KyError.h>
#include <kysdk/api/KyExport.h>
#include <kysdk/api/KyGeometry.h>
#include <kysdk/api/KyImage.h>
#include <kysdk/api/KyPlayerView.h>
#include <kysdk/api/edit/KyComposite.h>
#include <kysdk/api/edit/KyEditOptions.h>

// A resource a project names that cannot be used: its path as the project gives it and why (no
// such file or folder, a folder, cannot be read, not media of its kind).
struct KyEditUnusableResource {
    std::string path;
    std::string reason;
};

class KY_API KyEditManagerDelegate {
public:
    virtual ~KyEditManagerDelegate() = default;
    // The frame just shown while playing.
    virtual void playFrameIndex(int64_t frameIndex) { (void)frameIndex; }
    virtual void renderStarted() = 0;
    // The current frame / the length in frames, once per exported frame.
    virtual void renderProgress(float progress) = 0;
    // The finished file: the output path, or the temporary file when no usable path was set.
    // Like every report but renderStarted it is posted to the SDK's main queue: a host without a
    // run loop of its own drains it (KyCommon::drainMainQueue or drainMainQueueUntil) for the
    // report to arrive.
    virtual void renderFinished(const std::string& path) = 0;
    virtual void renderFailed(const KyError& error) { (void)error; }
    virtual void renderCancelled() {}
};

class KY_API KyEditManager : public KyComposite, public std::enable_shared_from_this<KyEditManager> {
public:
    // A new, empty project.
    static std::shared_ptr<KyEditManager> create(const KyEditOptions& options);
    // The project of a document. A document that is refused gives an empty project, and
    // loadError() says why: one that does not parse (with the warning "KyWYEditManager:parse json
    // failed!"), one nested deeper than 256 levels, one with two composites, two tracks or two
    // resource entries of the same id, a composite that would contain itself, more than 10,000
    // tracks or 1,000 composites, or longer than 24 hours. Resources it names that cannot be used do not refuse it: unusableResources()
    // lists them and the host decides.
    static std::shared_ptr<KyEditManager> create(const KyEditOptions& options, const std::string& jsonString);
    ~KyEditManager() override;
    KyEditManager(const KyEditManager&) = delete;
    KyEditManager& operator=(const KyEditManager&) = delete;

    const KyEditOptions& options() const { return mOptions; }
    const std::optional<std::string>& jsonString() const { return mJsonString; }

    // ---- document ----
    // The edit size; 0 × 0 without a session.
    KySize getSize();
    // The edit size scaled by the preview scale.
    KySize getOutputSize();
    // Seconds snapped down (toward zero) to a whole frame of the root composite.
    double removeTimeError(double seconds);
    // Components 0..1, opaque.
    void setBackgroundColor(double red, double green, double blue);
    // Lays the project out again at the new size on the session's thread; true when it was (false
    // for the current size, a failed re-layout, or without a session).
    bool resetEditSize(KySize size);
    // The project document; nullopt without a session.
    std::optional<std::string> toJson();
    // Why the document given to create was refused; "" when it loaded, when none was given and
    // without a session.
    std::string loadError();
    // The resources the document given to create names that cannot be used, each once: a media
    // track over one shows a placeholder picture, an audio track or effect over one is left out.
    // Empty when all are usable, when no document was given and without a session.
    std::vector<KyEditUnusableResource> unusableResources();
    std::shared_ptr<KyComposite> createComposite(int width, int height, int64_t frames);
    // Of the edit size and frame rate, following the edit size.
    std::shared_ptr<KyComposite> createComposite(int64_t frames);
    void deleteComposite(const std::string& compositeId);

    // ---- preview ----
    std::shared_ptr<KyPlayerView> getPlayerView() const { return mPlayerView; }
    // False without a session (after stop).
    bool start();
    bool pause();
    // Final: the thread, the GL context and the session are torn down. A running export is
    // cancelled first and ends with renderCancelled, as a cancelRender would end it (so does one
    // running when the manager is destroyed: the report then reaches the delegate alone).
    bool stop();
    // Moves picture and sound; false without a session or for a time outside the session (the
    // frame is then clamped). While paused the sought frame is drawn before it returns.
    bool seek(float seconds);
    bool isPlay() const { return mIsPlay.load(); }
    bool isStop() const { return mIsStop.load(); }
    // The last frame drawn, RGBA rows top first; false before the first.
    bool snapshot(std::vector<uint8_t>& rgba, int& width, int& height) const;
    // Pictures along the time line for a strip under the preview: none are made here, the list
    // is always empty (a host draws its strip from seeks and snapshots).
    std::vector<KyImage> getPreviewImages(int count);
    void setDelegate(std::weak_ptr<KyEditManagerDelegate> delegate);
    std::weak_ptr<KyEditManagerDelegate> delegate() const;

    // ---- export ----
    // Where the file goes: used when its folder exists and it has an extension; otherwise the
    // temporary file itself is delivered.
    void setOutputPath(const std::string& path);
    std::string outputPath() const;
    // False while an export runs, without a session, or when its size has an odd side (H.264 4:2:0
    // needs even sides; the reason is logged); otherwise renderStarted is sent and the export runs on
    // the session's thread. What is exported is the root composite's length, which its clips do not
    // set: setDuration or setDurationInFrame on this manager, or the project document's ("dur_f"). An
    // edit without a length (0 frames) ends in renderFailed with the reason, and no file is written.
    // An export runs from here until its end is reported
    // (renderFinished, renderFailed or renderCancelled, each once); an export started on that
    // report starts afresh.
    bool startRender();
    // Stops a running export, at any time from startRender on (while it is set up, before its next
    // frame, while its file is completed), without delivering; renderCancelled follows. Nothing
    // without an export.
    void cancelRender();
    // Ends a running export after its current frame and delivers what was written.
    void stopRender();
    // True from startRender until the export's end is reported.
    bool isRender() const { return mIsRender.load(); }
    // Seconds exported so far while exporting; 0 otherwise.
    float renderDuration();
    // The temporary file of the latest export ("" before the first).
    std::string tempPath() const;

protected:
    KyEdit::KyWYComposite* getComposite(const EditCall& call) const override;

private:
    struct Runtime;
    KyEditManager(const KyEditOptions& options, std::optional<std::string> jsonString);
    void commit();
    void cancelThread();
    bool seekOnce(float seconds);
    // endsRender: the export counts as running until this report reaches the host's thread.
    void post(bool whileRendering, std::function<void(KyEditManagerDelegate&)> report, bool endsRender = false);

    // Session thread.
    void preplay();
    void sizeDrawable();
    void playFrame();
    void setupDisplayLink();
    // Lets the sound run to the end of that frame and a short lead, no further.
    void holdSoundToPicture(int64_t frame);
    void pauseOnThread();
    void clearContext();
    void renderInDisplayThread();
    bool setRender(KyError& error);
    // Why the session's size cannot be exported (an odd side), or empty.
    std::string exportSizeProblem();
    void render();
    void finishRender();
    void releaseObject(bool showFirstFrame);
    // Ends the export and reports how (the error of a failure, the file delivered): nothing when a
    // stop or tear-down ended it already.
    enum class RenderEnd { Finished, Failed, Cancelled };
    void endRender(RenderEnd end, const KyError& error = KyError(), const std::string& path = std::string());

    KyEditOptions mOptions;
    std::optional<std::string> mJsonString;
    std::shared_ptr<KyPlayerView> mPlayerView;
    std::atomic<bool> mIsStop{true};
    std::atomic<bool> mIsPlay{false};
    // From startRender until the end is reported; set and cleared with the requests below under
    // the runtime's render lock.
    std::atomic<bool> mIsRender{false};
    // The export's end is on its way to the host's thread (isRender() still true).
    std::atomic<bool> mEndPosted{false};
    std::atomic<bool> mCancelRequested{false};
    std::atomic<bool> mStopRequested{false};
    std::atomic<int64_t> mRenderIndex{0};
    // Moves on at every cancel or failure: progress posted before it is dropped.
    std::atomic<uint64_t> mRenderEnds{0};
    std::unique_ptr<Runtime> mRuntime;

    friend class EngineAccess;
};
