#pragma once
// What a TemplateRenderSession draws and what it hears: the owner's document turned into a render
// manager the session draws into its output (a template's render context, an edit's render), and
// the sound the session writes beside the pictures (the template's mixer, the edit's audio
// manager). RenderContextContent is the content drawn through a render context of its own, which
// a template (and a test's Config) give; an edit gives its own content.
//
// Threading: every call on the session's GL thread, with its GL context current; the session
// releases what the content made there too, then destroys the content.

#include <cstdint>
#include <memory>

namespace Orrin::Core {

class RenderContext;
class RenderManager;
class TimeUnit;

class RenderSessionContent {
public:
    // Where the render manager draws: into outputTexture (0 for none) or into outputFramebuffer
    // (negative for none), flipped into GL's bottom-up row order when flip is set.
    struct Output {
        void* glContext = nullptr;
        bool flip = false;
        unsigned outputTexture = 0;
        int outputFramebuffer = -1;
    };

    // The content's sound as the writer takes it: stereo blocks pulled one after another.
    class Sound {
    public:
        virtual ~Sound() = default;
        // Prepares blocks of samplesPerBlock frames and starts the sound from its beginning.
        virtual void start(int samplesPerBlock) = 0;
        virtual bool isFinished() = 0;
        // The sample the next block starts at.
        virtual int64_t position() = 0;
        // The next block of samples frames, left and right interleaved into interleaved.
        virtual void pull(float* interleaved, int samples) = 0;
        // The writer took its last block.
        virtual void stop() {}
    };

    virtual ~RenderSessionContent() = default;
    // Makes what the session draws into output and binds the owner's state to it; false when
    // nothing can be drawn here (the session then draws nothing).
    virtual bool make(const Output& output) = 0;
    // Unbinds and deletes what make made, before the content itself goes; called once when make
    // succeeded.
    virtual void release() = 0;
    // What is drawn now (a project load may make a new one); null when nothing can be drawn.
    virtual RenderManager* renderManager() const = 0;
    // The render context drawn, when the content is drawn through one.
    virtual RenderContext* renderContext() const { return nullptr; }
    // The size of a drawable output, for a content that chooses it (an edit's own size); false
    // leaves the session's options.
    virtual bool outputSize(int& width, int& height) {
        (void)width;
        (void)height;
        return false;
    }
    // Moves to time (host threads read the time under the draw lock); false outside the content.
    virtual bool seek(const TimeUnit& time) = 0;
    // Draws the current frame into the output.
    virtual void draw() = 0;
    // Bracket the read of the frame just drawn.
    virtual void beginReadContent() = 0;
    virtual void endReadContent() = 0;
    // What the writer hears; null for silence.
    virtual Sound* sound() = 0;
};

// A content drawn through a render context it makes; its sound is the context's mixer.
class RenderContextContent : public RenderSessionContent {
public:
    RenderContextContent();
    ~RenderContextContent() override;

    // The render context drawing this content into output; null when it cannot be drawn here.
    // Anything the context's layers read from and the content made stays the content's own, to be
    // freed when the content is destroyed.
    virtual std::unique_ptr<RenderContext> makeRenderContext(const Output& output) = 0;
    // Binds the owner's state to the context the session will draw; null when there is none (the
    // content could not be drawn or its context is not valid).
    virtual void bind(RenderContext* context) = 0;
    // The bound context is about to be deleted.
    virtual void unbind() = 0;

    bool make(const Output& output) final;
    void release() final;
    RenderManager* renderManager() const final;
    RenderContext* renderContext() const final { return mContext.get(); }
    bool seek(const TimeUnit& time) final;
    void draw() final;
    void beginReadContent() final;
    void endReadContent() final;
    Sound* sound() final;

private:
    class MixerSound;
    std::unique_ptr<RenderContext> mContext;
    std::unique_ptr<MixerSound> mSound;
};

}  // namespace Orrin::Core
