#include "answer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "block_publication.h"

namespace {

constexpr uint64_t Ticket = 0x0123456789ABCDEFull;

std::vector<unsigned char> Written(uint32_t state, int32_t status,
                                   const std::string& words) {
  std::vector<unsigned char> bytes(AnswerWordsAt + words.size());
  EXPECT_EQ(WriteAnswer(bytes.data(), Ticket, state, status,
                        reinterpret_cast<const unsigned char*>(words.data()),
                        words.size()),
            bytes.size());
  return bytes;
}

TEST(Answer, ReadsAsItWasWritten) {
  for (const std::string& words :
       {std::string(), std::string("opened"), std::string(AnswerMaxWords, 'w'),
        std::string("\0with\0zeros", 11)}) {
    std::vector<unsigned char> bytes = Written(AnswerGiven, -7, words);
    Answer answer;
    ASSERT_TRUE(ReadAnswer(bytes.data(), bytes.size(), Ticket, &answer))
        << words.size();
    EXPECT_EQ(answer.state, AnswerGiven);
    EXPECT_EQ(answer.status, -7);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(answer.words), answer.length),
        words);
  }
}

// Whatever the bytes, a reader takes an answer only whole, final, to its
// own ticket, and never words past the bytes it was given or longer than
// the longest.
TEST(Answer, IsReadOnlyWholeFinalAndWithinItsBound) {
  const struct {
    const char* what;
    void (*change)(std::vector<unsigned char>* bytes);
    bool read;
  } cases[] = {
      {"a good one", [](std::vector<unsigned char>*) {}, true},
      {"no answer, the receiver closed",
       [](std::vector<unsigned char>* b) {
         PublishWord(b->data(), AnswerStateAt, AnswerNone);
       },
       true},
      {"another magic", [](std::vector<unsigned char>* b) { (*b)[7] = 'x'; },
       false},
      {"another ticket", [](std::vector<unsigned char>* b) { (*b)[8] ^= 1; },
       false},
      {"still waited for",
       [](std::vector<unsigned char>* b) {
         PublishWord(b->data(), AnswerStateAt, AnswerWaiting);
       },
       false},
      {"half written",
       [](std::vector<unsigned char>* b) {
         PublishWord(b->data(), AnswerStateAt, AnswerWriting);
       },
       false},
      {"given up",
       [](std::vector<unsigned char>* b) {
         PublishWord(b->data(), AnswerStateAt, AnswerGivenUp);
       },
       false},
      {"an unknown state",
       [](std::vector<unsigned char>* b) {
         PublishWord(b->data(), AnswerStateAt, 99);
       },
       false},
      {"words past the bytes",
       [](std::vector<unsigned char>* b) {
         PublishWord(b->data(), AnswerLengthAt, 6);
       },
       false},
      {"words that read negative",
       [](std::vector<unsigned char>* b) {
         PublishWord(b->data(), AnswerLengthAt, 0xFFFFFFFF);
       },
       false},
      {"the header cut short",
       [](std::vector<unsigned char>* b) { b->resize(AnswerWordsAt - 1); },
       false},
      {"bytes beyond the words",
       [](std::vector<unsigned char>* b) { b->push_back('x'); }, true},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> bytes = Written(AnswerGiven, 3, "word");
    c.change(&bytes);
    Answer answer;
    bool read = ReadAnswer(bytes.data(), bytes.size(), Ticket, &answer);
    EXPECT_EQ(read, c.read) << c.what;
    if (read) {
      EXPECT_LE(answer.words + answer.length, bytes.data() + bytes.size())
          << c.what;
      EXPECT_EQ(answer.length, 4u) << c.what;
    }
  }
  // Words longer than the longest are no answer, though the bytes hold them.
  std::vector<unsigned char> bytes =
      Written(AnswerGiven, 0, std::string(AnswerMaxWords + 1, 'w'));
  Answer answer;
  EXPECT_FALSE(ReadAnswer(bytes.data(), bytes.size(), Ticket, &answer));
}

// Of a receiver that answers and a sender that gives up at once, one
// moves the place on.
TEST(Answer, APlaceMovesOnOnceFromEachState) {
  std::vector<unsigned char> place(AnswerSize);
  WriteAnswerPlace(place.data(), Ticket);
  EXPECT_EQ(AnswerStateOf(place.data()), AnswerWaiting);
  EXPECT_TRUE(MoveAnswerState(place.data(), AnswerWaiting, AnswerWriting));
  EXPECT_FALSE(MoveAnswerState(place.data(), AnswerWaiting, AnswerGivenUp));
  EXPECT_EQ(AnswerStateOf(place.data()), AnswerWriting);
  Answer answer;
  EXPECT_FALSE(ReadAnswer(place.data(), place.size(), Ticket, &answer));
  WriteAnswer(place.data(), Ticket, AnswerGiven, 1, nullptr, 0);
  EXPECT_TRUE(ReadAnswer(place.data(), place.size(), Ticket, &answer));
}

TEST(Request, ReadsAsItWasWrittenAndNothingElse) {
  unsigned char bytes[AnswerRequestSize + 1];
  WriteRequest(bytes, Ticket);
  uint64_t ticket = 0;
  EXPECT_TRUE(ReadRequest(bytes, AnswerRequestSize, &ticket));
  EXPECT_EQ(ticket, Ticket);
  EXPECT_FALSE(ReadRequest(bytes, AnswerRequestSize - 1, &ticket));
  EXPECT_FALSE(ReadRequest(bytes, AnswerRequestSize + 1, &ticket));
  bytes[0] = 'x';
  EXPECT_FALSE(ReadRequest(bytes, AnswerRequestSize, &ticket));
}

}  // namespace
