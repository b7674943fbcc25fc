/*
 * Drives the two import dialog commands through a fake dialog service whose reply is set before a
 * call. The reply comes back on a detached thread through the callback, while the request the
 * command built is kept for inspection. The single test goes through cancel, pick and lost
 * callback in that order, and its request indexes depend on it.
 */
#include "commands/file_import.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "infra/config/format_table.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::commands {
namespace {
namespace fs = std::filesystem;

// Answers each dialog as scripted: on another thread, or drops the callback unanswered.
class ScriptedDialogs : public platform::Dialogs {
 public:
  std::optional<platform::DialogAnswer> answer;  // none: drop the callback
  std::vector<platform::DialogRequest> requests;
  // The closure owns the callback and a copy of the answer, so nothing in the thread refers to
  // this object. With no answer set, the callback is destroyed uncalled along with the closure.
  void show_dialog(platform::DialogRequest request,
                   std::function<void(platform::DialogAnswer)> done) override {
    requests.push_back(std::move(request));
    std::thread([done = std::move(done), a = answer]() mutable {
      if (a) done(*a);
    }).detach();
  }
};

TEST(ImportDialogs, AnswerCancelPickAndLostChannel) {
  testing::ScratchDir tmp;
  const fs::path dir = tmp.write("pics/x.jpg", "x").parent_path();
  tmp.write("pics/readme.md", "x");
  ScriptedDialogs dialogs;

  // The outer optional is filled and the inner one is empty: the dialog did answer, but with
  // nothing picked.
  dialogs.answer = std::optional<std::vector<std::string>>{};
  EXPECT_EQ(import_files_dialog(dialogs).value(), std::vector<std::string>{});
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].kind, platform::DialogKind::open_files);
  ASSERT_EQ(dialogs.requests[0].filters.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].filters[0].name, "Images and PDF");
  // Every extension taken in, in the format table's order.
  const auto taken_in = infra::config::input_extensions();
  EXPECT_EQ(dialogs.requests[0].filters[0].extensions,
            std::vector<std::string>(taken_in.begin(), taken_in.end()));
  EXPECT_EQ(dialogs.requests[0].filters[0].extensions.back(), "pdf");
  EXPECT_EQ(answer_json(import_directory_dialog(dialogs).value()).dump(),
            R"({"directories":[],"files":[]})");
  EXPECT_EQ(dialogs.requests[1].kind, platform::DialogKind::pick_folders);

  dialogs.answer = std::vector<std::string>{"/b.png", "/a.png"};
  EXPECT_EQ(import_files_dialog(dialogs).value(), (std::vector<std::string>{"/b.png", "/a.png"}));
  // The folder also holds readme.md, so listing x.jpg alone shows that expansion filters its
  // files.
  dialogs.answer = std::vector<std::string>{dir.string()};
  EXPECT_EQ(import_directory_dialog(dialogs).value(),
            (infra::processor::DropExpansion{{dir.string()}, {(dir / "x.jpg").string()}}));

  dialogs.answer.reset();
  EXPECT_EQ(import_files_dialog(dialogs).error(), "channel closed");
  EXPECT_EQ(import_directory_dialog(dialogs).error(), "channel closed");
}

}  // namespace
}  // namespace glimmerfold::commands
