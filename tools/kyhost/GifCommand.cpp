// kyhost gif2mp4: the media tool "GIF to video" on the public video compositor.

#include <string>

#include "CompositorRun.h"
#include "HostOptions.h"
#include "api/KyVideoCompositor.h"

// Opens the input and prepares the output through the shared compositor helpers. An input the
// compositor does not take for a GIF is refused before the run starts. When no compositor comes
// back, the command just returns 1.
int gifToVideo(const HostOptions& options) {
    if (options.args.size() != 2) return usageError("gif2mp4");
    const std::string& input = options.args[0];
    const std::string& output = options.args[1];
    OutputFile out;
    std::unique_ptr<KyVideoCompositor> compositor = kyhost::openCompositor("gif2mp4", input, output, options, out);
    if (!compositor) return 1;
    if (!compositor->isGif()) return kyhost::compositorFail("gif2mp4", input + " is not a GIF");
    return kyhost::runCompositor("gif2mp4", *compositor, KyVideoCompositor::PresetHighest, output, options, out);
}
