/* A receiving application in a few dozen lines: it creates the object,
 * prints each command that tarvcmd forwards, one a line, and ends after
 * COUNT of them (none given: when stopped). Ctrl-C, or SIGTERM, closes the
 * receiver before the end, so that no object is left behind. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <tarv.h>

static volatile sig_atomic_t stop = 0;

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
