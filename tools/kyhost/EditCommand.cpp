// kyhost edit <project.json> <frame> <out.png>: one frame of an edit project as PNG. Relative media
// paths of the project are taken from the project file's folder. With <out.mp4> in place of the
// frame and the picture, the project is exported (EditExportCommand.cpp).

#include <rapidjson/document.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Environment.h"
#include "HostInput.h"
#include "HostOptions.h"
#include "OutputFile.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/internal/EditSessionContent.h"
#include "edit/public/KyWYEditManager.h"
#include "foundation/FileManager.h"
#include "foundation/TimeUnit.h"
#include "platform/GLContextPool.h"
#include "platform/TemplateRenderSession.h"
#include "source/ImageLoader.h"
#include "template/JsonUtil.h"

namespace {

const char* const kNoContext = "no GL context can be made";

int fail(const std::string& message) {
    std::fprintf(stderr, "kyhost edit: %s\n", message.c_str());
    return 1;
}

// The first of the project's unusable resources, and how many more there are.
template <typename List>
std::string firstUnusable(const List& unusable) {
    if (unusable.empty()) return {};
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(unusable.front().path, ec);
    std::string why = (ec ? unusable.front().path : file.string()) + ": " + unusable.front().reason;
    if (unusable.size() > 1) why += " (and " + std::to_string(unusable.size() - 1) + " more unusable resources)";
    return why;
}

// Draws frame of the project text through a render session and reads it back, top row first;
// empty with the reason when it cannot. Relative media paths are taken from folder.
std::vector<uint8_t> drawProjectFrame(std::string text, const std::string& folder, int64_t frame, int& width,
                                      int& height, std::string& why) {
    // Size and rate 0: the project's own (a host could choose others: the project is rescaled
    // into them).
    KyEdit::KyWYOptions options(0, 0, 0);
    options.setBasePath(folder);
    // The text moves on: a project of tens of megabytes is held once.
    auto content = std::make_unique<EditSessionContent>(options, std::move(text));
    const EditSessionContent& project = *content;
    Orrin::Core::TemplateRenderSession::Options sessionOptions;
    sessionOptions.output = Orrin::Core::TemplateRenderSession::Output::Drawable;
    sessionOptions.sizeFromContent = true;
    const auto session = Orrin::Core::TemplateRenderSession::create(std::move(content), sessionOptions);
    if (!session) {
        why = kNoContext;
        return {};
    }
    KyEdit::KyWYEditManager& edit = *project.edit();
    if (!edit.loadError().empty()) {
        why = "the project cannot be read: " + edit.loadError();
        return {};
    }
    if (!edit.unusableResources().empty()) {
        why = firstUnusable(edit.unusableResources());
        return {};
    }
    if (edit.width() <= 0 || edit.height() <= 0 || edit.fps() <= 0) {
        why = "the project has no usable \"options\" (width, height, fps)";
        return {};
    }
    if (frame >= edit.frames()) {
        why = "frame " + std::to_string(frame) + " is past the end (the project has " + std::to_string(edit.frames()) +
              " frames)";
        return {};
    }
    width = session->width();
    height = session->height();
    std::vector<uint8_t> rgba;
    session->seek(Orrin::Core::TimeUnit(frame, static_cast<double>(edit.fps())));
    session->drawFrame();
    if (!session->readPicture(frame, rgba)) why = withEngineReason("the frame could not be drawn");
    // A frame without one of its files is not the project's frame.
    if (const std::string undecoded = session->drawFailure(); !undecoded.empty()) {
        why = undecoded;
        return {};
    }
    return rgba;
}

}  // namespace

int exportEditProject(const HostOptions& options);  // EditExportCommand.cpp

// A project file is untrusted: a regular file, read whole up to a bound (a real project is a few
// megabytes), or the reason it cannot be.
bool readEditProject(const std::filesystem::path& project, std::string& text, std::string& why) {
    // A folder on the way that this user may not enter is not a missing file.
    if (why = kyhost::unreadableFile(project.string()); !why.empty()) return false;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(project, ec);
    if (ec) {
        why = project.string() + ": cannot be read";
        return false;
    }
    if (const std::string tooLarge = Orrin::Core::JsonUtil::sizeProblem(size); !tooLarge.empty()) {
        why = project.string() + ": " + tooLarge;
        return false;
    }
    std::ifstream in(project, std::ios::binary);
    text.assign(static_cast<size_t>(size), '\0');
    if (!in || !in.read(text.data(), static_cast<std::streamsize>(size))) {
        why = project.string() + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

// The files an export of the project reads: the project and every "path" it names (a relative
// one from the project's folder, as the session takes it).
static std::vector<std::string> editProjectFiles(const std::filesystem::path& project, const std::string& text) {
    std::vector<std::string> files = {project.string()};
    rapidjson::Document doc;
    std::string why;
    if (!Orrin::Core::JsonUtil::parse(doc, text.data(), text.size(), why)) return files;
    std::vector<const rapidjson::Value*> pending = {&doc};
    while (!pending.empty()) {
        const rapidjson::Value* value = pending.back();
        pending.pop_back();
        if (value->IsArray()) {
            for (const rapidjson::Value& item : value->GetArray()) pending.push_back(&item);
        } else if (value->IsObject()) {
            for (const auto& member : value->GetObject()) {
                if (member.name == "path" && member.value.IsString() && member.value.GetStringLength() > 0) {
                    const std::filesystem::path file(
                        std::string(member.value.GetString(), member.value.GetStringLength()));
                    files.push_back((file.is_absolute() ? file : project.parent_path() / file).string());
                } else {
                    pending.push_back(&member.value);
                }
            }
        }
    }
    return files;
}

// Why the project's files cannot be read for an export to output: one of them is the output, or a
// clip breaks the rule for damaged media (checked here, as every verb checks its inputs, before
// anything is drawn); empty otherwise.
std::string editInputProblem(const std::filesystem::path& project, const std::string& text, const std::string& output) {
    const std::vector<std::string> files = editProjectFiles(project, text);
    if (std::string why = kyhost::outputIsInput(output, files); !why.empty()) return why;
    for (size_t i = 1; i < files.size(); ++i) {
        if (std::string why = kyhost::damagedMedia(files[i]); !why.empty()) return why;
    }
    return {};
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
    if (!readEditProject(options.args[0], text, why)) return fail(why);
    const std::string& output = options.args[2];
    if (!(why = editInputProblem(project, text, output)).empty()) return fail(why);
    OutputFile out;
    if (!out.open(output, {".png"}, "PNG", options.overwrite, why)) return fail(why);

    int width = 0;
    int height = 0;
    const std::vector<uint8_t> rgba =
        drawProjectFrame(std::move(text), project.parent_path().string(), frame, width, height, why);
    // The session's GL context went back to the pool; nothing else will draw in this process.
    Orrin::Core::DrainGLContextPool();
    if (rgba.empty() && why == kNoContext) {
        // Not the user's mistake: the environment's own status, with the display's cause when seen.
        std::string cause;
        return kyhost::environmentFail("edit", kyhost::probeGL(cause) ? why : cause);
    }
    if (rgba.empty()) return fail(why);
    if (!Orrin::Core::ImageLoader::instance()->saveToPng(rgba.data(), width, height, width * 4, out.temporaryPath())) {
        return kyhost::engineFail("edit", output, "cannot write " + output);
    }
    return kyhost::commitOutput("edit", out, output);
}
