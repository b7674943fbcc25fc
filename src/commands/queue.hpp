#pragma once
// The commands with which the interface fills the conversion queue before a batch: enqueue and
// remove files, and cancel the running batch.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "commands/answer.hpp"
#include "commands/app.hpp"
#include "commands/app_state.hpp"
#include "commands/command_args.hpp"
#include "infra/processor/queue.hpp"

namespace glimmerfold::commands {

struct EnqueueFileArgs {
  infra::processor::EnqueueFileInput file;
};

struct RemoveFileArgs {
  std::string id;
};

// Argument record of enqueue_file: an object with the five text keys (others ignored); the
// error is the shared decoding rules' text, e.g. "missing field `name`".
std::expected<infra::processor::EnqueueFileInput, std::string> decode_enqueue_file_input(
    const nlohmann::json& value);

// Runs on a worker, one call after the other: the source may be slow to copy. Copies it first
// (a regular file only, never more than its size when it was opened), then appends under the
// queue lock.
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
Answered<void> enqueue_file_body(App& app, AppState& state, const EnqueueFileArgs& args);
Answered<void> remove_file_body(App& app, AppState& state, const RemoveFileArgs& args);
Answered<void> cancel_convert_body(App& app, AppState& state, const NoArgs& args);

// A file to enqueue is taken only whole: unlike a settings record, no key may be missing and
// only an object is read.
template <>
struct ArgValue<infra::processor::EnqueueFileInput> {
  static std::expected<void, std::string> decode(const nlohmann::json& value,
                                                 infra::processor::EnqueueFileInput& out) {
    auto input = decode_enqueue_file_input(value);
    if (!input) return std::unexpected(std::move(input.error()));
    out = std::move(*input);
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
      field("id", &Input::id),           field("name", &Input::name), field("ext", &Input::ext),
      field("preview", &Input::preview), field("mime", &Input::mime),
  };
};

template <>
struct RecordInfo<commands::EnqueueFileArgs> {
  static constexpr std::string_view kName = "EnqueueFileArgs";
  static constexpr std::tuple kFields{field("file", &commands::EnqueueFileArgs::file)};
};

template <>
struct RecordInfo<commands::RemoveFileArgs> {
  static constexpr std::string_view kName = "RemoveFileArgs";
  static constexpr std::tuple kFields{field("id", &commands::RemoveFileArgs::id)};
};

}  // namespace glimmerfold::infra::json
