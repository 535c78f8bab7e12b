#include "answer_channel.h"

#include <gtest/gtest.h>

#include <vector>

#include "answer.h"
#include "object_platform.h"

namespace {

// A receiver's channel in this process and a sender's wait on it, as far
// as the take: the receiver has the sender's request and holds its way.
struct Ends {
  AnswerChannel channel = nullptr;
  AnswerWait wait = nullptr;
  uint64_t ticket = 0;

  Ends() {
    ReceiverRecord record;
    record.whole = true;
    record.processId = ThisProcessId();
    record.processStart = ThisProcessStart();
    channel = OpenAnswerChannel(&record.answerChannel);
    if (channel == nullptr)
      return;
    wait = BeginAnswerWait(record, &ticket);
    if (wait == nullptr)
      return;
    TakeInRequests(channel);
    HoldAnswerWay(channel, ticket);
  }
  ~Ends() {
    if (wait != nullptr)
      EndAnswerWait(wait);
    if (channel != nullptr)
      CloseAnswerChannel(channel);
  }
};

// A sender whose time has run out takes an answer that came before; one
// that comes after is refused to the receiver at once, before the
// sender's wait has ended: the two are never told "answered" and "time
// up" of one answer.
TEST(AnswerChannel, AnAnswerAndATimeThatRunsOutAgreeOnWhetherItCame) {
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "answered before the time ran out"
                        : "answered after");
    Ends ends;
    ASSERT_NE(ends.wait, nullptr);
    std::vector<unsigned char> answer(AnswerWordsAt + 2);
    WriteAnswer(answer.data(), ends.ticket, AnswerGiven, 7,
                reinterpret_cast<const unsigned char*>("ok"), 2);
    if (before) {
      ASSERT_TRUE(
          PutAnswer(ends.channel, ends.ticket, answer.data(), answer.size()));
    }
    std::vector<unsigned char> buffer(AnswerSize);
    size_t length = 0;
    AnswerEnd end = WaitForAnswer(ends.wait, 0, buffer.data(), &length);
    if (before) {
      ASSERT_EQ(end, AnswerEnd::Came);
      Answer read;
      ASSERT_TRUE(ReadAnswer(buffer.data(), length, ends.ticket, &read));
      EXPECT_EQ(read.status, 7);
    } else {
      EXPECT_EQ(end, AnswerEnd::TimeUp);
      EXPECT_FALSE(
          PutAnswer(ends.channel, ends.ticket, answer.data(), answer.size()));
    }
  }
}

}  // namespace
