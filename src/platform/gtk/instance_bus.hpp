#pragma once
// The running copy's name on the session bus, through which a later start on the same data
// folder asks it to bring its window forward: the desktop's application interface
// (org.freedesktop.Application, its Activate method) on an object named after the bus name. The
// later start hands on its startup-notification id or activation token, so that the desktop lets
// the window come forward.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace glimmerfold::platform::gtk {

class GtkShell;

class InstanceBus {
 public:
  // Main loop: a later start asked for the window; `startup_id` is what it was started with
  // (empty when nothing).
  using ActivateHandler = std::function<void(const std::string& startup_id)>;

  enum class Taken { by_another };  // the name has another owner
  struct Unavailable {
    std::string text;  // no session bus, or the bus refused
  };
  using OwnError = std::variant<Taken, Unavailable>;

  // On the thread that runs the main loop, before it runs: serves the object and owns `name`.
  // Activate calls wait on the main loop until `set_handler` gives them somewhere to go.
  // `wait_in_line`: the caller knows itself the one copy (it holds the data folder's lock), so an
  // owner still named is one that has ended and the bus has not yet let go of; the name then
  // passes to this process when the bus does. Otherwise another owner is `Taken`.
  static std::expected<std::unique_ptr<InstanceBus>, OwnError> own(std::string name,
                                                                   bool wait_in_line);
  ~InstanceBus();  // gives the name up
  InstanceBus(const InstanceBus&) = delete;
  InstanceBus& operator=(const InstanceBus&) = delete;

  // Main loop.
  void set_handler(ActivateHandler handler);

  struct Impl;

 private:
  explicit InstanceBus(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A later start: asks the copy that owns `name` to bring its window forward, with this process's
// startup-notification id or activation token. The error's text says why it could not.
std::expected<void, std::string> activate_running_instance(const std::string& name);

// Main loop: the window with `label` comes forward under `startup_id` (the desktop's leave to
// take the focus); nothing when there is no such window or no id.
void use_startup_id(GtkShell& shell, std::string_view label, const std::string& startup_id);

}  // namespace glimmerfold::platform::gtk
