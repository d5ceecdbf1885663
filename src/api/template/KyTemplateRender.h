#pragma once
// Exports one KyTemplate to an MP4 file as fast as the machine allows: each frame is drawn into
// the frame reader's render target, read back and handed to an Mp4Writer together with one
// frame's worth of the template's mixed sound; the finished file, written first into the SDK's
// private temporary folder under a name of its own, is then moved to the host's output path.
//
// Threading: create, the setters, start and cancel run on the host's thread. All GL work, the
// render context and the writer live on the renderer's own thread ("com.ky.render.task").
// Delegate reports arrive on the SDK's main queue (KyCommon), except templateRenderCancelled,
// which cancel() sends on the calling thread before it returns. After a cancel no other report
// arrives for that export, and nothing unfinished is ever left at the output path.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <kysdk/api/KyError.h>
#include <kysdk/api/KyExport.h>
#include <kysdk/api/template/KyTemplate.h>

class KY_API KyTemplateRenderDelegate {
public:
    virtual ~KyTemplateRenderDelegate() = default;
    virtual void templateRenderStarted() = 0;
    // (current frame + 1) / the composition's length in frames, once per exported frame.
    virtual void templateRenderProgress(float progress) = 0;
    // The delivered file.
    virtual void templateRenderFinished(const std::string& path) = 0;
    virtual void templateRenderFailed(const KyError& error) = 0;
    virtual void templateRenderCancelled() = 0;
};

class KY_API KyTemplateRender : public KyTemplateDelegate, public std::enable_shared_from_this<KyTemplateRender> {
public:
    // Null (with a log line) unless the template was made for export (type 1). loopAudioPath may
    // be empty.
    static std::shared_ptr<KyTemplateRender> create(std::shared_ptr<KyTemplate> kyTemplate,
                                                    const std::string& loopAudioPath = {});
    ~KyTemplateRender() override;
    KyTemplateRender(const KyTemplateRender&) = delete;
    KyTemplateRender& operator=(const KyTemplateRender&) = delete;

    void setDelegate(std::weak_ptr<KyTemplateRenderDelegate> delegate);
    std::weak_ptr<KyTemplateRenderDelegate> delegate() const;
    // Where the finished file goes; empty: the temporary file itself is delivered.
    void setOutputPath(const std::string& path);
    std::string outputPath() const;
    // Bits per pixel: the bit rate becomes output width × height × frame rate × bpp.
    void setBpp(float bpp);
    void setBitRate(int32_t bitRate);
    float bpp() const { return mBpp; }
    int32_t bitRate() const { return mBitRate; }
    bool isRender() const;
    const std::string& audioPath() const { return mAudioPath; }
    const std::string& tempPath() const { return mTempPath; }

    // False when the template is not valid. Otherwise templateRenderStarted is posted and the
    // export runs on the renderer's thread; a user's file bound to a slot that cannot be read or
    // drawn (a picture over the loader's limits, a video whose sample table lies) fails it at once
    // with templateRenderFailed (code 1100, the file and the reason in the message), nothing written;
    // so does an output size with an odd side (exportSizeProblem).
    bool start();
    void cancel();
    // Why the template's output size cannot be exported (an odd side), naming the nearest size
    // that can, or empty. start() fails at once with it (code 1100), nothing written.
    static std::string exportSizeProblem(KyTemplate& kyTemplate);

    // KyTemplateDelegate
    void commit() override;
    std::string getLoopAudioPath() override { return mAudioPath; }
    // Work runs on the renderer's thread: at once after a commit, after the export while one runs.
    bool performWithRenderContext(const std::function<void()>& work) override;

private:
    struct Shared;
    struct Job;
    KyTemplateRender(std::shared_ptr<KyTemplate> kyTemplate, const std::string& loopAudioPath);
    // Render thread.
    bool setContext();
    void render();
    void releaseObject();
    void callDelegateFailed(const KyError& error);
    void deliver(bool ok, const std::string& failureText, int32_t failureCode);

    std::shared_ptr<KyTemplate> mTemplate;
    std::string mAudioPath;
    std::string mTempPath;
    float mBpp = 0.25f;
    int32_t mBitRate = 0;
    std::shared_ptr<Shared> mShared;
    std::mutex mThreadMutex;
    std::unique_ptr<Job> mJob;  // render thread's objects
};
