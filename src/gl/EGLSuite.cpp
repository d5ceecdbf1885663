/*
 * Defines an empty suite: construction ignores the path and loads nothing.
 */
#include "gl/EGLSuite.h"

namespace Orrin::Core {

EGLSuite::EGLSuite(const char*) {}

EGLSuite::~EGLSuite() = default;

}  // namespace Orrin::Core
