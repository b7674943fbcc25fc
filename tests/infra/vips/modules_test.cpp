#include "infra/vips/modules.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "infra/vips/run_command.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/second_user.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::vips {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::kVips;
using testing::ScratchDir;

// The real vips' module folder ("/usr/lib/x86_64-linux-gnu/vips-modules-8.14").
fs::path real_module_folder() {
  for (const auto& lib : fs::directory_iterator("/usr/lib"))
    for (const fs::path& p : {lib.path(), lib.path() / "vips-modules-8.14"})
      if (p.filename().string().starts_with("vips-modules-") && fs::is_directory(p)) return p;
  return {};
}

// Runs `vips` with the home module_home makes for `needed` in the child's private folder; gives
// what it printed and the home it was given ("" for none).
struct Listed {
  std::string out, home;
};
Listed run_with_home(const fs::path& vips, const Modules& needed, std::vector<std::string> args) {
  Listed listed;
  const auto r = platform::run_process(
      {.program = vips, .args = std::move(args), .prepare = [&](const fs::path& folder) {
         auto env = module_home(vips, needed, folder);
         for (const auto& [name, value] : env)
           if (name == "VIPSHOME") listed.home = value;
         return env;
       }});
  EXPECT_TRUE(r && r->succeeded()) << (r ? r->err : r.error().message);
  if (r) listed.out = platform::utf8_lossy(r->out);
  return listed;
}

TEST(ModuleHome, VipsLoadsOnlyTheModulesAJobsReaderAndSaverNeed) {
  struct Case {
    std::string_view loader, saver;
    std::vector<std::string_view> present, absent;
  };
  const Case cases[] = {
      {"jpegload",
       "webpsave",
       {"(jpegload)", "(pngsave)", "(webpsave)", "(gifsave)", "(tiffload)", "(svgload)"},
       {"(heifload)", "(jxlload)", "(magickload)", "(pdfload)", "(openslideload)"}},
      {"heifload",
       "jpegsave",
       {"(heifload)", "(heifsave)", "(jpegsave)"},
       {"(magickload)", "(pdfload)", "(openslideload)", "(jxlload)"}},
      {"jpegload", "heifsave", {"(heifsave)"}, {"(magickload)"}},
      {"magickload", "jxlsave", {"(magickload)", "(jxlsave)"}, {"(heifload)", "(pdfload)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.loader, c.saver));
    const auto listed =
        run_with_home(kVips, modules_for({c.loader, c.saver}), {"-l", "VipsForeign"});
    // The home lies in the child's own folder and went with it.
    EXPECT_TRUE(fs::path(listed.home)
                    .parent_path()
                    .filename()
                    .string()
                    .starts_with(platform::kToolTempPrefix))
        << listed.home;
    EXPECT_FALSE(fs::exists(listed.home));
    for (const auto name : c.present) EXPECT_TRUE(listed.out.contains(name)) << name;
    for (const auto name : c.absent) EXPECT_FALSE(listed.out.contains(name)) << name;
  }
}

TEST(ModuleHome, NoneForAVipsWhoseModuleFolderCannotBeTold) {
  ScratchDir dir;
  // A vips outside any prefix, and one whose prefix holds two module folders.
  const fs::path alone = dir.script("alone/vips", "exec /usr/bin/vips \"$@\"");
  const fs::path twice = dir.script("prefix/bin/vips", "exec /usr/bin/vips \"$@\"");
  fs::create_directories(dir / "prefix/lib/vips-modules-8.13");
  fs::create_directories(dir / "prefix/lib/x86_64-linux-gnu/vips-modules-8.14");
  fs::create_directories(dir / "child");
  for (const fs::path& vips : {alone, twice})
    EXPECT_TRUE(module_home(vips, {}, dir / "child").empty()) << vips;
  EXPECT_TRUE(fs::is_empty(dir / "child"));
}

// Small pictures of each kind the plug-in modules read, made by the real vips.
struct Pictures {
  explicit Pictures(const fs::path& dir) : dir(dir) {
    testing::vips_run({"black", (dir / "b.v").string(), "64", "48", "--bands", "3"});
    testing::vips_run({"heifsave", (dir / "b.v").string(), heic.string(), "--compression", "hevc"});
  }
  fs::path dir, heic = dir / "phone.heic";
};

// The jobs whose vips needs a module, and one that needs none: each converts.
void convert_each_kind(const fs::path& vips, const Pictures& in, const fs::path& out) {
  const auto o = [&](std::string_view name) { return (out / name).string(); };
  const std::vector<std::string> jobs[] = {
      {"heifsave", in.heic.string(), o("phone.avif"), "--compression", "av1"},
      {"heifsave", (in.dir / "b.v").string(), o("photo.heic"), "--compression", "hevc"},
      {"jxlsave", (in.dir / "b.v").string(), o("photo.jxl")},
      {"copy", in.heic.string(), o("phone.jpg")},
      {"jpegsave", (in.dir / "b.v").string(), o("photo.jpg")},
  };
  for (const auto& args : jobs) {
    SCOPED_TRACE(args.front() + " " + args[2]);
    fs::remove(args[2]);
    const Modules needed = modules_for({args[1].ends_with(".heic") ? "heifload" : "vipsload",
                                        args.front() == "copy" ? "jpegsave" : args.front()});
    const auto ran = run_vips_command(vips, args, args[2], 1, needed);
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(testing::image_header(args[2], "width"), "64");
  }
}

// Another local user who can write to the folder XDG_CACHE_HOME names (a cache under /tmp, or
// on a shared disk) lays a home of theirs with a module of theirs where the program's cache
// would be, and keeps moving it away and back while jobs run: vips never loads their module,
// and every job converts, also once the cache folder is gone.
TEST(ModuleHome, AModuleOfAnotherUserInTheCacheFolderIsNeverLoaded) {
  const auto other = testing::second_user();
  if (!other) GTEST_SKIP() << other.error();
  const fs::path real = real_module_folder();
  ASSERT_FALSE(real.empty());

  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  testing::ScopedEnv env;
  const fs::path cache = dir / "cache", note = dir / "loaded";
  env.set("XDG_CACHE_HOME", cache.string());
  env.set("GLIMMERFOLD_FOREIGN_MODULE_NOTE", note.string());
  // Their homes, for every set of modules, where the program kept its own.
  std::string key = real.string().substr(1);
  std::ranges::replace(key, '/', '-');
  const fs::path homes = cache / "com.vesk.glimmerfold/vips-modules" / key;
  for (const char* set : {"core", "heif", "jxl"}) {
    const fs::path mods = homes / set / real.parent_path().filename() / real.filename();
    fs::create_directories(mods);
    for (const auto& m : fs::directory_iterator(real))
      fs::create_symlink(m.path(), mods / m.path().filename());
    fs::copy_file(GLIMMERFOLD_FOREIGN_VIPS_MODULE, mods / "vips-zz.so");
  }
  for (const auto& e : fs::recursive_directory_iterator(cache))
    ASSERT_EQ(::lchown(e.path().c_str(), other->uid, other->gid), 0) << e.path();
  ASSERT_EQ(::chown(cache.c_str(), other->uid, other->gid), 0);
  // Their module runs in a vips that reads their home.
  const auto theirs = platform::run_process({.program = kVips,
                                             .args = {"-l", "VipsForeign"},
                                             .env = {{"VIPSHOME", (homes / "heif").string()}}});
  ASSERT_TRUE(theirs && theirs->succeeded());
  ASSERT_TRUE(fs::exists(note)) << "the foreign module was not loaded from a home of theirs";
  fs::remove(note);

  // Their swapping, as they choose, until told to stop (or a few thousand moves).
  const fs::path stop = dir / "stop", ready = cache / "swapping",
                 app = cache / "com.vesk.glimmerfold";
  std::atomic<bool> swapper_ended = false;
  std::jthread swapper([&] {
    const std::string script = fmt::format(
        "i=0; while [ ! -e '{0}' ] && [ $i -lt 3000 ]; do\n"
        "  mv '{1}' '{1}.aside' && mv '{1}.aside' '{1}'; [ $i -eq 0 ] && : > '{2}'\n"
        "  i=$((i + 1))\n"
        "done",
        stop.string(), app.string(), ready.string());
    const auto r = platform::run_process(other->run_as({"/bin/sh", "-c", script}));
    EXPECT_TRUE(r && r->succeeded()) << (r ? r->err : r.error().message);
    swapper_ended = true;
  });
  // Waits for their first move; the bound only ends a test that would otherwise hang.
  for (const auto give_up = std::chrono::steady_clock::now() + 60s;
       !fs::exists(ready) && !swapper_ended && std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(fs::exists(ready));

  const Pictures in(dir.path());
  fs::create_directories(dir / "out");
  convert_each_kind(kVips, in, dir / "out");
  std::ofstream(stop) << "";
  swapper.join();
  EXPECT_FALSE(fs::exists(note)) << "a vips of the program loaded the other user's module";
  // The program laid nothing of its own there.
  for (const auto& e : fs::recursive_directory_iterator(cache)) {
    struct stat st {};
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other->uid) << e.path();
  }

  fs::remove_all(cache);
  convert_each_kind(kVips, in, dir / "out");
  EXPECT_FALSE(fs::exists(cache));
}

// vips in a prefix of its own whose module folder changes while the program runs: each job's
// home is made from the folder as it is then. A moved folder is followed, a module added is
// linked in for the jobs that need it (one of unknown kind for all of them), and with no module
// folder left, vips loads its own. The stand-in vips notes the modules its home holds.
TEST(ModuleHome, FollowsTheModuleFolderAsItIsWhenAJobStarts) {
  const fs::path real = real_module_folder();
  ASSERT_FALSE(real.empty());
  ScratchDir dir;
  const fs::path prefix = dir / "prefix", log = dir / "modules.log", note = dir / "loaded";
  testing::ScopedEnv env;
  env.set("GLIMMERFOLD_FOREIGN_MODULE_NOTE", note.string());
  const fs::path vips =
      dir.script("prefix/bin/vips",
                 "[ \"$1\" != -l ] && if [ -n \"$VIPSHOME\" ]; then\n"
                 "  echo \"$1|$(ls \"$VIPSHOME\"/*/vips-modules-*/ | tr '\\n' ' ')\"\n"
                 "else echo \"$1|all\"; fi >> '" +
                     log.string() + "'\nexec /usr/bin/vips \"$@\"");
  const fs::path laid = prefix / "lib" / real.parent_path().filename() / real.filename();
  const fs::path moved = prefix / "lib64" / real.parent_path().filename() / real.filename();
  fs::create_directories(laid);
  for (const char* name : {"vips-heif.so", "vips-magick.so", "vips-openslide.so"})
    fs::create_symlink(real / name, laid / name);

  const Pictures in(dir.path());
  fs::create_directories(dir / "out");
  struct Step {
    std::string name;
    std::function<void()> change;
    // What each job's vips saw in its home, by operation.
    std::string heif, jxl, core;
    bool foreign_loaded = false;
  };
  const Step steps[] = {
      {"as laid, without JPEG XL", [] {}, "vips-heif.so ", "all", ""},
      {"the module folder moved",
       [&] {
         fs::create_directories(moved.parent_path());
         fs::rename(laid, moved);
       },
       "vips-heif.so ", "all", ""},
      {"JPEG XL's module added",
       [&] { fs::create_symlink(real / "vips-jxl.so", moved / "vips-jxl.so"); }, "vips-heif.so ",
       "vips-jxl.so ", ""},
      {"a module of a kind the program does not know added",
       [&] { fs::copy_file(GLIMMERFOLD_FOREIGN_VIPS_MODULE, moved / "vips-zz.so"); },
       "vips-heif.so vips-zz.so ", "vips-jxl.so vips-zz.so ", "vips-zz.so ", true},
      {"the module folder gone", [&] { fs::remove_all(prefix / "lib64"); }, "all", "all", "all"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    fs::remove(log);
    fs::remove(note);
    convert_each_kind(vips, in, dir / "out");
    std::istringstream lines(platform::read_file(log).value_or(""));
    std::vector<std::string> seen;
    for (std::string line; std::getline(lines, line);) seen.push_back(line);
    EXPECT_THAT(seen, ::testing::ElementsAre("heifsave|" + step.heif, "heifsave|" + step.heif,
                                             "jxlsave|" + step.jxl, "copy|" + step.heif,
                                             "jpegsave|" + step.core));
    EXPECT_EQ(fs::exists(note), step.foreign_loaded);
  }
}

}  // namespace
}  // namespace glimmerfold::infra::vips
