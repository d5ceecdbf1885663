#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

#include "foundation/CoreLog.h"

namespace kytest {

std::string captureLog(const std::function<void()>& fn) {
    setLoggerLevel(1);
    testing::internal::CaptureStdout();
    fn();
    std::cout.flush();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace kytest
