// kyhost edit <project.json> <frame> <out.png>: one frame of an edit project as PNG. Relative media
// paths of the project are taken from the project file's folder. With <out.mp4> in place of the
// frame and the picture, the project is exported (EditExportCommand.cpp).

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>

#include "HostOptions.h"
#include "OutputFile.h"
#include "api/edit/KyEditManager.h"
#include "edit/public/KyWYEditManager.h"
#include "gl/Driver.h"
#include "platform/GLContextPool.h"
#include "source/ImageLoader.h"
#include "template/JsonUtil.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "kyhost edit: %s\n", message.c_str());
    return 1;
}

// The first of the project's unusable resources (relative paths taken from the project's
// folder, the working folder while it loads), and how many more there are.
template <typename List>
std::string firstUnusable(const List& unusable) {
    if (unusable.empty()) return {};
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(unusable.front().path, ec);
    std::string why = (ec ? unusable.front().path : file.string()) + ": " + unusable.front().reason;
    if (unusable.size() > 1) why += " (and " + std::to_string(unusable.size() - 1) + " more unusable resources)";
    return why;
}

// The RGBA pixels of a texture in memory order (the session's output holds its top row first).
std::vector<uint8_t> readTexture(unsigned texture, int width, int height) {
    Orrin::Core::OpenGLSuite* gl = Orrin::Core::Driver::GL();
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    } else {
        rgba.clear();
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &framebuffer);
    return rgba;
}

// Draws frame of the project text and reads it back; empty with the reason when it cannot.
std::vector<uint8_t> drawProjectFrame(const std::string& text, int64_t frame, int& width, int& height,
                                      std::string& why) {
    // The edit size and rate are the project's own (a host could choose others: the project is
    // rescaled into them).
    rapidjson::Document doc;
    if (!Orrin::Core::JsonUtil::parse(doc, text.c_str(), text.size(), why)) {
        why = "the project cannot be read: " + why;
        return {};
    }
    const rapidjson::Value* size = doc.IsObject() ? rapidjson::Pointer("/options").Get(doc) : nullptr;
    auto member = [size](const char* name) {
        const rapidjson::Value* v = size != nullptr && size->IsObject() ? rapidjson::Pointer(name).Get(*size) : nullptr;
        return v != nullptr && v->IsInt() ? v->GetInt() : 0;
    };
    const int w = member("/width");
    const int h = member("/height");
    const int fps = member("/fps");
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || fps <= 0 || fps > 1000) {
        why = "the project has no usable \"options\" (width, height, fps)";
        return {};
    }
    KyEdit::KyWYEditManager session(KyEdit::KyWYOptions(w, h, fps), false, 0u, -1);
    if (!session.loadFromJson(text)) {
        why = "the project cannot be read: " + session.loadError();
        return {};
    }
    if (!session.unusableResources().empty()) {
        why = firstUnusable(session.unusableResources());
        return {};
    }
    width = session.width();
    height = session.height();
    if (frame >= session.frames()) {
        why = "frame " + std::to_string(frame) + " is past the end (the project has " +
              std::to_string(session.frames()) + " frames)";
        return {};
    }
    session.setCurrentFrame(frame);
    session.draw();
    std::vector<uint8_t> rgba = readTexture(session.outputTexture(), width, height);
    if (rgba.empty()) why = "the frame could not be drawn";
    return rgba;
}

}  // namespace

int exportEditProject(const HostOptions& options);  // EditExportCommand.cpp

// A project file is untrusted: a regular file, read whole up to a bound (a real project is a few
// megabytes), or the reason it cannot be.
bool readEditProject(const std::filesystem::path& project, std::string& text, std::string& why) {
    constexpr std::uintmax_t kMaxProjectBytes = 64u << 20;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(project, ec);
    if (ec || !std::filesystem::exists(status)) {
        why = project.string() + ": no such file";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        why = project.string() + ": not a regular file";
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(project, ec);
    if (ec || size > kMaxProjectBytes) {
        why = project.string() + ": larger than " + std::to_string(kMaxProjectBytes >> 20) +
              " MiB, not a project this host reads";
        return false;
    }
    std::ifstream in(project, std::ios::binary);
    text.assign(static_cast<size_t>(size), '\0');
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(size))) {
        why = project.string() + ": cannot be read";
        return false;
    }
    return true;
}

// Why a project session cannot be drawn as its file says: refused, or a resource unusable.
std::string editProjectProblem(const std::string& loadError, const std::vector<KyEditUnusableResource>& unusable) {
    if (!loadError.empty()) return "the project cannot be read: " + loadError;
    return firstUnusable(unusable);
}

int renderEditFrame(const HostOptions& options) {
    if (options.args.size() == 2) return exportEditProject(options);
    if (options.args.size() != 3) return usageError("edit");
    const std::filesystem::path project = std::filesystem::absolute(options.args[0]);
    const std::string& frameText = options.args[1];
    int64_t frame = -1;
    const auto parsed = std::from_chars(frameText.data(), frameText.data() + frameText.size(), frame);
    if (parsed.ec != std::errc() || parsed.ptr != frameText.data() + frameText.size() || frame < 0) {
        std::fprintf(stderr, "kyhost edit: '%s' is not a frame number\n", frameText.c_str());
        return 2;
    }
    std::string text;
    std::string why;
    if (!readEditProject(project, text, why)) return fail(why);
    OutputFile out;
    const std::string output = std::filesystem::absolute(options.args[2]).string();
    if (!out.open(output, {".png"}, "PNG", options.overwrite, why)) return fail(why);

    void* context = Orrin::Core::GLContextGet(0, 0, nullptr);
    if (context == nullptr) return fail("no GL context can be made");
    Orrin::Core::GLContextMakeCurrent(context);
    std::error_code ec;
    const std::filesystem::path before = std::filesystem::current_path(ec);
    std::filesystem::current_path(project.parent_path(), ec);
    int width = 0;
    int height = 0;
    const std::vector<uint8_t> rgba = drawProjectFrame(text, frame, width, height, why);
    if (!before.empty()) std::filesystem::current_path(before, ec);
    Orrin::Core::GLContextDoneUse(context);
    Orrin::Core::DrainGLContextPool();
    if (rgba.empty()) return fail(why);
    if (!Orrin::Core::ImageLoader::instance()->saveToPng(rgba.data(), width, height, width * 4, out.temporaryPath())) {
        return fail("cannot write " + output);
    }
    return out.commit(why) ? 0 : fail(why);
}
