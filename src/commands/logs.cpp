#include "commands/logs.hpp"

#include <filesystem>

#include "app/panic_log.hpp"
#include "app/setup.hpp"
#include "infra/log_export/log_export.hpp"
#include "platform/text.hpp"

namespace glimmerfold::commands {

Answer export_logs_body(App&, const NoArgs&) {
  return answer_with(infra::log_export::export_logs_zip(logs_dir()),
                     [](const std::filesystem::path& archive) {
                       return nlohmann::ordered_json(platform::path_display(archive));
                     });
}

Answer write_frontend_error_body(App&, const WriteFrontendErrorArgs& args) {
  return answer_null(write_frontend_error_command(args.error));
}

}  // namespace glimmerfold::commands
