#include "platform/shell.hpp"

#include <future>
#include <memory>

namespace glimmerfold::platform {

std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, Point point) {
  for (const auto& m : monitors)
    if (point.x >= m.position.x && point.x < m.position.x + m.size.width &&
        point.y >= m.position.y && point.y < m.position.y + m.size.height)
      return m;
  return std::nullopt;
}

std::optional<MonitorInfo> monitor_of(const std::vector<MonitorInfo>& monitors,
                                      const WindowState& window) {
  const Point centre{window.outer_position.x + window.outer_size.width / 2,
                     window.outer_position.y + window.outer_size.height / 2};
  if (auto m = monitor_at(monitors, centre)) return m;
  for (const auto& m : monitors)
    if (m.primary) return m;
  return std::nullopt;
}

namespace {

// Settles the waiting side once; when the shell drops the callback unanswered, the destructor
// settles it with "channel closed".
struct DialogChannel {
  std::promise<std::expected<DialogAnswer, std::string>> promise;
  bool settled = false;
  ~DialogChannel() {
    if (!settled) promise.set_value(std::unexpected(std::string(kChannelClosed)));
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
