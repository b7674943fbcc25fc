#pragma once
// Another local user ("nobody"), for the tests of what someone else on the machine can read or
// change: root runs their commands through setpriv, and root alone can.

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace glimmerfold::testing {

struct SecondUser {
  uid_t uid;
  gid_t gid;

  // The request that runs `command` (a program and its arguments) as them.
  platform::ProcessRequest run_as(const std::vector<std::string>& command) const {
    std::vector<std::string> args = {"--reuid=" + std::to_string(uid),
                                     "--regid=" + std::to_string(gid), "--clear-groups", "--"};
    args.insert(args.end(), command.begin(), command.end());
    return {.program = "/usr/bin/setpriv", .args = std::move(args)};
  }
};

// The second user, or why none can act here (for GTEST_SKIP).
inline std::expected<SecondUser, std::string> second_user() {
  if (::geteuid() != 0) return std::unexpected("acting as a second local user needs root");
  const passwd* other = ::getpwnam("nobody");
  if (other == nullptr) return std::unexpected("no second local user (\"nobody\") on this machine");
  if (!std::filesystem::exists("/usr/bin/setpriv"))
    return std::unexpected("setpriv (util-linux) is missing");
  return SecondUser{.uid = other->pw_uid, .gid = other->pw_gid};
}

}  // namespace glimmerfold::testing
