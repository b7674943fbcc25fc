/*
 * Hands both log commands to the infra layer: a failed export passes its error text on, and a
 * finished archive is answered as display text, not as a raw path.
 */
#include "commands/logs.hpp"

#include <filesystem>

#include "infra/log_export/log_export.hpp"
#include "infra/panic_log/panic_log.hpp"
#include "platform/text.hpp"

namespace glimmerfold::commands {

Answered<std::string> export_logs_body(App&, const NoArgs&) {
  auto archive = infra::log_export::export_logs_zip(infra::panic_log::logs_dir());
  if (!archive) return std::unexpected(std::move(archive.error()));
  return platform::path_display(*archive);
}

Answered<void> write_frontend_error_body(App&, const WriteFrontendErrorArgs& args) {
  return infra::panic_log::write_frontend_error_command(args.error);
}

}  // namespace glimmerfold::commands
