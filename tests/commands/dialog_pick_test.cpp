#include "commands/dialog_pick.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace glimmerfold::commands::dialog_pick {
namespace {

// Answers from another thread, as the main loop would, or drops the callback uncalled.
class ThreadDialog : public platform::FileOpenDialog {
 public:
  enum Mode { answer, drop };
  ThreadDialog(Mode mode, std::optional<std::string> chosen) : mode_(mode), chosen_(chosen) {}
  ~ThreadDialog() override {
    for (auto& t : threads_) t.join();
  }
  void open_one_file(std::function<void(std::optional<std::string>)> done) override {
    ++shown;
    threads_.emplace_back([this, done = std::move(done)]() mutable {
      if (mode_ == answer) done(chosen_);
      done = nullptr;
    });
  }
  int shown = 0;

 private:
  Mode mode_;
  std::optional<std::string> chosen_;
  std::vector<std::thread> threads_;
};

TEST(PickFilePath, HandsBackTheAnswerAsItCame) {
  struct Case {
    ThreadDialog::Mode mode;
    std::optional<std::string> chosen;
    std::expected<std::optional<std::string>, std::string> expected;
  };
  const Case cases[] = {
      {ThreadDialog::answer, "/home/a/notes.txt", std::optional<std::string>("/home/a/notes.txt")},
      {ThreadDialog::answer, std::nullopt, std::optional<std::string>()},
      {ThreadDialog::drop, std::nullopt, std::unexpected(std::string("channel closed"))},
  };
  for (const auto& c : cases) {
    ThreadDialog dialog(c.mode, c.chosen);
    EXPECT_EQ(pick_file_path(dialog), c.expected);
    // A second pick has its own dialog and channel.
    EXPECT_EQ(pick_file_path(dialog), c.expected);
    EXPECT_EQ(dialog.shown, 2);
  }
}

}  // namespace
}  // namespace glimmerfold::commands::dialog_pick
