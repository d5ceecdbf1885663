#pragma once
// Live preview of one KyTemplate: frames appear in a KyPlayerView at the template's frame rate
// while the template's mixed sound plays through a KyAudioPlayer. Folder templates (source 0), video
// templates (source 2) and camera templates (sources 1 and 3, whose camera provider the player's
// render session makes and attaches to the template's KyCamera) are previewed.
//
// Each player owns one thread with a run loop ("com.ky.display.task") and one render session on it
// (a GL context from the pool, a RenderContext built from the template's Config and the drawable
// it draws into). All GL work runs on that thread; a display link on its run loop paces the
// frames. "Presenting" a frame means reading the drawable back and handing the upright RGBA
// picture to the view (and so to the host's frame callback); the last presented picture can be
// taken with snapshot().
//
// Threading: the host operations (start, pause, stop, seek, getPositionColor, commit, replaceAudio,
// setKyTemplate) may be called from any thread except the display thread; they are serialised by
// one host lock and reach the display thread by synchronous performs, so every piece of state the
// display thread draws with is touched only there. Flags a caller reads (isPlay, isStop) are
// atomic. Delegate reports (playFrameIndex) are posted to the main dispatcher.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kysdk/api/KyAudioPlayer.h>
#include <kysdk/api/KyColor.h>
#include <kysdk/api/KyError.h>
#include <kysdk/api/KyExport.h>
#include <kysdk/api/KyMediaComposition.h>
#include <kysdk/api/KyPlayerView.h>
#include <kysdk/api/template/KyTemplate.h>

namespace Orrin::Core {
class AudioSink;
class DisplayLink;
class DrawFailure;
class RunLoopThread;
class TemplateRenderSession;
}  // namespace Orrin::Core
class PlayerRecording;

class KY_API KyTemplatePlayerDelegate {
public:
    virtual ~KyTemplatePlayerDelegate() = default;
    // The frame number just drawn; on the main queue.
    virtual void playFrameIndex(int64_t frameIndex) { (void)frameIndex; }
    // A recording's finished MP4 file (in the SDK's temporary folder; the host moves it), its
    // failure, its cancellation; on the main queue.
    virtual void recordSuccess(const std::string& path) { (void)path; }
    virtual void recordFailed(const KyError& error) { (void)error; }
    virtual void recordCancelled() {}
};

class KY_API KyTemplatePlayer : public KyTemplateDelegate,
                                public KyPlayerViewDelegate,
                                public std::enable_shared_from_this<KyTemplatePlayer> {
public:
    // Null (with a log line) when the template is absent or its type is not preview (0). The sound
    // plays through the system's default output.
    static std::shared_ptr<KyTemplatePlayer> create(std::shared_ptr<KyTemplate> kyTemplate,
                                                    const std::string& audioPath = {});
    ~KyTemplatePlayer() override;
    KyTemplatePlayer(const KyTemplatePlayer&) = delete;
    KyTemplatePlayer& operator=(const KyTemplatePlayer&) = delete;

    std::shared_ptr<KyPlayerView> getPlayerView() const { return mPlayerView; }
    std::shared_ptr<KyTemplate> kyTemplate() const;
    // Stops, then previews the new template (after the next commit or start).
    void setKyTemplate(std::shared_ptr<KyTemplate> kyTemplate);
    void setDelegate(std::weak_ptr<KyTemplatePlayerDelegate> delegate);
    std::weak_ptr<KyTemplatePlayerDelegate> delegate() const;

    // Pauses when playing; the loop audio is taken at the next commit.
    void replaceAudio(const std::string& path);
    // Starts or resumes; false for an absent or invalid template, and (with an error line naming
    // it) for a user's file bound to a slot that cannot be read or drawn.
    bool start();
    bool pause();
    // Tears the thread, context and sound down; a later start commits again.
    bool stop();
    // Moves picture and sound to seconds; false without a render context or for a time outside
    // the composition (the time is then clamped and the last or first frame stays current).
    bool seek(float seconds);
    // The colour under a point of the output (pixels, origin top left); black before the first commit.
    KyColor getPositionColor(double x, double y);

    // Posts a check to the main queue: when the view is on no window and the player was stopped,
    // the display thread and its GL context are torn down.
    void needCancelThread();
    // Fills composition with the music at path looped over videoRange: a new audio track of the
    // file's first audio track, musicRange of it repeated from videoRange's start (the last repeat
    // cut at the range's end), at volume. Nothing when musicRange is 0.1 s or shorter; an empty
    // track when the file has no sound.
    static void addRepeatMusic(const std::string& path, KyMediaComposition& composition, KyTimeRange videoRange,
                               KyTimeRange musicRange, float volume);

    bool isPlay() const { return mIsPlay.load(); }
    // Frames passed over since the player was made because they were late for the sound.
    int64_t skippedFrames() const { return mSkippedFrames.load(); }
    bool isStop() const { return mIsStop.load(); }
    // The last presented picture (RGBA, rows top first); false before the first frame.
    bool snapshot(std::vector<uint8_t>& rgba, int& width, int& height) const;

    // Recording what the preview shows (KyTemplatePlayerRecord.cpp): every frame presented while
    // recording and the sound played beside it go to an MP4 file, with the microphone mixed in for
    // a camera of type 1. Host operations like the others. A commit, a stop of the thread or the
    // player's end cancels a recording without a report.
    void startRecord();
    // Finishes and delivers (recordSuccess or recordFailed); without a delegate the recording is
    // dropped.
    void stopRecord();
    void cancelRecord();
    bool isRecord() const;
    // Seconds recorded: frames written / the frame rate; 0 when not recording.
    float recordDuration() const;

    // KyTemplateDelegate: rebuilds the render context (the player is left paused).
    void commit() override;
    std::string getLoopAudioPath() override;
    // KyPlayerViewDelegate / KyTemplateDelegate.
    void updateContentScale() override;
    // KyTemplateDelegate: a host operation; work runs on the display thread between frames.
    bool performWithRenderContext(const std::function<void()>& work) override;

private:
    // EngineAccess lets the SDK's own programs choose and inspect the sound output.
    friend class EngineAccess;
    // Makes the sound output of each commit; empty: the system's default sink.
    using SinkFactory = std::function<std::unique_ptr<Orrin::Core::AudioSink>()>;
    static std::shared_ptr<KyTemplatePlayer> create(std::shared_ptr<KyTemplate> kyTemplate,
                                                    const std::string& audioPath, SinkFactory sinkFactory);
    // The sound output of the current commit (null without one).
    Orrin::Core::AudioSink* audioSink() const;
    // The first file the current commit's drawing could not decode, as "<file>: <why>"; empty when
    // none (a picture decodes only when first drawn, after start's checks).
    std::string drawFailure() const;

    KyTemplatePlayer(std::shared_ptr<KyTemplate> kyTemplate, std::string audioPath, SinkFactory sinkFactory);

    // Host side, under mHostMutex.
    void commitLocked();
    void cancelThread();
    bool pauseLocked();

    // Display thread.
    void preplay();
    void setupContext();
    void setupDisplayLink();
    void pauseOnThread();
    // Draws the current frame, reads it back and steps on. pipelined (steady play): the frame is
    // shown at the next tick, once its read has completed, and a picture late for the sound first
    // skips ahead; otherwise it is shown before returning.
    void playFrame(bool pipelined);
    void presentPicture(int64_t frame, const std::vector<uint8_t>& rgba);
    // Before a frame of steady play: a picture late for the sound skips ahead to it, unless the
    // sound follows the picture (a recording).
    void catchUpWithSound();
    // After a frame of a template (not a camera) was recorded: the recording takes the sound of
    // its time from the mix, which the output then plays (the sound follows the picture, as in an
    // export: whole however slowly the frames come).
    void recordSoundOfPicture(PlayerRecording& recording, int64_t frame);
    // After drawing frame `frame` of a camera template: the time of the camera picture it holds.
    void noteCameraPicture(int64_t frame);
    // The camera picture time noted for frame (negative: none), forgetting it and older frames.
    double takeCameraPicture(int64_t frame);
    void startHeldSound();
    void clearContext();
    // Ends a running recording without a report (tear-down).
    void dropRecording();
    std::shared_ptr<PlayerRecording> recording() const;
    // The running recording, no longer the player's.
    std::shared_ptr<PlayerRecording> takeRecording();

    std::recursive_mutex mHostMutex;  // serialises host operations; never taken on the display thread
    mutable std::mutex mFieldMutex;   // guards the template, delegate, audio path and snapshot
    std::shared_ptr<KyTemplate> mKyTemplate;
    // The current commit's session's record, kept past the session's end (under mFieldMutex).
    std::shared_ptr<Orrin::Core::DrawFailure> mDrawFailures;
    std::weak_ptr<KyTemplatePlayerDelegate> mDelegate;
    std::string mAudioPath;
    SinkFactory mSinkFactory;
    std::shared_ptr<KyPlayerView> mPlayerView;

    std::atomic<bool> mIsStop{true};
    std::atomic<bool> mIsPlay{false};
    std::atomic<bool> mHasRenderContext{false};
    std::atomic<bool> mNeedGetPositionColor{false};
    std::atomic<double> mTapX{0};
    std::atomic<double> mTapY{0};
    std::atomic<uint32_t> mPointColor{0};  // R, G, B, A bytes, R lowest

    std::unique_ptr<Orrin::Core::RunLoopThread> mDisplayThread;

    // Display-thread state.
    // The GL context, the drawable, the render context and the bound template; null before the
    // first commit and for templates that have no preview here.
    std::unique_ptr<Orrin::Core::TemplateRenderSession> mSession;
    float mFrameRate = 0;
    Orrin::Core::RenderContext* mRenderContext = nullptr;  // the session's; null without one
    Orrin::Audio::AudioTrackManager* mMixer = nullptr;     // the render context's; null when audio is off
    std::unique_ptr<KyAudioPlayer> mAudioPlayer;
    std::unique_ptr<Orrin::Core::DisplayLink> mDisplayLink;
    std::vector<uint8_t> mReadBack;
    bool mSoundHeld = false;  // the sound waits for the first frame
    std::atomic<int64_t> mSkippedFrames{0};
    // A camera template draws black until its camera's first picture: such frames are neither
    // shown nor recorded. For each frame drawn and not yet presented, the time of the camera
    // picture it holds (negative: none), by which a recording places it.
    struct CameraPicture {
        int64_t frame;
        double seconds;
    };
    std::deque<CameraPicture> mCameraPictures;
    bool mCameraTemplate = false;

    // The running recording (read on the display and audio threads) and the last stopped one
    // (kept until it has delivered).
    mutable std::mutex mRecordMutex;
    std::shared_ptr<PlayerRecording> mRecording;
    std::shared_ptr<PlayerRecording> mStoppedRecording;

    mutable std::mutex mSnapshotMutex;
    std::vector<uint8_t> mSnapshot;
    int mSnapshotWidth = 0;
    int mSnapshotHeight = 0;
};
