/*
 * Fills, trims and cancels the conversion queue and gathers files for it from drops and dialogs.
 * The item list and the stop handle of the running batch sit behind separate guards, and each
 * function takes just the one it needs. A guard that cannot be entered comes back as an error
 * text, not as an exception. Enqueueing prepares the item before it takes the lock, and removal
 * drops the item and its backup copy together. The import functions do not touch the queue: they
 * only return paths.
 */
#include "commands/optimize.hpp"

#include <fmt/format.h>

#include <array>
#include <system_error>
#include <utility>

#include "infra/json/value_record_decoder.hpp"
#include "platform/os_error.hpp"
#include "platform/text.hpp"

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

}  // namespace

std::expected<EnqueueFileInput, std::string> decode_enqueue_file_input(
    const nlohmann::json& value) {
  // This check has to come first: find on a value that is no object returns end, so an array would
  // otherwise be refused as a missing `id`.
  if (!value.is_object())
    return std::unexpected(
        infra::json::refuse_kind(infra::json::found_of(value), "struct EnqueueFileInput"));
  EnqueueFileInput input;
  // The first bad field in table order decides the error. For {"id": "1", "ext": "png"}, `id`
  // decodes, `name` is not found, and the missing `preview` and `mime` are never reached.
  for (const auto& [key, member] : kInputFields) {
    auto it = value.find(key);
    if (it == value.end()) return std::unexpected(fmt::format("missing field `{}`", key));
    if (auto ok = infra::json::decode_json_value(*it, input.*member); !ok)
      return std::unexpected(ok.error());
  }
  return input;
}

nlohmann::ordered_json drop_expansion_to_json(const DropExpansion& expansion) {
  // An ordered_json keeps keys as they are inserted, so the order of these assignments is the
  // order in the output.
  nlohmann::ordered_json out;
  out["directories"] = expansion.directories;
  out["files"] = expansion.files;
  return out;
}

std::expected<void, std::string> enqueue_file(ConversionQueue& queue,
                                              const EnqueueFileInput& file) {
  // Preparing the item happens outside the lock, so other users of the queue do not wait for the
  // file copy, and a failure leaves the list as it was.
  auto item = infra::processor::prepare_queue_item(file);
  if (!item) return std::unexpected(item.error());
  // A poisoned queue drops the item; its backup copy is left to the stale-file sweep.
  return queue.items.with(
      [&](std::vector<infra::processor::QueueItem>& list) { list.push_back(std::move(*item)); });
}

std::expected<void, std::string> remove_file(ConversionQueue& queue, const std::string& id) {
  return queue.items.with([&](std::vector<infra::processor::QueueItem>& list) {
    auto it = std::ranges::find(list, id, &infra::processor::QueueItem::id);
    // An unknown id counts as success, so removing the same file twice does no harm.
    if (it == list.end()) return;
    // The path is copied out because erase destroys the item and makes the iterator invalid.
    const fs::path backup = it->backup_path;
    list.erase(it);
    std::error_code ignored;
    // A backup that cannot be deleted is not reported: the item has already left the list, and the
    // removal still succeeds.
    fs::remove(backup, ignored);
  });
}

std::expected<void, std::string> cancel_convert(ConversionQueue& queue) {
  // The lock is held only to take a second handle; the cancellation runs outside it.
  auto handle = queue.cancel.with([](std::optional<std::stop_source>& slot) { return slot; });
  if (!handle) return std::unexpected(handle.error());
  // Copies of a stop_source share one stop state, so the request made on this copy reaches the
  // batch. An empty slot means there is nothing to cancel, which is also a success.
  if (*handle) (*handle)->request_stop();
  return {};
}

DropExpansion expand_drop_paths(const std::vector<std::string>& paths) {
  return infra::processor::expand_drop_paths(paths);
}

std::expected<void, std::string> open_path(platform::Opener& opener, const std::string& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::unexpected(platform::os_error_text(ec));
  return opener.reveal({resolved});
}

platform::DialogRequest import_files_request() {
  return {.kind = platform::DialogKind::open_files,
          .title = {},
          .filters = {{"Images and PDF",
                       {"webp", "jpg", "jpeg", "png", "gif", "tiff", "heif", "heic", "avif", "jp2",
                        "jxl", "svg", "bmp", "pdf"}}}};
}

platform::DialogRequest import_directory_request() {
  return {.kind = platform::DialogKind::pick_folders, .title = {}, .filters = {}};
}

std::expected<std::vector<std::string>, std::string> import_files_dialog(
    platform::Dialogs& dialogs) {
  auto chosen = platform::await_dialog(dialogs, import_files_request());
  // A dialog closed without a choice is not an error; the loop then runs over an empty list.
  if (!chosen) return std::unexpected(chosen.error());
  std::vector<std::string> files;
  for (const auto& file : chosen->value_or(std::vector<std::string>{}))
    files.push_back(platform::path_display(file));
  return files;
}

std::expected<DropExpansion, std::string> import_directory_dialog(platform::Dialogs& dialogs) {
  auto chosen = platform::await_dialog(dialogs, import_directory_request());
  if (!chosen) return std::unexpected(chosen.error());
  DropExpansion out;
  for (const auto& dir : chosen->value_or(std::vector<std::string>{})) {
    // All chosen folders share out.files, and the walk uses the undisplayed path, which still
    // names the folder when its display form has replaced characters.
    infra::processor::collect_dropped_files(dir, 0, out.files);
    out.directories.push_back(platform::path_display(dir));
  }
  return out;
}

}  // namespace glimmerfold::commands
