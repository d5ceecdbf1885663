#pragma once
// Base of every object that owns GL resources, and the GL version query.
//
// Threading: getOpenGLVersion only on the thread whose GL context is current.

namespace Orrin::Core {

class GLBase {
public:
    virtual ~GLBase();

    // Version code of the current context: 0 without a version string; GL ES 1.x 1, 2.x 2, 3.0 3,
    // 3.1 4, 3.2 (or any later ES) 5; desktop GL 1.0..4.1 as 20..33, anything else 34.
    static int getOpenGLVersion();
    // The same code for a given version string (null gives 0).
    static int openGLVersionFromString(const char* version);
};

}  // namespace Orrin::Core
