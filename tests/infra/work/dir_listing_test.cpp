/*
 * Reads a folder of one file to its end and beyond, then opens a missing folder, which gives no
 * listing and leaves the system's reason in the caller's string.
 */
#include "infra/work/dir_listing.hpp"

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::work {
namespace {

TEST(DirListing, EndsForGood) {
  testing::ScratchDir tmp;
  (void)tmp.write("only.png", "x");
  std::string error;
  auto listing = open_dir_listing(tmp.path(), error);
  ASSERT_TRUE(listing);
  EXPECT_TRUE(next_dir_entry(*listing));
  EXPECT_FALSE(next_dir_entry(*listing));
  EXPECT_FALSE(next_dir_entry(*listing));
  EXPECT_FALSE(open_dir_listing(tmp.path() / "nope", error));
  EXPECT_EQ(error, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace glimmerfold::infra::work
