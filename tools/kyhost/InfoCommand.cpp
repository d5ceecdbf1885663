// kyhost info: the SDK's version, the GL renderer on a headless EGL context and FFmpeg's versions.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <cstdio>
#include <string>

#include "Environment.h"
#include "HostOptions.h"

namespace {

// FFmpeg packs a version into one integer, major above two low bytes for minor and micro: 0x3C1F66
// gives "60.31.102".
std::string versionText(unsigned v) {
    return std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) + "." +
           std::to_string(AV_VERSION_MICRO(v));
}

}  // namespace

int showInfo(const HostOptions& options) {
    if (!options.args.empty()) return usageError("info");
    std::FILE* out = resultStream();
    std::string gl;
    // gl is used either way: as the renderer text on success, as the reason in brackets on
    // failure.
    const bool glWorks = kyhost::probeGL(gl);
    std::fprintf(out, "KySdk %s\n", KY_SDK_VERSION);
    // The temporary string lives until fprintf returns, so its c_str() stays valid here.
    std::fprintf(out, "GL: %s\n", glWorks ? gl.c_str() : ("unavailable (" + gl + ")").c_str());
    std::fprintf(out, "libavformat %s, libavcodec %s, libavutil %s\n", versionText(avformat_version()).c_str(),
                 versionText(avcodec_version()).c_str(), versionText(avutil_version()).c_str());
    // Unavailable GL is a result to print, so the status is still 0.
    return 0;
}
