#pragma once
// Opens the Config of a template folder that must be of one kind (a filter, a camera template):
// the public classes over such folders refuse every other folder the same way.
//
// Threading: any thread.

#include <memory>
#include <string>

namespace Orrin::Core {
class Config;
}

class KindedConfig {
public:
    // The folder's Config when it is valid and its template type has kindBit; otherwise null, with
    // the log line "config is not match".
    static std::unique_ptr<Orrin::Core::Config> open(const std::string& folder, int kindBit);
};
