// A process killed while it saves settings and statistics never leaves either file half-written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "infra/config/fields.hpp"
#include "infra/config/settings_store.hpp"
#include "infra/json/text_record_reader.hpp"
#include "infra/stat/stat.hpp"
#include "support/data_folder.hpp"

namespace glimmerfold::infra {
namespace {

using glimmerfold::testing::DataFolder;
using glimmerfold::testing::read_bytes;

// Runs in the forked child: saves both files over and over, one byte on `report` after each
// round, until it is killed.
[[noreturn]] void save_forever(int report) {
  auto config = config::build_default_config();
  for (std::int64_t i = 0;; ++i) {
    config.prefix = std::string(static_cast<size_t>(i % 4096), 'p');  // sizes vary
    config.mcp.token = std::to_string(i);
    (void)config::save_settings(config);
    stat::record_stats({1, 1, 1, 1, 0, {{"fmt" + std::to_string(i % 50), {1, 1}}}});
    char byte = 1;
    if (::write(report, &byte, 1) != 1) ::_exit(1);
  }
}

TEST(StoreKill, KilledSavesLeaveBothFilesWhole) {
  DataFolder folder;
  std::int64_t completed = 0;
  for (int round = 0; round < 30; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      save_forever(pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    // Let a few rounds complete, then kill the child somewhere inside the next one.
    for (int seen = 0; seen < 1 + round % 4; ++seen) {
      char byte;
      ASSERT_EQ(::read(pipe_fds[0], &byte, 1), 1);
      ++completed;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Rounds reported after the last one we read also completed before the kill.
    char byte;
    while (::read(pipe_fds[0], &byte, 1) == 1) ++completed;
    ::close(pipe_fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto settings = infra::json::parse_record_text<config::AppConfig>(
        read_bytes(folder.data() / "settings.json"));
    ASSERT_TRUE(settings) << "round " << round << ": " << settings.error().to_string();
    auto stats = stat::parse_stats_json(read_bytes(folder.data() / "stats.json"));
    ASSERT_TRUE(stats) << "round " << round << ": " << stats.error().to_string();
    // No reported addition was lost; at most the one in flight when the kill came is there too.
    EXPECT_GE(stats->image_count, completed) << "round " << round;
    EXPECT_LE(stats->image_count, completed + 1) << "round " << round;
    completed = stats->image_count;
  }
}

}  // namespace
}  // namespace glimmerfold::infra
