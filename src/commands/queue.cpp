#include "commands/queue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <system_error>
#include <utility>
#include <vector>

#include "context/permissions.hpp"
#include "infra/json/value_record_decoder.hpp"
#include "infra/processor/image_container.hpp"
#include "infra/processor/naming.hpp"
#include "platform/local_files.hpp"

namespace glimmerfold::commands {
namespace fs = std::filesystem;
using infra::processor::ConversionQueue;
using infra::processor::EnqueueFileInput;

std::expected<EnqueueFileInput, std::string> decode_enqueue_file_input(
    const nlohmann::json& value) {
  if (!value.is_object())
    return std::unexpected(infra::json::refuse_kind(
        infra::json::found_of(value), infra::json::expected_text<EnqueueFileInput>()));
  EnqueueFileInput input;
  std::expected<void, std::string> outcome;
  // Every field in declared order; the first missing or mistyped one is the refusal.
  infra::json::for_each_field<EnqueueFileInput>([&](const auto& field) {
    if (!outcome) return;
    auto it = value.find(field.key);
    if (it == value.end())
      outcome = std::unexpected(fmt::format("missing field `{}`", field.key));
    else
      outcome = infra::json::decode_json_value(*it, field.of(input));
  });
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return input;
}

std::vector<EnqueuedFile> enqueue_files(
    ConversionQueue& queue, std::span<const EnqueueFileInput> files,
    const std::function<void(const infra::work::QueueItem&)>& queued) {
  std::vector<EnqueuedFile> answers;
  answers.reserve(files.size());
  std::vector<infra::work::QueueItem> items;
  std::vector<std::size_t> answer_of_item;
  for (const EnqueueFileInput& file : files) {
    auto item = infra::processor::prepare_queue_item(file);
    if (!item) {
      answers.push_back({.id = file.id, .format = {}, .error = std::move(item.error())});
      continue;
    }
    answers.push_back(
        {.id = file.id, .format = infra::processor::shown_format(*item), .error = {}});
    answer_of_item.push_back(answers.size() - 1);
    items.push_back(std::move(*item));
  }
  if (items.empty()) return answers;
  // A poisoned queue drops the items; their backup copies are left to the stale-file sweep.
  auto appended = queue.items.with([&](std::vector<infra::work::QueueItem>& list) {
    list.insert(list.end(), items.begin(), items.end());
  });
  if (!appended)
    for (const std::size_t at : answer_of_item) {
      answers[at].format.clear();
      answers[at].error = appended.error();
    }
  else if (queued)
    for (const auto& item : items) queued(item);
  return answers;
}

std::expected<void, std::string> enqueue_file(ConversionQueue& queue,
                                              const EnqueueFileInput& file) {
  auto answer = enqueue_files(queue, std::span(&file, 1));
  if (answer.front().error) return std::unexpected(std::move(*answer.front().error));
  return {};
}

std::expected<void, std::string> remove_file(ConversionQueue& queue, const std::string& id) {
  return queue.items.with([&](std::vector<infra::work::QueueItem>& list) {
    auto it = std::ranges::find(list, id, &infra::work::QueueItem::id);
    if (it == list.end()) return;
    infra::processor::remove_temp_file(*it);
    list.erase(it);
  });
}

std::expected<void, std::string> cancel_convert(ConversionQueue& queue) {
  // The lock is held only to take a second handle; the cancellation runs outside it.
  auto handle = queue.cancel.with([](std::optional<std::stop_source>& slot) { return slot; });
  if (!handle) return std::unexpected(handle.error());
  if (*handle) (*handle)->request_stop();
  return {};
}

bool shows_readable_format(std::string_view head) {
  return static_cast<bool>(infra::processor::sniff(head));
}

Answered<std::vector<EnqueuedFile>> enqueue_files_body(App&, AppState& state,
                                                       const EnqueueFilesArgs& args) {
  // The rows' sources are in the list now: their compare view may show them wherever they lie,
  // as the files their copies were read from, when the heads those copies read show a format
  // the program reads. A source is the user's pick, so a link leads to the file it names.
  return enqueue_files(state.conversion_queue, args.files, [](const infra::work::QueueItem& item) {
    if (!item.format || !item.identity) return;
    std::error_code ec;
    const fs::path canonical = fs::canonical(item.source_path, ec);
    if (!ec)
      context::listed_files().admit_read(
          item.id, canonical, {.device = item.identity->device, .inode = item.identity->inode});
  });
}

Answered<void> remove_file_body(App&, AppState& state, const RemoveFileArgs& args) {
  context::listed_files().forget(args.id);
  return remove_file(state.conversion_queue, args.id);
}

Answered<void> cancel_convert_body(App&, AppState& state, const NoArgs&) {
  return cancel_convert(state.conversion_queue);
}

}  // namespace glimmerfold::commands
