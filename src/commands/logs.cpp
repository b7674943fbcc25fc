#include "commands/logs.hpp"

#include <filesystem>

#include "infra/log_export/log_export.hpp"
#include "infra/panic_log/panic_log.hpp"
#include "platform/text.hpp"

namespace glimmerfold::commands {

Answer export_logs_body(App&, const NoArgs&) {
  return answer_with(infra::log_export::export_logs_zip(infra::panic_log::logs_dir()),
                     [](const std::filesystem::path& archive) {
                       return nlohmann::ordered_json(platform::path_display(archive));
                     });
}

Answer write_frontend_error_body(App&, const WriteFrontendErrorArgs& args) {
  return answer_null(infra::panic_log::write_frontend_error_command(args.error));
}

}  // namespace glimmerfold::commands
