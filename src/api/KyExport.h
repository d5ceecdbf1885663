#pragma once
// KY_API marks the public classes: the shared library is built with hidden visibility, so these
// are the only symbols it exports (with their type information and virtual tables).
//
// Threading: no code.

#define KY_API __attribute__((visibility("default")))
