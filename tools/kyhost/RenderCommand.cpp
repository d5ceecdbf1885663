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

#include "Environment.h"
#include "HostInput.h"
#include "HostOptions.h"
#include "OutputFile.h"
#include "api/internal/EngineAccess.h"
#include "api/template/KyTemplate.h"
#include "api/template/internal/TemplateSessionContent.h"
#include "foundation/FileManager.h"
#include "foundation/TimeUnit.h"
#include "platform/GLContextPool.h"
#include "platform/TemplateRenderSession.h"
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
    for (const std::string& file : replacements) {
        if (!(why = kyhost::checkUserFile(file)).empty()) return fail(why);
    }
    if (!kyhost::fillSlots(*kyTemplate, replacements, options, why)) return fail(why);
    if (!(why = kyhost::findUnreadableAsset(*kyTemplate, replacements.size())).empty()) return fail(why);
    // After the replacements: a dynamic template's length follows its files.
    const int64_t frames = kyTemplate->videoDuration();
    if (frame >= frames) {
        return fail("frame " + std::to_string(frame) + " is past the end (the template has " + std::to_string(frames) +
                    " frames)");
    }
    if (!(why = kyhost::outputIsInput(output, kyhost::templateFiles(*kyTemplate, replacements))).empty()) {
        return fail(why);
    }
    OutputFile out;
    if (!out.open(output, {".png"}, "PNG", options.overwrite, why)) return fail(why);

    const int width = static_cast<int>(kyTemplate->getOutputWidth());
    const int height = static_cast<int>(kyTemplate->getOutputHeight());
    TemplateRenderSession::Options sessionOptions;
    sessionOptions.width = width;
    sessionOptions.height = height;
    sessionOptions.output = TemplateRenderSession::Output::FrameReader;
    TemplateRenderSession::Failure failure;
    auto session =
        TemplateRenderSession::create(std::make_unique<TemplateSessionContent>(kyTemplate), sessionOptions, &failure);
    if (failure.noGLContext) {
        std::string cause;
        return kyhost::environmentFail("render", kyhost::probeGL(cause) ? "no GL context can be made" : cause);
    }
    std::vector<uint8_t> rgba;
    bool drawn = false;
    std::string undecoded;
    if (session && session->renderContext()) {
        // Drawn flipped into GL's bottom-up order, as for an export, and read back upright.
        session->seek(TimeUnit(frame, session->renderContext()->frameRate()));
        session->drawFrame();
        drawn = session->readPicture(frame, rgba);
        undecoded = session->drawFailure();
    }
    session.reset();
    DrainGLContextPool();
    if (const int signal = interruptSignal(); signal != 0) return 128 + signal;
    // A frame without one of its files is not the template's frame.
    if (!undecoded.empty()) return fail(undecoded);
    if (!drawn) return kyhost::engineFail("render", output, "the frame could not be drawn");
    // A still for a look or a comparison: the pixels matter, not the last bytes of the file.
    if (!ImageLoader::instance()->saveToPng(rgba.data(), width, height, width * 4, out.temporaryPath(), true)) {
        return kyhost::engineFail("render", output, "cannot write " + output);
    }
    return kyhost::commitOutput("render", out, output);
}
