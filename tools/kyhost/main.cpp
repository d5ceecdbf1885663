// kyhost: the command-line host of the SDK. Each verb is a row of the table in Verbs.cpp, with its
// usage and the function (one file per verb) that runs it; options shared by the verbs are read in
// HostOptions.cpp (kyhost --help). Standard output carries only a command's result; warnings,
// errors and progress go to standard error. Exit statuses: Verbs.cpp (exitRows).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "HostOptions.h"
#include "Verbs.h"
#include "template/RenderSettings.h"

namespace {

// Fonts are process-wide: the folder named by KY_FONT_DIR, else the system's DejaVu fonts, are
// registered for texts that name them. Texts whose font is not found take the SDK's default face,
// as in any other host: kyhost picks none of its own, so a document draws alike here and there.
void loadHostFonts() {
    const char* env = std::getenv("KY_FONT_DIR");
    const std::string folder = env != nullptr && *env != '\0' ? env : "/usr/share/fonts/truetype/dejavu";
    if (!std::filesystem::is_directory(folder)) return;
    Orrin::Core::RenderSettings::loadFontFromFolder(folder);
}

}  // namespace

int main(int argc, char** argv) {
    keepStandardOutputForResults();
    const HostOptions options = parseHostOptions(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "kyhost: %s (kyhost --help lists the options)\n", options.error.c_str());
        return kExitUsage;
    }
    if (options.version) {
        std::fprintf(resultStream(), "kyhost %s\n", KY_SDK_VERSION);
        return kExitDone;
    }
    if (options.man) {
        kyhost::printManPage(resultStream(), KY_SDK_VERSION);
        return kExitDone;
    }
    if (options.completion) {
        kyhost::printBashCompletion(resultStream());
        return kExitDone;
    }
    if (options.help) {
        printUsage(resultStream(), options.verb);
        return kExitDone;
    }
    if (options.verb.empty()) return usageError("");
    const kyhost::VerbRow* row = kyhost::findVerb(options.verb);
    if (row == nullptr) {
        std::fprintf(stderr, "kyhost: unknown command \"%s\" (kyhost --help lists the commands)\n",
                     options.verb.c_str());
        return kExitUsage;
    }
    applyVerbosity(options.verbosity);
    installInterruptHandlers();
    loadHostFonts();
    const int status = row->run(options);
    endEngineErrors(status);
    return status;
}
