#pragma once
// Being driven by a WebDriver service (WebKitWebDriver): the web context allows automation
// sessions, and each session that asks for a browsing context is handed the main window's web
// view. Off unless the program was started with "--automation", since an allowed session lets
// another local process drive the window and everything its page may call.

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

namespace glimmerfold::platform::gtk {

// The program's command-line flag that asks for automation.
inline constexpr std::string_view kAutomationFlag = "--automation";
// The name a driver's session reports as its browser's (its "browserName" capability).
inline constexpr std::string_view kAutomationBrowserName = "glimmerfold";

// Turns automation on for this process; called once from start-up, before the shell is built.
void allow_automation();
bool automation_allowed();

// The feedback window's label: its page is driven too, once the back end has opened it.
inline constexpr std::string_view kAutomationFeedbackWindowLabel = "feedback-window";
// "--automation-tray-entry=<entry id>", honoured only with kAutomationFlag: once the main window
// shows its page, the tray's handler runs for that entry as when it is chosen from the menu,
// which a driver cannot reach (the virtual display has no tray).
inline constexpr std::string_view kAutomationTrayEntryFlag = "--automation-tray-entry=";

// Whether the web view of the window `label` is to be built for the driver: the main window's
// and the feedback window's, and only while automation is allowed. Its value feeds the view's
// construct-only property "is-controlled-by-automation". A session is handed the main window;
// the feedback window is then one more of its browsing contexts.
bool controlled_by_automation(std::string_view label);

// The shell's hook, right after it builds its web context: when automation is allowed, lets
// sessions start on `context` and answers their requests for a browsing context with
// `main_view()` (null when there is no main window). Does nothing otherwise.
void attach_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view);

}  // namespace glimmerfold::platform::gtk
