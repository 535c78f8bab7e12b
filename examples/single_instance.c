/* A single-instance application in C. The first instance becomes the
 * receiver: it prints its own arguments as its first command, then each
 * command that a later instance or tarvcmd forwards, one a line, with its
 * arguments each whole on lines of their own after it, each begun with
 * two spaces, until the command "quit". A later instance hands its
 * arguments over to the first with one call, each whole, and ends with 0
 * once the first has taken them. Should the first close or end just as
 * a later one starts, the later one's send finds no receiver, or is told
 * that none will take its arguments, and it becomes the receiver itself,
 * its own arguments its first command; so too where what answered is no
 * receiver of this version, an object left under the shared name.
 * Usage: single_instance [WORD...] */
#include <stdio.h>
#include <string.h>
#include <tarv.h>

int main(int argc, char** argv) {
  char command[TARV_MAX_TEXT + 1] = "";
  for (int i = 1; i < argc; ++i) {
    if (i > 1)
      strncat(command, " ", sizeof command - strlen(command) - 1);
    strncat(command, argv[i], sizeof command - strlen(command) - 1);
  }
  TarvHandle receiver;
  for (;;) {
    TarvStatus status = TarvCreateReceiver(&receiver);
    if (status == TarvOk)
      break; /* the first: take commands from now on */
    if (status == TarvExists)
      /* Not the first: hand the arguments over. */
      status = TarvSendArguments(argc - 1, argv + 1);
    if (status == TarvOk)
      return 0;
    if (status != TarvReceiverGone && status != TarvNoReceiver &&
        status != TarvUnderSharedName) {
      fprintf(stderr, "single_instance: %s\n", TarvStatusText(status));
      return 1;
    }
  }
  fprintf(stderr, "single_instance: listening\n");
  printf("%s\n", command);
  fflush(stdout);
  for (;;) {
    char text[TARV_MAX_TEXT + 1];
    TarvStatus status =
        TarvWaitForCommand(receiver, 1000, text, sizeof text, NULL, NULL, NULL);
    if (status == TarvNothingNew)
      continue;
    if (status != TarvOk || strcmp(text, "quit") == 0)
      break;
    printf("%s\n", text);
    int32_t count = 0;
    if (TarvContextArgumentCount(receiver, &count) == TarvOk)
      for (int32_t i = 0; i < count; ++i) {
        TarvContextArgument(receiver, i, text, sizeof text, NULL);
        printf("  argument %d: %s\n", (int)i + 1, text);
      }
    fflush(stdout);
  }
  TarvClose(receiver);
  return 0;
}
