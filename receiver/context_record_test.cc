// The line of tarvlisten --context, through the library's calls over the
// fake platform.

#include "context_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_listen_platform.h"
#include "forward_context.h"
#include "tarv.h"

namespace {

TEST(RecordValue, EscapesWhatASplitAtSpacesWouldMisread) {
  const struct {
    // A std::string, so that a case can hold a zero byte by giving its length: 9 counts four
    // letters on each side and the zero.
    std::string bytes;
    const char* value;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a b\tc\nd", "a\\x20b\\x09c\\x0Ad"},
      {"C:\\dir\\", "C:\\x5Cdir\\x5C"},
      {"\\x41", "\\x5Cx41"},
      {std::string("zero\0here", 9), "zero\\x00here"},
      {"caf\xc3\xa9 \x7f", "caf\xc3\xa9\\x20\\x7F"},
      {"key=value \"q\"", "key=value\\x20\"q\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RecordValue(c.bytes), c.value) << c.value;
}

// A receiver that asks, and a forward through the library's send.
TEST(ContextRecord, ShowsEachPartOrWhyNot) {
  // In the first case the empty third argument still counts in argc=3: it shows as a bare arg= and
  // leaves a trailing \x20 in the text.
  const struct {
    const char* what;
    std::vector<const char*> arguments;
    bool unnamed;
    std::vector<std::pair<std::string, std::string>> environment;
    const char* line;
  } cases[] = {
      {"all of it",
       {"open", "my file.txt", ""},
       false,
       {{"DESKTOP_STARTUP_ID", "id 1"}},
       "text=open\\x20my\\x20file.txt\\x20 argc=3 arg=open "
       "arg=my\\x20file.txt arg= cwd=/home/me/work token-kind=startup "
       "token=id\\x201"},
      {"no arguments, a folder with no name, no token",
       {},
       true,
       {},
       "text= argc=0 cwd-unnamed token-kind=none token="},
  };
  for (const auto& c : cases) {
    // Both fakes are globals, so each case starts them afresh.
    fake = FakeSystem();
    listener = FakeListener();
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
    fake.facts = {true, ObjectKind::Regular, 0, 0600, fake.object.size(), 0};
    // Set before the send, since the directory and the token are the forwarder's part of the
    // context.
    fake.directoryUnnamed = c.unnamed;
    fake.environment = c.environment;
    ASSERT_EQ(TarvSendArguments(static_cast<int32_t>(c.arguments.size()),
                                c.arguments.data()),
              TarvOk);
    char text[100];
    int32_t length = 0;
    ASSERT_EQ(
        TarvTakeCommand(receiver, text, sizeof text, &length, nullptr, nullptr),
        TarvOk);
    // Asked for before the next take, because the record is of the command that the handle took
    // last.
    EXPECT_EQ(ContextRecord(receiver, std::string(text, length)), c.line)
        << c.what;
    // One from a forwarder that writes none.
    ASSERT_EQ(TarvSendCommand("old one"), TarvOk);
    ASSERT_EQ(
        TarvTakeCommand(receiver, text, sizeof text, &length, nullptr, nullptr),
        TarvOk);
    // The same handle has just shown a full context, so this also proves that nothing of it
    // carries over to a command that came without one.
    EXPECT_EQ(ContextRecord(receiver, text), "text=old\\x20one no-context");
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

}  // namespace
