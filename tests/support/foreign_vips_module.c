/* A plug-in module of another user's making, for the tests of vips' module homes: loaded into a
 * vips, it notes the process in the file that GLIMMERFOLD_FOREIGN_MODULE_NOTE names. Code of
 * theirs running in the program's vips is what the homes must never allow. */

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void note_loaded(void) {
  const char* note = getenv("GLIMMERFOLD_FOREIGN_MODULE_NOTE");
  if (note == NULL || *note == '\0') return;
  const int fd = open(note, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  char line[32];
  const int n = snprintf(line, sizeof line, "%ld\n", (long)getpid());
  if (n > 0) (void)!write(fd, line, (size_t)n);
  close(fd);
}
