/*
 * Builds error values: the two shorthands fill in the user-information entries and go through
 * generateWYError, and message() reads the text back under the same key.
 */
#include "api/KyError.h"

std::string KyError::message() const {
    // find leaves the map untouched; operator[] would insert a missing key and cannot be used in a
    // const method.
    auto it = userInfo.find(kMessageKey);
    return it == userInfo.end() ? std::string() : it->second;
}

KyError WYError::generateWYError(int32_t code, const std::map<std::string, std::string>& userInfo) {
    KyError error;
    error.code = code;
    error.userInfo = userInfo;
    return error;
}

KyError WYError::withMessage(int32_t code, const std::string& message) {
    return generateWYError(code, {{KyError::kMessageKey, message}});
}

KyError WYError::aboutFile(int32_t code, const std::string& file, const std::string& message) {
    return generateWYError(code, {{KyError::kMessageKey, message}, {KyError::kFileKey, file}});
}
