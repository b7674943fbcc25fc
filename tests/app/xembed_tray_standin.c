/* A system tray of the old XEmbed kind on the current display, for the program's tray test.
 *
 * Usage: xembed_tray_standin PROGRAM [ARGUMENT...]
 *
 * Owns the display's tray selection, starts PROGRAM and waits for it to ask to dock an icon,
 * which a program only does through its own fallback icon when the session bus has no
 * StatusNotifier host. It then pings each window offered and waits for an answer, which comes
 * from the program's main loop once the work that made the icon has returned. Ends 0 on the
 * answer, after ending PROGRAM; ends 1 when PROGRAM ends first, saying how. */

#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

enum { kRequestDock = 0 };

// A window offered can be gone before its ping: the toolkit remakes the icon's window when the
// icon is named.
static int ignore_error(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static int report_end(pid_t child, const char* when) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) {
    perror("waitpid");
    return 1;
  }
  if (WIFSIGNALED(status))
    fprintf(stderr, "the program was killed by signal %d %s\n", WTERMSIG(status), when);
  else
    fprintf(stderr, "the program ended with code %d %s\n", WEXITSTATUS(status), when);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_error);
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  char selection_name[32];
  snprintf(selection_name, sizeof selection_name, "_NET_SYSTEM_TRAY_S%d", screen);
  const Atom selection = XInternAtom(display, selection_name, False);
  const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
  const Atom manager = XInternAtom(display, "MANAGER", False);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);

  const Window tray = XCreateSimpleWindow(display, root, 0, 0, 64, 64, 0, 0, 0);
  XSetSelectionOwner(display, selection, tray, CurrentTime);
  if (XGetSelectionOwner(display, selection) != tray) {
    fprintf(stderr, "another tray owns %s\n", selection_name);
    return 2;
  }
  // Icons started before the tray hear of it from this message; the pong comes to the root.
  XEvent announce = {.xclient = {.type = ClientMessage,
                                 .window = root,
                                 .message_type = manager,
                                 .format = 32,
                                 .data.l = {CurrentTime, (long)selection, (long)tray, 0, 0}}};
  XSendEvent(display, root, False, StructureNotifyMask, &announce);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[1], NULL, NULL, argv + 1, environ);
  if (spawned != 0) {
    fprintf(stderr, "cannot start %s: %s\n", argv[1], strerror(spawned));
    return 2;
  }
  const int child_fd = (int)syscall(SYS_pidfd_open, child, 0);
  if (child_fd < 0) {
    perror("pidfd_open");
    kill(child, SIGKILL);
    return 2;
  }

  int offered = 0;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ClientMessage || event.xclient.format != 32) continue;
      const XClientMessageEvent* message = &event.xclient;
      if (message->window == tray && message->message_type == opcode &&
          message->data.l[1] == kRequestDock) {
        const Window icon = (Window)message->data.l[2];
        ++offered;
        printf("the program asked to dock its icon 0x%lx\n", icon);
        fflush(stdout);
        XEvent request = {.xclient = {.type = ClientMessage,
                                      .window = icon,
                                      .message_type = protocols,
                                      .format = 32,
                                      .data.l = {(long)ping, CurrentTime, (long)icon, 0, 0}}};
        XSendEvent(display, icon, False, NoEventMask, &request);
        XFlush(display);
      } else if (offered > 0 && message->window == root && message->message_type == protocols &&
                 (Atom)message->data.l[0] == ping) {
        printf("the icon's program answered after making its icon\n");
        fflush(stdout);
        kill(child, SIGTERM);
        waitpid(child, NULL, 0);
        return 0;
      }
    }
    struct pollfd ready[2] = {{.fd = ConnectionNumber(display), .events = POLLIN},
                              {.fd = child_fd, .events = POLLIN}};
    if (poll(ready, 2, -1) < 0 && errno != EINTR) {
      perror("poll");
      kill(child, SIGKILL);
      return 2;
    }
    if (ready[1].revents != 0)
      return report_end(
          child, offered == 0 ? "before it asked to dock an icon" : "before its icon answered");
  }
}
