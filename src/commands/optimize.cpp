#include "commands/optimize.hpp"

#include <fmt/format.h>

#include <array>
#include <future>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/os_error.hpp"

namespace glimmerfold::commands {
namespace fs = std::filesystem;
using infra::processor::ConversionQueue;
using infra::processor::DropExpansion;
using infra::processor::EnqueueFileInput;

namespace {

// The fields of EnqueueFileInput in declaration order: the decoder reads this table.
constexpr std::array<std::pair<const char*, std::string EnqueueFileInput::*>, 5> kInputFields = {{
    {"id", &EnqueueFileInput::id},
    {"name", &EnqueueFileInput::name},
    {"ext", &EnqueueFileInput::ext},
    {"preview", &EnqueueFileInput::preview},
    {"mime", &EnqueueFileInput::mime},
}};

// A one-shot answer slot for a dialog callback. When the last copy of the callback goes away
// without having answered, the waiting command hears "channel closed".
template <typename T>
class OneShot {
 public:
  using Answer = std::expected<std::optional<T>, std::string>;
  OneShot() : state_(std::make_shared<State>()) {}
  // Blocks the waiting command's worker until the dialog has answered or dropped the callback.
  Answer wait() { return state_->promise.get_future().get(); }
  // Called at most once, on whatever thread the dialog answers on.
  std::function<void(std::optional<T>)> sender() {
    auto guard = std::make_shared<Guard>(state_);
    return [guard](std::optional<T> value) { guard->send(std::move(value)); };
  }

 private:
  struct State {
    std::promise<Answer> promise;
  };
  struct Guard {
    explicit Guard(std::shared_ptr<State> s) : state(std::move(s)) {}
    ~Guard() {
      if (!sent) state->promise.set_value(std::unexpected(std::string("channel closed")));
    }
    void send(std::optional<T> value) {
      if (sent) return;
      sent = true;
      state->promise.set_value(std::move(value));
    }
    std::shared_ptr<State> state;
    bool sent = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace

std::expected<EnqueueFileInput, std::string> decode_enqueue_file_input(
    const nlohmann::json& value) {
  if (!value.is_object())
    return std::unexpected(
        fmt::format("invalid type: {}, expected struct EnqueueFileInput", value.type_name()));
  EnqueueFileInput input;
  for (const auto& [key, member] : kInputFields) {
    auto it = value.find(key);
    if (it == value.end()) return std::unexpected(fmt::format("missing field `{}`", key));
    if (!it->is_string())
      return std::unexpected(
          fmt::format("invalid type: {}, expected a string for `{}`", it->type_name(), key));
    input.*member = it->get<std::string>();
  }
  return input;
}

nlohmann::ordered_json drop_expansion_to_json(const DropExpansion& expansion) {
  nlohmann::ordered_json out;
  out["directories"] = expansion.directories;
  out["files"] = expansion.files;
  return out;
}

std::expected<void, std::string> enqueue_file(ConversionQueue& queue,
                                              const EnqueueFileInput& file) {
  auto item = infra::processor::prepare_queue_item(file);
  if (!item) return std::unexpected(item.error());
  std::lock_guard lock(queue.items_mutex);
  queue.items.push_back(std::move(*item));
  return {};
}

std::expected<void, std::string> remove_file(ConversionQueue& queue, const std::string& id) {
  std::lock_guard lock(queue.items_mutex);
  auto it = std::ranges::find(queue.items, id, &infra::processor::QueueItem::id);
  if (it == queue.items.end()) return {};
  const fs::path backup = it->backup_path;
  queue.items.erase(it);
  std::error_code ignored;
  fs::remove(backup, ignored);
  return {};
}

std::expected<void, std::string> cancel_convert(ConversionQueue& queue) {
  std::optional<std::stop_source> handle;
  {
    std::lock_guard lock(queue.cancel_mutex);
    handle = queue.cancel;
  }
  if (handle) handle->request_stop();
  return {};
}

DropExpansion expand_drop_paths(const std::vector<std::string>& paths) {
  return infra::processor::expand_drop_paths(paths);
}

std::expected<void, std::string> open_path(FileRevealer& revealer, const std::string& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  return revealer.reveal({resolved});
}

std::expected<std::vector<std::string>, std::string> import_files_dialog(FileDialogs& dialogs) {
  OneShot<std::vector<std::string>> channel;
  dialogs.pick_files({{"Images and PDF",
                       {"webp", "jpg", "jpeg", "png", "gif", "tiff", "heif", "heic", "avif", "jp2",
                        "jxl", "svg", "bmp", "pdf"}}},
                     channel.sender());
  auto chosen = channel.wait();
  if (!chosen) return std::unexpected(chosen.error());
  return chosen->value_or(std::vector<std::string>{});
}

std::expected<DropExpansion, std::string> import_directory_dialog(FileDialogs& dialogs) {
  OneShot<std::vector<std::string>> channel;
  dialogs.pick_folders(channel.sender());
  auto chosen = channel.wait();
  if (!chosen) return std::unexpected(chosen.error());
  DropExpansion out;
  for (const auto& dir : chosen->value_or(std::vector<std::string>{})) {
    infra::processor::collect_dropped_files(dir, 0, out.files);
    out.directories.push_back(dir);
  }
  return out;
}

}  // namespace glimmerfold::commands
