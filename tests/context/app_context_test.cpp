/*
 * Checks the application context: the configuration it carries, the thread it is built on, the end
 * of the process when building fails, and the parser of version numbers. The expected values are
 * written out here, so a new version or a changed window has to be entered in these tests too.
 */
#include "context/app_context.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <thread>

namespace glimmerfold::context {
namespace {

TEST(AppContext, DescribesTheApplicationAndItsMainWindow) {
  const auto ctx = build_app_context();
  const auto& c = ctx.config;
  EXPECT_EQ(c.product_name, "Glimmerfold");
  EXPECT_EQ(c.version, "2.0.3");
  // The version stands in the context twice, as text and as numbers, and both must be raised
  // together.
  EXPECT_EQ(ctx.package.version, (SemVer{2, 0, 3, ""}));
  EXPECT_EQ(c.identifier, "com.vesk.glimmerfold");
  EXPECT_EQ(c.dev_url, "http://localhost:1420/");

  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Glimmerfold");
  EXPECT_EQ(w.size, (LogicalSize{960, 640}));
  EXPECT_EQ(w.min_size, (LogicalSize{830, 556}));
  // nullopt means no upper limit, while the lower limit of 830 by 556 lies below the starting size
  // in both directions.
  EXPECT_EQ(w.max_size, std::nullopt);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  EXPECT_EQ(w.background, (Rgba{0, 0, 0, 0}));
  EXPECT_TRUE(w.create_at_start && w.resizable && w.drag_drop && w.visible);
  EXPECT_FALSE(w.centered || w.fullscreen || w.maximized || w.always_on_top);

  EXPECT_EQ(c.security.content_security_policy, std::nullopt);
  EXPECT_TRUE(c.security.asset_protocol);
  EXPECT_EQ(c.security.asset_scope, std::vector<std::string>{"$HOME/**"});

  const auto& updater = c.plugins.at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const auto endpoint = updater.at("endpoints")[0].get<std::string>();
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/glimmerfold-latest.json")) << endpoint;
  EXPECT_TRUE(updater.at("pubkey").is_string());
  EXPECT_EQ(updater.at("windows"), (nlohmann::json{{"installMode", "passive"}}));
  // The updater is the only plug-in with a configuration; another one would need its own checks
  // here.
  EXPECT_EQ(c.plugins.size(), 1u);

  // The icon and the page are looked up among the assets, so a name that leads to nothing fails
  // here. The page is stored with a leading "/".
  ASSERT_NE(ctx.assets, nullptr);
  EXPECT_TRUE(ctx.assets->get(ctx.default_window_icon).has_value());
  EXPECT_TRUE(ctx.assets->get("/" + w.page).has_value());
}

// The builder runs inside the new thread and notes that thread's id, stack size and name in locals
// of the test, which are read after create_with has returned.
TEST(AppContext, IsBuiltOnAThreadOfItsOwnWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  char name[16] = {};
  std::thread::id builder_thread;
  const auto ctx = detail::create_with([&] {
    builder_thread = std::this_thread::get_id();
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    // Linux limits a thread's name to 16 bytes with the closing zero, which is the size of the
    // buffer.
    pthread_getname_np(pthread_self(), name, sizeof name);
    return build_app_context();
  });
  EXPECT_NE(builder_thread, std::this_thread::get_id());
  EXPECT_GE(stack, detail::kCreationStackSize);
  EXPECT_STREQ(name, "app-context");
  EXPECT_EQ(ctx.config.version, "2.0.3");
}

TEST(AppContextDeathTest, AFailedBuildEndsTheProcessWithStatus101) {
  // This style starts the test program anew for the child process, which suits code that creates
  // threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(detail::create_with([]() -> AppContext { throw std::runtime_error("bad value"); }),
              ::testing::ExitedWithCode(101),
              "^the application context panicked during creation: bad value\n$");
}

TEST(SemVer, ParsesReleasesAndRefusesTheRest) {
  EXPECT_EQ(parse_semver("2.0.3"), (SemVer{2, 0, 3, ""}));
  EXPECT_EQ(parse_semver("10.20.30-rc.1"), (SemVer{10, 20, 30, "rc.1"}));
  // Three numbers are required, without leading zeros or a prefix, and a hyphen must be followed
  // by text.
  for (const auto bad : {"", "2", "2.0", "2.0.", "2.0.x", "02.0.3", "2.0.3-", "v2.0.3", "2.0.3.4"})
    EXPECT_EQ(parse_semver(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace glimmerfold::context
