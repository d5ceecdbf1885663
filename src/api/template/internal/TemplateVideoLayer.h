#pragma once
// The picture of a video-file or camera template (KyTemplate source 2 or 1), which has no layers of
// its own: one
// layer over the whole file, on an opaque black background, put into the render context built over
// the template's generated Config (by TemplateSessionContent).
//
// Threading: the owner's GL thread, with the context's GL context current.

namespace Orrin::Core {
class BaseVideoSourceProvider;
class RenderContext;
class VideoSourceProvider;
}  // namespace Orrin::Core

class KyTemplate;

class TemplateVideoLayer {
public:
    // Adds the layer, shown from frame 0 for the template's length. Returns the file's frame
    // provider, which the owner deletes after the render context (on the same thread).
    static Orrin::Core::VideoSourceProvider* addTo(Orrin::Core::RenderContext& context, KyTemplate& kyTemplate,
                                                   void* glContext);
    // The same layer over any frame provider (a camera's), which stays the caller's.
    static void addProvider(Orrin::Core::RenderContext& context, KyTemplate& kyTemplate,
                            Orrin::Core::BaseVideoSourceProvider* provider);
};
