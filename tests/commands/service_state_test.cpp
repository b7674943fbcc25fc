#include "commands/service_state.hpp"

#include <gtest/gtest.h>

#include "support/headless_app.hpp"

namespace glimmerfold {
namespace {

TEST(ServiceState, WithoutStateReconcilingTheServerSaysSo) {
  testing::HeadlessApp h;
  auto result = reconcile_mcp_server(h.app);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kStateNotRegistered);
}

// The watcher's loop holds the settings weakly: they must go with the state, not outlive it.
TEST(ServiceState, TheWatchersSettingsShareTheStatesOwner) {
  auto state = std::make_shared<AppState>(infra::config::AppConfig{});
  std::weak_ptr<Guarded<infra::config::AppConfig>> live = watch_state(state).live;
  ASSERT_EQ(live.lock().get(), &state->app_config);
  state.reset();
  EXPECT_TRUE(live.expired());
}

}  // namespace
}  // namespace glimmerfold
