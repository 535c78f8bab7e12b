#include "forward_context.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "block_publication.h"
#include "context_reading.h"
#include "page_trap.h"

namespace {

// What a source gives: its strings, as a forwarder's system would.
struct Given {
  std::vector<std::string> arguments;
  std::string directory = "/home/me";
  bool unnamed = false;
  std::string token;
  uint32_t kind = TokenNone;
};

size_t Copy(const std::string& text, char* out, size_t capacity) {
  memcpy(out, text.data(), text.size() < capacity ? text.size() : capacity);
  return text.size();
}

ContextSource SourceOf(const Given& given) {
  return {&given, static_cast<int>(given.arguments.size()),
          [](const void* data, int index, char* out, size_t capacity) {
            return Copy(
                static_cast<const Given*>(data)->arguments.at(index - 1), out,
                capacity);
          },
          [](const void* data, char* out, size_t capacity) {
            const Given* g = static_cast<const Given*>(data);
            return g->unnamed ? UnnamedDirectory
                              : Copy(g->directory, out, capacity);
          },
          [](const void* data, char* out, size_t capacity, uint32_t* kind) {
            const Given* g = static_cast<const Given*>(data);
            *kind = g->kind;
            return Copy(g->token, out, capacity);
          }};
}

// An area of `length` bytes with a guard of 0xEE on either side, which no
// write may touch.
struct Area {
  explicit Area(size_t length) : bytes(length + 2 * Guard, 0xEE) {
    memset(start(), 0, length);
  }
  unsigned char* start() { return bytes.data() + Guard; }
  size_t length() const { return bytes.size() - 2 * Guard; }
  bool GuardsWhole() const {
    for (size_t i = 0; i < Guard; ++i) {
      if (bytes[i] != 0xEE || bytes[bytes.size() - 1 - i] != 0xEE)
        return false;
    }
    return true;
  }
  static constexpr size_t Guard = 64;
  std::vector<unsigned char> bytes;
};

// What fits and what is left out, and each part read back as it was
// given: nothing cut, and nothing written outside the area.
TEST(WriteForwardContext, KeepsWhatFitsWholeAndSaysWhatWasLeftOut) {
  const std::string longName(300, 'n');
  const struct {
    const char* what;
    Given given;
    size_t length;
    uint32_t flags;
    size_t arguments;  // how many come back
  } cases[] = {
      {"all of it",
       {{"open", "my file.txt", "", "a\"b", "tab\there", "end\\"},
        "/home/me",
        false,
        "tok-1",
        TokenActivation},
       4096,
       0,
       6},
      {"no arguments", {{}, "/", false, "", TokenNone}, 4096, 0, 0},
      {"the smallest area, empty strings",
       {{}, "", false, "", TokenNone},
       MinimumContextLength,
       0,
       0},
      {"the smallest area: the directory left out",
       {{}, "/d", false, "", TokenNone},
       MinimumContextLength + 1,
       ContextDirectoryLeftOut,
       0},
      {"an argument too long: all of them left out",
       {{"a", longName, "b"}, "/", false, "t", TokenStartup},
       200,
       ContextArgumentsLeftOut,
       0},
      {"the arguments fit to the last byte",
       {{std::string(200 - MinimumContextLength - 1 - 4, 'x')},
        "/",
        false,
        "",
        TokenNone},
       200,
       0,
       1},
      {"a byte short of that",
       {{std::string(200 - MinimumContextLength - 1 - 4 + 1, 'x')},
        "/",
        false,
        "",
        TokenNone},
       200,
       ContextArgumentsLeftOut,
       0},
      {"no room left even for a length",
       {{"a"},
        std::string(200 - MinimumContextLength - 2, 'd'),
        false,
        "",
        TokenNone},
       200,
       ContextArgumentsLeftOut,
       0},
      {"a directory too long, the rest kept",
       {{"a"}, longName, false, "tok", TokenActivation},
       200,
       ContextDirectoryLeftOut,
       1},
      {"a directory with no name",
       {{"a"}, "", true, "", TokenNone},
       4096,
       ContextDirectoryUnnamed,
       1},
      {"a token too long",
       {{"a"}, "/", false, longName, TokenStartup},
       200,
       ContextTokenLeftOut,
       1},
  };
  for (const auto& c : cases) {
    Area area(c.length);
    WriteForwardContext(area.start(), area.length(), 42, SourceOf(c.given));
    EXPECT_TRUE(area.GuardsWhole()) << c.what;
    ForwardContext read;
    ASSERT_TRUE(ReadForwardContext(area.start(), area.length(), &read))
        << c.what;
    EXPECT_EQ(read.sequence, 42) << c.what;
    EXPECT_EQ(read.flags, c.flags) << c.what;
    EXPECT_EQ(read.tokenKind, c.given.kind) << c.what;
    EXPECT_EQ(read.directory, (c.flags & (ContextDirectoryLeftOut |
                                          ContextDirectoryUnnamed)) != 0
                                  ? ""
                                  : c.given.directory)
        << c.what;
    EXPECT_EQ(read.token,
              (c.flags & ContextTokenLeftOut) != 0 ? "" : c.given.token)
        << c.what;
    ASSERT_EQ(read.arguments.size(), c.arguments) << c.what;
    if (c.arguments != 0) {
      EXPECT_EQ(read.arguments, c.given.arguments) << c.what;
    }
  }
}

// Each write advances the generation by two, never to 0, and a writer
// that died half way leaves an odd one that the next write mends.
TEST(WriteForwardContext, AdvancesTheGenerationPastOddAndZero) {
  const struct {
    uint32_t before, after;
  } cases[] = {{0, 2},          {2, 4},
               {7, 10},         {0xFFFFFFFC, 0xFFFFFFFE},
               {0xFFFFFFFE, 2}, {0xFFFFFFFF, 2}};
  Given given;
  for (const auto& c : cases) {
    Area area(256);
    PublishWord(area.start(), ContextGenerationAt, c.before);
    WriteForwardContext(area.start(), area.length(), 1, SourceOf(given));
    EXPECT_EQ(ReadPublishedWord(area.start(), ContextGenerationAt), c.after)
        << c.before;
  }
}

// Whatever the record claims, a forwarder writes only an area that lies
// within the view, for a running receiver that asks for it.
TEST(ContextAreaLength, TakesOnlyAnAreaWithinTheView) {
  ReceiverRecord good;
  good.whole = true;
  good.processId = 77;
  good.asks = AsksContext;
  good.contextLength = 8192;
  const size_t view = ContextOffset + 8192;
  const struct {
    const char* what;
    void (*change)(ReceiverRecord* record);
    size_t view, length;
  } cases[] = {
      {"a good one", [](ReceiverRecord*) {}, view, 8192},
      {"a view a byte short", [](ReceiverRecord*) {}, view - 1, 0},
      {"the record's page alone", [](ReceiverRecord*) {}, ContextOffset, 0},
      {"a view shorter than the area's start", [](ReceiverRecord*) {},
       RecordEnd, 0},
      {"not asked", [](ReceiverRecord* r) { r->asks = AsksWake; }, view, 0},
      {"not whole", [](ReceiverRecord* r) { r->whole = false; }, view, 0},
      {"closed", [](ReceiverRecord* r) { r->processId = 0; }, view, 0},
      {"the smallest",
       [](ReceiverRecord* r) { r->contextLength = MinimumContextLength; }, view,
       MinimumContextLength},
      {"too small",
       [](ReceiverRecord* r) { r->contextLength = MinimumContextLength - 1; },
       view, 0},
      {"none", [](ReceiverRecord* r) { r->contextLength = 0; }, view, 0},
      {"past any view",
       [](ReceiverRecord* r) { r->contextLength = 0xFFFFFFFF; }, SIZE_MAX, 0},
      {"over the largest",
       [](ReceiverRecord* r) { r->contextLength = MaximumContextLength + 4; },
       ContextOffset + MaximumContextLength + 4, 0},
  };
  for (const auto& c : cases) {
    ReceiverRecord record = good;
    c.change(&record);
    EXPECT_EQ(ContextAreaLength(record, c.view), c.length) << c.what;
  }
}

// The library's default holds a command line of 32,767 UTF-16 units cut
// into the most arguments, each of the widest characters, beside the
// longest working directory.
TEST(DefaultContextLength, HoldsTheLongestLineAndDirectory) {
  Given given;
  // "x y z ...": an argument of one unit and a separator each, the
  // program's name among them.
  for (size_t i = 0; i < (LongestLineUnits - 1) / 2; ++i)
    given.arguments.push_back("\xe2\x82\xac");
  given.directory = std::string(3 * LongestLineUnits, 'd');
  given.token = std::string(4096, 't');
  given.kind = TokenActivation;
  Area area(DefaultContextLength);
  WriteForwardContext(area.start(), area.length(), 1, SourceOf(given));
  ForwardContext read;
  ASSERT_TRUE(ReadForwardContext(area.start(), area.length(), &read));
  EXPECT_EQ(read.flags, 0u);
  EXPECT_EQ(read.arguments.size(), given.arguments.size());
  EXPECT_EQ(DefaultContextLength % 4096, 0u);
}

// Bytes that no forwarder wrote so are no context, whatever they say.
TEST(ParseForwardContext, RefusesWhatIsNotWellFormed) {
  Given given;
  given.arguments = {"ab", "c"};
  given.directory = "/d";
  given.token = "t";
  Area written(256);
  WriteForwardContext(written.start(), written.length(), 9, SourceOf(given));
  // Used: "/d" 6, "t" 5, "ab" 6, "c" 5.
  const uint32_t used = 22;
  ASSERT_EQ(ReadPublishedWord(written.start(), ContextUsedAt), used);
  const struct {
    const char* what;
    size_t at;  // the word changed, or SIZE_MAX for none
    uint32_t value;
    size_t length;
    bool parsed;
  } cases[] = {
      {"as written", SIZE_MAX, 0, 256, true},
      {"cut to its used bytes", SIZE_MAX, 0, ContextHeaderSize + used, true},
      {"cut a byte shorter", SIZE_MAX, 0, ContextHeaderSize + used - 1, false},
      {"shorter than a header", SIZE_MAX, 0, MinimumContextLength - 1, false},
      {"sequence 255", ContextSequenceAt, 255, 256, false},
      {"an unknown flag", ContextFlagsAt, 16, 256, false},
      {"an unknown token", ContextTokenKindAt, 3, 256, false},
      {"a count too high", ContextArgumentCountAt, 3, 256, false},
      {"a count past any room", ContextArgumentCountAt, 0xFFFFFFFF, 256, false},
      {"a count too low: bytes left over", ContextArgumentCountAt, 1, 256,
       false},
      {"used past the area", ContextUsedAt, 256 - ContextHeaderSize + 1, 256,
       false},
      {"used the whole area: bytes left over", ContextUsedAt,
       256 - ContextHeaderSize, 256, false},
      {"used past any", ContextUsedAt, 0xFFFFFFFF, 256, false},
      {"a directory past Used", ContextHeaderSize, used, 256, false},
      {"a directory past any", ContextHeaderSize, 0xFFFFFFFF, 256, false},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> copy(written.start(),
                                    written.start() + written.length());
    if (c.at != SIZE_MAX)
      memcpy(copy.data() + c.at, &c.value, 4);
    ForwardContext read;
    EXPECT_EQ(ParseForwardContext(copy.data(), c.length, &read), c.parsed)
        << c.what;
  }
}

TEST(ReadForwardContext, TakesOnlyAFinishedWrite) {
  Given given;
  const struct {
    const char* what;
    uint32_t generation;
    bool read;
  } cases[] = {{"finished", 2, true},
               {"never written", 0, false},
               {"being written", 3, false}};
  for (const auto& c : cases) {
    Area area(256);
    WriteForwardContext(area.start(), area.length(), 1, SourceOf(given));
    PublishWord(area.start(), ContextGenerationAt, c.generation);
    ForwardContext read;
    EXPECT_EQ(ReadForwardContext(area.start(), area.length(), &read), c.read)
        << c.what;
  }
}

// A context is a command's only where its sequence is the command's and
// it was not given or passed before.
TEST(ContextOfCommand, GivesAContextToItsOwnCommandOnce) {
  const struct {
    const char* what;
    uint32_t generation;
    int contextSequence, commandSequence;
    uint32_t passedBefore;
    bool mine;
    uint32_t passedAfter;
  } cases[] = {
      {"its own", 6, 5, 5, 4, true, 6},
      {"given already", 6, 5, 5, 6, false, 6},
      {"the one before, for a command without", 6, 5, 6, 6, false, 6},
      {"gone by, not yet given", 6, 5, 7, 4, false, 6},
      {"the next command's, being stored", 6, 6, 5, 4, false, 4},
      {"the next over the wrap", 6, 0, 254, 4, false, 4},
      {"its own over the wrap", 6, 0, 0, 4, true, 6},
  };
  for (const auto& c : cases) {
    ForwardContext context;
    context.generation = c.generation;
    context.sequence = static_cast<uint8_t>(c.contextSequence);
    ContextMemory memory{c.passedBefore};
    EXPECT_EQ(ContextOfCommand(context, static_cast<uint8_t>(c.commandSequence),
                               &memory),
              c.mine)
        << c.what;
    EXPECT_EQ(memory.passed, c.passedAfter) << c.what;
  }
}

// The header lies at the end of one page and the strings fill the next,
// each behind a trap: the order of a write and a read at the very access.
class ContextOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    unsigned char* second = MapTrapPages();
    ASSERT_NE(second, nullptr);
    area = second - ContextHeaderSize;
    memset(area, 0, ContextHeaderSize + 1024);
    given.arguments = {"first"};
    WriteForwardContext(area, Length, 1, SourceOf(given));
    generationAtStrings = 0;
  }
  void TearDown() override { UnmapTrapPages(); }

  static constexpr size_t Length = ContextHeaderSize + 1024;
  static unsigned char* area;
  static Given given, other;
  static uint32_t generationAtStrings;
};
unsigned char* ContextOrder::area;
Given ContextOrder::given, ContextOrder::other;
uint32_t ContextOrder::generationAtStrings;

TEST_F(ContextOrder, TheGenerationIsOddWhileTheStringsAreWritten) {
  SetTrap(1, Refused::Writes, [] {
    generationAtStrings = ReadPublishedWord(area, ContextGenerationAt);
  });
  WriteForwardContext(area, Length, 2, SourceOf(given));
  EXPECT_EQ(generationAtStrings, 3u);
  EXPECT_EQ(ReadPublishedWord(area, ContextGenerationAt), 4u);
}

// Another forward writes its context while the receiver copies the
// strings: the receiver takes neither, even where the mix of the two
// would read as well formed.
TEST_F(ContextOrder, AContextWrittenAnewDuringTheCopyIsNone) {
  other.arguments = {"fifth"};
  SetTrap(1, Refused::Everything,
          [] { WriteForwardContext(area, Length, 2, SourceOf(other)); });
  ForwardContext read;
  EXPECT_FALSE(ReadForwardContext(area, Length, &read));
  ASSERT_TRUE(ReadForwardContext(area, Length, &read));
  EXPECT_EQ(read.arguments, other.arguments);
}

}  // namespace
