/*
 * Checks the text that ends up in panic.log, from the block templates and folder appends to the
 * process-wide hook. Plain functions are called in this process, while the hook is installed
 * inside the child of a death test, so crashing or exiting there leaves the test runner alone. The
 * child dies without running TearDown and leaves its log on disk, and the parent then reads it
 * from the same root folder.
 */
#include "infra/panic_log/panic_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/shell_log.hpp"
#include "platform/worker_pool.hpp"

namespace glimmerfold::infra::panic_log {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class PanicLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The threadsafe style starts the test binary afresh for the child instead of only forking, so
    // locks held by other threads here cannot hang it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Not per process: a death test's child runs SetUp again and must find the same folder.
    root = fs::path(GLIMMERFOLD_BINARY_DIR) / "panic-log-tests" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A run that died before TearDown may have left a log here. Appends would add to it and upset
    // the block counts.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  std::string read_log(const fs::path& dir) {
    std::ifstream in(dir / "panic.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
      ++n;
    return n;
  }

  fs::path root;
};

const std::regex kStamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");

TEST_F(PanicLogTest, BlocksFollowTheTemplates) {
  EXPECT_TRUE(std::regex_match(panic_time_stamp(), kStamp));
  EXPECT_EQ(
      format_panic_block("T", "a.cpp:3:7", "boom", "  0: f\n  1: g"),
      "\n=== PANIC at T ===\nLocation: a.cpp:3:7\nMessage: boom\nBacktrace:\n  0: f\n  1: g\n");
  // An empty location becomes "unknown", so the Location line is never blank.
  EXPECT_EQ(format_panic_block("T", "", "m", "b"),
            "\n=== PANIC at T ===\nLocation: unknown\nMessage: m\nBacktrace:\nb\n");
  EXPECT_EQ(format_frontend_error_block("T", "line 1\nline 2"),
            "\n=== FRONTEND ERROR at T ===\nline 1\nline 2\n");
}

TEST_F(PanicLogTest, AppendsToANewFolderAndKeepsEarlierBlocks) {
  fs::path logs = root / "data" / "logs";
  ASSERT_TRUE(append_panic_log_in(logs, format_frontend_error_block("T1", "a")));
  ASSERT_TRUE(append_panic_log_in(logs, format_frontend_error_block("T2", "b")));
  EXPECT_EQ(read_log(logs),
            "\n=== FRONTEND ERROR at T1 ===\na\n\n=== FRONTEND ERROR at T2 ===\nb\n");
}

TEST_F(PanicLogTest, StaysBoundedAndPrivateWhateverThePageSends) {
  fs::path logs = root / "data" / "logs";
  // Three blocks of 5,000,000 bytes come to about 15 MB. The current file and the one kept as
  // panic.log.1 must each stay within the limit, and the newest block must still end the current
  // file.
  const std::string huge(5'000'000, 'x');
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(append_panic_log_in(logs, format_frontend_error_block("T", huge)));
  ASSERT_TRUE(append_panic_log_in(logs, format_frontend_error_block("T", "last")));
  EXPECT_LE(fs::file_size(logs / "panic.log"), platform::kShellLogMaxBytes);
  EXPECT_LE(fs::file_size(logs / "panic.log.1"), platform::kShellLogMaxBytes);
  EXPECT_TRUE(read_log(logs).ends_with("last\n"));
  // The mask drops the set-id and sticky bits, which a parent folder may pass on, and leaves the
  // rwx bits: 0700 for the folder, 0600 for the file.
  EXPECT_EQ(fs::status(logs).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(logs / "panic.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PanicLogTest, AFileInPlaceOfTheFolderIsAnOsError) {
  std::ofstream(root / "logs") << "x";
  auto written = append_panic_log_in(root / "logs", "text");
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), HasSubstr("(os error "));
}

TEST_F(PanicLogTest, MessagesOfCaughtExceptions) {
  EXPECT_EQ(panic_message(std::make_exception_ptr(std::runtime_error("bad"))), "bad");
  // An int carries no what(), so a thrown 42 gets the fixed text.
  EXPECT_EQ(panic_message(std::make_exception_ptr(42)), "Unknown panic message");
  EXPECT_EQ(logs_dir_for(fs::path("/d")), fs::path("/d/logs"));
  EXPECT_EQ(logs_dir_for(std::nullopt), fs::path("./logs"));
}

TEST_F(PanicLogTest, AFatalSignalIsRecordedThenHandedOn) {
  fs::path logs = root / "logs";
  EXPECT_DEATH(
      {
        install_panic_hook(logs);
        std::raise(SIGSEGV);
      },
      "");
  std::string log = read_log(logs);
  // The hook must let the process die after writing, and must not record the same fault again on
  // the way out.
  EXPECT_EQ(count(log, "=== PANIC at "), 1u) << log;
  EXPECT_THAT(log, HasSubstr("\nLocation: unknown\nMessage: fatal signal SIGSEGV"));
  EXPECT_THAT(log, HasSubstr("\nBacktrace:\n"));
  std::smatch stamp;
  EXPECT_TRUE(std::regex_search(
      log, stamp, std::regex(R"(=== PANIC at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ===)")));
}

TEST_F(PanicLogTest, TerminateIsRecordedOnce) {
  fs::path logs = root / "logs";
  EXPECT_DEATH(
      {
        install_panic_hook(logs);
        std::thread([] { throw std::runtime_error("escaped the thread"); }).join();
      },
      "");
  std::string log = read_log(logs);
  EXPECT_EQ(count(log, "=== PANIC at "), 1u) << log;
  EXPECT_THAT(log, HasSubstr("Message: escaped the thread\nBacktrace:\n"));
}

TEST_F(PanicLogTest, AnExceptionEscapingATaskIsRecordedAndTheWorkerGoesOn) {
  fs::path logs = root / "logs";
  EXPECT_EXIT(
      {
        install_panic_hook(logs);
        platform::WorkerPool pool(1);
        pool.submit([] { throw std::runtime_error("task failed"); });
        std::promise<void> after;
        pool.submit([&] { after.set_value(); });
        after.get_future().wait();
        pool.stop();
        std::exit(write_frontend_error_command("from the page") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::string log = read_log(logs);
  EXPECT_THAT(log, HasSubstr("Message: task failed\n"));
  EXPECT_THAT(log, HasSubstr("worker_pool.cpp:"));
  EXPECT_THAT(log, HasSubstr("=== FRONTEND ERROR at "));
  EXPECT_THAT(log, HasSubstr(" ===\nfrom the page\n"));
}

}  // namespace
}  // namespace glimmerfold::infra::panic_log
