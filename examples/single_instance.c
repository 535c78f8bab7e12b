/* A single-instance application in C. The first instance becomes the
 * receiver: it prints its own arguments as its first command, then each
 * command that a later instance or tarvcmd forwards, one a line, with its
 * arguments each whole on lines of their own after it, each begun with
 * two spaces, until the command "quit". A later instance hands its
 * arguments over to the first with one call, each whole, and ends with 0
 * once the first has taken them. Started with --wait first, it waits
 * instead until the first has done with them, prints the first's words
 * and ends with the first's status. The first answers such a command at
 * once, with the number of its arguments and "took: " and the command;
 * but one that begins with the word "hold" only once the command
 * "release" comes, with 0 and "released", as an editor answers its
 * --wait once the file is closed; and one it leaves unanswered at "quit"
 * is told so. Should the first close or end just as a later one starts,
 * the later one's send finds no receiver, or is told that none will take
 * its arguments, and it becomes the receiver itself, its own arguments
 * its first command; so too where what answered is no receiver of this
 * version, an object left under the shared name.
 * Usage: single_instance [--wait] [WORD...] */
#include <stdio.h>
#include <string.h>
#include <tarv.h>

int main(int argc, char** argv) {
  int wait = argc > 1 && strcmp(argv[1], "--wait") == 0;
  int count = argc - 1 - wait;
  char** words = argv + 1 + wait;
  char command[TARV_MAX_TEXT + 1] = "";
  for (int i = 0; i < count; ++i) {
    if (i > 0)
      strncat(command, " ", sizeof command - strlen(command) - 1);
    strncat(command, words[i], sizeof command - strlen(command) - 1);
  }
  TarvHandle receiver;
  for (;;) {
    TarvStatus status = TarvCreateReceiver(&receiver);
    if (status == TarvOk)
      break; /* the first: take commands from now on */
    if (status == TarvExists && wait) {
      /* Not the first: hand the arguments over, and wait for the answer
       * for as long as the first runs. */
      static char said[TARV_MAX_WORDS + 1];
      int32_t answer = 0;
      status = TarvSendAndWait(count, words, TARV_FOREVER, &answer, said,
                               sizeof said, NULL);
      if (status == TarvOk) {
        printf("%s\n", said);
        return answer;
      }
      if (status == TarvNoAnswer)
        return 0; /* taken by a first that gives no answers, an older one */
    } else if (status == TarvExists) {
      /* Not the first: hand the arguments over. */
      status = TarvSendArguments(count, words);
    }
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
  int32_t held[64];
  int holding = 0;
  for (;;) {
    char text[TARV_MAX_TEXT + 1];
    TarvStatus status =
        TarvWaitForCommand(receiver, 1000, text, sizeof text, NULL, NULL, NULL);
    if (status == TarvNothingNew)
      continue;
    if (status != TarvOk || strcmp(text, "quit") == 0)
      break;
    printf("%s\n", text);
    char said[TARV_MAX_TEXT + 7];
    snprintf(said, sizeof said, "took: %s", text);
    int hold =
        strncmp(text, "hold", 4) == 0 && (text[4] == ' ' || text[4] == '\0');
    int release = strcmp(text, "release") == 0;
    int32_t arguments = 0;
    if (TarvContextArgumentCount(receiver, &arguments) == TarvOk)
      for (int32_t i = 0; i < arguments; ++i) {
        TarvContextArgument(receiver, i, text, sizeof text, NULL);
        printf("  argument %d: %s\n", (int)i + 1, text);
      }
    fflush(stdout);
    /* A ticket where the sender waits: answered now, or kept. */
    int32_t ticket = 0;
    if (TarvAnswerTicket(receiver, &ticket) == TarvOk) {
      if (hold && holding < 64)
        held[holding++] = ticket;
      else
        TarvAnswer(receiver, ticket, arguments, said, (int32_t)strlen(said));
    }
    if (release)
      while (holding > 0)
        TarvAnswer(receiver, held[--holding], 0, "released", 8);
  }
  /* Tells each sender still held that it goes unanswered. */
  TarvClose(receiver);
  return 0;
}
