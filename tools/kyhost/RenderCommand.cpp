// kyhost render <template> <frame> <out.png> [replacement...]
// Draws one frame of a template folder, its replaceable slots filled with the given files in
// order (as kyhost export fills them), and writes it as an upright PNG. Nothing is written when
// anything fails; the reason goes to standard error and the exit status is not 0 (2 for a
// malformed command line, 1 otherwise).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

int renderTemplateFrame(const std::vector<std::string>& args) {
    using namespace Orrin::Core;
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: kyhost render <templateDir> <frame> <out.png> [replacement...]\n");
        return 2;
    }
    const std::string& folder = args[0];
    const std::string& output = args[2];
    const std::vector<std::string> replacements(args.begin() + 3, args.end());
    int64_t frame = 0;
    if (!parseFrame(args[1], frame)) {
        std::fprintf(stderr, "kyhost render: the frame must be a whole number from 0, not \"%s\"\n", args[1].c_str());
        return 2;
    }

    auto kyTemplate = KyTemplate::create(folder, KyTemplate::TypeExport);
    if (!kyTemplate || !kyTemplate->isVaild()) return fail(folder + " is not a template that can be drawn");
    Config* config = EngineAccess::config(*kyTemplate);
    for (const std::string& file : replacements) {
        if (!FileManager::isFile(file)) return fail("cannot read the replacement " + file);
    }
    // A dynamic template lays out as many files as it is given; a normal one has fixed slots.
    const size_t slots = config->getReplaceableAssets().size();
    if ((config->templateType() & TemplateDynamic) == 0 && replacements.size() > slots) {
        return fail(std::to_string(replacements.size()) + " replacements given, but the template has " +
                    std::to_string(slots) + " replaceable slots");
    }
    if (!replacements.empty()) kyTemplate->setReplaceableFilePaths(replacements);
    // After the replacements: a dynamic template's length follows its files.
    const int64_t frames = kyTemplate->videoDuration();
    if (frame >= frames) {
        return fail("frame " + std::to_string(frame) + " is past the end (the template has " + std::to_string(frames) +
                    " frames)");
    }

    const int width = static_cast<int>(kyTemplate->getOutputWidth());
    const int height = static_cast<int>(kyTemplate->getOutputHeight());
    TemplateRenderSession::Options options;
    options.width = width;
    options.height = height;
    options.output = TemplateRenderSession::Output::FrameReader;
    TemplateRenderSession::Failure failure;
    auto session = TemplateRenderSession::create(std::make_unique<TemplateSessionContent>(kyTemplate), options, &failure);
    if (failure.noGLContext) return fail("no GL context can be made");
    std::vector<uint8_t> rgba;
    bool drawn = false;
    if (session && session->renderContext()) {
        // Drawn flipped into GL's bottom-up order, as for an export, and read back upright.
        session->seek(TimeUnit(frame, session->renderContext()->frameRate()));
        session->drawFrame();
        drawn = session->readPicture(frame, rgba);
    }
    session.reset();
    DrainGLContextPool();
    if (!drawn) return fail("the frame could not be drawn");
    if (!ImageLoader::instance()->saveToPng(rgba.data(), width, height, width * 4, output)) {
        return fail("cannot write " + output);
    }
    return 0;
}
