// Answers through the C API, on the fake platform: the receiver's tickets
// and answers, and the send that waits for one.

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "answer.h"
#include "block_publication.h"
#include "fake_listen_platform.h"
#include "fake_platform.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "shared_lock.h"
#include "tarv.h"

namespace {

const ObjectFacts Mine = {true, ObjectKind::Regular, 1000, 0600, 4096, 1000};

class Answers : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = FakeSystem();
    listener = FakeListener();
  }
};

// What an answer put to a sender says.
struct Put {
  uint64_t ticket = 0;
  uint32_t state = 0;
  int32_t status = 0;
  std::string words;
};

Put Decoded(const std::pair<uint64_t, std::vector<unsigned char>>& put) {
  Put decoded;
  decoded.ticket = put.first;
  Answer answer;
  EXPECT_TRUE(
      ReadAnswer(put.second.data(), put.second.size(), put.first, &answer));
  decoded.state = answer.state;
  decoded.status = answer.status;
  decoded.words.assign(reinterpret_cast<const char*>(answer.words),
                       answer.length);
  return decoded;
}

// A command stored as a sender that waits stores it: its ticket first.
void StoreWithTicket(const std::string& text, uint64_t ticket) {
  WriteTicket(fake.object.data(), ticket, NextSequence(fake.object[0]));
  FakeStore(text);
}

int32_t TakeOne(TarvHandle receiver) {
  char text[64];
  EXPECT_EQ(
      TarvTakeCommand(receiver, text, sizeof text, nullptr, nullptr, nullptr),
      TarvOk);
  int32_t ticket = -1;
  TarvAnswerTicket(receiver, &ticket);
  return ticket;
}

// Each command whose sender waits gets a ticket of its own, answered once,
// in any order; one that came without gets none. Every answer says what
// came of it, and harms nothing.
TEST_F(Answers, EachTicketIsAnsweredOnceInAnyOrder) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  ReceiverRecord record =
      ReadReceiverRecord(fake.object.data(), fake.object.size());
  EXPECT_NE(record.asks & AsksAnswer, 0u);
  EXPECT_EQ(record.answerChannel, 0xC0FFEEu);
  int32_t ticket = -1;
  EXPECT_EQ(TarvAnswerTicket(receiver, &ticket), TarvNoAnswer) << "no take";
  EXPECT_EQ(ticket, 0);

  StoreWithTicket("first", 0x1111);
  int32_t first = TakeOne(receiver);
  FakeStore("from tarvcmd");
  EXPECT_EQ(TakeOne(receiver), 0) << "no ticket came with it";
  EXPECT_EQ(TarvAnswerTicket(receiver, &ticket), TarvNoAnswer);
  StoreWithTicket("second", 0x2222);
  int32_t second = TakeOne(receiver);
  EXPECT_GT(first, 0);
  EXPECT_GT(second, 0);
  EXPECT_NE(first, second);
  // A ticket left from an earlier command does not go with the next.
  FakeStore("later");
  EXPECT_EQ(TakeOne(receiver), 0);

  const std::string longest(TARV_MAX_WORDS, 'w');
  EXPECT_EQ(TarvAnswer(receiver, second, 7, longest.data(),
                       static_cast<int32_t>(longest.size()) + 1),
            TarvTooLong);
  EXPECT_TRUE(listener.answersPut.empty()) << "nothing given";
  EXPECT_EQ(TarvAnswer(receiver, second, 7, longest.data(),
                       static_cast<int32_t>(longest.size())),
            TarvOk);
  EXPECT_EQ(TarvAnswer(receiver, second, 8, "again", 5), TarvAnswered);
  listener.answerReaches = false;
  EXPECT_EQ(TarvAnswer(receiver, first, -3, "gone", 4), TarvSenderGone);
  EXPECT_EQ(TarvAnswer(receiver, first, -3, "gone", 4), TarvAnswered);
  EXPECT_EQ(TarvAnswer(receiver, second + 1, 0, nullptr, 0), TarvBadArgument);
  EXPECT_EQ(TarvAnswer(receiver, 0, 0, nullptr, 0), TarvBadArgument);
  EXPECT_EQ(TarvAnswer(receiver, -1, 0, nullptr, 0), TarvBadArgument);
  EXPECT_EQ(TarvAnswer(receiver, first, 0, nullptr, 1), TarvBadArgument);
  EXPECT_EQ(TarvAnswer(receiver, first, 0, "x", -1), TarvBadArgument);
  ASSERT_EQ(listener.answersPut.size(), 2u);
  Put given = Decoded(listener.answersPut[0]);
  EXPECT_EQ(given.ticket, 0x2222u);
  EXPECT_EQ(given.state, AnswerGiven);
  EXPECT_EQ(given.status, 7);
  EXPECT_EQ(given.words, longest);
  Put gone = Decoded(listener.answersPut[1]);
  EXPECT_EQ(gone.ticket, 0x1111u);
  EXPECT_EQ(gone.status, -3);
  EXPECT_EQ(gone.words, "gone");

  EXPECT_EQ(TarvClose(receiver), TarvOk);
  EXPECT_EQ(TarvAnswer(receiver, first, 0, nullptr, 0), TarvBadHandle);
  EXPECT_EQ(TarvAnswerTicket(receiver, &ticket), TarvBadHandle);
  EXPECT_EQ(TarvAnswerTicket(receiver, nullptr), TarvBadArgument);
}

// A receiver that closes tells each sender it left unanswered; a watch
// and a receiver made without answers give none.
TEST_F(Answers, AClosingReceiverTellsThoseItLeftUnanswered) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  StoreWithTicket("one", 0x1111);
  int32_t one = TakeOne(receiver);
  StoreWithTicket("two", 0x2222);
  TakeOne(receiver);
  ASSERT_EQ(TarvAnswer(receiver, one, 0, "done", 4), TarvOk);
  ASSERT_EQ(TarvClose(receiver), TarvOk);
  ASSERT_EQ(listener.answersPut.size(), 2u);
  Put left = Decoded(listener.answersPut[1]);
  EXPECT_EQ(left.ticket, 0x2222u);
  EXPECT_EQ(left.state, AnswerNone);

  SetUp();
  ASSERT_EQ(TarvCreateReceiverWith(&receiver, 0, TarvWithoutAnswers), TarvOk);
  EXPECT_EQ(ReadReceiverRecord(fake.object.data(), fake.object.size()).asks &
                AsksAnswer,
            0u);
  StoreWithTicket("unasked", 0x3333);
  EXPECT_EQ(TakeOne(receiver), 0);
  ASSERT_EQ(TarvClose(receiver), TarvOk);

  fake.facts = Mine;
  TarvHandle watch = 0;
  ASSERT_EQ(TarvWatchReceiver(&watch), TarvOk);
  int32_t ticket = -1;
  EXPECT_EQ(TarvAnswerTicket(watch, &ticket), TarvBadHandle);
  EXPECT_EQ(TarvAnswer(watch, 1, 0, nullptr, 0), TarvBadHandle);
  EXPECT_EQ(TarvClose(watch), TarvOk);
  EXPECT_TRUE(listener.answersPut.empty());
}

// The receiver that a fake object's record names, asking for every
// answer's need.
void DeclareAnsweringReceiver(uint32_t asks = AsksWake | AsksAcknowledgement |
                                              CountsTakes | AsksAnswer) {
  fake.facts = Mine;
  DeclareFakeReceiver(asks, 300);
  PublishWord(fake.object.data(), AnswerChannelAt, 0xC0FFEE);
}

std::vector<unsigned char> AnAnswer(uint64_t ticket, uint32_t state,
                                    int32_t status, const std::string& words) {
  std::vector<unsigned char> bytes(AnswerWordsAt + words.size());
  WriteAnswer(bytes.data(), ticket, state, status,
              reinterpret_cast<const unsigned char*>(words.data()),
              words.size());
  return bytes;
}

// A send that waits writes its ticket in turn, holds the lock to the
// take, and gives what its receiver answered, or why there is none.
TEST_F(Answers, ASendThatWaitsGivesTheAnswerOrWhyNone) {
  const struct {
    const char* what;
    void (*arrange)();
    TarvStatus sent;
    bool ticket;  // written into the record
    int32_t status = -1;
    const char* words = "";
  } cases[] = {
      {"answered",
       [] {
         listener.answerCame = AnAnswer(0x7E57, AnswerGiven, 42, "all done");
       },
       TarvOk, true, 42, "all done"},
      {"answered, words cut to the buffer",
       [] {
         listener.answerCame =
             AnAnswer(0x7E57, AnswerGiven, 0, std::string(100, 'x'));
       },
       TarvOk, true, 0, "xxxxxxxxxxxxxxx"},
      {"closed without an answer",
       [] { listener.answerCame = AnAnswer(0x7E57, AnswerNone, 0, ""); },
       TarvUnanswered, true},
      {"its end came first",
       [] { listener.answerEnd = AnswerEnd::ReceiverGone; }, TarvUnanswered,
       true},
      {"an answer to another ticket",
       [] { listener.answerCame = AnAnswer(0x7E58, AnswerGiven, 1, "no"); },
       TarvUnanswered, true},
      {"bytes that are no answer",
       [] {
         listener.answerCame = {1, 2, 3};
       },
       TarvUnanswered, true},
      {"the time ran out", [] { listener.answerEnd = AnswerEnd::TimeUp; },
       TarvNothingNew, true},
      {"a receiver that gives none",
       [] { DeclareAnsweringReceiver(AsksWake | AsksAcknowledgement); },
       TarvNoAnswer, false},
      {"a receiver that does not hold the lock to the take",
       [] { DeclareAnsweringReceiver(AsksWake | CountsTakes | AsksAnswer); },
       TarvNoAnswer, false},
      {"a wait that cannot begin", [] { listener.answerWait = false; },
       TarvNoAnswer, false},
      {"an undeclared object",
       [] { fake.object = std::vector<unsigned char>(4096); }, TarvNoAnswer,
       false},
      // The record read in turn is another receiver's, which never drew
      // a way for this ticket: delivered, with no answer.
      {"a receiver taken over before the store",
       [] {
         fake.atLockWait = [] {
           PublishWord(fake.object.data(), ProcessStartAt, 5);
         };
       },
       TarvNoAnswer, false},
      {"a receiver gone before it took it",
       [] {
         fake.receiverTakes = false;
         fake.atTakeWait = [] { fake.receiverRuns = false; };
       },
       TarvReceiverGone, true},
  };
  for (const auto& c : cases) {
    SetUp();
    DeclareAnsweringReceiver();
    listener.answerCame = AnAnswer(0x7E57, AnswerGiven, 0, "");
    c.arrange();
    uint64_t written = 0;
    fake.atTakeWait =
        fake.atTakeWait ? fake.atTakeWait : std::function<void()>([&written] {
          TakeTicket(fake.object.data(), fake.object[0], &written);
        });
    const char* arguments[] = {"open", "a file"};
    int32_t status = -1, length = -1;
    char words[16] = "untouched";
    EXPECT_EQ(TarvSendAndWait(2, arguments, 5000, &status, words, sizeof words,
                              &length),
              c.sent)
        << c.what;
    if (c.sent == TarvOk) {
      EXPECT_EQ(status, c.status) << c.what;
      EXPECT_STREQ(words, c.words) << c.what;
    }
    EXPECT_EQ(written == 0x7E57, c.ticket && c.sent != TarvReceiverGone)
        << c.what;
  }
}

// The wait for the answer is what is left of the caller's once the take
// is made, or for ever; arguments are checked.
TEST_F(Answers, ASendThatWaitsWaitsWhatIsLeftOfItsTime) {
  const char* arguments[] = {"open"};
  const struct {
    int32_t milliseconds;
    int waited;  // for the answer
  } cases[] = {{TARV_FOREVER, -1}, {0, 0}, {50, 0}, {250, 150}, {5000, 4900}};
  for (const auto& c : cases) {
    SetUp();
    DeclareAnsweringReceiver();
    listener.answerCame = AnAnswer(0x7E57, AnswerGiven, 1, "");
    EXPECT_EQ(TarvSendAndWait(1, arguments, c.milliseconds, nullptr, nullptr, 0,
                              nullptr),
              TarvOk)
        << c.milliseconds;
    // Less the take's wait, a sign of 100 ms.
    EXPECT_EQ(listener.answerWaitMilliseconds, c.waited) << c.milliseconds;
  }
  char words[4];
  for (auto call :
       {+[](char*w, int32_t c) {
          const char* a[] = {"x"};
          return TarvSendAndWait(1, a, -2, nullptr, w, c, nullptr);
        },
        +[](char*w, int32_t) {
          const char* a[] = {"x"};
          return TarvSendAndWait(1, a, 0, nullptr, w, 0, nullptr);
        },
        +[](char*, int32_t c) {
          const char* a[] = {"x"};
          return TarvSendAndWait(1, a, 0, nullptr, nullptr, c, nullptr);
        },
        +[](char*w, int32_t c) {
          return TarvSendAndWait(1, nullptr, 0, nullptr, w, c, nullptr);
        },
        +[](char*w, int32_t c) {
          const char* a[] = {nullptr};
          return TarvSendAndWait(1, a, 0, nullptr, w, c, nullptr);
        },
        +[](char*w, int32_t c) {
          const char* a[] = {"x"};
          return TarvSendAndWait(-1, a, 0, nullptr, w, c, nullptr);
        }})
    EXPECT_EQ(call(words, sizeof words), TarvBadArgument);
}

// Tickets that a peer of the same user planted in the record beside
// commands stored without one, as tarvcmd stores: one goes with a command
// only where TicketSequence is exactly the command's and Ticket is not 0,
// once, and an answer to it goes to that ticket alone.
TEST_F(Answers, APlantedTicketGoesOnlyWithTheCommandItNames) {
  const struct {
    const char* what;
    uint32_t (*sequence)(uint8_t first);  // of the first command stored
    uint64_t ticket;
    int goesWith;  // 0: the first command, 1: the next, -1: neither
  } cases[] = {
      {"the command's sequence",
       [](uint8_t first) -> uint32_t { return first; }, 0xBAD5EED, 0},
      {"the next command's sequence",
       [](uint8_t first) -> uint32_t { return NextSequence(first); }, 0xBAD5EED,
       1},
      {"the command's sequence, with ticket 0",
       [](uint8_t first) -> uint32_t { return first; }, 0, -1},
      {"the command's sequence, with bits above its byte",
       [](uint8_t first) -> uint32_t { return 0x100u | first; }, 0xBAD5EED, -1},
      {"the sequence before",
       [](uint8_t first) -> uint32_t { return first - 1u; }, 0xBAD5EED, -1},
      {"no ticket", [](uint8_t) { return NoTicket; }, 0xBAD5EED, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
    unsigned char* view = fake.object.data();
    PublishWord(view, TicketAt, static_cast<uint32_t>(c.ticket));
    PublishWord(view, TicketAt + 4, static_cast<uint32_t>(c.ticket >> 32));
    PublishWord(view, TicketSequenceAt, c.sequence(NextSequence(view[0])));
    int32_t tickets[2];
    for (int32_t& ticket : tickets) {
      FakeStore("plain");
      ticket = TakeOne(receiver);
    }
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(tickets[i] > 0, c.goesWith == i) << i;
    if (c.goesWith >= 0) {
      EXPECT_EQ(ReadPublishedWord(view, TicketSequenceAt), NoTicket)
          << "a ticket given is taken once";
      EXPECT_EQ(TarvAnswer(receiver, tickets[c.goesWith], 1, "to whom?", 8),
                TarvOk);
      ASSERT_EQ(listener.answersPut.size(), 1u);
      EXPECT_EQ(Decoded(listener.answersPut[0]).ticket, c.ticket);
    }
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

}  // namespace
