#pragma once
// Start with the system: the per-user XDG autostart entry and its agreement with the setting.

#include <expected>
#include <filesystem>
#include <string>

namespace glimmerfold::infra::autostart {

// The three operations that start with the system offers.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual std::expected<bool, std::string> is_enabled() = 0;
  virtual std::expected<void, std::string> enable() = 0;
  virtual std::expected<void, std::string> disable() = 0;
};

// `$XDG_CONFIG_HOME/autostart/<identifier>.desktop` (`~/.config` when unset or not absolute);
// an error text when neither that variable nor HOME gives an absolute folder.
std::expected<std::filesystem::path, std::string> autostart_entry_path();

// The entry's text for a program at `program`: its Exec quoted by the desktop-entry rules.
std::string autostart_entry_text(const std::filesystem::path& program);

// The XDG entry: enabled means the file exists and does not say Hidden=true. enable() writes
// it atomically with the program's own path; disable() removes it.
class XdgAutostart : public Autostart {
 public:
  // `program`: the executable that the entry starts; empty means this process's own file.
  explicit XdgAutostart(std::filesystem::path program = {});
  std::expected<bool, std::string> is_enabled() override;
  std::expected<void, std::string> enable() override;
  std::expected<void, std::string> disable() override;

 private:
  std::filesystem::path program_;
};

// Makes start with the system agree with `desired`: nothing when it already does. Problems are
// logged at Warn; a state that cannot be read is not one (the change is made anyway), a change
// that fails is also answered with its reason, so that a caller acting for the user can say so.
std::expected<void, std::string> sync_autostart(Autostart& autostart, bool desired);

}  // namespace glimmerfold::infra::autostart
