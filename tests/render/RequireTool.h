#pragma once
// Outside tools (ImageMagick, ffmpeg) are required in CI; elsewhere their absence skips the test.

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TestUtil.h"

#define REQUIRE_TOOL(tool)                                                   \
    do {                                                                     \
        if (!kytest::haveTool(tool)) {                                       \
            if (std::getenv("CI") != nullptr) FAIL() << tool " is missing";  \
            GTEST_SKIP() << tool " is missing";                              \
        }                                                                    \
    } while (0)
