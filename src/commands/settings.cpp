#include "commands/settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "infra/autostart/autostart.hpp"
#include "infra/config/builtin_plans.hpp"
#include "infra/config/fields.hpp"
#include "infra/config/locale.hpp"
#include "infra/config/settings_store.hpp"
#include "infra/json/record_writer.hpp"
#include "log.hpp"

namespace glimmerfold::commands {
namespace {

using infra::config::AppConfig;

auto logger() {
  return log::get(kSettingsLogTarget);
}

// What a replacement changed, read while the settings lock is still held.
struct Changes {
  bool language = false;
  bool autostart = false;
  bool new_autostart = false;
};

// Under the settings lock, before the save: swaps `next` in and says what that changed.
Changes replace(AppConfig& live, AppConfig next) {
  const std::string old_language = std::move(live.language);
  const bool old_autostart = live.autostart;
  live = std::move(next);
  return Changes{.language = infra::config::normalize_locale(old_language) !=
                             infra::config::normalize_locale(live.language),
                 .autostart = old_autostart != live.autostart,
                 .new_autostart = live.autostart};
}

// After a switch of start with the system that the system refused: the stored setting goes
// back to the state in effect, so that the record and the screen show what really happens at
// the next logon. Left alone when another change has set it since.
void keep_autostart_in_effect(App& app, infra::autostart::Autostart& autostart, bool desired) {
  const bool in_effect = autostart.is_enabled().value_or(!desired);
  if (in_effect == desired) return;
  auto state = app.state();
  if (!state) return;
  auto kept = infra::config::change_and_save(state->app_config, [&](AppConfig& live) {
    if (live.autostart == desired) live.autostart = in_effect;
  });
  if (!kept)
    logger()->warn("start with the system: the setting could not be put back: {}", kept.error());
}

}  // namespace

std::expected<AppConfig, std::string> get_settings(AppState& state) {
  return state.app_config.with([](const AppConfig& live) { return live; });
}

std::expected<void, std::string> set_settings(App& app, AppState& state, AppConfig config) {
  // The new record stays live even when the save fails; nothing is applied then.
  auto changes = infra::config::change_and_save(
      state.app_config, [&](AppConfig& live) { return replace(live, std::move(config)); });
  if (!changes) return std::unexpected(std::move(changes.error()));
  return apply_settings_effects(app, changes->language, changes->autostart, changes->new_autostart);
}

AppConfig build_restored_config(const AppConfig& current) {
  AppConfig restored = infra::config::build_default_config();
  restored.libvips_cmd_path = current.libvips_cmd_path;
  restored.ghostscript_cmd_path = current.ghostscript_cmd_path;
  restored.realesrgan_cmd_path = current.realesrgan_cmd_path;
  restored.infer_cmd_path = current.infer_cmd_path;
  restored.onboarding_completed = current.onboarding_completed;
  return restored;
}

std::expected<AppConfig, std::string> restore_settings(App& app, AppState& state) {
  AppConfig copy;
  auto changes = infra::config::change_and_save(state.app_config, [&](AppConfig& live) {
    auto changed = replace(live, build_restored_config(live));
    copy = live;
    return changed;
  });
  if (!changes) return std::unexpected(std::move(changes.error()));
  if (auto applied = apply_settings_effects(app, changes->language, changes->autostart,
                                            changes->new_autostart);
      !applied)
    return std::unexpected(std::move(applied.error()));
  return copy;
}

std::expected<AppConfig, std::string> reset_plan(App&, AppState& state, std::string_view id) {
  return infra::config::change_and_save(
      state.app_config, [&](AppConfig& live) -> std::expected<AppConfig, std::string> {
        // Each plan is tried on its id and then on its name before the next one.
        auto chosen = std::ranges::find_if(live.plans, [&](const infra::config::Plan& plan) {
          return id.empty() ? plan.enable : plan.id == id || plan.name == id;
        });
        if (chosen == live.plans.end()) return std::unexpected(std::string(kPlanNotFound));
        infra::config::reset_builtin_plan(*chosen);
        return live;
      });
}

std::expected<void, std::string> apply_settings_effects(App& app, bool language_changed,
                                                        bool autostart_changed, bool autostart) {
  const AppServices& services = app.services();
  // A refused switch does not hold back the later effects; it is the answer once they ran,
  // joined to a later effect's failure.
  std::string autostart_failure;
  const auto failed = [&](std::string error) {
    if (autostart_failure.empty()) return std::unexpected(std::move(error));
    return std::unexpected(fmt::format("{}; {}", autostart_failure, error));
  };
  if (autostart_changed) {
    if (services.autostart) {
      if (auto synced = infra::autostart::sync_autostart(*services.autostart, autostart); !synced) {
        autostart_failure = fmt::format(
            fmt::runtime(autostart ? kAutostartOnFailed : kAutostartOffFailed), synced.error());
        keep_autostart_in_effect(app, *services.autostart, autostart);
      }
    } else {
      logger()->debug("start with the system is not available here; left as it is");
    }
  }

  if (services.after_settings_saved) {
    if (auto followed =
            services.after_settings_saved(SettingsSaved{.language_changed = language_changed});
        !followed)
      return failed(std::move(followed.error()));
  }
  if (!autostart_failure.empty()) return std::unexpected(std::move(autostart_failure));
  return {};
}

Answered<AppConfig> get_settings_body(App&, AppState& state, const NoArgs&) {
  return get_settings(state);
}

Answered<void> set_settings_body(App& app, AppState& state, const SetSettingsArgs& args) {
  return set_settings(app, state, args.config);
}

Answered<AppConfig> restore_settings_body(App& app, AppState& state, const NoArgs&) {
  return restore_settings(app, state);
}

Answered<AppConfig> reset_plan_body(App& app, AppState& state, const ResetPlanArgs& args) {
  return reset_plan(app, state, args.id);
}

}  // namespace glimmerfold::commands
