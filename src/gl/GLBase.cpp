/*
 * Turns the GL version string of the current context into a small integer code. ES and desktop
 * codes occupy separate ranges, so a single number also tells the two families apart.
 */
#include "gl/GLBase.h"

#include <cstring>

#include "gl/Driver.h"

namespace Orrin::Core {

GLBase::~GLBase() = default;

int GLBase::getOpenGLVersion() {
    const GLubyte* version = Driver::GL()->glGetString(GL_VERSION);
    return openGLVersionFromString(reinterpret_cast<const char*>(version));
}

int GLBase::openGLVersionFromString(const char* version) {
    if (version == nullptr) {
        return 0;
    }
    // ES is tested first and its text may stand anywhere in the string, while a desktop version
    // must be at the very start.
    if (std::strstr(version, "OpenGL ES") != nullptr) {
        static const struct {
            const char* text;
            int code;
        } kEs[] = {
            {"OpenGL ES 3.2", 5}, {"OpenGL ES 3.1", 4}, {"OpenGL ES 3.0", 3}, {"OpenGL ES 2.", 2}, {"OpenGL ES 1.", 1}};
        for (const auto& es : kEs) {
            if (std::strstr(version, es.text) != nullptr) {
                return es.code;
            }
        }
        return 5;
    }
    static const char* const kDesktop[] = {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "2.0",
                                           "2.1", "3.0", "3.1", "3.2", "3.3", "4.0", "4.1"};
    for (int i = 0; i < static_cast<int>(sizeof(kDesktop) / sizeof(kDesktop[0])); ++i) {
        if (std::strncmp(version, kDesktop[i], 3) == 0) {
            // The code is 20 plus the table index, so the order of kDesktop matters: "3.3.0"
            // matches index 11 and gives 31, while "4.6" matches nothing and gives 34.
            return 20 + i;
        }
    }
    return 34;
}

}  // namespace Orrin::Core
