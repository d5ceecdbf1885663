#pragma once
// What a TemplateRenderSession draws: the owner's document, turned into the render context the
// session draws into its output, and the owner's state bound to that context (a template's
// replacements and sound mix, say). A template gives its own; anything else a render context can
// draw (an edit timeline) gives another.
//
// Threading: every call on the session's GL thread, with its GL context current; the session
// destroys its content there too, after the render context.

#include <memory>

namespace Orrin::Core {

class RenderContext;

class RenderSessionContent {
public:
    // Where the render context draws: into outputTexture (0 for none) or into outputFramebuffer
    // (negative for none), flipped into GL's bottom-up row order when flip is set.
    struct Output {
        void* glContext = nullptr;
        bool flip = false;
        unsigned outputTexture = 0;
        int outputFramebuffer = -1;
    };

    virtual ~RenderSessionContent() = default;
    // The render context drawing this content into output; null when it cannot be drawn here.
    // Anything the context's layers read from and the content made stays the content's own, to be
    // freed when the content is destroyed.
    virtual std::unique_ptr<RenderContext> makeRenderContext(const Output& output) = 0;
    // Binds the owner's state to the context the session will draw; null when there is none (the
    // content could not be drawn or its context is not valid).
    virtual void bind(RenderContext* context) = 0;
    // The bound context is about to be deleted.
    virtual void unbind() = 0;
};

}  // namespace Orrin::Core
