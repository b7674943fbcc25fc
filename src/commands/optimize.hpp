#pragma once
// The commands with which the interface fills the conversion queue before a batch: enqueue and
// remove files, cancel the running batch, expand dropped folders, import by dialog, reveal a file.

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "infra/processor/drop_paths.hpp"
#include "infra/processor/queue.hpp"
#include "platform/opener.hpp"
#include "platform/shell.hpp"

namespace glimmerfold::commands {

// Argument record of enqueue_file: an object with the five text keys (others ignored); the
// error is the shared decoding rules' text, e.g. "missing field `name`".
std::expected<infra::processor::EnqueueFileInput, std::string> decode_enqueue_file_input(
    const nlohmann::json& value);

// {"directories": [...], "files": [...]} in that key order.
nlohmann::ordered_json drop_expansion_to_json(const infra::processor::DropExpansion& expansion);

// Runs on the command thread. Copies the source first, then appends under the queue lock.
std::expected<void, std::string> enqueue_file(infra::processor::ConversionQueue& queue,
                                              const infra::processor::EnqueueFileInput& file);

// Runs on the command thread. Removes the first item with this id and deletes its backup copy.
std::expected<void, std::string> remove_file(infra::processor::ConversionQueue& queue,
                                             const std::string& id);

// Runs on the command thread. Cancels the running batch, if any; the batch clears the slot.
std::expected<void, std::string> cancel_convert(infra::processor::ConversionQueue& queue);

// Runs on the command thread.
infra::processor::DropExpansion expand_drop_paths(const std::vector<std::string>& paths);

// Runs on the command thread. Resolves the path (it must exist) and shows it selected in the
// file manager.
std::expected<void, std::string> open_path(platform::Opener& opener, const std::string& path);

// The dialogs of the two imports: images and PDF files, or folders, several at once.
platform::DialogRequest import_files_request();
platform::DialogRequest import_directory_request();

// Run on a worker of the shell's pool once the dialog is answered (see the command table): they
// wait for the dialog's answer. Names that are not UTF-8 come back with U+FFFD.
std::expected<std::vector<std::string>, std::string> import_files_dialog(
    platform::Dialogs& dialogs);
std::expected<infra::processor::DropExpansion, std::string> import_directory_dialog(
    platform::Dialogs& dialogs);

}  // namespace glimmerfold::commands
