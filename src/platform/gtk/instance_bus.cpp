/*
 * Claims a name on the session bus for one process and lets a later process call its owner. own()
 * exports an object whose path comes from the name, then requests the name; an incoming Activate
 * call hands its startup id to the handler, or stores it until set_handler() supplies one.
 * activate_running_instance() is the calling side and derives the path with the same
 * object_path(), so both sides have to agree on it.
 */
#include "platform/gtk/instance_bus.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_shell.hpp"

namespace glimmerfold::platform::gtk {
namespace {

constexpr const char* kInterface = "org.freedesktop.Application";
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";
// The platform-data keys of the desktop's application interface.
constexpr const char* kStartupIdKey = "desktop-startup-id";      // X11 startup notification
constexpr const char* kActivationTokenKey = "activation-token";  // Wayland's activation
constexpr unsigned kRequestNameDoNotQueue = 4;
constexpr unsigned kRequestNamePrimaryOwner = 1;
constexpr unsigned kRequestNameInQueue = 2;
constexpr unsigned kRequestNameAlreadyOwner = 4;
constexpr int kReleaseTimeoutMs = 1000;

// The object path the interface's convention derives from the bus name.
std::string object_path(const std::string& name) {
  // Dots become slashes and hyphens underscores, since a bus name may hold a hyphen but an object
  // path may not: "org.example.My-App" gives "/org/example/My_App".
  std::string path = "/" + name;
  for (char& c : path)
    if (c == '.' || c == '-') c = c == '.' ? '/' : '_';
  return path;
}

// Takes ownership of the error and frees it once the text is copied, so the caller must not use
// its pointer again.
std::string take_message(GError* error) {
  std::string text = error ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

GVariant* call_bus_daemon(GDBusConnection* bus, const char* method, GVariant* args,
                          const GVariantType* reply, int timeout_ms, GError** error) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, args, reply,
                                     G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, error);
}

}  // namespace

// Stays at one heap address: the registered object keeps a plain pointer to it as callback data,
// which remains valid when the owning unique_ptr moves.
struct InstanceBus::Impl {
  GDBusConnection* bus = nullptr;
  std::string name;
  guint registration = 0;
  bool owned = false;
  ActivateHandler handler;
  std::vector<std::string> waiting;  // startup ids of calls that came before the handler

  ~Impl() {
    // The session connection is shared within the process and can outlive this reference, so the
    // name is given up explicitly. The timeout limits the wait to one second, and a failed release
    // is ignored.
    if (owned) {
      GVariant* reply = call_bus_daemon(bus, "ReleaseName", g_variant_new("(s)", name.c_str()),
                                        G_VARIANT_TYPE("(u)"), kReleaseTimeoutMs, nullptr);
      if (reply) g_variant_unref(reply);
    }
    if (registration != 0) g_dbus_connection_unregister_object(bus, registration);
    if (bus) g_object_unref(bus);
  }

  // Main loop: one call of the interface.
  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(method, "Activate") != 0) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "no method %s", method);
      return;
    }
    std::string startup_id;
    GVariant* platform_data = g_variant_get_child_value(parameters, 0);
    // The activation token is tried first and wins when both keys are present; a missing key or a
    // value that is not a string leaves the id empty. The "&s" text is borrowed from
    // platform_data, so it is copied before the unref below.
    for (const char* key : {kActivationTokenKey, kStartupIdKey}) {
      const char* value = nullptr;
      if (startup_id.empty() && g_variant_lookup(platform_data, key, "&s", &value) && value)
        startup_id = value;
    }
    g_variant_unref(platform_data);
    // Answered before the handler runs, so the caller does not wait for the handler's work.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->handler)
      self->handler(startup_id);
    else
      self->waiting.push_back(std::move(startup_id));
  }
};

InstanceBus::InstanceBus(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceBus::~InstanceBus() = default;

std::expected<std::unique_ptr<InstanceBus>, InstanceBus::OwnError> InstanceBus::own(
    std::string name, bool wait_in_line) {
  static const GDBusInterfaceVTable vtable = {&Impl::method_call, nullptr, nullptr, {}};
  static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  GError* error = nullptr;
  auto impl = std::make_unique<Impl>();
  impl->name = std::move(name);
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!impl->bus) return std::unexpected(Unavailable{take_message(error)});
  // Served before the name is owned, so that no call can find the name without the object.
  impl->registration = g_dbus_connection_register_object(
      impl->bus, object_path(impl->name).c_str(),
      g_dbus_node_info_lookup_interface(info, kInterface), &vtable, impl.get(), nullptr, &error);
  if (impl->registration == 0) return std::unexpected(Unavailable{take_message(error)});
  GVariant* reply = call_bus_daemon(
      impl->bus, "RequestName",
      g_variant_new("(su)", impl->name.c_str(), wait_in_line ? 0u : kRequestNameDoNotQueue),
      G_VARIANT_TYPE("(u)"), -1, &error);
  // An early return from here on destroys impl, which unregisters the object and drops the
  // connection reference.
  if (!reply) return std::unexpected(Unavailable{take_message(error)});
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  // Without wait_in_line the request carries the do-not-queue flag, and a name held elsewhere ends
  // as Taken. With it, a reply of 2 (in queue) counts as success too.
  if (code != kRequestNamePrimaryOwner && code != kRequestNameAlreadyOwner &&
      !(wait_in_line && code == kRequestNameInQueue))
    return std::unexpected(Taken::by_another);
  // Set for a queued place as well, so that ReleaseName in the destructor also withdraws a request
  // still waiting.
  impl->owned = true;
  return std::unique_ptr<InstanceBus>(new InstanceBus(std::move(impl)));
}

void InstanceBus::set_handler(ActivateHandler handler) {
  impl_->handler = std::move(handler);
  // The list is emptied before the first call and the handler is already in place, so the loop
  // walks a list that nothing else changes. An empty handler discards the waiting ids.
  for (auto& id : std::exchange(impl_->waiting, {}))
    if (impl_->handler) impl_->handler(id);
}

std::expected<void, std::string> activate_running_instance(const std::string& name) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return std::unexpected("no session bus: " + take_message(error));
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  for (auto [variable, key] : {std::pair{"DESKTOP_STARTUP_ID", kStartupIdKey},
                               std::pair{"XDG_ACTIVATION_TOKEN", kActivationTokenKey}}) {
    const char* value = std::getenv(variable);
    // An unset or empty variable adds no key, and other than UTF-8 text is left out because a
    // GVariant string has to be valid UTF-8. Both keys may be sent together.
    if (value && *value && g_utf8_validate(value, -1, nullptr))
      g_variant_builder_add(&platform_data, "{sv}", key, g_variant_new_string(value));
  }
  // No auto-start: only a running copy is asked.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, name.c_str(), object_path(name).c_str(), kInterface,
                                  "Activate", g_variant_new("(a{sv})", &platform_data), nullptr,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
  g_object_unref(bus);
  if (!reply) return std::unexpected(take_message(error));
  g_variant_unref(reply);
  return {};
}

void use_startup_id(GtkShell& shell, std::string_view label, const std::string& startup_id) {
  if (startup_id.empty()) return;
  if (void* window = shell.native_window(label).window)
    gtk_window_set_startup_id(GTK_WINDOW(window), startup_id.c_str());
}

}  // namespace glimmerfold::platform::gtk
