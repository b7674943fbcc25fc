#include "platform/shell.hpp"

#include <future>
#include <memory>

namespace glimmerfold::platform {

WindowSpec main_window_spec() {
  WindowSpec spec;
  spec.label = std::string(kMainWindowLabel);
  spec.title = "Glimmerfold";
  spec.url = std::string(kPageUrl);
  spec.width = 960;
  spec.height = 640;
  spec.min_width = 830;
  spec.min_height = 556;
  spec.decorated = false;
  spec.transparent = true;
  return spec;
}

namespace {

// Settles the waiting side once; when the shell drops the callback unanswered, the destructor
// settles it with "channel closed".
struct DialogChannel {
  std::promise<std::expected<DialogAnswer, std::string>> promise;
  bool settled = false;
  ~DialogChannel() {
    if (!settled) promise.set_value(std::unexpected(std::string("channel closed")));
  }
};

}  // namespace

std::expected<DialogAnswer, std::string> await_dialog(Dialogs& dialogs, DialogRequest request) {
  auto channel = std::make_shared<DialogChannel>();
  auto answer = channel->promise.get_future();
  // Runs on the main loop when the dialog closes.
  dialogs.show_dialog(std::move(request), [channel](DialogAnswer chosen) mutable {
    channel->settled = true;
    channel->promise.set_value(std::move(chosen));
  });
  channel.reset();
  return answer.get();
}

}  // namespace glimmerfold::platform
