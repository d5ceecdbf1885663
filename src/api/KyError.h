#pragma once
// The error value that public classes hand to their delegates: a domain ("WYError"), a code and
// user information whose entry "error message" holds the human-readable text.
//
// Threading: a plain value; any thread.

#include <cstdint>
#include <map>
#include <string>

#include <kysdk/api/KyExport.h>

struct KY_API KyError {
    static constexpr const char* kDomain = "WYError";
    static constexpr const char* kMessageKey = "error message";
    // The input file the failure is about, when it is one that cannot be read or decoded (the
    // message then starts with it): the host's request, not the SDK, is what cannot be done.
    static constexpr const char* kFileKey = "file";

    std::string domain = kDomain;
    int32_t code = 0;
    std::map<std::string, std::string> userInfo;

    // The text under "error message", or "" when there is none.
    std::string message() const;
};

// The error factory of the public classes.
class KY_API WYError {
public:
    // An error of domain "WYError" with the code and a copy of the given entries (none: empty).
    static KyError generateWYError(int32_t code, const std::map<std::string, std::string>& userInfo = {});
    // Shorthand: the text under "error message".
    static KyError withMessage(int32_t code, const std::string& message);
    // An error about an input file: the message, and the file under KyError::kFileKey.
    static KyError aboutFile(int32_t code, const std::string& file, const std::string& message);
};
