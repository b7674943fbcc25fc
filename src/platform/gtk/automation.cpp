#include "platform/gtk/automation.hpp"

#include <array>
#include <atomic>
#include <charconv>

#include "app_identity.hpp"
#include "log.hpp"
#include "platform/shell.hpp"

namespace glimmerfold::platform::gtk {
namespace {

// Set once by start-up before the shell is built; read on the main loop afterwards.
std::atomic<bool> allowed{false};

constexpr const char* kHookKey = "glimmerfold-automation";            // on the web context
constexpr const char* kHandedOutKey = "glimmerfold-automation-view";  // on a session
constexpr const char* kCloseKey = "glimmerfold-automation-close";     // on the main view

auto logger() {
  return log::get("glimmerfold_lib::platform::gtk");
}

struct Hook {
  std::function<WebKitWebView*()> main_view;
};

// The numbers of "major.minor.micro"; missing or unreadable ones count as 0.
std::array<guint64, 3> version_numbers(std::string_view text) {
  std::array<guint64, 3> numbers{};
  for (auto& number : numbers) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc()) break;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (!text.starts_with('.')) break;
    text.remove_prefix(1);
  }
  return numbers;
}

// Main loop: the driver closed its browsing context; the window goes with it, and closing the
// last window ends the program as usual.
void on_view_close(WebKitWebView* view, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (gtk_widget_is_toplevel(top)) gtk_widget_destroy(top);
}

// Main loop: a session asks for a browsing context to drive. The program has one window for
// it; a second request (a new window or tab) is refused.
WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
  const char* id = webkit_automation_session_get_id(session);
  if (g_object_get_data(G_OBJECT(session), kHandedOutKey)) {
    logger()->warn("automation session {}: no further browsing context to hand out", id);
    return nullptr;
  }
  WebKitWebView* view = static_cast<Hook*>(data)->main_view();
  if (!view || !webkit_web_view_is_controlled_by_automation(view)) {
    logger()->error("automation session {}: the main window cannot be driven", id);
    return nullptr;
  }
  g_object_set_data(G_OBJECT(session), kHandedOutKey, view);
  if (!g_object_get_data(G_OBJECT(view), kCloseKey)) {
    g_object_set_data(G_OBJECT(view), kCloseKey, GINT_TO_POINTER(1));
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
  }
  return view;  // the window keeps its reference
}

// Main loop: a driver started a session on the context.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  // The driver matches the client's browserName and browserVersion against these.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kAutomationBrowserName).c_str());
  auto [major, minor, micro] = version_numbers(kAppVersion);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
  logger()->warn("automation session {} started: a WebDriver client drives the main window",
                 webkit_automation_session_get_id(session));
}

}  // namespace

void allow_automation() {
  allowed = true;
}

bool automation_allowed() {
  return allowed;
}

bool controlled_by_automation(std::string_view label) {
  return allowed && (label == kMainWindowLabel || label == kAutomationFeedbackWindowLabel);
}

void attach_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view) {
  if (!allowed) return;
  auto* hook = new Hook{std::move(main_view)};
  g_object_set_data_full(G_OBJECT(context), kHookKey, hook,
                         [](gpointer p) { delete static_cast<Hook*>(p); });
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), hook);
  logger()->warn("automation allowed: a WebDriver service may drive the main window");
}

}  // namespace glimmerfold::platform::gtk
