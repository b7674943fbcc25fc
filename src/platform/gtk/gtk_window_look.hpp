#pragma once
// A window's look on GTK: a transparent window and web view, its icon list from the
// application icon; the shadow and the round corners are the compositor's. Main loop only.

#include <memory>

#include "platform/gtk/gtk_shell.hpp"
#include "platform/window_look.hpp"

namespace glimmerfold::platform::gtk {

// The look of the shell's window with that label; null when there is no such window.
std::unique_ptr<WindowLook> window_look(const GtkShell& shell, std::string_view label);

}  // namespace glimmerfold::platform::gtk
