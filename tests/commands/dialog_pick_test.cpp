#include "commands/dialog_pick.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/headless_shell.hpp"

namespace glimmerfold::commands::dialog_pick {
namespace {

TEST(PickFilePath, HandsBackTheAnswerAsItCame) {
  struct Case {
    std::optional<platform::DialogAnswer> scripted;  // nullopt: the dialog is dropped
    std::expected<std::optional<std::string>, std::string> expected;
  };
  const Case cases[] = {
      {platform::DialogAnswer(std::vector<std::string>{"/home/a/notes.txt"}),
       std::optional<std::string>("/home/a/notes.txt")},
      {platform::DialogAnswer(std::nullopt), std::optional<std::string>()},
      {std::nullopt, std::unexpected(std::string("channel closed"))},
  };
  for (const auto& c : cases) {
    platform::HeadlessShell shell;
    // Two picks one after the other: each shows a dialog of its own and gets its own answer.
    for (int i = 0; i < 2; ++i)
      if (c.scripted) shell.script_dialog(*c.scripted);
    std::expected<std::optional<std::string>, std::string> first, second;
    // A worker waits for the answer while the main loop shows the dialog.
    std::thread([&] {
      first = pick_file_path(shell);
      second = pick_file_path(shell);
    }).join();
    EXPECT_EQ(first, c.expected);
    EXPECT_EQ(second, c.expected);
    const auto requests = shell.dialog_requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
      EXPECT_EQ(request.kind, platform::DialogKind::open_file);
      EXPECT_TRUE(request.title.empty());
      EXPECT_TRUE(request.filters.empty());
    }
  }
}

TEST(PickOutDirDialog, AnswersTheFolderOrTheEmptyText) {
  platform::HeadlessShell shell;
  shell.script_dialog(std::vector<std::string>{"/home/me/out"});
  shell.script_dialog(std::nullopt);
  EXPECT_EQ(pick_out_dir_dialog(shell), "/home/me/out");
  EXPECT_EQ(pick_out_dir_dialog(shell).value(), std::nullopt);
  EXPECT_EQ(pick_out_dir_dialog(shell), std::unexpected(std::string("channel closed")));
  ASSERT_FALSE(shell.dialog_requests().empty());
  EXPECT_EQ(shell.dialog_requests().front().kind, platform::DialogKind::pick_folder);
}

}  // namespace
}  // namespace glimmerfold::commands::dialog_pick
