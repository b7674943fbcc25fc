#pragma once
// panic.log in the logs folder: one block for every panic of the process (an exception that
// escapes a command, task or thread, std::terminate, a fatal signal) and one for every error the
// interface reports. Blocks are only ever appended.

#include <exception>
#include <expected>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace glimmerfold::infra::panic_log {

// The data folder joined with "logs", or "./logs" when the data folder cannot be resolved.
std::filesystem::path logs_dir_for(const std::optional<std::filesystem::path>& data_dir);

// The logs folder of this run's data folder (logs_dir_for of the resolved data folder).
std::filesystem::path logs_dir();

// Records `logs_dir` (the first folder given stays for the life of the process) and installs
// the terminate handler and the fatal-signal handlers, each keeping the handler it replaces.
void install_panic_hook(const std::filesystem::path& logs_dir);

// The recorded logs folder, or "./logs" before install_panic_hook.
std::filesystem::path recorded_logs_dir();

// "2025-03-07 14:05:09.042", local time.
std::string panic_time_stamp();

// The panic block: time stamp, location ("unknown" when empty), message, backtrace.
std::string format_panic_block(std::string_view time_stamp, std::string_view location,
                               std::string_view message, std::string_view backtrace);
std::string format_frontend_error_block(std::string_view time_stamp, std::string_view error);

// The current thread's call stack, one frame a line.
std::string capture_backtrace();

// Appends `text` to panic.log in `folder` (created with its parents when missing).
std::expected<void, std::string> append_panic_log_in(const std::filesystem::path& folder,
                                                     std::string_view text);
// Appends to panic.log in the recorded logs folder.
std::expected<void, std::string> append_panic_log(std::string_view text);

// The message of a caught exception: what() of a std::exception, else "Unknown panic message".
std::string panic_message(const std::exception_ptr& error);

// Writes the panic block of an exception that escaped a boundary (a command, a task, a thread);
// the caller goes on, so no previous handler runs. Errors of the write are dropped.
void report_escaped_panic(const std::exception_ptr& error,
                          std::source_location where = std::source_location::current());

// Body of the command write_frontend_error_command.
std::expected<void, std::string> write_frontend_error_command(std::string_view error);

}  // namespace glimmerfold::infra::panic_log
