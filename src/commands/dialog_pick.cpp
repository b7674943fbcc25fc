#include "commands/dialog_pick.hpp"

#include <future>
#include <memory>

namespace glimmerfold::commands::dialog_pick {

std::expected<std::optional<std::string>, std::string> pick_file_path(
    platform::FileOpenDialog& dialog) {
  // One-shot channel: the promise travels in the callback; destroying it unfulfilled, when the
  // dialog layer drops the callback, closes the channel.
  auto sender = std::make_shared<std::promise<std::optional<std::string>>>();
  auto receiver = sender->get_future();
  // Runs once on the dialog layer's thread (the main loop) when the dialog closes.
  dialog.open_one_file([sender = std::move(sender)](std::optional<std::string> chosen) {
    sender->set_value(std::move(chosen));
  });
  try {
    return receiver.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("channel closed"));
  }
}

}  // namespace glimmerfold::commands::dialog_pick
