// kyhost render <template> <frame> <out.png> [replacement...]
// Draws one frame of a template folder, its replaceable slots filled with the given files in
// order (as kyhost export fills them), and writes it as an upright PNG. Nothing is written when
// anything fails or the command is interrupted; the reason goes to standard error and the exit
// status is not 0 (2 for a malformed command line, 128 + the signal when interrupted, 1 otherwise).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "HostInput.h"
#include "HostOptions.h"
#include "OutputFile.h"
#include "api/template/KyTemplate.h"
#include "foundation/FileManager.h"
#include "platform/GLContextPool.h"
#include "platform/GLFrameReader.h"
#include "render/RenderContext.h"
#include "source/ImageLoader.h"
#include "template/AssetConfig.h"
#include "template/Config.h"
#include "template/TemplateType.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "kyhost render: %s\n", message.c_str());
    return 1;
}

// A frame number: decimal digits only, within int64.
bool parseFrame(const std::string& text, int64_t& frame) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    frame = value;
    return true;
}

// One frame of the render context into the reader's target, as top-first RGBA rows.
bool drawFrame(Orrin::Core::RenderContext& context, Orrin::Core::GLFrameReader& reader, int64_t frame,
               std::vector<uint8_t>& rgba) {
    context.setCurrentCompTime(Orrin::Core::TimeUnit(frame, context.frameRate()));
    context.draw(Orrin::Core::GLTexture());
    const int width = reader.width();
    const int height = reader.height();
    // The context draws flipped into GL's bottom-up order, as it does for an export; the rows are
    // turned back top first here.
    const Orrin::Core::GLFrameReader::Consumer intoRows = [&](const uint8_t* pixels, int stride,
                                                            Orrin::Core::Mp4PixelFormat format, int64_t) {
        rgba.resize(size_t(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            const uint8_t* in = pixels + size_t(height - 1 - y) * stride;
            uint8_t* out = rgba.data() + size_t(y) * width * 4;
            for (int x = 0; x < width; ++x, in += 4, out += 4) {
                const bool bgra = format == Orrin::Core::Mp4PixelFormat::BGRA;
                out[0] = bgra ? in[2] : in[0];
                out[1] = in[1];
                out[2] = bgra ? in[0] : in[2];
                out[3] = in[3];
            }
        }
        return true;
    };
    context.beginReadContent();
    const bool read = reader.readFrame(frame, intoRows);
    context.endReadContent();
    return read && reader.flush(intoRows) && !rgba.empty();
}

}  // namespace

int renderTemplateFrame(const HostOptions& options) {
    using namespace Orrin::Core;
    const std::vector<std::string>& args = options.args;
    if (args.size() < 3) return usageError("render");
    const std::string& folder = args[0];
    const std::string& output = args[2];
    const std::vector<std::string> replacements(args.begin() + 3, args.end());
    int64_t frame = 0;
    if (!parseFrame(args[1], frame)) {
        std::fprintf(stderr, "kyhost render: the frame must be a whole number from 0, not \"%s\"\n", args[1].c_str());
        return 2;
    }

    std::string why;
    auto kyTemplate = kyhost::openTemplate(folder, KyTemplate::TypeExport, false, why);
    if (!kyTemplate) return fail(why);
    Config* config = kyTemplate->getConfigObject();
    for (const std::string& file : replacements) {
        if (!(why = kyhost::checkUserFile(file)).empty()) return fail(why);
    }
    if (!kyhost::fillSlots(*kyTemplate, replacements, options, why)) return fail(why);
    if (!(why = kyhost::findMissingAsset(*kyTemplate, replacements.size())).empty()) return fail(why);
    // After the replacements: a dynamic template's length follows its files.
    const int64_t frames = kyTemplate->videoDuration();
    if (frame >= frames) {
        return fail("frame " + std::to_string(frame) + " is past the end (the template has " + std::to_string(frames) +
                    " frames)");
    }
    OutputFile out;
    if (!out.open(output, {".png"}, "PNG", options.overwrite, why)) return fail(why);

    const int width = static_cast<int>(kyTemplate->getOutputWidth());
    const int height = static_cast<int>(kyTemplate->getOutputHeight());
    void* glContext = GLContextGet(width, height, nullptr);
    if (glContext == nullptr) return fail("no GL context can be made");
    GLContextMakeCurrent(glContext);
    std::vector<uint8_t> rgba;
    bool drawn = false;
    {
        GLFrameReader reader(width, height, 1);
        if (reader.prepare()) {
            RenderContext context(config, glContext, true, reader.renderTexture(), -1);
            kyTemplate->setRenderContext(&context);
            drawn = context.isValid() && drawFrame(context, reader, frame, rgba);
            kyTemplate->clearRenderContext();
        }
        reader.release();
    }
    GLContextDoneUse(glContext);
    DrainGLContextPool();
    if (const int signal = interruptSignal(); signal != 0) return 128 + signal;
    if (!drawn) return fail("the frame could not be drawn");
    if (!ImageLoader::instance()->saveToPng(rgba.data(), width, height, width * 4, out.temporaryPath())) {
        return fail("cannot write " + output);
    }
    return out.commit(why) ? 0 : fail(why);
}
