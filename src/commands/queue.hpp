#pragma once
// The commands with which the interface fills the conversion queue before a batch: enqueue the
// batch's files and remove one, and cancel the running batch.

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"
#include "infra/processor/queue.hpp"

namespace glimmerfold::commands {

struct EnqueueFilesArgs {
  std::vector<infra::processor::EnqueueFileInput> files;
};

// What enqueue_files answers for one file, in the order the files came: the format its bytes
// show (as shown_format writes it), or why it was not queued.
struct EnqueuedFile {
  std::string id;
  std::string format;
  std::optional<std::string> error;
  bool operator==(const EnqueuedFile&) const = default;
};

struct RemoveFileArgs {
  std::string id;
};

// One file of enqueue_files: an object with the four text keys (others ignored); the error is
// the shared decoding rules' text, e.g. "missing field `name`".
std::expected<infra::processor::EnqueueFileInput, std::string> decode_enqueue_file_input(
    const nlohmann::json& value);

// Runs on a worker: the sources may be slow to copy. Copies each in turn (a regular file only,
// never more than its size when it was opened), then appends those copied, in their order, under
// one hold of the queue lock. A file that cannot be queued has its error and the others go on.
// `queued` is told of every item appended.
std::vector<EnqueuedFile> enqueue_files(
    infra::processor::ConversionQueue& queue,
    std::span<const infra::processor::EnqueueFileInput> files,
    const std::function<void(const infra::work::QueueItem&)>& queued = {});

// One file through enqueue_files; its error when it was not queued.
std::expected<void, std::string> enqueue_file(infra::processor::ConversionQueue& queue,
                                              const infra::processor::EnqueueFileInput& file);

// Runs on the command thread. Removes the first item with this id and deletes its backup copy.
std::expected<void, std::string> remove_file(infra::processor::ConversionQueue& queue,
                                             const std::string& id);

// Runs on the command thread. Cancels the running batch, if any; the batch clears the slot.
std::expected<void, std::string> cancel_convert(infra::processor::ConversionQueue& queue);

// Whether a file's leading bytes show a format the program reads: the list keeps no other file
// for the compare view (a text file enqueued under an image's name stays unreadable).
bool shows_readable_format(std::string_view head);

// The command table's bodies.
Answered<std::vector<EnqueuedFile>> enqueue_files_body(App& app, AppState& state,
                                                       const EnqueueFilesArgs& args);
Answered<void> remove_file_body(App& app, AppState& state, const RemoveFileArgs& args);
Answered<void> cancel_convert_body(App& app, AppState& state, const NoArgs& args);

// A file to enqueue is taken only whole: unlike a settings record, no key may be missing and
// only an object is read; the list is refused at its first file that is not.
template <>
struct ArgValue<std::vector<infra::processor::EnqueueFileInput>> {
  static std::expected<void, std::string> decode(
      const nlohmann::json& value, std::vector<infra::processor::EnqueueFileInput>& out) {
    if (!value.is_array())
      return std::unexpected(infra::json::refuse_kind(
          infra::json::found_of(value),
          infra::json::expected_text<std::vector<infra::processor::EnqueueFileInput>>()));
    out.clear();
    out.reserve(value.size());
    for (const auto& element : value) {
      auto input = decode_enqueue_file_input(element);
      if (!input) return std::unexpected(std::move(input.error()));
      out.push_back(std::move(*input));
    }
    return {};
  }
};

}  // namespace glimmerfold::commands

namespace glimmerfold::infra::json {

template <>
struct RecordInfo<processor::EnqueueFileInput> {
  using Input = processor::EnqueueFileInput;
  static constexpr std::string_view kName = "EnqueueFileInput";
  static constexpr std::tuple kFields{
      field("id", &Input::id),
      field("name", &Input::name),
      field("ext", &Input::ext),
      field("preview", &Input::preview),
  };
};

template <>
struct RecordInfo<commands::EnqueueFilesArgs> {
  static constexpr std::string_view kName = "EnqueueFilesArgs";
  static constexpr std::tuple kFields{field("files", &commands::EnqueueFilesArgs::files)};
};

template <>
struct RecordInfo<commands::EnqueuedFile> {
  using R = commands::EnqueuedFile;
  static constexpr std::string_view kName = "EnqueuedFile";
  static constexpr std::tuple kFields{
      field("id", &R::id).required_in_answers(),
      field("format", &R::format).required_in_answers(),
      field("error", &R::error).omitted_when_absent(),
  };
};

template <>
struct RecordInfo<commands::RemoveFileArgs> {
  static constexpr std::string_view kName = "RemoveFileArgs";
  static constexpr std::tuple kFields{field("id", &commands::RemoveFileArgs::id)};
};

}  // namespace glimmerfold::infra::json
