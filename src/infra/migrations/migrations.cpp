#include "infra/migrations/migrations.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "infra/config/builtin_plans.hpp"
#include "infra/config/data_dir.hpp"
#include "infra/config/decoders.hpp"
#include "infra/config/format_table.hpp"
#include "log.hpp"
#include "platform/fs.hpp"

namespace glimmerfold::infra::migrations {
namespace {

using config::AppConfig;
using nlohmann::json;

constexpr std::string_view kTarget = "glimmerfold_lib::infra::migrations";
constexpr std::string_view kCompressId = "compress";
constexpr std::string_view kCompressName = "plans.preset.compress";

// The earlier generation's default plan in each of its interface languages, byte for byte.
constexpr std::array<std::string_view, 10> kLegacyDefaultPlanNames = {
    "Default",
    "Default Preferences",
    "\xE9\xBB\x98\xE8\xAE\xA4\xE9\x85\x8D\xE7\xBD\xAE",   // 默认配置
    "\xE9\xBB\x98\xE8\xAA\x8D\xE9\x85\x8D\xE7\xBD\xAE",   // 默認配置
    "\xE9\xA0\x90\xE8\xA8\xAD\xE9\x85\x8D\xE7\xBD\xAE",   // 預設配置
    "\xEA\xB8\xB0\xEB\xB3\xB8 \xEC\x84\xA4\xEC\xA0\x95",  // 기본 설정
    "Standardkonfiguration",
    "Preferences par d\xC3\xA9"
    "faut",
    "\xE3\x83\x87\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x88\xE3\x81\xAE\xE8\xA8\xAD\xE5\xAE"
    "\x9A",  // デフォルトの設定
    "\xD0\x9D\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB8 \xD0\xBF\xD0\xBE "
    "\xD1\x83\xD0\xBC\xD0\xBE\xD0\xBB\xD1\x87\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x8E",  // Настройки по
                                                                                 // умолчанию
};

// A string key taken only when its value is a string that is not empty (or, with
// `empty_too`, any string).
void take_text(const json& legacy, const char* key, std::string& field, bool empty_too) {
  auto it = legacy.find(key);
  if (it == legacy.end() || !it->is_string()) return;
  const auto& text = it->get_ref<const std::string&>();
  if (empty_too || !text.empty()) field = text;
}

// An encoder record: decoded by its own decoder; a value that does not decode is logged and
// leaves the field as it was.
template <typename Decode, typename Option>
void take_option(json& legacy, std::string_view key, Decode decode, std::optional<Option>& field) {
  auto it = legacy.find(std::string(key));
  if (it == legacy.end()) return;
  auto option = decode(std::move(*it));
  if (!option) {
    log::get(kTarget)->warn("legacy {} parse failed: {}", key, option.error());
    return;
  }
  field = std::move(*option);
}

// Calls f with each output format's row in the order of the settings record's fields.
template <class F>
void for_each_format_in_settings_order(F&& f) {
  infra::json::for_each_field<AppConfig>([&](const auto& field) {
    config::for_each_output_format([&](const auto& row) {
      if constexpr (std::is_same_v<decltype(field.member), decltype(row.settings)>) {
        if (field.member == row.settings) f(row);
      }
    });
  });
}

// The keys of conf.json, in the order in which they are applied. Values are moved out, never
// copied: a copy would recurse through whatever nesting the file holds.
void apply_legacy_keys(json& legacy, AppConfig& config) {
  if (!legacy.is_object()) return;
  take_text(legacy, "libvipscmdpath", config.libvips_cmd_path, false);
  take_text(legacy, "outDir", config.default_out_dir, false);
  if (auto it = legacy.find("overwritetarget"); it != legacy.end() && it->is_boolean())
    config.overwrite_target = it->get<bool>();
  take_text(legacy, "target", config.target, false);
  take_text(legacy, "prefix", config.prefix, true);
  take_text(legacy, "suffix", config.suffix, true);
  if (auto it = legacy.find("sizes"); it != legacy.end())
    if (auto sizes = infra::json::decode_value<std::vector<config::SizeSpec>>(std::move(*it)))
      config.sizes = std::move(*sizes);
  if (auto it = legacy.find("plans"); it != legacy.end())
    if (auto plans = infra::json::decode_value<std::vector<config::Plan>>(std::move(*it));
        plans && !plans->empty())
      config.plans = std::move(*plans);
  // The earlier generation filed each format's record under its plan prefix.
  for_each_format_in_settings_order([&](const auto& row) {
    using Record = typename std::remove_cvref_t<decltype(row)>::Record;
    take_option(legacy, row.plan_prefix, infra::json::decode_record_from_value<Record>,
                config.*row.settings);
  });
}

}  // namespace

bool is_legacy_default_plan_name(std::string_view name) {
  for (auto legacy : kLegacyDefaultPlanNames)
    if (name == legacy) return true;
  return false;
}

bool migrate_legacy_config(AppConfig& config) {
  auto folder = config::legacy_data_dir();
  if (!folder) return false;
  auto text = platform::read_text_file(*folder / "conf.json");
  if (!text) return false;
  json legacy;
  try {
    legacy = json::parse(*text);
  } catch (const json::exception& e) {
    // Also a number past the range of a double (out_of_range): the file is unreadable text, and
    // the defaults stand.
    log::get(kTarget)->warn("legacy conf.json exists but is not valid JSON: {}", e.what());
    return false;
  }
  apply_legacy_keys(legacy, config);
  return true;
}

bool ensure_builtin_plans(AppConfig& config) {
  bool changed = false;
  for (auto& plan : config.plans) {
    if (plan.id.empty() && plan.is_default && is_legacy_default_plan_name(plan.name)) {
      plan.id = kCompressId;
      plan.name = kCompressName;
      changed = true;
    }
  }
  for (auto& folder : config.watch_folders) {
    if (is_legacy_default_plan_name(folder.plan_name)) {
      folder.plan_name = kCompressName;
      changed = true;
    }
  }
  std::set<std::string, std::less<>> ids;
  for (const auto& plan : config.plans)
    if (!plan.id.empty()) ids.insert(plan.id);
  for (auto& builtin : config::build_builtin_plans()) {
    if (ids.contains(builtin.id)) continue;
    config.plans.push_back(std::move(builtin));
    changed = true;
  }
  const bool any_active =
      std::any_of(config.plans.begin(), config.plans.end(), [](const auto& p) { return p.enable; });
  if (!config.plans.empty() && !any_active) {
    auto active = std::find_if(config.plans.begin(), config.plans.end(),
                               [](const auto& p) { return p.id == kCompressId; });
    if (active == config.plans.end()) active = config.plans.begin();
    active->enable = true;
    changed = true;
  }
  return changed;
}

bool run_config_migrations(AppConfig& config) {
  if (config.version >= kCurrentConfigVersion) return false;
  auto logger = log::get(kTarget);
  logger->info("migrating app config from version {} to {}", config.version, kCurrentConfigVersion);
  if (config.version != 2 && migrate_legacy_config(config))
    logger->info("v2 migration: imported legacy Glimmerfold 1.x conf.json");
  if (ensure_builtin_plans(config)) logger->info("v3 migration: ensured builtin preset plans");
  config.version = kCurrentConfigVersion;
  return true;
}

}  // namespace glimmerfold::infra::migrations
