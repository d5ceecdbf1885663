#include "Environment.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "HostOptions.h"
#include "OutputFile.h"
#include "api/KyCommon.h"
#include "foundation/TempFolder.h"

namespace kyhost {

namespace {

// Fewer free bytes than this in a folder's file system count as a full disk: the muxer writes in
// blocks of this order, so a write that failed left at most about this much.
constexpr unsigned long long kFullBelowBytes = 1 << 20;

bool diskFull(const std::string& folder) {
    struct statvfs fs {};
    if (folder.empty() || statvfs(folder.c_str(), &fs) != 0) return false;
    return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kFullBelowBytes;
}

std::string folderOf(const std::string& path) {
    const std::filesystem::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : ".";
}

// The output's folder when it is gone (removed while the work ran), else empty.
std::string goneFolder(const std::string& output) {
    const std::string folder = folderOf(output);
    struct stat status {};
    return stat(folder.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR) ? folder : std::string();
}

// The errors of a write whose cause is the machine's, not the path's, as they are said.
const struct {
    int error;
    const char* says;
} kWriteErrors[] = {{ENOSPC, "disk full writing "},
                    {EDQUOT, "disk quota exceeded writing "},
                    {EFBIG, "file size limit reached writing "},
                    {EIO, "input/output error writing "},
                    {EROFS, "read-only file system writing "}};

}  // namespace

bool probeGL(std::string& text) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = getPlatformDisplay != nullptr
                             ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                             : EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY) {
        text = "no GL display: Mesa's EGL surfaceless platform not found";
        return false;
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
        text = std::string("no GL display: Mesa's EGL surfaceless platform cannot start (EGL error ") + code + ")";
        return false;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext ctx = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    bool ok = false;
    text = "no GL context: the EGL display offers no OpenGL ES 3";
    if (ctx != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        text = std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))) + " / " +
               reinterpret_cast<const char*>(glGetString(GL_VERSION));
        ok = true;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (ctx != EGL_NO_CONTEXT) eglDestroyContext(display, ctx);
    eglTerminate(display);
    return ok;
}

std::string environmentProblem(const std::string& output) {
    // The output as the user gave it: the hidden file the work went to is no name of theirs.
    const std::string& name = output;
    if (const std::string folder = goneFolder(output); !folder.empty()) {
        return "the folder " + folder + " of " + name + " is gone (removed while the work ran)";
    }
    // A full temporary folder is said as such when the output's disk has room: the work that
    // waited there is what could not be written.
    const std::string temporary = Orrin::Core::TempFolder::systemPath();
    const bool temporaryFull = diskFull(temporary) && !diskFull(folderOf(output));
    if (temporaryFull) return "disk full in the temporary folder " + temporary + " (TMPDIR) writing " + name;
    // A write that failed says its system error in the engine's error line.
    for (const std::string& line : engineErrors()) {
        for (const auto& known : kWriteErrors) {
            if (line.find(std::strerror(known.error)) != std::string::npos) return known.says + name;
        }
    }
    if (diskFull(folderOf(output))) return "disk full writing " + name;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        return "file size limit reached writing " + name +
               " (ulimit -f: " + std::to_string(static_cast<unsigned long long>(limit.rlim_cur)) + " bytes)";
    }
    if (std::string gl; !probeGL(gl)) return gl;
    return {};
}

std::string temporaryFolderProblem() {
    if (!Orrin::Core::TempFolder::path().empty()) return {};
    const std::string base = Orrin::Core::TempFolder::systemPath();
    struct stat status {};
    std::string reason = "it takes no new folder";
    if (stat(base.c_str(), &status) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISDIR(status.st_mode)) {
        reason = "not a folder";
    } else if (access(base.c_str(), W_OK | X_OK) != 0) {
        reason = std::strerror(errno);
    } else if (diskFull(base)) {
        reason = "the disk is full";
    }
    return "no temporary folder can be made in " + base + " (TMPDIR): " + reason;
}

int environmentFail(const std::string& verb, const std::string& why) {
    std::fprintf(stderr, "kyhost %s: %s\n", verb.c_str(), why.c_str());
    return kExitEnvironment;
}

int engineFail(const std::string& verb, const std::string& output, const std::string& fallback) {
    const std::string cause = environmentProblem(output);
    return environmentFail(verb, cause.empty() ? withEngineReason(fallback) : cause);
}

int commitOutput(const std::string& verb, OutputFile& out, const std::string& output) {
    std::string why;
    if (out.commit(why)) return 0;
    if (const std::string folder = goneFolder(output); !folder.empty()) {
        return environmentFail(verb,
                               "the folder " + folder + " of " + output + " is gone (removed while the work ran)");
    }
    for (const auto& known : kWriteErrors) {
        if (out.commitError() == known.error) return environmentFail(verb, known.says + output);
    }
    std::fprintf(stderr, "kyhost %s: %s\n", verb.c_str(), why.c_str());
    return 1;
}

}  // namespace kyhost
