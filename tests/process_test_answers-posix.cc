// The process tests of answers: a receiver's answers, through the
// system's own sockets, to senders that wait for them in processes of
// their own.

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "process_test-posix.h"
#include "tarv.h"

namespace {

// What a sender in a child process was told: its send's status, and the
// answer's status and words, through a pipe.
struct Told {
  TarvStatus sent = -1;
  int32_t status = -1;
  std::string words;
};

// Sends `argument` in a child that waits `milliseconds` for the answer.
pid_t SendAndWaitInAChild(const char* argument, int milliseconds, int* told) {
  int ends[2];
  if (pipe(ends) != 0)
    return -1;
  pid_t child = fork();
  if (child == 0) {
    alarm(30);
    close(ends[0]);
    const char* arguments[] = {"open", argument};
    Told result;
    char words[256] = "";
    int32_t length = 0;
    result.sent = TarvSendAndWait(2, arguments, milliseconds, &result.status,
                                  words, sizeof words, &length);
    std::string line = std::to_string(result.sent) + " " +
                       std::to_string(result.status) + " " + words;
    ssize_t ignored = write(ends[1], line.data(), line.size());
    (void)ignored;
    _exit(0);
  }
  close(ends[1]);
  *told = ends[0];
  return child;
}

Told ReadTold(pid_t child, int told) {
  std::string line;
  char buffer[512];
  for (ssize_t got; (got = read(told, buffer, sizeof buffer)) > 0;)
    line.append(buffer, static_cast<size_t>(got));
  close(told);
  waitpid(child, nullptr, 0);
  Told result;
  size_t first = line.find(' '), second = line.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos)
    return result;
  result.sent = std::stoi(line.substr(0, first));
  result.status = std::stoi(line.substr(first + 1, second - first - 1));
  result.words = line.substr(second + 1);
  return result;
}

// The receiver's answer, at once, reaches the sender that waits, with
// its status and words.
TEST_F(ProcessTest, AnAnswerComesBackToTheSenderThatWaits) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  int told = -1;
  pid_t sender = SendAndWaitInAChild("my file", 10000, &told);
  char text[64];
  ASSERT_EQ(TarvWaitForCommand(receiver, 10000, text, sizeof text, nullptr,
                               nullptr, nullptr),
            TarvOk);
  EXPECT_STREQ(text, "open my file");
  int32_t ticket = 0;
  ASSERT_EQ(TarvAnswerTicket(receiver, &ticket), TarvOk);
  EXPECT_EQ(TarvAnswer(receiver, ticket, 3, "opened it", 9), TarvOk);
  Told result = ReadTold(sender, told);
  EXPECT_EQ(result.sent, TarvOk);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.words, "opened it");
  EXPECT_EQ(TarvAnswer(receiver, ticket, 3, "again", 5), TarvAnswered);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

}  // namespace
