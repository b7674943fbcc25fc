#pragma once
// What the engine settings and the onboarding get back from the engine commands: whether a tool
// answers and where it is, the outcome of an installation, and the dialog that picks a tool. The
// vips and Ghostscript commands (commands/vips.hpp, commands/ghostscript.hpp) and the vision
// engine installation fill these records.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "guarded.hpp"
#include "infra/config/app_config.hpp"
#include "infra/json/record_fields.hpp"
#include "platform/shell.hpp"

namespace glimmerfold::commands {

namespace config = infra::config;

// The answer of a version check.
struct EngineVersionInfo {
  bool found = false;                  // the resolved tool answered its version probe
  std::optional<std::string> version;  // found only: the probe's text
  std::optional<std::string> path;     // whenever a tool was resolved, also when its probe failed
  // vips only: whether this build ships the archive that the one-click install unpacks.
  std::optional<bool> bundled;
  bool operator==(const EngineVersionInfo&) const = default;
};

// The answer of an installation.
struct EngineInstallResult {
  bool ok = false;
  std::string method;  // "discovered", "bundled", "download"; empty on failure
  std::optional<std::string> path;
  std::optional<std::string> version;
  std::optional<std::string> code;    // failure code, e.g. "bundle_missing"
  std::optional<std::string> detail;  // the vision engine installation's failure message
  bool operator==(const EngineInstallResult&) const = default;
};

inline constexpr std::string_view kMethodDiscovered = "discovered";
inline constexpr std::string_view kMethodBundled = "bundled";
inline constexpr std::string_view kCodeBundleMissing = "bundle_missing";
inline constexpr std::string_view kCodeDownloadRequired = "download_required";

// A failed installation: ok false, the empty method and `code`.
EngineInstallResult install_failed(std::string_view code);

// A successful installation of `tool` by `method`; the version only when its probe answered.
EngineInstallResult install_succeeded(std::string_view method, const std::filesystem::path& tool,
                                      std::expected<std::string, std::string> version);

// The check's answer for a resolved `tool` and its probe. A failed probe gives found false with
// the path and logs "{program} -v failed for {path}: {error}" at warning level under `log_target`.
EngineVersionInfo probed_version_info(const std::filesystem::path& tool,
                                      std::expected<std::string, std::string> version,
                                      std::string_view program, std::string_view log_target);

// A tool's path field of the settings: `libvips_cmd_path` or `ghostscript_cmd_path`.
using ToolPathField = std::string config::AppConfig::*;

// Replaces `field` in the live settings with the display text of `path` and saves the whole
// record while holding the lock. Gives back `path`, or the poisoned-lock or settings-write text
// (the new value then stays in memory).
std::expected<std::filesystem::path, std::string> store_tool_path_setting(
    Guarded<config::AppConfig>& live, ToolPathField field, std::filesystem::path path);

// Worker thread: an open-file dialog with no title, filter or starting folder; the chosen file
// is stored in `field` without a probe (any file is accepted) and the settings are saved.
// Answers the field's value afterwards: the earlier value when the user cancelled, in which case
// nothing is written. Errors: "channel closed", the poisoned-lock or the settings-write text.
std::expected<std::string, std::string> pick_tool_path(platform::Dialogs& dialogs,
                                                       Guarded<config::AppConfig>& live,
                                                       ToolPathField field);

}  // namespace glimmerfold::commands

// As answered: keys in declaration order, absent optional fields left out (never null).
namespace glimmerfold::infra::json {

template <>
struct RecordInfo<commands::EngineVersionInfo> {
  using R = commands::EngineVersionInfo;
  static constexpr std::string_view kName = "EngineVersionInfo";
  static constexpr std::tuple kFields{
      field("found", &R::found).required_in_answers(),
      field("version", &R::version).omitted_when_absent(),
      field("path", &R::path).omitted_when_absent(),
      field("bundled", &R::bundled).omitted_when_absent(),
  };
};

template <>
struct RecordInfo<commands::EngineInstallResult> {
  using R = commands::EngineInstallResult;
  static constexpr std::string_view kName = "EngineInstallResult";
  static constexpr std::tuple kFields{
      field("ok", &R::ok).required_in_answers(),
      field("method", &R::method).required_in_answers(),
      field("path", &R::path).omitted_when_absent(),
      field("version", &R::version).omitted_when_absent(),
      field("code", &R::code).omitted_when_absent(),
      field("detail", &R::detail).omitted_when_absent(),
  };
};

}  // namespace glimmerfold::infra::json
