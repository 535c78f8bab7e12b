/* A receiving application in a few dozen lines: it creates the object,
 * prints each command that tarvcmd forwards, one a line, with its context
 * on lines of its own after it, each begun with two spaces, and ends after
 * COUNT of them (none given: when stopped). Ctrl-C, or SIGTERM, closes the
 * receiver before the end, so that no object is left behind. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <tarv.h>

static volatile sig_atomic_t stop = 0;

/* The command's context: its arguments each whole, the folder that a
 * relative name means, and on Linux the token with which the window that
 * the command concerns may come to the front. An application hands it to
 * its toolkit (GTK: gtk_window_set_startup_id before gtk_window_present;
 * Qt: XDG_ACTIVATION_TOKEN in its environment before it activates the
 * window) or to the compositor (xdg_activation_v1's activate). This one
 * has no window, so it only shows it. */
static void PrintContext(TarvHandle receiver) {
  static char part[1 << 17];
  int32_t count = 0, length = 0, kind = TarvTokenNone;
  TarvStatus status = TarvContextArgumentCount(receiver, &count);
  if (status == TarvNoContext) {
    printf("  (no context: an older forwarder's, or a text sent alone)\n");
    return;
  }
  if (status == TarvLeftOut)
    printf("  arguments: too long for the area, left out\n");
  for (int32_t i = 0; status == TarvOk && i < count; ++i) {
    TarvContextArgument(receiver, i, part, sizeof part, &length);
    printf("  argument %d: %s\n", (int)i + 1, part);
  }
  if (TarvContextDirectory(receiver, part, sizeof part, &length) == TarvOk)
    printf("  folder: %s\n", part);
  if (TarvContextToken(receiver, part, sizeof part, &length, &kind) ==
          TarvOk &&
      kind != TarvTokenNone)
    printf("  token: %s (%s)\n", part,
           kind == TarvTokenActivation ? "XDG_ACTIVATION_TOKEN"
                                       : "DESKTOP_STARTUP_ID");
}

static void Stop(int signal) {
  (void)signal;
  stop = 1;
}

int main(int argc, char** argv) {
  long count = argc > 1 ? atol(argv[1]) : 0;
  TarvHandle receiver;
  TarvStatus status = TarvCreateReceiver(&receiver);
  if (status != TarvOk) {
    fprintf(stderr, "receiver: %s\n", TarvStatusText(status));
    return 1;
  }
  signal(SIGINT, Stop);
  signal(SIGTERM, Stop);
  fprintf(stderr, "receiver: listening\n");
  for (long taken = 0; !stop && (count == 0 || taken < count);) {
    char text[TARV_MAX_TEXT + 1];
    int32_t length, sequence, missed;
    /* A short wait, so that a stop is seen soon. */
    status = TarvWaitForCommand(receiver, 250, text, sizeof text, &length,
                                &sequence, &missed);
    if (status == TarvNothingNew)
      continue;
    if (status != TarvOk)
      break;
    if (missed > 0)
      fprintf(stderr, "receiver: %d commands missed\n", (int)missed);
    printf("%s\n", text);
    PrintContext(receiver);
    fflush(stdout);
    ++taken;
  }
  TarvClose(receiver);
  if (status != TarvOk && status != TarvNothingNew) {
    fprintf(stderr, "receiver: %s\n", TarvStatusText(status));
    return 1;
  }
  return 0;
}
