#pragma once
// Key pairs and signatures made by Debian's minisign while the test runs, never kept.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::testing {

class MinisignKey {
 public:
  MinisignKey() {
    const auto made = run({"-G", "-W", "-f", "-p", pub_path().string(), "-s", key_path().string()});
    EXPECT_TRUE(made) << "minisign -G failed";
  }

  // The public-key file's text, and the base64 of it (the build setting's form).
  std::string public_file() const { return *platform::read_file(pub_path()); }
  std::string public_base64() const {
    auto result =
        platform::run_process({.program = "/usr/bin/base64", .args = {"-w0", pub_path().string()}});
    return result && result->succeeded() ? result->out : std::string();
  }

  // The ".minisig" text of `file`; `legacy` signs the file itself instead of its digest.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted = "test release") const {
    const auto sig = dir_ / (file.filename().string() + ".minisig");
    std::vector<std::string> args{
        "-S", "-s", key_path().string(), "-m", file.string(), "-x", sig.string(), "-t", trusted};
    if (legacy) args.insert(args.begin() + 1, "-l");
    if (!run(args)) ADD_FAILURE() << "minisign -S failed";
    return *platform::read_file(sig);
  }

 private:
  std::filesystem::path pub_path() const { return dir_ / "key.pub"; }
  std::filesystem::path key_path() const { return dir_ / "key.sec"; }
  bool run(std::vector<std::string> args) const {
    auto result = platform::run_process({.program = "/usr/bin/minisign",
                                         .args = std::move(args),
                                         .time_limit = std::chrono::seconds(30)});
    return result && result->succeeded();
  }

  ScratchDir dir_;
};

}  // namespace glimmerfold::testing
