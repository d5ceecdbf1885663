// kyhost text: the media tool "text to picture" on the public text canvas.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Environment.h"
#include "HostInput.h"
#include "HostOptions.h"
#include "OutputFile.h"
#include "api/KyTextCanvas.h"
#include "template/RenderSettings.h"
#include "text/FontFace.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "kyhost text: %s\n", message.c_str());
    return 1;
}

// A whole number in [1, limit].
bool parseCount(const std::string& text, long limit, int& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || value < 1 || value > limit) return false;
    out = static_cast<int>(value);
    return true;
}

// A font file is registered and named by its PostScript name; anything else that exists (a
// folder, a device) is refused, and a name that is no file is taken as a font's name (checked when
// the canvas takes it).
bool fontName(const std::string& font, std::string& name, std::string& why) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(font, error);
    if (std::filesystem::is_directory(status)) {
        why = "--font " + font + " is a folder, not a font file or a font family";
        return false;
    }
    // A file there (or behind a folder this user may not enter) that cannot be read is said so,
    // not taken for a font's name.
    const bool blocked = error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory;
    if (blocked || std::filesystem::is_regular_file(status)) {
        if (const std::string unreadable = kyhost::unreadableFile(font); !unreadable.empty()) {
            why = "--font " + unreadable;
            return false;
        }
    }
    if (!std::filesystem::exists(status)) {
        name = font;
        return true;
    }
    // Opened without a log line: a file that is no font gets the one line of the refusal.
    auto face = std::filesystem::is_regular_file(status) ? Orrin::Core::FontFace::openShared(font, 0) : nullptr;
    if (!face) {
        why = "--font " + font + " is not a font file";
        return false;
    }
    Orrin::Core::RenderSettings::loadFontFile(font);  // false when it is registered already
    name = face->postScriptName();
    return true;
}

}  // namespace

int drawText(const HostOptions& options) {
    std::vector<std::string> positional;
    std::string font;
    int size = 96;
    int width = 1080;
    int height = 200;
    const std::vector<std::string>& args = options.args;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg != "--font" && arg != "--size" && arg != "--width" && arg != "--height") {
            positional.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "kyhost: %s needs a value\n", arg.c_str());
            return usageError("text");
        }
        const std::string& value = args[++i];
        if (arg == "--font") {
            font = value;
            continue;
        }
        const long limit = arg == "--size" ? 4096 : 16384;
        int& target = arg == "--size" ? size : arg == "--width" ? width : height;
        if (!parseCount(value, limit, target)) {
            std::fprintf(stderr, "kyhost: %s takes a whole number from 1 to %ld, not \"%s\"\n", arg.c_str(), limit,
                         value.c_str());
            return usageError("text");
        }
    }
    if (positional.size() != 2) return usageError("text");
    const std::string& text = positional[0];
    const std::string& output = positional[1];

    std::string why;
    std::string name;
    if (!font.empty() && !fontName(font, name, why)) return fail(why);
    KyTextCanvas canvas;
    if (!canvas.setFont(name)) {
        return fail("--font " + font + ": no font file, registered font or installed font family has that name");
    }
    if (!(why = kyhost::outputIsInput(output, {font})).empty()) return fail(why);
    OutputFile out;
    if (!out.open(output, {".png"}, "PNG", options.overwrite, why)) return fail(why);

    canvas.setCanvasSize({static_cast<double>(width), static_cast<double>(height)});
    canvas.setArea({0, 0, static_cast<double>(width), static_cast<double>(height)});
    canvas.setFontSize(size);
    canvas.setFillColor({1, 1, 1, 1});
    canvas.setAlignment(KyTextCanvas::AlignCenter);
    canvas.setContent(text);
    canvas.adjustSize();
    if (!canvas.saveToPath(out.temporaryPath())) return kyhost::engineFail("text", output, "cannot write " + output);
    return kyhost::commitOutput("text", out, output);
}
