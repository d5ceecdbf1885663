/*
 * Redirects standard error through gtest's capture around one call, flushing the C++ and C streams
 * before reading it back.
 */
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

#include "foundation/CoreLog.h"

namespace kytest {

std::string captureLog(const std::function<void()>& fn) {
    setLoggerLevel(1);
    testing::internal::CaptureStderr();
    fn();
    std::cerr.flush();
    std::fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

}  // namespace kytest
