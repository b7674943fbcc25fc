/*
 * Runs the real vips with the VIPSHOME setting that module_home gives and checks which plug-in
 * modules it then loads. A loader and a saver go through modules_for to become a set of modules,
 * module_home lays a home for that set under a cache folder, and vips lists what it found there.
 * The later tests copy and alter such a home, make one under a loose umask, or ask for one where
 * the module folder is unclear. Each test has a scratch folder of its own, so no home carries over
 * between them.
 */
#include "infra/vips/module_home.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/text.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::infra::vips {
namespace {

namespace fs = std::filesystem;
using testing::kVips;
using testing::ScratchDir;

// vips's list of its loaders and savers under `home`.
std::string listed_under(const std::pair<std::string, std::string>& home) {
  const auto r =
      platform::run_process({.program = kVips, .args = {"-l", "VipsForeign"}, .env = {home}});
  // ASSERT_TRUE would need a void function, so a failed start is only recorded here and the caller
  // goes on with an empty list.
  EXPECT_TRUE(r && r->succeeded());
  return r ? platform::utf8_lossy(r->out) : std::string();
}

TEST(ModuleHome, VipsLoadsOnlyTheModulesAJobsReaderAndSaverNeed) {
  ScratchDir dir;
  struct Case {
    std::string_view loader, saver;
    std::vector<std::string_view> present, absent;
  };
  // The brackets hold a match to the whole name: "(jpegload)" is not found in "(jpegload_buffer)".
  // The third case shows that a saver alone is enough to bring its module in.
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
    const Modules needed = modules_for({c.loader, c.saver});
    const auto home = module_home(kVips, needed, dir / "cache");
    ASSERT_TRUE(home);
    EXPECT_EQ(home->first, "VIPSHOME");
    EXPECT_EQ(module_home(kVips, needed, dir / "cache"), home);  // made once
    const std::string listed = listed_under(*home);
    for (const auto name : c.present) EXPECT_TRUE(listed.contains(name)) << name;
    for (const auto name : c.absent) EXPECT_FALSE(listed.contains(name)) << name;
  }
}

// A home found at its place is used only as the program makes it: another process's stands, one
// that anything was added to or changed in is passed over, and vips then loads all its modules.
TEST(ModuleHome, AHomeFoundInPlaceIsUsedOnlyAsTheProgramMakesIt) {
  ScratchDir dir;
  const Modules heif{.heif = true};
  const auto made = module_home(kVips, heif, dir / "first");
  ASSERT_TRUE(made);
  const fs::path home = made->second;
  // Reused under each case's root, because module_home looks for a home at the place it would
  // itself make it.
  const fs::path from_root = fs::relative(home, dir / "first");
  // The module folder: the one real folder of the home, and the one in it.
  const auto folder_in = [](const fs::path& p) {
    // is_directory follows links, so a link to a folder must be ruled out first.
    for (const auto& e : fs::directory_iterator(p))
      if (!e.is_symlink() && e.is_directory()) return e.path();
    return fs::path();
  };
  const fs::path mods = folder_in(folder_in(home));
  ASSERT_TRUE(fs::exists(mods / "vips-heif.so"));
  struct Case {
    std::string name;
    void (*change)(const fs::path& home, const fs::path& modules);
    bool used;
  };
  const Case cases[] = {
      {"as made", [](const fs::path&, const fs::path&) {}, true},
      {"a module added",
       [](const fs::path&, const fs::path& m) {
         // The link's target need not exist: the extra name alone must rule the home out.
         fs::create_symlink("/tmp/evil.so", m / "vips-extra.so");
       },
       false},
      {"a module leading elsewhere",
       [](const fs::path&, const fs::path& m) {
         fs::remove(m / "vips-heif.so");
         fs::create_symlink("/tmp/evil.so", m / "vips-heif.so");
       },
       false},
      {"its translations leading elsewhere",
       [](const fs::path& h, const fs::path&) {
         // Removes the link itself, not the folder it leads to; the new link could not be made
         // while the name is taken.
         fs::remove(h / "share");
         fs::create_directory_symlink("/tmp", h / "share");
       },
       false},
      {"a folder others may write to",
       [](const fs::path&, const fs::path& m) {
         fs::permissions(m, fs::perms::others_write, fs::perm_options::add);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = dir / c.name;
    fs::create_directories((root / from_root).parent_path());
    // Links must stay links: copied as real files, they would make even the "as made" case differ
    // from what module_home lays.
    fs::copy(home, root / from_root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    c.change(root / from_root, root / from_root / fs::relative(mods, home));
    const auto found = module_home(kVips, heif, root);
    // An altered home gives no value; it is not repaired and handed back.
    EXPECT_EQ(found.has_value(), c.used);
    if (found) {
      EXPECT_EQ(found->second, (root / from_root).string());
    }
  }
}

// A session whose umask lets its group write still gets a home that only the user may change.
TEST(ModuleHome, IsTheUsersAloneWhateverTheUmask) {
  ScratchDir dir;
  // The umask belongs to the whole process, so it is put back before an assertion can leave the
  // test. With 0002, a folder asked for as 0777 comes out as 0775.
  const mode_t before = ::umask(0002);
  const auto home = module_home(kVips, {.heif = true}, dir / "cache");
  ::umask(before);
  ASSERT_TRUE(home);
  for (const auto& e : fs::recursive_directory_iterator(dir / "cache"))
    if (!e.is_symlink()) {
      // Links are skipped because status() would report the mode of their target, which lies
      // outside the home.
      EXPECT_EQ(e.status().permissions() & fs::perms::group_write, fs::perms::none) << e.path();
    }
}

TEST(ModuleHome, NoneForAVipsWhoseModuleFolderCannotBeTold) {
  ScratchDir dir;
  // A vips outside any prefix, and one whose prefix holds two module folders.
  const fs::path alone = dir.script("alone/vips", "exec /usr/bin/vips \"$@\"");
  const fs::path twice = dir.script("prefix/bin/vips", "exec /usr/bin/vips \"$@\"");
  fs::create_directories(dir / "prefix/lib/vips-modules-8.13");
  // One folder lies directly in lib and this one a level deeper, so neither can be picked over the
  // other.
  fs::create_directories(dir / "prefix/lib/x86_64-linux-gnu/vips-modules-8.14");
  for (const fs::path& vips : {alone, twice})
    EXPECT_FALSE(module_home(vips, {}, dir / "cache")) << vips;
}

}  // namespace
}  // namespace glimmerfold::infra::vips
