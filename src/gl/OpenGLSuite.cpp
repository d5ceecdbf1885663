/*
 * Fills a table of GL function pointers by name through EGL and reads it back by index. Names,
 * count check, clearing, loading and lookup expand the same macro list, so index i means the same
 * entry in each. The constructor nulls the table before loading it. glGetTexLevelParameteriv lies
 * outside the list, so it is cleared and loaded separately and has no index.
 */
#include "gl/OpenGLSuite.h"

#include <EGL/egl.h>

#include <array>
#include <cstddef>

namespace Orrin::Core {

namespace {

#define KY_GL_ENTRY_NAME(name, type) #name,
constexpr std::array<const char*, OpenGLSuite::kEntryCount> kEntryNames = {KY_GLES_ENTRY_POINTS(KY_GL_ENTRY_NAME)};
#undef KY_GL_ENTRY_NAME

#define KY_COUNT_GL_ENTRY(name, type) +1
// Each entry expands to +1, so the sum is the list's length. Without this check a list shorter
// than kEntryCount would still compile, with null names at the tail of kEntryNames.
static_assert(0 KY_GLES_ENTRY_POINTS(KY_COUNT_GL_ENTRY) == OpenGLSuite::kEntryCount,
              "the entry-point list and kEntryCount disagree");
#undef KY_COUNT_GL_ENTRY

template <typename Fn>
void* address(Fn fn) {
    return reinterpret_cast<void*>(fn);
}

}  // namespace

OpenGLSuite::OpenGLSuite(const char* libraryPath) {
    clearEntries();
    if (libraryPath != nullptr && libraryPath[0] != '\0') {
        loadFunctionsFromDll(libraryPath);
        if (libraryHandle != nullptr) {
            return;
        }
    }
    loadFunctionsFromSystem();
}

OpenGLSuite::~OpenGLSuite() = default;

// Loading from a library file is not offered: the system's EGL resolves every entry.
void OpenGLSuite::loadFunctionsFromDll(const char*) {}

void OpenGLSuite::clearEntries() {
    libraryHandle = nullptr;
#define KY_CLEAR_GL_ENTRY(name, type) name = nullptr;
    KY_GLES_ENTRY_POINTS(KY_CLEAR_GL_ENTRY)
#undef KY_CLEAR_GL_ENTRY
    glGetTexLevelParameteriv = nullptr;
}

void OpenGLSuite::loadFunctionsFromSystem() {
    libraryHandle = nullptr;
// The member's own name is the lookup string, so it must match the GL function's spelling exactly.
#define KY_LOAD_GL_ENTRY(name, type) name = reinterpret_cast<type>(eglGetProcAddress(#name));
    KY_GLES_ENTRY_POINTS(KY_LOAD_GL_ENTRY)
#undef KY_LOAD_GL_ENTRY
    glGetTexLevelParameteriv = reinterpret_cast<TexLevelParameterQuery>(eglGetProcAddress("glGetTexLevelParameteriv"));
}

const char* OpenGLSuite::entryName(int index) {
    if (index < 0 || index >= kEntryCount) {
        return nullptr;
    }
    return kEntryNames[static_cast<std::size_t>(index)];
}

void* OpenGLSuite::entry(int index) const {
#define KY_GL_ENTRY_ADDRESS(name, type) address(name),
    // Built anew on each call from the members' current values.
    const std::array<void*, kEntryCount> entries = {KY_GLES_ENTRY_POINTS(KY_GL_ENTRY_ADDRESS)};
#undef KY_GL_ENTRY_ADDRESS
    if (index < 0 || index >= kEntryCount) {
        return nullptr;
    }
    return entries[static_cast<std::size_t>(index)];
}

}  // namespace Orrin::Core
