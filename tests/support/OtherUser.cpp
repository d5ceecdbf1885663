#include "support/OtherUser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "support/TestUtil.h"

namespace kytest {

namespace {

struct Probe {
    std::optional<OtherUser> user;
    std::string reason;
};

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Probe probe(const std::string& program) {
    if (geteuid() != 0) return {std::nullopt, "running a program as another user takes root"};
    if (!haveTool("setpriv")) return {std::nullopt, "setpriv is missing"};
    // Kept for the whole run; the folder goes with the process's static objects.
    static std::vector<std::unique_ptr<TempDir>> copies;
    copies.push_back(std::make_unique<TempDir>());
    const TempDir& folder = *copies.back();
    const std::string copy = folder.file(std::filesystem::path(program).filename().string());
    std::error_code ec;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return {std::nullopt, "cannot copy " + program + ": " + ec.message()};
    if (chmod(folder.path().c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0) {
        return {std::nullopt, "cannot open " + folder.path() + " to other users"};
    }
    OtherUser user{"setpriv --reuid=65534 --regid=65534 --clear-groups ", copy};
    // Through env, as the tests run it: setpriv itself may still start a program that the user it
    // becomes could not reach (it holds root's capabilities until that program starts).
    std::string said;
    if (runCommand(user.prefix + "env " + quoted(copy) + " --help 2>&1", &said) != 0) {
        return {std::nullopt, "a copy of " + program + " in " + folder.path() +
                                  " cannot be run as uid 65534 here: " + said.substr(0, 300)};
    }
    return {user, ""};
}

const Probe& probed(const std::string& program) {
    static std::mutex lock;
    static std::map<std::string, Probe> probes;
    std::lock_guard<std::mutex> hold(lock);
    auto found = probes.find(program);
    if (found == probes.end()) found = probes.emplace(program, probe(program)).first;
    return found->second;
}

}  // namespace

std::optional<OtherUser> otherUser(const std::string& program) { return probed(program).user; }

std::string otherUserUnavailable(const std::string& program) { return probed(program).reason; }

}  // namespace kytest
