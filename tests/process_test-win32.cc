// tarvcmd.exe and tarvlisten.exe as real processes, started with exact
// command lines, against a real file mapping. Both programs sit beside
// this one. --exe names the build of tarvcmd to run, tarvcmd.exe (the
// default) or tarvcmd-utf8.exe; --code-page the ANSI code page that the
// run must have, 1252 unless told. Given a folder, the other size's bin/,
// the build there runs instead, against this size's receivers: this
// process's sections and the tarvlisten.exe beside it.
//   process_test [--exe=NAME] [--code-page=N] [FOLDER] [--gtest_filter=...]
// The tests start it again as a helper process of theirs, in a mode of
// its own (below, Helper):
//   process_test --instance=ID|--receiver --objects=NAME

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "answer.h"
#include "answers.h"
#include "block_model.h"
#include "block_publication.h"
#include "block_watcher.h"
#include "child_process.h"
#include "object_names.h"
#include "pe_image.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "shared_lock.h"
#include "stress.h"
#include "taker.h"
#include "tarv.h"

namespace {

std::string Beside(const char* name) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string self(path, length);
  return self.substr(0, self.find_last_of("\\/") + 1) + name;
}

// The two builds of tarvcmd.exe: what each hands on, and what its image
// holds.
struct Build {
  const char* exe;
  bool utf8;                         // UTF-8, else the ANSI code page
  const char* description;           // its version resource's
  std::vector<std::string> imports;  // from KERNEL32.dll, sorted
};
const Build builds[] = {
    {"tarvcmd.exe",
     false,
     "Tarv command forwarder",
     {"CloseHandle",
      "CreateMutexA",
      "CreateWaitableTimerA",
      "ExitProcess",
      "GetCommandLineA",
      "GetCommandLineW",
      "GetCurrentDirectoryW",
      "GetExitCodeProcess",
      "GetLastError",
      "GetProcAddress",
      "GetTickCount",
      "IsDBCSLeadByte",
      "LoadLibraryA",
      "MapViewOfFile",
      "OpenEventA",
      "OpenFileMappingA",
      "OpenProcess",
      "ReleaseMutex",
      "SetEvent",
      "SetWaitableTimer",
      "UnmapViewOfFile",
      "VirtualQuery",
      "WaitForSingleObject",
      "WideCharToMultiByte"}},
    {"tarvcmd-utf8.exe",
     true,
     "Tarv command forwarder, UTF-8",
     {"CloseHandle",        "CreateMutexA",     "CreateWaitableTimerA",
      "ExitProcess",        "GetCommandLineW",  "GetCurrentDirectoryW",
      "GetExitCodeProcess", "GetLastError",     "GetProcAddress",
      "GetTickCount",       "LoadLibraryA",     "MapViewOfFile",
      "OpenEventA",         "OpenFileMappingA", "OpenProcess",
      "ReleaseMutex",       "SetEvent",         "SetWaitableTimer",
      "UnmapViewOfFile",    "VirtualQuery",     "WaitForSingleObject",
      "WideCharToMultiByte"}},
};
const Build* build = &builds[0];
unsigned codePage = 1252;  // the ANSI code page this run is for

std::string tarvcmd = Beside("tarvcmd.exe");
const std::string tarvlisten = Beside("tarvlisten.exe");

// What the build hands on of `ansi`, a text in the ANSI code page.
std::string Sent(const std::string& ansi) {
  if (!build->utf8)
    return ansi;
  int size = static_cast<int>(ansi.size());
  std::wstring wide(ansi.size(), L'\0');
  wide.resize(static_cast<size_t>(
      MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, &wide[0], size)));
  std::string utf8(wide.size() * 3, '\0');
  utf8.resize(static_cast<size_t>(WideCharToMultiByte(
      CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0],
      static_cast<int>(utf8.size()), nullptr, nullptr)));
  return utf8;
}

constexpr bool Is64Bit = sizeof(void*) == 8;

// What a build of either size makes of tarvcmd.exe.
struct Size {
  const char* name;
  uint16_t machine;              // the PE file header's
  uint16_t magic;                // PE32 or PE32+
  uint16_t subsystemVersion[2];  // the oldest Windows its loader takes
  const char* manifestArchitecture;
};
constexpr Size I686 = {"32-bit", 0x14C, 0x10B, {4, 0}, "x86"};
constexpr Size X86_64 = {"64-bit", 0x8664, 0x20B, {5, 2}, "amd64"};
const Size* tarvcmdSize = Is64Bit ? &X86_64 : &I686;

// tarvcmd.exe with a command line of `rest` behind the name `name`.
Finished Forward(const std::string& rest,
                 const std::string& name = "tarvcmd.exe") {
  Launch launch{tarvcmd, {}};
  launch.name = rest.empty() ? name : name + " " + rest;
  return RunToEnd(launch);
}

// tarvcmd.exe with the wide command line `rest` behind its name, as
// Explorer and the launchers start it.
Finished ForwardWide(const std::wstring& rest) {
  Launch launch{tarvcmd, {}};
  launch.wideLine = L"tarvcmd.exe " + rest;
  return RunToEnd(launch);
}

Finished Check() { return RunToEnd({tarvlisten, {"--check"}}); }

// A receiver's object, held open for as long as the value lives.
class Section {
 public:
  Section(DWORD size, DWORD protection = PAGE_READWRITE,
          const char* name = SharedObjectName,
          SECURITY_ATTRIBUTES* security = nullptr) {
    handle_ = CreateFileMappingA(INVALID_HANDLE_VALUE, security, protection, 0,
                                 size, name);
    EXPECT_NE(handle_, nullptr) << GetLastError();
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS))
        << name << " exists already";
    DWORD access = protection == PAGE_READONLY ? FILE_MAP_READ : FILE_MAP_WRITE;
    view_ =
        static_cast<unsigned char*>(MapViewOfFile(handle_, access, 0, 0, 0));
    EXPECT_NE(view_, nullptr) << GetLastError();
  }
  ~Section() {
    if (view_ != nullptr)
      UnmapViewOfFile(view_);
    if (handle_ != nullptr)
      CloseHandle(handle_);
  }
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  void Fill(const Bytes& bytes) { memcpy(view_, bytes.data(), bytes.size()); }
  Bytes Read(size_t size = BlockSize) const {
    return Bytes(view_, view_ + size);
  }
  const unsigned char* view() const { return view_; }

 private:
  HANDLE handle_ = nullptr;
  unsigned char* view_ = nullptr;
};

bool ObjectExists() {
  HANDLE handle = OpenFileMappingA(FILE_MAP_READ, FALSE, SharedObjectName);
  if (handle != nullptr)
    CloseHandle(handle);
  return handle != nullptr;
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr &&
         GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Users run the 32-bit programs under WoW64, so the tests do too: the
// prefix is a 64-bit Windows.
TEST(Prefix, IsA64BitWindows) {
  if (!UnderWine())
    GTEST_SKIP() << "not under Wine: this Windows is what it is";
  SYSTEM_INFO system;
  GetNativeSystemInfo(&system);
  EXPECT_EQ(system.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64)
      << "a 32-bit prefix: is WINEARCH=win64 set?";
}

// The code page decides what a build hands on; the run must have the one
// it was registered for, or it would test another.
TEST(Prefix, HasTheCodePageOfTheRun) {
  EXPECT_EQ(GetACP(), codePage) << "is LC_ALL set as the test asks?";
}

const struct {
  std::string name;  // the command line's first word
  std::string rest;  // the rest of it
  std::string text;
} forwarded[] = {
    {"tarvcmd.exe", "a b c", "a b c"},
    {"\"C:\\Program Files\\Tarv\\tarvcmd.exe\"", "open", "open"},
    {"tarvcmd.exe", "\"hello world\" x", "hello world x"},
    {"tarvcmd.exe", "a \"\" b", "a b"},
    {"tarvcmd.exe", "a\\\"b c\\\"", "a\\b c\\"},
    {"tarvcmd.exe", "C:\\dir\\ \"C:\\my dir\\\\\"", "C:\\dir\\ C:\\my dir\\\\"},
    {"tarvcmd.exe", " \t spaced\targs  ", "spaced args"},
    {"tarvcmd.exe", "say \"unterminated  quote", "say unterminated  quote"},
    {"tarvcmd.exe", "x\"\"y \"\"z \"\"\"\" w", "xy z w"},
    {"tarvcmd.exe", "\"a\"\"b\" \" \"", "ab  "},
    {"tarvcmd.exe", "caf\xe9", "caf\xe9"},
    {"tarvcmd.exe", std::string(2999, 'k'), std::string(2999, 'k')},
    {"tarvcmd.exe", std::string(1500, 'a') + " " + std::string(2500, 'b'),
     std::string(1500, 'a') + " " + std::string(1498, 'b')},
};

TEST(Forwarder, StoresWhatTheCommandLineHolds) {
  for (const auto& c : forwarded) {
    Section section(BlockSize);
    Bytes before = Pattern(BlockSize);
    section.Fill(before);
    Finished run = Forward(c.rest, c.name);
    EXPECT_EQ(run.status, 0) << c.rest.substr(0, 60);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(section.Read(), Expected(before, Sent(c.text)))
        << c.rest.substr(0, 60);
  }
}

// Exact wide command lines, and what each build stores of them in each
// code page: a character that the code page holds as its bytes, every
// other one as '?' and never as a look-alike (a full-width quote as a
// real one, a yen sign as a backslash, a soft hyphen as a hyphen, an
// accent dropped); in UTF-8 every one whole.
const std::string a2998(2998, 'a');
// The longest line Windows allows, 32,767 units with its terminating zero,
// in its widest form: each of U+5199's units takes 3 bytes in UTF-8, 2 in
// code page 932. Its first characters tell a line that was converted
// whole from one that fell back to the best fit of GetCommandLineA().
const std::wstring longest =
    L"\uff02\u00a5 " + std::wstring(32766 - 12 - 3, L'\u5199');
const std::string longestIn932 = [] {
  std::string text = "\xfa\x57? ";
  while (text.size() < MaxTextLength)
    text += "\x8e\xca";
  return text.substr(0, MaxTextLength);  // the byte cut, inside a character
}();
const std::string longestInUtf8 = [] {
  std::string text = "\xef\xbc\x82\xc2\xa5 ";
  while (text.size() + 3 <= MaxTextLength)
    text += "\xe5\x86\x99";
  return text;
}();

const struct {
  std::wstring rest;  // the wide line after "tarvcmd.exe "
  std::string cp1252, cp932, utf8;
} wideLines[] = {
    {L"x\uff02y \uff46ile \u00a5 \u00ad"
     L"d \u00e9 \u0414 \U0001F642 z",
     "x?y ?ile \xa5 \xad"
     "d \xe9 ? ? z",
     "x\xfa\x57y \x82\x86ile ? ?d ? \x84\x44 ? z",
     "x\xef\xbc\x82y \xef\xbd\x86ile \xc2\xa5 \xc2\xad"
     "d \xc3\xa9 \xd0\x94 "
     "\xf0\x9f\x99\x82 z"},
    // Surrogates without their partner.
    {L"a\xd800"
     L"b \xdc00",
     "a?b ?", "a?b ?",
     "a\xef\xbf\xbd"
     "b \xef\xbf\xbd"},
    // Characters beyond the BMP, one '?' each: two in a row, and one after
    // a surrogate without its partner.
    {L"\U0001F642\U0001F642 \xd83d\U0001F642", "?? ??", "?? ??",
     "\xf0\x9f\x99\x82\xf0\x9f\x99\x82 \xef\xbf\xbd\xf0\x9f\x99\x82"},
    // Quotes, backslashes, an empty pair, a tab and a control character.
    {L"\"\u041e\u0442\u0447\u0451\u0442 1.docx\" \"\" C:\\\u043f\\ "
     L"a\\\"b c\\\"\t\u00e9\x01x",
     "????? 1.docx C:\\?\\ a\\b c\\ \xe9 x",
     "\x84\x4f\x84\x84\x84\x89\x84\x76\x84\x84 1.docx C:\\\x84\x81\\ a\\b c\\ "
     "? x",
     "\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82 1.docx C:\\\xd0\xbf\\ a\\b c\\ "
     "\xc3\xa9 x"},
    // U+5199 in UTF-8 ends in 0x99, which code page 932 takes for a lead
    // byte: with its lead bytes, the quote after it would be swallowed.
    {L"\u5199\"a b\" c", "?a b c",
     "\x8e\xca"
     "a b c",
     "\xe5\x86\x99"
     "a b c"},
    // Cuts inside a character of 2, 3 and 4 bytes in UTF-8, and inside a
    // double-byte one of code page 932.
    {std::wstring(2998, L'a') + L"\u00e9", a2998 + "\xe9", a2998 + "?", a2998},
    {std::wstring(2998, L'a') + L"\u20ac", a2998 + "\x80", a2998 + "?", a2998},
    {std::wstring(2998, L'a') + L"\U0001F642", a2998 + "?", a2998 + "?", a2998},
    {std::wstring(2998, L'a') + L"\u5199", a2998 + "?", a2998 + "\x8e", a2998},
    {longest, "?\xa5 " + std::string(MaxTextLength - 3, '?'), longestIn932,
     longestInUtf8},
};

TEST(Forwarder, StoresWideCommandLinesWithoutLookAlikes) {
  ASSERT_TRUE(codePage == 1252 || codePage == 932) << codePage;
  for (size_t i = 0; i < sizeof wideLines / sizeof wideLines[0]; ++i) {
    const auto& c = wideLines[i];
    const std::string& text = build->utf8       ? c.utf8
                              : codePage == 932 ? c.cp932
                                                : c.cp1252;
    Section section(BlockSize);
    Bytes before = Pattern(BlockSize);
    section.Fill(before);
    Finished run = ForwardWide(c.rest);
    EXPECT_EQ(run.status, 0) << "line " << i;
    EXPECT_EQ(run.out + run.err, "");
    Bytes stored = section.Read();
    EXPECT_TRUE(stored == Expected(before, text))
        << "line " << i << ": stored\n"
        << std::string(stored.begin() + 1, stored.begin() + 60);
  }
}

TEST(Forwarder, WithoutArgumentsLeavesTheBlockAsItWas) {
  const char* lines[] = {"tarvcmd.exe", "tarvcmd.exe   ", "tarvcmd.exe \"\"",
                         "tarvcmd.exe \"\" \"\"  \t", "\"tarvcmd.exe\""};
  for (const char* line : lines) {
    Section section(BlockSize);
    Bytes before = Pattern(BlockSize);
    section.Fill(before);
    EXPECT_EQ(Forward("", line).status, 0) << line;
    EXPECT_EQ(section.Read(), before) << line;
  }
}

TEST(Forwarder, RunsInARowWrapTheSequenceAndKeepOldTails) {
  Section section(BlockSize);
  Bytes block = Pattern(BlockSize);
  block[0] = 253;
  section.Fill(block);
  const char* texts[] = {"a long first command", "short", "short", "x"};
  for (const char* text : texts) {
    ASSERT_EQ(Forward(text).status, 0);
    block = Expected(block, text);
    EXPECT_EQ(section.Read(), block) << text;
  }
  EXPECT_EQ(block[0], 2);  // 254, 0, 1, 2
}

TEST(Forwarder, Sequence255BecomesZero) {
  Section section(BlockSize);
  Bytes block = Pattern(BlockSize);
  block[0] = 255;
  section.Fill(block);
  ASSERT_EQ(Forward("go").status, 0);
  EXPECT_EQ(section.Read(1)[0], 0);
}

TEST(Forwarder, WithoutAReceiverEndsAtOnceAndCreatesNothing) {
  ASSERT_FALSE(ObjectExists());
  DWORD start = GetTickCount();
  Finished run = Forward("anyone there");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_LT(GetTickCount() - start, 5000u);
  EXPECT_FALSE(ObjectExists());
}

// Windows refuses a writable view of a read-only section. Wine grants one,
// writable, and the store lands; the forwarder has no way to tell, so
// under Wine only a clean end is checked.
TEST(Forwarder, LeavesAReadOnlySectionAlone) {
  Section section(BlockSize, PAGE_READONLY);
  Finished run = Forward("try to write");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");
  if (!UnderWine()) {
    EXPECT_EQ(section.Read(), Bytes(BlockSize, 0));
  }
}

// Views come in whole pages, so even a section smaller than the block
// gives a view that holds all of it, and the forwarder may write there.
// What matters is that it ends well and never writes past the block.
TEST(Forwarder, SmallSectionsStillHoldTheBlockInTheirPage) {
  for (DWORD size : {1u, 3001u, 4096u}) {
    Section section(size);
    Bytes before = Pattern(4096);
    section.Fill(before);
    Finished run = Forward("small section");
    EXPECT_EQ(run.status, 0) << size;
    EXPECT_EQ(run.out + run.err, "") << size;
    Bytes expected = Expected(Bytes(before.begin(), before.begin() + BlockSize),
                              "small section");
    expected.insert(expected.end(), before.begin() + BlockSize, before.end());
    EXPECT_EQ(section.Read(4096), expected) << size;
  }
}

TEST(Forwarder, NamesThatDifferOnlyInCaseAreOtherObjects) {
  for (const char* name : {"tarvsharedvalue", "TARVSHAREDVALUE",
                           "TarvSharedvalue", "Local\\tarvSharedValue"}) {
    Section section(BlockSize, PAGE_READWRITE, name);
    Bytes before = Pattern(BlockSize);
    section.Fill(before);
    EXPECT_FALSE(ObjectExists()) << name;
    EXPECT_EQ(Forward("wrong object").status, 0) << name;
    EXPECT_EQ(section.Read(), before) << name;
  }
}

// A section that refuses everyone everything: an empty DACL. Its creator's
// own handle still has the access it asked for.
struct NoAccess {
  SECURITY_DESCRIPTOR descriptor;
  ACL acl;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
  NoAccess() {
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    InitializeAcl(&acl, sizeof acl, ACL_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE);
  }
};

// What can stand under the name, what tarvcmd.exe does with it, and what
// tarvlisten.exe --check says of it. Neither writes a byte of what it
// refuses, and the check writes nothing at all.
TEST(ForwarderAndCheck, AgreeOnEveryKindOfObject) {
  NoAccess noAccess;
  const struct {
    const char* what;
    const char* name;  // where the section is made; null: none
    SECURITY_ATTRIBUTES* security;
    bool lands;
    TarvStatus sent;  // what the library's send tells
    std::vector<std::string> words;
  } cases[] = {
      {"no object",
       nullptr,
       nullptr,
       false,
       TarvNoReceiver,
       {"No: there is no shared object TarvSharedValue.",
        "receiving application running"}},
      {"a good object",
       SharedObjectName,
       nullptr,
       true,
       TarvOk,
       {"Yes: tarvcmd can forward to TarvSharedValue now", "sequence: 3"}},
      {"one in the global namespace only",
       "Global\\TarvSharedValue",
       nullptr,
       false,
       TarvOtherSession,
       {"in this session", "Global\\TarvSharedValue", "another session",
        "service"}},
      {"one that refuses access",
       SharedObjectName,
       &noAccess.attributes,
       false,
       TarvAccessDenied,
       {"permission denied", "Access denied", "elevated", "integrity level"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Section* section = nullptr;
    if (c.name != nullptr) {
      section = new Section(BlockSize, PAGE_READWRITE, c.name, c.security);
      section->Fill(Pattern(BlockSize));
    }
    Bytes before = section ? section->Read() : Bytes();

    Finished check = Check();
    EXPECT_EQ(check.status, c.lands ? 0 : 1);
    EXPECT_EQ(check.err, "");
    for (const std::string& word : c.words)
      EXPECT_NE(check.out.find(word), std::string::npos)
          << "no '" << word << "' in:\n"
          << check.out;
    if (section) {
      EXPECT_EQ(section->Read(), before) << "the check changed the object";
    }

    Finished forward = Forward("a command");
    EXPECT_EQ(forward.status, 0);
    EXPECT_EQ(forward.out + forward.err, "");
    if (section) {
      EXPECT_EQ(section->Read(),
                c.lands ? Expected(before, "a command") : before);
      before = section->Read();
    }
    EXPECT_EQ(TarvSendCommand("sent"), c.sent);
    if (section) {
      EXPECT_EQ(section->Read(),
                c.sent == TarvOk ? Expected(before, "sent") : before);
    }
    delete section;
  }
}

// Eight forwarders storing at once while a reader looks every
// millisecond. They take turns: each advances the sequence from the one
// before it, no read finds a mix of two texts, none goes by between two
// looks on time, and the block stays well formed.
TEST(Forwarder, EightForwardersAtOnceTakeTurns) {
  Section section(BlockSize);
  Bytes before = Pattern(BlockSize);
  before[0] = 0;
  section.Fill(before);
  int failures = 0;
  StressTally tally = RunStress(
      section.view(),
      [](int worker, int index) {
        Finished run = Forward(StressCommand(worker, index));
        return run.status == 0 && run.out.empty() && run.err.empty();
      },
      &failures);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(tally.torn, 0);
  EXPECT_EQ(tally.missedOnTime, 0);
  EXPECT_EQ(section.Read(1)[0],
            Advanced(before[0], StressForwarders * StressCommands))
      << "two forwards advanced from the same sequence";
  EXPECT_TRUE(WellFormed(section.Read(), before[BlockSize - 1]));
}

namespace {

// Starts `forwards` forwarders at once, each with a text of its own, and
// waits for them all; gives the texts sent.
std::vector<std::string> ForwardAllAtOnce(int forwards) {
  std::vector<ChildProcess*> forwarders;
  std::vector<std::string> sent;
  for (int i = 0; i < forwards; ++i) {
    std::string text = "file" + std::to_string(i) + ".txt";
    sent.push_back("open " + text);
    Launch launch{tarvcmd, {}};
    launch.name = "tarvcmd.exe open " + text;
    forwarders.push_back(new ChildProcess(launch));
  }
  for (ChildProcess* forwarder : forwarders) {
    EXPECT_EQ(forwarder->Wait().status, 0);
    delete forwarder;
  }
  Sleep(40);
  return sent;
}

}  // namespace

// As Explorer starts one forwarder for each file of a multi-selection,
// without waiting for any: against a receiver that looks at the block 60
// times a second, none is lost, since they take turns.
TEST(Forwarder, ForwardersStartedTogetherAllReachAReceiverThatLooksEvery16ms) {
  Section section(BlockSize);
  BlockWatcher receiver(section.view(), std::chrono::milliseconds(16));
  std::vector<std::string> sent = ForwardAllAtOnce(15);
  EXPECT_TRUE(SawAllItCould(receiver, receiver.Stop(), sent, false));
}

// The stores of forwarders started together come 25 ms apart at the
// least. The stamper looks without a pause, since a wait here lasts a
// millisecond at the least; it shares no test with the 16 ms receiver,
// which on two cores it would keep from looking on time. Late looks
// only make a gap look longer; a few gaps must be told closely enough to
// catch a spacing cut short. Wine runs the stamper at no higher priority
// than the rest, so when the machine kept it from telling enough, it
// watches another 30, up to five times.
TEST(Forwarder, ForwardersStartedTogetherStoreTheIntervalApart) {
  constexpr int Forwards = 30;
  std::chrono::microseconds shortest = std::chrono::hours(1);
  int telling = 0;
  for (int round = 1; round <= 5 && telling < 3; ++round) {
    Section section(BlockSize);
    BlockWatcher stamper(section.view(), std::chrono::microseconds(0));
    ForwardAllAtOnce(Forwards);
    stamper.Stop();
    shortest = std::min(shortest, stamper.ShortestGap());
    telling += stamper.tellingGaps();
    printf(
        "%d forwards started together: %.2f ms apart at the least in %d "
        "telling gaps\n",
        Forwards, stamper.ShortestGap().count() / 1000.0,
        stamper.tellingGaps());
  }
  EXPECT_GE(shortest, PromisedGap);
  EXPECT_GE(telling, 3) << "the machine kept the stamper from looking on time";
}

// A holder that keeps storing, as a queue of forwards does, keeps a
// forward waiting past LockWaitLimit, for as long as it stores: this one
// advances the sequence every second for 7 s, then lets go, and only then
// does the forward store.
TEST(Forwarder, WaitsWhileTheHolderStores) {
  Section section(BlockSize);
  Bytes held = Pattern(BlockSize);
  section.Fill(held);
  HANDLE holder = CreateMutexA(nullptr, TRUE, SharedLockName);
  ASSERT_NE(holder, nullptr) << GetLastError();
  Launch launch{tarvcmd, {}};
  launch.name = "tarvcmd.exe after the holder";
  ChildProcess forward(launch);
  auto start = std::chrono::steady_clock::now();
  for (int second = 1; second <= 7; ++second) {
    std::this_thread::sleep_until(start + std::chrono::seconds(second));
    EXPECT_EQ(section.Read(), held)
        << "the forward stored while the lock was held, at " << second << " s";
    held[0] = NextSequence(held[0]);
    section.Fill(held);
  }
  ReleaseMutex(holder);
  CloseHandle(holder);
  Finished run = forward.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(section.Read(), Expected(held, "after the holder"));
}

// A holder of the lock that stores nothing and never lets go, such as a
// receiver that hangs while it writes the block: a forward waits for it
// LockWaitLimit, then stores all the same.
TEST(Forwarder, PassesALockHeldForever) {
  Section section(BlockSize);
  Bytes block = Pattern(BlockSize);
  section.Fill(block);
  HANDLE holder = CreateMutexA(nullptr, TRUE, SharedLockName);
  ASSERT_NE(holder, nullptr) << GetLastError();
  DWORD start = GetTickCount();
  Finished run = Forward("past the lock");
  DWORD took = GetTickCount() - start;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(section.Read(), Expected(block, "past the lock"));
  EXPECT_GE(took + 20, static_cast<DWORD>(LockWaitLimit));
  EXPECT_LT(took, static_cast<DWORD>(LockWaitLimit + 2500));
  CloseHandle(holder);
}

// A mutex under the lock's name that a forward cannot have or may take
// over, or another kind of object there: it still stores, at once.
TEST(Forwarder, StoresWhateverHoldsTheLocksName) {
  NoAccess noAccess;
  const struct {
    const char* what;
    HANDLE (*hold)(SECURITY_ATTRIBUTES* noAccess);
    bool takenOver = false;  // the forward takes it, and gives it back
  } cases[] = {
      {"a mutex abandoned by a thread that ended holding it",
       [](SECURITY_ATTRIBUTES*) {
         HANDLE mutex = nullptr;
         std::thread owner(
             [&] { mutex = CreateMutexA(nullptr, TRUE, SharedLockName); });
         owner.join();
         return mutex;
       },
       true},
      {"another kind of object under the name",
       [](SECURITY_ATTRIBUTES*) {
         return CreateEventA(nullptr, TRUE, FALSE, SharedLockName);
       }},
      {"a mutex that refuses us, as another user's does",
       [](SECURITY_ATTRIBUTES* refuse) {
         return CreateMutexA(refuse, FALSE, SharedLockName);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Section section(BlockSize);
    Bytes block = Pattern(BlockSize);
    section.Fill(block);
    HANDLE holder = c.hold(&noAccess.attributes);
    ASSERT_NE(holder, nullptr) << GetLastError();
    for (const char* text : {"first", "second"}) {
      DWORD start = GetTickCount();
      Finished run = Forward(text);
      DWORD took = GetTickCount() - start;
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out + run.err, "");
      block = Expected(block, text);
      EXPECT_EQ(section.Read(), block) << text;
      EXPECT_LT(took, static_cast<DWORD>(LockWaitLimit / 2)) << text;
    }
    if (c.takenOver) {
      EXPECT_EQ(WaitForSingleObject(holder, 0), WAIT_OBJECT_0)
          << "the forwards left the mutex abandoned";
      ReleaseMutex(holder);
    }
    CloseHandle(holder);
  }
}

// To a pipe, as here, lines go as the ANSI code page's bytes with CRLF.
TEST(Listener, PrintsEachCommandAndStopsAfterCount) {
  ChildProcess listener({tarvlisten, {"--count", "3"}});
  ASSERT_TRUE(listener.WaitFor("listening on TarvSharedValue"))
      << listener.seen().err;
  EXPECT_EQ(Forward("open \"C:\\my notes.txt\"").status, 0);
  EXPECT_TRUE(listener.WaitFor("open C:\\my notes.txt\r\n"))
      << listener.seen().out;
  EXPECT_EQ(Forward("\"tab\there\"").status, 0);
  EXPECT_TRUE(listener.WaitFor("tab\\x09here\r\n")) << listener.seen().out;
  EXPECT_EQ(Forward("caf\xe9").status, 0);
  EXPECT_TRUE(listener.WaitFor(Sent("caf\xe9") + "\r\n"))
      << listener.seen().out;
  EXPECT_EQ(listener.Wait().status, 0);
  EXPECT_FALSE(ObjectExists());
}

// With --utf8, to a pipe, the UTF-8 bytes as they are. The ANSI build
// stores what the ANSI code page holds of the same line.
TEST(Listener, WithUtf8PrintsCyrillicAndEmojiAsTheyAre) {
  ChildProcess listener({tarvlisten, {"--utf8", "--count", "1"}});
  ASSERT_TRUE(listener.WaitFor("listening on TarvSharedValue"))
      << listener.seen().err;
  EXPECT_EQ(ForwardWide(L"\u041e\u0442\u0447\u0451\u0442 \U0001F642").status,
            0);
  std::string shown = build->utf8 ? "\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82 "
                                    "\xf0\x9f\x99\x82"
                                  : "????? ?";
  EXPECT_TRUE(listener.WaitFor(shown + "\r\n")) << listener.seen().out;
  Finished run = listener.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, shown + "\r\n");
}

TEST(Listener, NeverTakesOverAnExistingObject) {
  Section section(BlockSize);
  Bytes before = Pattern(BlockSize);
  section.Fill(before);
  Finished run = RunToEnd({tarvlisten, {}});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("already exists"), std::string::npos) << run.err;
  EXPECT_EQ(section.Read(), before);
}

// A sender that waits, in this process, gets tarvlisten.exe's answer
// where it was given one, and is told that none comes where it was not;
// --check says which.
TEST(Listener, AnswersASenderThatWaitsWhenGivenAnAnswer) {
  const struct {
    std::vector<std::string> arguments;
    const char* check;
    TarvStatus sent;
    int32_t status;
    std::string words;
  } cases[] = {
      {{"--answer", "-5", "--words", "\"took it\""},
       "  answers:  given to senders that wait\r\n",
       TarvOk,
       -5,
       "took it"},
      {{}, "  answers:  none", TarvNoAnswer, 99, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--count", "1"});
    ChildProcess listener({tarvlisten, arguments});
    ASSERT_TRUE(listener.WaitFor("listening on")) << listener.seen().err;
    Finished check = Check();
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(check.out.find(c.check), std::string::npos) << check.out;
    const char* command[] = {"open", "my file"};
    int32_t status = 99, length = -1;
    char words[64] = "";
    EXPECT_EQ(TarvSendAndWait(2, command, 10000, &status, words, sizeof words,
                              &length),
              c.sent);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(std::string(words), c.words);
    Finished run = listener.Wait();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "open my file\r\n");
  }
}

TEST(Watch, PrintsEachForwardInOrderAndLeavesTheObject) {
  Section section(BlockSize);
  Bytes block = Pattern(BlockSize);
  section.Fill(block);
  ChildProcess watcher({tarvlisten, {"--watch", "--count", "3"}});
  ASSERT_TRUE(watcher.WaitFor("watching TarvSharedValue"))
      << watcher.seen().err;
  std::string expected;
  for (const char* text : {"first one", "same", "same"}) {
    ASSERT_EQ(Forward(text).status, 0);
    block = Expected(block, text);
    expected += std::string(text) + "\r\n";  // a text-mode stdout
    ASSERT_TRUE(watcher.WaitFor(expected)) << watcher.seen().out;
  }
  Finished run = watcher.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(section.Read(), block) << "the watcher changed the object";
}

TEST(Watch, WithoutAnObjectSaysSo) {
  Finished run = RunToEnd({tarvlisten, {"--watch"}});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no shared object TarvSharedValue to watch"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(ObjectExists());
}

// The library's send, in this process, against tarvlisten, which tells
// each command before the next is sent; and with no receiver, the status
// that says so.
std::string Utf8Of(const std::wstring& wide) {
  std::string utf8(wide.size() * 3, '\0');
  utf8.resize(static_cast<size_t>(WideCharToMultiByte(
      CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0],
      static_cast<int>(utf8.size()), nullptr, nullptr)));
  return utf8;
}

// From either tarvcmd.exe, a declared receiver gets each argument whole in
// UTF-8, split as the block's text is, names outside the code page
// included, while the block holds the code page's '?' for them; and the
// forwarder's folder.
TEST(Context, EveryNameArrivesWholeFromEitherExe) {
  ASSERT_TRUE(codePage == 1252 || codePage == 932) << codePage;
  // Beside the test, in the build tree: a new prefix may have no folders
  // of its user's yet.
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring here = self;
  // A folder that this run alone made: the runs of both code pages and
  // across sizes share the build tree, each in a prefix of its own. Its
  // name is outside ASCII and outside the code page where Wine can make
  // such a name (code page 1252's runs; see testing.cmake).
  const std::wstring outside = codePage == 1252 ? L" \u043f\u5199" : L"";
  std::wstring folder;
  for (int n = 0;; ++n) {
    folder = here.substr(0, here.find_last_of(L'\\') + 1) + L"context from " +
             (build->utf8 ? L"utf8 " : L"ansi ") + std::to_wstring(n) + outside;
    if (CreateDirectoryW(folder.c_str(), nullptr))
      break;
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS))
        << Utf8Of(folder);
  }
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiverWith(&receiver, 25, TarvNoFront), TarvOk);
  const struct {
    std::wstring rest;
    std::vector<std::string> arguments;
    std::string cp1252, cp932, utf8;
  } cases[] = {
      {L"open \"\u041e\u0442 1.docx\" \"\" C:\\\u043f\\ \u5199 "
       L"\U0001F642 \u00e9 a\\\"b c\"\td",
       {"open", "\xd0\x9e\xd1\x82 1.docx", "C:\\\xd0\xbf\\", "\xe5\x86\x99",
        "\xf0\x9f\x99\x82", "\xc3\xa9", "a\\b c", "d"},
       "open ?? 1.docx C:\\?\\ ? ? \xe9 a\\b c d",
       "open \x84\x4f\x84\x84 1.docx C:\\\x84\x81\\ \x8e\xca ? ? a\\b c d",
       "open \xd0\x9e\xd1\x82 1.docx C:\\\xd0\xbf\\ \xe5\x86\x99 "
       "\xf0\x9f\x99\x82 \xc3\xa9 a\\b c d"},
      // U+5199 ends in 0x99 in UTF-8, a lead byte of code page 932: the
      // quote after it still opens a stretch.
      {L"\u5199\"a b\" c",
       {"\xe5\x86\x99"
        "a b",
        "c"},
       "?a b c",
       "\x8e\xca"
       "a b c",
       "\xe5\x86\x99"
       "a b c"},
  };
  for (const auto& c : cases) {
    Launch launch{tarvcmd, {}};
    launch.wideLine = L"tarvcmd.exe " + c.rest;
    launch.directory = Utf8Of(folder);
    Finished run = RunToEnd(launch);
    EXPECT_EQ(run.status, 0);
    TakenWithContext taken = TakeWithContext(receiver);
    ASSERT_EQ(taken.status, TarvOk);
    EXPECT_EQ(taken.text, build->utf8       ? c.utf8
                          : codePage == 932 ? c.cp932
                                            : c.cp1252);
    EXPECT_EQ(taken.count, TarvOk);
    EXPECT_EQ(taken.arguments, c.arguments);
    EXPECT_EQ(taken.directory, TarvOk);
    EXPECT_EQ(taken.directoryText, Utf8Of(folder));
    EXPECT_EQ(taken.kind, TarvTokenNone);
  }
  EXPECT_EQ(TarvClose(receiver), TarvOk);
  RemoveDirectoryW(folder.c_str());
}

// The library's UTF-16 send: the block in the code page, as from
// tarvcmd.exe, and the context in UTF-8.
TEST(Context, WideSendGivesTheBlockTheCodePageAndTheContextEveryName) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiverWith(&receiver, 25, TarvNoFront), TarvOk);
  const wchar_t* const arguments[] = {L"open", L"\u0414 \U0001F642.txt", L""};
  TarvStatus sent = -1;
  std::thread sender([&] { sent = TarvSendArgumentsW(3, arguments); });
  TakenWithContext taken = TakeWithContext(receiver);
  sender.join();
  EXPECT_EQ(sent, TarvOk);
  EXPECT_EQ(taken.text,
            codePage == 932 ? "open \x84\x44 ?.txt " : "open ? ?.txt ");
  EXPECT_EQ(taken.arguments, (std::vector<std::string>{
                                 "open", "\xd0\x94 \xf0\x9f\x99\x82.txt", ""}));
  EXPECT_EQ(TarvSendArgumentsW(1, nullptr), TarvBadArgument);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

TEST(Library, SendReachesTarvlistenAndTellsWhenNoneListens) {
  EXPECT_EQ(TarvSendCommand("nobody"), TarvNoReceiver);
  EXPECT_FALSE(ObjectExists());
  ChildProcess listener({tarvlisten, {"--count", "2"}});
  ASSERT_TRUE(listener.WaitFor("listening on")) << listener.seen().err;
  EXPECT_EQ(TarvSendCommand("open C:\\x y.txt"), TarvOk);
  ASSERT_TRUE(listener.WaitFor("open C:\\x y.txt\r\n")) << listener.seen().out;
  EXPECT_EQ(TarvSendCommand("again"), TarvOk);
  Finished run = listener.Wait();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "open C:\\x y.txt\r\nagain\r\n");
}

// A second receiver, the C example in another process, is refused and
// leaves the first one's object as it was.
TEST(Library, SecondReceiverIsRefusedAndTheFirstUntouched) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  ASSERT_EQ(Forward("kept").status, 0);
  Finished second = RunToEnd({Beside("example_receiver.exe"), {"1"}});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("exists already"), std::string::npos) << second.err;
  char text[20];
  int32_t missed = -1;
  EXPECT_EQ(
      TarvTakeCommand(receiver, text, sizeof text, nullptr, nullptr, &missed),
      TarvOk);
  EXPECT_STREQ(text, "kept");
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
  EXPECT_FALSE(ObjectExists());
}

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr)
    return bytes;
  unsigned char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(file);
  return bytes;
}

// A receiver that declares itself takes every command of forwarders
// started together, once each, however slowly it takes them while its
// pace covers that: each forward holds the lock until its command is taken.
TEST(Declared, ReceiverTakesEveryCommandOfABurstOnce) {
  const struct {
    int forwards;
    std::chrono::milliseconds every;
  } cases[] = {
      {100, std::chrono::milliseconds(0)},
      {30, std::chrono::milliseconds(100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.forwards) + " forwards, taken every " +
                 std::to_string(c.every.count()) + " ms");
    constexpr int Pace = 1000;
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiverWith(&receiver, Pace, 0), TarvOk);
    Taker taker(receiver, static_cast<size_t>(c.forwards),
                std::chrono::milliseconds(Pace), c.every);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> sent = ForwardAllAtOnce(c.forwards);
    std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    std::vector<std::string> taken = taker.Taken();
    printf("%d forwards started together into a declared receiver: %.2f s\n",
           c.forwards, took.count());
    ExpectTookEachOnce(taker, taken, sent);
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

// tarvlisten.exe, once it listens, or nothing when it says it cannot.
ChildProcess* Listening(const std::vector<std::string>& arguments = {}) {
  ChildProcess* listener = new ChildProcess({tarvlisten, arguments});
  listener->WaitFor("listening on");
  return listener;
}

// A receiver killed while a watch holds its object leaves the object
// alive; the check tells that its receiver is gone, and the next one takes
// it over at once.
TEST(Declared, KilledReceiverIsReplacedAtOnce) {
  std::unique_ptr<ChildProcess> first(Listening());
  ASSERT_NE(first->seen().err.find("listening on"), std::string::npos)
      << first->seen().err;
  HANDLE watch = OpenFileMappingA(FILE_MAP_READ, FALSE, SharedObjectName);
  ASSERT_NE(watch, nullptr);
  int pid = first->pid();
  first->Kill();
  first->Wait();
  Finished check = Check();
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("left by a receiver that no longer runs (process " +
                           std::to_string(pid) + ")"),
            std::string::npos)
      << check.out;
  DWORD start = GetTickCount();
  std::unique_ptr<ChildProcess> second(Listening({"--count", "1"}));
  EXPECT_LT(GetTickCount() - start, 5000u);
  EXPECT_EQ(Forward("for the next").status, 0);
  Finished run = second->Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "for the next\r\n");
  CloseHandle(watch);
  EXPECT_FALSE(ObjectExists());
}

// Three receivers race for the object of one killed, which a watch keeps
// alive: one takes it over, the others are refused, and the object is the
// winner's. Windows has no sign, so a receiver that read the record of a
// takeover half done would judge the winner gone; none does.
TEST(Declared, ReceiversRacingForALeftObjectNeverBothWin) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::unique_ptr<ChildProcess> killed(Listening());
    HANDLE watch = OpenFileMappingA(FILE_MAP_READ, FALSE, SharedObjectName);
    ASSERT_NE(watch, nullptr);
    killed->Kill();
    killed->Wait();
    std::vector<std::unique_ptr<ChildProcess>> racers;
    for (int i = 0; i < 3; ++i)
      racers.emplace_back(new ChildProcess({tarvlisten, {"--count", "1"}}));
    for (auto& racer : racers)
      ASSERT_TRUE(racer->WaitFor("tarvlisten: "));
    Sleep(100);
    EXPECT_EQ(Forward("won").status, 0);
    std::multiset<int> statuses;
    std::string out, err;
    for (auto& racer : racers) {
      Finished ending = racer->Wait();
      statuses.insert(ending.status);
      out += ending.out;
      err += ending.err;
    }
    EXPECT_EQ(statuses, (std::multiset<int>{0, 1, 1})) << err;
    EXPECT_EQ(out, "won\r\n");
    CloseHandle(watch);
    EXPECT_FALSE(ObjectExists());
  }
}

// The single-instance pattern, at the first instance's start: the others
// hand their commands over as soon as the first's object exists, trying
// again while there is none; the first takes each, however the stores
// fell against its start. An object that is not whole yet tells a sender
// nothing else, so the pattern never gives up on it.
TEST(Declared, CommandSentAsTheReceiverStartsIsTaken) {
  for (int senders : {1, 4}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(std::to_string(senders) + " senders, round " +
                   std::to_string(round));
      ChildProcess first({tarvlisten, {"--count", std::to_string(senders)}});
      std::vector<TarvStatus> told(static_cast<size_t>(senders), -1);
      std::vector<std::thread> threads;
      std::multiset<std::string> sent, taken;
      for (int i = 0; i < senders; ++i) {
        std::string text = "sender " + std::to_string(i);
        sent.insert(text);
        threads.emplace_back([&told, i, text] {
          DWORD start = GetTickCount();
          TarvStatus status;
          while ((status = TarvSendCommand(text.c_str())) == TarvNoReceiver &&
                 GetTickCount() - start < 10000) {
          }
          told[static_cast<size_t>(i)] = status;
        });
      }
      for (std::thread& thread : threads)
        thread.join();
      for (TarvStatus status : told)
        EXPECT_EQ(status, TarvOk) << TarvStatusText(status);
      Finished run = first.Wait(5000);
      EXPECT_EQ(run.status, 0) << run.err;
      for (size_t start = 0, end;
           (end = run.out.find("\r\n", start)) != std::string::npos;
           start = end + 2)
        taken.insert(run.out.substr(start, end - start));
      EXPECT_EQ(taken, sent) << run.out;
      ASSERT_FALSE(ObjectExists());
    }
  }
}

// Names of the receiver's events that another kind of object holds, or
// a set manual-reset event, which would end every wait at once, leave it a
// receiver that looks, as an undeclared one does: every command still
// arrives, 25 ms apart. An auto-reset event there already, as a forward
// that still waits on it keeps it, serves as the receiver's own, even once
// that wait has taken the set that tries it.
TEST(Declared, SquattedEventNamesLeaveAReceiverThatLooks) {
  const struct {
    const char* what;
    HANDLE (*hold)(const char* name);
    bool waited;       // a thread waits on each meanwhile
    const char* asks;  // what the check says the receiver asks for
  } cases[] = {
      {"mutexes",
       [](const char* name) { return CreateMutexA(nullptr, FALSE, name); },
       false, "the front"},
      {"set manual-reset events",
       [](const char* name) { return CreateEventA(nullptr, TRUE, TRUE, name); },
       false, "the front"},
      {"auto-reset events, each waited on",
       [](const char* name) {
         return CreateEventA(nullptr, FALSE, FALSE, name);
       },
       true, "a wake, its turn to take each command and the front"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE wake = c.hold(WakeEventName);
    HANDLE taken = c.hold(TakenEventName);
    ASSERT_NE(wake, nullptr);
    ASSERT_NE(taken, nullptr);
    std::vector<std::jthread> waits;
    if (c.waited) {
      for (HANDLE event : {wake, taken})
        waits.emplace_back([event] { WaitForSingleObject(event, 10000); });
      Sleep(100);  // each in its wait
    }
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
    Finished check = Check();
    EXPECT_NE(check.out.find("asks for " + std::string(c.asks) + ", at a pace"),
              std::string::npos)
        << check.out;
    constexpr int Forwards = 15;
    Taker taker(receiver, Forwards, PromisedGap);
    std::vector<std::string> sent;
    for (int i = 0; i < Forwards; ++i) {
      sent.push_back("looked " + std::to_string(i));
      EXPECT_EQ(Forward(sent.back()).status, 0);
    }
    std::vector<std::string> texts = taker.Taken();
    EXPECT_EQ(taker.missed(), 0);
    EXPECT_EQ(texts.size() + taker.lateMissed(), sent.size());
    EXPECT_EQ(TarvClose(receiver), TarvOk);
    // A wait that the receiver's set did not reach ends now.
    for (std::jthread& wait : waits) {
      SetEvent(wake);
      SetEvent(taken);
      wait.join();
    }
    CloseHandle(wake);
    CloseHandle(taken);
  }
}

// The tests start this program again as a helper process in one of the
// modes below (main's --instance and --receiver), with the objects that
// it shares with the test named after `objects`, the test's own.
Launch Helper(const std::string& mode, const std::string& objects) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return {std::string(path, length), {mode, "--objects=" + objects}};
}

// Names that no other run's objects have: of this process, which the
// helpers outlive by no more than a round.
std::string ObjectsOfThisRun(const std::string& what) {
  return "TarvTest" + std::to_string(GetCurrentProcessId()) + what;
}

constexpr int Instances = 5, InstanceRounds = 100;
// What the instances of a round tell the test, each in its own slots.
struct InstanceBoard {
  volatile LONG ready[InstanceRounds];  // instances waiting for the start
  // How each instance ended, 0 while it runs: a status that the pattern
  // does not go on from, or one of these.
  volatile LONG endings[InstanceRounds][Instances];
  // How often the receiver took each instance's command; last, any other.
  volatile LONG taken[InstanceRounds][Instances + 1];
};
enum : LONG {
  BecameReceiver = 200,
  HandedOver = 201,
  NeverSettled = 202,  // neither, after 10 s of trying
  TakeFailed = 203,
};

// The receiver of a round: it spends 200 ms on its own start, as an
// application does before its first take, then takes every command until
// `stop`, and once more after it.
LONG TakeUntilStopped(TarvHandle receiver, HANDLE stop, volatile LONG* taken) {
  Sleep(200);
  char text[BlockSize];
  LONG ending = BecameReceiver;
  for (bool stopping = false;;) {
    TarvStatus status =
        TarvWaitForCommand(receiver, stopping ? 0 : 20, text, sizeof text,
                           nullptr, nullptr, nullptr);
    if (status == TarvOk) {
      int id = -1;
      bool known = sscanf(text, "open i%d", &id) == 1 && id >= 0 &&
                   id < Instances && text == "open i" + std::to_string(id);
      InterlockedIncrement(&taken[known ? id : Instances]);
    } else if (status != TarvNothingNew) {
      ending = TakeFailed;
      break;
    } else if (stopping) {
      break;
    } else {
      stopping = WaitForSingleObject(stop, 0) == WAIT_OBJECT_0;
    }
  }
  TarvClose(receiver);
  return ending;
}

// Instance `id` of an application that follows the single-instance
// pattern, as examples/single_instance.c does, for each round: released
// with the others by the round's event, it becomes the receiver or hands
// "open i<id>" over.
int RunInstance(int id, const std::string& objects) {
  HANDLE mapping =
      OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, (objects + "Board").c_str());
  if (mapping == nullptr)
    return 1;
  auto* board = static_cast<InstanceBoard*>(
      MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (board == nullptr)
    return 1;
  std::string own = "i" + std::to_string(id);
  const char* const arguments[] = {"open", own.c_str()};
  for (int round = 0; round < InstanceRounds; ++round) {
    std::string number = std::to_string(round);
    HANDLE go =
        CreateEventA(nullptr, TRUE, FALSE, (objects + "Go" + number).c_str());
    HANDLE stop =
        CreateEventA(nullptr, TRUE, FALSE, (objects + "Stop" + number).c_str());
    InterlockedIncrement(&board->ready[round]);
    if (WaitForSingleObject(go, 60000) != WAIT_OBJECT_0)
      return 2;
    LONG ending = NeverSettled;
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000;) {
      TarvHandle receiver = 0;
      TarvStatus status = TarvCreateReceiver(&receiver);
      if (status == TarvOk) {
        ending = TakeUntilStopped(receiver, stop, board->taken[round]);
        break;
      }
      if (status == TarvExists)
        status = TarvSendArguments(2, arguments);
      if (status == TarvOk) {
        ending = HandedOver;
        break;
      }
      if (status != TarvNoReceiver && status != TarvReceiverGone &&
          status != TarvUnderSharedName) {
        ending = status;
        break;
      }
    }
    InterlockedExchange(&board->endings[round][id], ending);
    CloseHandle(go);
    CloseHandle(stop);
  }
  return 0;
}

// A receiver that never takes, at the pace of HeldPace, until the test
// sets the event <objects>Close, or ends it.
constexpr int HeldPace = 2000;
int HoldReceiver(const std::string& objects) {
  HANDLE closing =
      CreateEventA(nullptr, TRUE, FALSE, (objects + "Close").c_str());
  TarvHandle receiver = 0;
  if (closing == nullptr ||
      TarvCreateReceiverWith(&receiver, HeldPace, 0) != TarvOk)
    return 1;
  printf("receiving\n");
  fflush(stdout);
  DWORD waited = WaitForSingleObject(closing, 60000);
  return TarvClose(receiver) == TarvOk && waited == WAIT_OBJECT_0 ? 0 : 1;
}

// Whether `done` holds within `milliseconds`, looking every millisecond.
template <typename Done>
bool Within(DWORD milliseconds, Done done) {
  for (DWORD start = GetTickCount(); !done(); Sleep(1))
    if (GetTickCount() - start > milliseconds)
      return false;
  return true;
}

// How many instances of `round` have ended.
int Ended(const InstanceBoard& board, int round) {
  int ended = 0;
  for (int id = 0; id < Instances; ++id)
    ended += board.endings[round][id] != 0;
  return ended;
}

// What broke the rule in `round`, if anything: one receiver, and every
// other instance's command, handed over, taken by it once.
std::string RoundFaults(const InstanceBoard& board, int round) {
  std::string why;
  int receivers = 0;
  for (int id = 0; id < Instances; ++id) {
    LONG ending = board.endings[round][id];
    LONG taken = board.taken[round][id];
    if (ending == BecameReceiver)
      ++receivers;
    else if (ending != HandedOver)
      why += "instance " + std::to_string(id) + " ended with " +
             std::to_string(ending) + "; ";
    if (taken != (ending == HandedOver ? 1 : 0))
      why += "i" + std::to_string(id) + " taken " + std::to_string(taken) +
             " times; ";
  }
  if (receivers != 1)
    why += std::to_string(receivers) + " receivers; ";
  if (board.taken[round][Instances] != 0)
    why += "a command taken that no instance handed over; ";
  return why;
}

// As Explorer starts an application once for each of five files: each
// instance tries to become the receiver, and the one that does spends
// 200 ms on its own start before its first take, while the other four
// hand their commands over, some while its object is made.
TEST(Instances, FiveAtOnceHandEachCommandOverOnce) {
  const std::string objects = ObjectsOfThisRun("Instances");
  Section board(sizeof(InstanceBoard), PAGE_READWRITE,
                (objects + "Board").c_str());
  const auto& on = *reinterpret_cast<const InstanceBoard*>(board.view());
  std::vector<std::unique_ptr<ChildProcess>> instances;
  for (int id = 0; id < Instances; ++id)
    instances.emplace_back(
        new ChildProcess(Helper("--instance=" + std::to_string(id), objects)));
  auto start = std::chrono::steady_clock::now();
  int bad = 0, round = 0;
  for (; round < InstanceRounds && bad <= 5; ++round) {
    std::string number = std::to_string(round);
    HANDLE go =
        CreateEventA(nullptr, TRUE, FALSE, (objects + "Go" + number).c_str());
    HANDLE stop =
        CreateEventA(nullptr, TRUE, FALSE, (objects + "Stop" + number).c_str());
    ASSERT_TRUE(Within(30000, [&] { return on.ready[round] == Instances; }))
        << "round " << round << ": not every instance came";
    SetEvent(go);
    // Once every instance but the receiver has ended, it is told to stop.
    bool settled =
        Within(30000, [&] { return Ended(on, round) >= Instances - 1; });
    SetEvent(stop);
    settled =
        settled && Within(30000, [&] { return Ended(on, round) == Instances; });
    ASSERT_TRUE(settled) << "round " << round << ": an instance never ended";
    std::string why = RoundFaults(on, round);
    if (!why.empty()) {
      ++bad;
      ADD_FAILURE() << "round " << round << ": " << why;
    }
    CloseHandle(go);
    CloseHandle(stop);
    ASSERT_FALSE(ObjectExists()) << "round " << round;
  }
  if (round == InstanceRounds) {
    for (auto& instance : instances)
      EXPECT_EQ(instance->Wait().status, 0);
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  printf("%d rounds of %d instances at once: %.1f s, %d lost or doubled\n",
         round, Instances, took.count(), bad);
}

// The receiver's record in the object as it is now.
ReceiverRecord RecordNow() {
  ReceiverRecord record;
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, SharedObjectName);
  if (mapping == nullptr)
    return record;
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view != nullptr) {
    record = ReadReceiverRecord(static_cast<const unsigned char*>(view),
                                DeclaredObjectSize);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return record;
}

// Whether a forward holds the lock now; where none does, it is taken for
// a moment.
bool LockHeldNow() {
  HANDLE lock =
      OpenMutexA(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, SharedLockName);
  if (lock == nullptr)
    return false;
  DWORD waited = WaitForSingleObject(lock, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
    ReleaseMutex(lock);
  CloseHandle(lock);
  return waited == WAIT_TIMEOUT;
}

// The next command that `handle` takes within `milliseconds`, and in
// `*missed` how many went by before it; the status's words in brackets
// where there is none.
std::string NextTaken(TarvHandle handle, int32_t* missed,
                      int milliseconds = 10000) {
  char text[BlockSize];
  *missed = -1;
  TarvStatus status = TarvWaitForCommand(handle, milliseconds, text,
                                         sizeof text, nullptr, nullptr, missed);
  return status == TarvOk ? std::string(text)
                          : "(" + std::string(TarvStatusText(status)) + ")";
}

// The failures of the running test so far, to tell a bad round.
int FailuresSoFar() {
  const ::testing::TestResult& result =
      *::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failures = 0;
  for (int i = 0; i < result.total_part_count(); ++i)
    failures += result.GetTestPartResult(i).failed();
  return failures;
}

// A receiver killed while a forward waits for its take, whose object a
// watch keeps, and the next one, which takes it over while a wait on the
// take's event, as a forwarder's, takes the set that tries that event: it
// still asks for each take, so that the command left to it and every one
// after it is taken, none stored over another, however slowly it takes.
TEST(Declared, TakeoverAsAForwardWaitsStillHoldsEachForwardToItsTake) {
  constexpr int Rounds = 20;
  auto start = std::chrono::steady_clock::now();
  int bad = 0, round = 0;
  for (; round < Rounds && bad <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int failures = FailuresSoFar();
    const std::string objects =
        ObjectsOfThisRun("Round" + std::to_string(round));
    ChildProcess first(Helper("--receiver", objects));
    ASSERT_TRUE(first.WaitFor("receiving")) << first.seen().err;
    TarvHandle watch = 0;
    ASSERT_EQ(TarvWatchReceiver(&watch), TarvOk);
    HANDLE taken = OpenEventA(SYNCHRONIZE, FALSE, TakenEventName);
    ASSERT_NE(taken, nullptr) << GetLastError();
    DWORD woke = WAIT_FAILED;
    // Joined however the round ends, as it captures the round's own.
    std::jthread older([&] { woke = WaitForSingleObject(taken, 10000); });
    Launch left{tarvcmd, {}};
    left.name = "tarvcmd.exe left to the next";
    ChildProcess waiting(left);
    int32_t missed = 0;
    EXPECT_EQ(NextTaken(watch, &missed), "left to the next");
    first.Kill();
    first.Wait();
    TarvHandle receiver = 0;
    // At the longest pace, so that a busy machine lets no forward's wait
    // for a take run out.
    ASSERT_EQ(TarvCreateReceiverWith(&receiver, HeldPace, 0), TarvOk);
    older.join();
    EXPECT_EQ(woke, WAIT_OBJECT_0) << "no wait took the receiver's set";
    EXPECT_EQ(waiting.Wait().status, 0);
    ReceiverRecord record = RecordNow();
    EXPECT_NE(record.asks & AsksAcknowledgement, 0u) << record.asks;
    EXPECT_NE(record.asks & AsksWake, 0u) << record.asks;
    // The next forward waits for the take of the command left before it
    // stores; the one after that, for the take of the next one's.
    Launch one{tarvcmd, {}}, two{tarvcmd, {}};
    one.name = "tarvcmd.exe later one";
    two.name = "tarvcmd.exe later two";
    ChildProcess later(one);
    EXPECT_TRUE(Within(5000, LockHeldNow));
    Sleep(100);  // time for a store that did not wait to land
    EXPECT_EQ(NextTaken(receiver, &missed, 0), "left to the next");
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(NextTaken(watch, &missed), "later one");
    ChildProcess last(two);
    Sleep(200);
    EXPECT_EQ(NextTaken(receiver, &missed), "later one");
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(NextTaken(receiver, &missed), "later two");
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(later.Wait().status, 0);
    EXPECT_EQ(last.Wait().status, 0);
    EXPECT_EQ(TarvClose(receiver), TarvOk);
    EXPECT_EQ(TarvClose(watch), TarvOk);
    CloseHandle(taken);
    ASSERT_FALSE(ObjectExists());
    bad += FailuresSoFar() != failures;
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  printf("%d takeovers as a forward waited: %.1f s\n", round, took.count());
}

// An instance told that nobody will take its command becomes the
// receiver itself, as the pattern does, and handles its command from its
// own arguments: so it must never take that command as its first. Its
// receiver crashed, or closed, while the send waited for the take, and a
// watch keeps the object, which the instance then takes over.
TEST(Instances, AnInstanceToldReceiverGoneNeverTakesItsOwnCommand) {
  constexpr int Rounds = 100;
  for (bool crash : {true, false}) {
    SCOPED_TRACE(crash ? "crashed" : "closed");
    auto start = std::chrono::steady_clock::now();
    DWORD slowest = 0;
    int bad = 0, round = 0;
    for (; round < Rounds && bad <= 5; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      int failures = FailuresSoFar();
      const std::string objects =
          ObjectsOfThisRun("Round" + std::to_string(round));
      HANDLE closing =
          CreateEventA(nullptr, TRUE, FALSE, (objects + "Close").c_str());
      ChildProcess first(Helper("--receiver", objects));
      ASSERT_TRUE(first.WaitFor("receiving")) << first.seen().err;
      TarvHandle watch = 0;
      ASSERT_EQ(TarvWatchReceiver(&watch), TarvOk);
      TarvStatus sent = -1;
      DWORD told = 0;
      std::thread sender([&] {
        const char* const mine[] = {"open", "mine"};
        sent = TarvSendArguments(2, mine);
        told = GetTickCount();
      });
      // Once the command is in the block, its receiver goes.
      int32_t missed = 0;
      EXPECT_EQ(NextTaken(watch, &missed), "open mine");
      DWORD gone = GetTickCount();
      if (crash)
        first.Kill();
      else
        SetEvent(closing);
      sender.join();
      slowest = std::max(slowest, told - gone);
      EXPECT_EQ(first.Wait().status, crash ? 9 : 0);
      EXPECT_EQ(sent, TarvReceiverGone) << TarvStatusText(sent);
      TarvHandle receiver = 0;
      ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
      char text[BlockSize];
      EXPECT_EQ(TarvTakeCommand(receiver, text, sizeof text, nullptr, nullptr,
                                nullptr),
                TarvNothingNew)
          << "its own command came to it";
      Launch later{tarvcmd, {}};
      later.name = "tarvcmd.exe later";
      ChildProcess forward(later);
      EXPECT_EQ(NextTaken(receiver, &missed), "later");
      EXPECT_EQ(forward.Wait().status, 0);
      EXPECT_EQ(TarvClose(receiver), TarvOk);
      EXPECT_EQ(TarvClose(watch), TarvOk);
      CloseHandle(closing);
      ASSERT_FALSE(ObjectExists());
      bad += FailuresSoFar() != failures;
    }
    std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    printf("%s: %d rounds in %.1f s, the send told within %lu ms at the most\n",
           crash ? "crashed" : "closed", round, took.count(), slowest);
    // A close wakes the send, and a crash is seen within a tenth of a
    // second: well before the pace, however busy the machine.
    EXPECT_LT(slowest, static_cast<DWORD>(HeldPace / 2));
  }
}

// A path below Unix's /tmp, as Wine names it.
std::string UnderUnixTmp(const std::string& name) { return "Z:\\tmp\\" + name; }

// tarvcmd.exe with a command line of `rest`, and Wine's trace of its
// calls into the system's DLLs. Wine writes a trace to the Unix standard
// error that the process started with, not to its Windows one, so the
// forward is started from a Unix shell, which Wine runs as it runs any
// program, but with no handle that tells when it has ended: the shell
// leaves a file for that.
std::string TracedForward(const std::string& rest) {
  // A name that no other run takes, in a prefix of its own or not: process
  // ids of two prefixes started alike come out alike. GetTempFileName makes
  // the file, which holds the name while the trace is written.
  char unique[MAX_PATH];
  EXPECT_NE(GetTempFileNameA("Z:\\tmp", "tvt", 0, unique), 0u)
      << GetLastError();
  std::string base = unique;
  std::string name = base.substr(base.find_last_of('\\') + 1);
  std::string trace = UnderUnixTmp(name + ".txt"),
              done = UnderUnixTmp(name + ".done");
  std::string line = "Z:\\bin\\sh -c \"WINEDEBUG=+relay wine '" + tarvcmd +
                     "' " + rest + " 2>/tmp/" + name + ".txt; : >/tmp/" + name +
                     ".done\"";
  std::vector<char> writable(line.begin(), line.end());
  writable.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION shell = {};
  EXPECT_TRUE(CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE,
                             0, nullptr, nullptr, &startup, &shell))
      << GetLastError();
  DWORD start = GetTickCount();
  while (GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES &&
         GetTickCount() - start < 30000)
    Sleep(20);
  CloseHandle(shell.hThread);
  CloseHandle(shell.hProcess);
  std::vector<unsigned char> bytes = ReadFileBytes(trace);
  DeleteFileA(trace.c_str());
  DeleteFileA(done.c_str());
  DeleteFileA(unique);
  EXPECT_FALSE(bytes.empty()) << "no trace in " << trace;
  return std::string(bytes.begin(), bytes.end());
}

// Where the trace has tarvcmd.exe load user32 itself; npos for nowhere.
size_t LoadsUser32(const std::string& trace) {
  return trace.find("LoadLibraryA(") != std::string::npos
             ? trace.find("\"user32.dll\")")
             : std::string::npos;
}

// The front goes to the receiver that asks for it, by its process id,
// before the store, which is right before the wake; user32 is loaded for
// that alone. Wine lets any process to the front, so only the call can be
// seen, not what it does.
TEST(Declared, ForwarderLetsTheReceiverToTheFrontBeforeItsStore) {
  if (!UnderWine())
    GTEST_SKIP() << "the trace is Wine's";
  {
    Section undeclared(BlockSize);
    std::string trace = TracedForward("undeclared");
    EXPECT_EQ(LoadsUser32(trace), std::string::npos)
        << "user32 was loaded for an undeclared object";
    EXPECT_STREQ(reinterpret_cast<const char*>(undeclared.view() + 1),
                 "undeclared");
  }
  const struct {
    int32_t options;
    bool front;
  } cases[] = {{0, true}, {TarvNoFront, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.front ? "asking for the front" : "not asking");
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiverWith(&receiver, 0, c.options), TarvOk);
    Taker taker(receiver, 1, PromisedGap);
    std::string trace = TracedForward("declared");
    char pid[16];
    snprintf(pid, sizeof pid, "(%08lx)", GetCurrentProcessId());
    size_t front =
        trace.find("Call user32.AllowSetForegroundWindow" + std::string(pid));
    size_t wake = trace.find("\"TarvSharedValueWake\"");
    EXPECT_NE(wake, std::string::npos);
    if (c.front) {
      EXPECT_NE(front, std::string::npos);
      EXPECT_LT(front, wake) << "the front came after the store";
    } else {
      EXPECT_EQ(LoadsUser32(trace), std::string::npos);
    }
    EXPECT_EQ(taker.Taken(), std::vector<std::string>{"declared"});
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

// Records that claim an area the section does not hold, or ask for none
// of it: the forward stores its command, writes nothing past the block,
// and lives. A view is the section's pages, so an area that runs past
// them runs past the object.
TEST(Declared, ForwarderWritesNoContextPastTheObject) {
  const struct {
    const char* what;
    DWORD size;
    uint32_t asks, length;
  } cases[] = {
      {"an area a byte past the object", DeclaredObjectSize + 4096, AsksContext,
       4097},
      {"an area of the largest length", DeclaredObjectSize + 4096, AsksContext,
       0xFFFFFFFF},
      {"an area in an object of the record's page", DeclaredObjectSize,
       AsksContext, 64},
      {"an area that is not asked for", DeclaredObjectSize + 4096, AsksWake,
       4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes object(c.size, 0xA5);
    memset(&object[0], 0, BlockSize);
    memset(&object[RecordOffset], 0, RecordSize);
    memcpy(&object[RecordOffset], "TarvRecv", 8);
    auto put = [&](size_t at, uint32_t value) {
      memcpy(&object[at], &value, sizeof value);
    };
    put(VersionAt, 1);
    put(AsksAt, c.asks);
    // No start: the id alone tells that the receiver runs.
    put(ProcessIdAt, GetCurrentProcessId());
    put(PaceAt, 100);
    put(ContextLengthAt, c.length);
    Section section(c.size);
    section.Fill(object);
    Finished run = Forward("lands");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");
    Bytes after = section.Read(c.size);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + BlockSize),
              Expected(Bytes(BlockSize, 0), "lands"));
    EXPECT_TRUE(std::equal(object.begin() + BlockSize, object.end(),
                           after.begin() + BlockSize))
        << "the forward wrote past the block";
  }
}

// A name that another object holds is never taken, whatever holds it: the
// create says so, with the system's reason, and leaves the object alone.
TEST(Library, CreateRefusesANameThatAnotherObjectHolds) {
  NoAccess noAccess;
  const struct {
    const char* what;
    HANDLE (*hold)(SECURITY_ATTRIBUTES* noAccess);
    DWORD error;
  } cases[] = {
      {"a receiver's section",
       [](SECURITY_ATTRIBUTES*) {
         return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr,
                                   PAGE_READWRITE, 0, BlockSize,
                                   SharedObjectName);
       },
       ERROR_ALREADY_EXISTS},
      {"a section that refuses us",
       [](SECURITY_ATTRIBUTES* refuse) {
         return CreateFileMappingA(INVALID_HANDLE_VALUE, refuse, PAGE_READWRITE,
                                   0, BlockSize, SharedObjectName);
       },
       ERROR_ACCESS_DENIED},
      {"an event",
       [](SECURITY_ATTRIBUTES*) {
         return CreateEventA(nullptr, TRUE, FALSE, SharedObjectName);
       },
       ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HANDLE holder = c.hold(&noAccess.attributes);
    ASSERT_NE(holder, nullptr) << GetLastError();
    TarvHandle receiver = 0;
    EXPECT_EQ(TarvCreateReceiver(&receiver), TarvExists);
    EXPECT_EQ(TarvSystemError(), static_cast<int32_t>(c.error));
    EXPECT_EQ(receiver, 0);
    CloseHandle(holder);
  }
  EXPECT_FALSE(ObjectExists());
}

TEST(Executable, IsAGuiImageOnKernel32Alone) {
  SCOPED_TRACE(std::string(tarvcmdSize->name) + " " + tarvcmd);
  PeImage image;
  ASSERT_TRUE(ReadPeImage(ReadFileBytes(tarvcmd), &image));
  EXPECT_EQ(image.machine, tarvcmdSize->machine);
  EXPECT_EQ(image.magic, tarvcmdSize->magic);
  EXPECT_EQ(image.subsystem, 2);
  EXPECT_EQ(image.subsystemVersion[0], tarvcmdSize->subsystemVersion[0]);
  EXPECT_EQ(image.subsystemVersion[1], tarvcmdSize->subsystemVersion[1]);
  EXPECT_EQ(image.timestamp, 0u) << "a link time makes builds differ";
  ASSERT_EQ(image.imports.size(), 1u);
  EXPECT_EQ(_stricmp(image.imports[0].c_str(), "KERNEL32.dll"), 0)
      << image.imports[0];
  // Each of them has been in KERNEL32.dll since Windows NT 4.0 and 98,
  // which brought the waitable timers; the oldest Windows that the README
  // names rests on that.
  std::vector<std::string> functions = image.functions;
  std::sort(functions.begin(), functions.end());
  EXPECT_EQ(functions, build->imports);
  EXPECT_EQ(image.tlsDirectorySize, 0u) << "TLS callbacks run before entry";
  EXPECT_LE(image.sectionsEnd, 12288u) << "stripped, it is over 12 KiB";
  for (const std::string& section : image.sections)
    EXPECT_TRUE(section != ".tls" && section.rfind(".CRT", 0) != 0)
        << section << ": C runtime start-up";
}

// The library's DLL exports its calls under their plain names, in both
// sizes (on 32-bit with no stdcall decoration, as VBA and VB6 need), and
// needs only DLLs that every Windows has.
TEST(Library, ExportsItsCallsByTheirPlainNamesAndNeedsOnlySystemDlls) {
  PeImage image;
  ASSERT_TRUE(ReadPeImage(ReadFileBytes(Beside("tarv.dll")), &image));
  EXPECT_EQ(image.machine, (Is64Bit ? X86_64 : I686).machine);
  EXPECT_EQ(image.timestamp, 0u) << "a link time makes builds differ";
  std::vector<std::string> exports = image.exports;
  std::sort(exports.begin(), exports.end());
  EXPECT_EQ(exports, (std::vector<std::string>{
                         "TarvAnswer",           "TarvAnswerTicket",
                         "TarvCheckReceiver",    "TarvClose",
                         "TarvContextArgument",  "TarvContextArgumentCount",
                         "TarvContextDirectory", "TarvContextToken",
                         "TarvCreateReceiver",   "TarvCreateReceiverWith",
                         "TarvSendAndWait",      "TarvSendAndWaitW",
                         "TarvSendArguments",    "TarvSendArgumentsW",
                         "TarvSendCommand",      "TarvStatusText",
                         "TarvSystemError",      "TarvTakeCommand",
                         "TarvWaitForCommand",   "TarvWatchReceiver"}));
  // user32 is loaded only to let a receiver to the front.
  for (const std::string& import : image.imports) {
    bool system = false;
    for (const char* dll : {"KERNEL32.dll", "msvcrt.dll"})
      system = system || _stricmp(import.c_str(), dll) == 0;
    EXPECT_TRUE(system) << import;
  }
}

// ASLR, DEP and Terminal Server awareness, as Windows expects of an
// application, and NO_SEH where the image has no SE handler. On x86-64
// tarvlisten.exe's C++ exceptions dispatch through SE handlers.
TEST(Executable, CarriesTheFlagsWindowsExpects) {
  constexpr uint16_t DynamicBase = 0x40, NxCompat = 0x100, NoSeh = 0x400,
                     TerminalServerAware = 0x8000;
  constexpr uint16_t Checked =
      DynamicBase | NxCompat | NoSeh | TerminalServerAware;
  const struct {
    const std::string& program;
    uint16_t flags;
  } cases[] = {
      {tarvcmd, Checked},
      {tarvlisten, Is64Bit ? Checked & ~NoSeh : Checked},
  };
  for (const auto& c : cases) {
    PeImage image;
    ASSERT_TRUE(ReadPeImage(ReadFileBytes(c.program), &image)) << c.program;
    EXPECT_EQ(image.dllCharacteristics & Checked, c.flags)
        << c.program << ": DllCharacteristics 0x" << std::hex
        << image.dllCharacteristics;
  }
}

TEST(Executable, CarriesAnAsInvokerManifestAndVersion) {
  HMODULE module =
      LoadLibraryExA(tarvcmd.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC resource =
      FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_NE(resource, nullptr) << "no manifest";
  const char* manifest =
      static_cast<const char*>(LockResource(LoadResource(module, resource)));
  std::string text(manifest, SizeofResource(module, resource));
  EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("processorArchitecture=\"") +
                      tarvcmdSize->manifestArchitecture + "\""),
            std::string::npos)
      << text;
  FreeLibrary(module);

  DWORD ignored;
  DWORD size = GetFileVersionInfoSizeA(tarvcmd.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(tarvcmd.c_str(), 0, size, info.data()));
  auto value = [&](const char* name) {
    std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    char* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), key.c_str(),
                        reinterpret_cast<void**>(&text), &length))
      return std::string();
    return std::string(text);
  };
  EXPECT_EQ(value("ProductName"), "Tarv");
  EXPECT_EQ(value("FileDescription"), build->description);
  EXPECT_EQ(value("OriginalFilename"), build->exe);
  EXPECT_EQ(value("LegalCopyright").rfind("Copyright (c) ", 0), 0u)
      << value("LegalCopyright");
}

// Answers: the library's receiver, in this process or in a helper of
// ours, answering senders that wait, on threads of this process or in
// helpers of their own (AnswersHelper, below); and peers that plant
// records and places.

std::string ThisTestProgram() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return std::string(path, length);
}

// A sender of "open" and `argument` that waits `milliseconds` for its
// answer, with room for `capacity` - 1 bytes of words, on a thread of its
// own.
class AnswerSender {
 public:
  AnswerSender(const std::string& argument, int milliseconds,
               int32_t capacity = 256)
      : state_(std::make_shared<State>()) {
    std::shared_ptr<State> state = state_;
    thread_ = std::thread([state, argument, milliseconds, capacity] {
      const char* arguments[] = {"open", argument.c_str()};
      std::vector<char> words(static_cast<size_t>(capacity));
      Told told;
      told.sent = TarvSendAndWait(2, arguments, milliseconds, &told.status,
                                  capacity > 0 ? words.data() : nullptr,
                                  capacity, &told.length);
      told.endedAt = Microseconds();
      if (told.sent == TarvOk && capacity > 0)
        told.words.assign(words.data(),
                          std::min(static_cast<size_t>(told.length),
                                   static_cast<size_t>(capacity) - 1));
      std::lock_guard<std::mutex> hold(state->mutex);
      state->told = told;
      state->done = true;
      state->changed.notify_all();
    });
  }
  ~AnswerSender() {
    if (thread_.joinable())
      thread_.join();
  }
  AnswerSender(const AnswerSender&) = delete;
  AnswerSender& operator=(const AnswerSender&) = delete;

  // What it was told, within `milliseconds` of now: a sender that has not
  // returned by then fails the test, and is left to run.
  Told Result(int milliseconds = 30000) {
    std::unique_lock<std::mutex> hold(state_->mutex);
    if (!state_->changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                  [&] { return state_->done; })) {
      ADD_FAILURE() << "the sender has not returned";
      hold.unlock();
      thread_.detach();
      return Told();
    }
    hold.unlock();
    thread_.join();
    return state_->told;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    Told told;
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

using AnswerSenders = std::vector<std::unique_ptr<AnswerSender>>;

// A sender of "open" and `argument` that waits `milliseconds` for its
// answer in a helper of its own, which may be killed as it waits.
class HelperSender {
 public:
  HelperSender(const std::string& argument, int milliseconds)
      : process_({ThisTestProgram(),
                  {"--answers-sender=" + std::to_string(milliseconds) + ":" +
                   argument}}) {}

  // What it was told: nothing where it was killed first.
  Told Result() {
    Finished run = process_.Wait();
    Told told;
    long long ended = 0;
    int used = 0;
    if (sscanf(run.out.c_str(), "%d %d %d %lld %n", &told.sent, &told.status,
               &told.length, &ended, &used) != 4) {
      told.sent = -1;
      return told;
    }
    told.endedAt = ended;
    told.words = run.out.substr(static_cast<size_t>(used));
    told.words.erase(told.words.find_last_not_of("\r\n") + 1);
    return told;
  }
  void Kill() { process_.Kill(); }

 private:
  ChildProcess process_;
};

// A library receiver in a helper of ours, which takes `takes` commands,
// telling each, answers none, and waits to be killed.
class AnsweringHelper {
 public:
  explicit AnsweringHelper(int takes)
      : process_({ThisTestProgram(),
                  {"--answers-receiver=" + std::to_string(takes)}}) {
    EXPECT_TRUE(process_.WaitFor("ready")) << process_.seen().err;
  }
  // Waits until it has taken all its commands, and gives them.
  std::vector<std::string> WaitForTakes() {
    EXPECT_TRUE(process_.WaitFor("all taken", 30000)) << process_.seen().out;
    std::vector<std::string> taken;
    const std::string& out = process_.seen().out;
    for (size_t at = 0; (at = out.find("took ", at)) != std::string::npos;) {
      size_t end = out.find_first_of("\r\n", at);
      taken.push_back(out.substr(at + 5, end - at - 5));
      at = end;
    }
    return taken;
  }
  void Kill() {
    process_.Kill();
    process_.Wait();
  }
  int pid() const { return process_.pid(); }

 private:
  ChildProcess process_;
};

// Senders on threads of their own, each answered with its own status and
// words, as ownAnswerCases have it (answers.h). Each ticket is answered
// once.
TEST(Answers, EachWaitingSenderGetsItsOwnAnswerInAnyOrder) {
  RunOwnAnswerCases(
      [](const std::string& argument, int milliseconds, int32_t capacity) {
        return std::make_unique<AnswerSender>(argument, milliseconds, capacity);
      });
}

// Senders that wait no longer, in helpers of their own (answers.h).
TEST(Answers, AnAnswerToASenderThatWaitsNoLongerIsToldSo) {
  AnswerSendersThatWaitNoLonger(
      [](const std::string& argument, int milliseconds) {
        return std::make_unique<HelperSender>(argument, milliseconds);
      });
}

// Senders to a receiver slow to take, in helpers of their own
// (answers.h).
TEST(Answers, ASlowTakeIsAnsweredAndOneStoredOverIsToldSo) {
  AnswerSendersOfASlowReceiver(
      [](const std::string& argument, int milliseconds) {
        return std::make_unique<HelperSender>(argument, milliseconds);
      });
}

// Senders in helpers of their own that end as soon as they have their
// answers: each answer reached its sender, and the receiver is told so,
// however soon after the event's set the sender ended.
TEST(Answers, ASenderThatEndsOnceAnsweredWasAnswered) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiverWith(&receiver, MinimumPace, 0), TarvOk);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    auto sender = std::make_unique<HelperSender>("quick", 10000);
    std::vector<Taken> taken = TakeCommands(receiver, 1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(TarvAnswer(receiver, taken[0].ticket, 7, "done", 4), TarvOk);
    Told told = sender->Result();
    EXPECT_EQ(told.sent, TarvOk);
    EXPECT_EQ(told.words, "done");
  }
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// Fifty senders wait for the answers of a receiver that took their
// commands; it is killed (a helper), or closes (this process's): each is
// told TarvUnanswered at once, not at a timeout. The promise is 100 ms;
// the bound here is generous, as Wine on a loaded machine may take longer
// to tell fifty threads, and the bench measures the real figure.
TEST(Answers, AReceiverThatEndsTellsEveryWaitingSenderAtOnce) {
  constexpr int Waiting = 50;
  for (bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "closed");
    std::unique_ptr<AnsweringHelper> helper;
    TarvHandle receiver = 0;
    if (killed)
      helper.reset(new AnsweringHelper(Waiting));
    else
      ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
    AnswerSenders senders;
    for (int id = 0; id < Waiting; ++id)
      senders.emplace_back(new AnswerSender(std::to_string(id), TARV_FOREVER));
    if (killed)
      EXPECT_EQ(helper->WaitForTakes().size(), static_cast<size_t>(Waiting));
    else
      TakeCommands(receiver, Waiting);
    Sleep(100);
    int64_t ended = Microseconds();
    if (killed)
      helper->Kill();
    else
      EXPECT_EQ(TarvClose(receiver), TarvOk);
    std::vector<double> late;
    for (auto& sender : senders) {
      Told told = sender->Result();
      EXPECT_EQ(told.sent, TarvUnanswered);
      late.push_back(static_cast<double>(told.endedAt - ended) / 1000);
    }
    std::sort(late.begin(), late.end());
    printf(
        "%d senders told of their receiver's end: median %.1f ms, last "
        "%.1f ms\n",
        Waiting, late[late.size() / 2], late.back());
    EXPECT_LT(late.back(), 2000.0) << "ms";
    helper.reset();
    EXPECT_FALSE(ObjectExists());
  }
}

// How many handles this process holds: GetProcessHandleCount's count,
// which Wine does not keep, found by asking of every handle value in turn.
int OpenHandles() {
  int count = 0;
  for (uintptr_t value = 4; value < 0x10000; value += 4) {
    DWORD flags;
    count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0;
  }
  return count;
}

// Senders in helpers of their own, of which half are killed at random
// moments as they wait; every one that lives gets its own answer, the
// receiver is told of each answer whether it reached its sender, and the
// receiver's process keeps no more handles than it began with. A hundred,
// as each start under Wine costs a tenth of a second or more; it runs
// once.
TEST(Answers, SendersKilledAsTheyWaitLeaveNothingBehind) {
  constexpr int Rounds = 10, AtOnce = 10;
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  std::mt19937 delays(38);
  Answerer answerer(
      receiver, [&] { return static_cast<int64_t>(delays() % 400000); },
      [](const std::string& text) { return "for " + text; });
  // What the system makes once, for the first send of the process (user32,
  // for the front), is there before the count.
  {
    AnswerSender first("first", 10000);
    EXPECT_EQ(first.Result().sent, TarvOk);
  }
  int handles = OpenHandles();
  std::mt19937 random(1);
  int gone = 0;
  for (int round = 0; round < Rounds; ++round) {
    std::vector<std::unique_ptr<HelperSender>> senders;
    std::vector<bool> killed;
    for (int i = 0; i < AtOnce; ++i) {
      senders.emplace_back(
          new HelperSender(std::to_string(round * AtOnce + i), TARV_FOREVER));
      killed.push_back(random() % 2 == 0);
    }
    // Most have started by then, and some wait for their answers.
    Sleep(150);
    for (int i = 0; i < AtOnce; ++i) {
      if (!killed[static_cast<size_t>(i)])
        continue;
      Sleep(static_cast<DWORD>(random() % 60));
      senders[static_cast<size_t>(i)]->Kill();
    }
    for (int i = 0; i < AtOnce; ++i) {
      int id = round * AtOnce + i;
      Told told = senders[static_cast<size_t>(i)]->Result();
      if (killed[static_cast<size_t>(i)] && told.sent == -1)
        continue;
      EXPECT_EQ(told.sent, TarvOk) << id;
      EXPECT_EQ(told.status, id);
      EXPECT_EQ(told.words, "for open " + std::to_string(id));
    }
  }
  {
    AnswerSender last("last", 10000);
    Told told = last.Result();
    EXPECT_EQ(told.sent, TarvOk);
    EXPECT_EQ(told.words, "for open last");
  }
  EXPECT_EQ(OpenHandles(), handles);
  answerer.Stop();
  for (const auto& [text, put] : answerer.said()) {
    EXPECT_TRUE(put == TarvOk || put == TarvSenderGone) << text;
    gone += put == TarvSenderGone;
  }
  printf("%d senders, %d of them gone as the receiver answered\n",
         Rounds * AtOnce, gone);
  EXPECT_GT(gone, 0) << "no sender was killed as it waited";
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// This process's start, as a record holds it.
uint64_t StartOfThisProcess() {
  FILETIME start, end, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &start, &end, &kernel, &user);
  return static_cast<uint64_t>(start.dwHighDateTime) << 32 |
         start.dwLowDateTime;
}

// A record planted by the test in a section of its own, naming this
// process as its receiver, with the receiver's event of the take, and in
// which a thread of its own takes each command as it is stored: it tells
// the take (Taken, Takes and the event) and keeps the ticket that came
// with it. Its fields are written one by one, as a receiver of another
// version or a peer would write them, with zeros where it writes nothing.
class PlantedReceiver {
 public:
  explicit PlantedReceiver(uint32_t asks) : section_(DeclaredObjectSize) {
    Bytes object(DeclaredObjectSize, 0);
    memcpy(&object[RecordOffset], RecordMagic, sizeof RecordMagic);
    auto put = [&](size_t at, uint32_t value) {
      memcpy(&object[at], &value, sizeof value);
    };
    uint64_t start = StartOfThisProcess();
    put(VersionAt, RecordVersion);
    put(AsksAt, asks);
    put(ProcessIdAt, GetCurrentProcessId());
    put(PaceAt, 1000);
    put(ProcessStartAt, static_cast<uint32_t>(start));
    put(ProcessStartAt + 4, static_cast<uint32_t>(start >> 32));
    section_.Fill(object);
    taken_ = CreateEventA(nullptr, FALSE, FALSE, TakenEventName);
    unsigned char* view = const_cast<unsigned char*>(section_.view());
    thread_ =
        std::thread([this, view, last = ReadPublishedSequence(view)]() mutable {
          while (!stop_) {
            uint8_t sequence = ReadPublishedSequence(view);
            if (sequence == last) {
              Sleep(1);
              continue;
            }
            uint64_t ticket = 0;
            if (!TakeTicket(view, sequence, &ticket))
              ticket = 0;
            {
              std::lock_guard<std::mutex> hold(mutex_);
              tickets_.push_back(ticket);
            }
            PublishTake(view, sequence);
            SetEvent(taken_);
            last = sequence;
          }
        });
  }
  ~PlantedReceiver() {
    stop_ = true;
    thread_.join();
    CloseHandle(taken_);
  }
  PlantedReceiver(const PlantedReceiver&) = delete;
  PlantedReceiver& operator=(const PlantedReceiver&) = delete;

  // The ticket of each command taken, 0 for one without.
  std::vector<uint64_t> tickets() {
    std::lock_guard<std::mutex> hold(mutex_);
    return tickets_;
  }
  // Waits for `count` takes.
  bool WaitForTakes(size_t count) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(1))
      if (tickets().size() >= count)
        return true;
    return false;
  }
  std::string Text() const {
    return reinterpret_cast<const char*>(section_.view() + 1);
  }

 private:
  Section section_;
  HANDLE taken_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<uint64_t> tickets_;
  std::thread thread_;
};

// Receivers of the library made to give no answers, and records that
// offer none, which a receiver of 1.2.0 or another version may have
// written: a sender that waits is told TarvNoAnswer at the take, not at a
// timeout, and its command is delivered.
TEST(Answers, ASenderToAReceiverThatGivesNoAnswersIsToldAtTheTake) {
  constexpr uint32_t Older =
      AsksWake | AsksAcknowledgement | AsksFront | CountsTakes;
  const struct {
    const char* what;
    int32_t options;  // of a library receiver; -1: a record planted
    uint32_t asks = 0;
  } cases[] = {
      {"an undeclared receiver", TarvUndeclared},
      {"a receiver made without answers", TarvWithoutAnswers},
      {"a record of 1.2.0, zeros from AnswerChannel on", -1, Older},
      {"a record that asks for answers with no lock held to the take", -1,
       AsksWake | CountsTakes | AsksAnswer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TarvHandle receiver = 0;
    std::unique_ptr<PlantedReceiver> planted;
    if (c.options >= 0)
      ASSERT_EQ(TarvCreateReceiverWith(&receiver, 0, c.options), TarvOk);
    else
      planted.reset(new PlantedReceiver(c.asks));
    int64_t start = Microseconds();
    AnswerSender sender("no answer", TARV_FOREVER);
    if (c.options >= 0) {
      std::vector<Taken> taken = TakeCommands(receiver, 1);
      ASSERT_EQ(taken.size(), 1u);
      EXPECT_EQ(taken[0].text, "open no answer");
      EXPECT_EQ(taken[0].ticket, 0);
    }
    Told told = sender.Result(5000);
    EXPECT_EQ(told.sent, TarvNoAnswer) << TarvStatusText(told.sent);
    EXPECT_LT(told.endedAt - start, 3000000) << "µs";
    if (planted) {
      EXPECT_EQ(planted->Text(), "open no answer");
      EXPECT_EQ(planted->tickets(), std::vector<uint64_t>{0});
    } else {
      EXPECT_EQ(TarvClose(receiver), TarvOk);
    }
  }
}

// Senders wait for a receiver (a helper) that took some of their
// commands, which is killed while a handle keeps its object, and this
// process takes the object over and answers what it takes. Those that
// the first took are told TarvUnanswered at once; every other is told its
// own answer from the second, or that none comes (its wait began for the
// first), or that nobody took its command. None gets another's answer,
// and those that come after the takeover are answered.
TEST(Answers, ATakeoverWhileSendersWaitGivesNoneAnothersAnswer) {
  constexpr int Rounds = 10, Waiting = 8, After = 2;
  std::mt19937 random(5);
  std::map<TarvStatus, int> endings;
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE(round);
    int takes = 1 + static_cast<int>(random() % (Waiting - 1));
    AnsweringHelper first(takes);
    HANDLE keep = OpenFileMappingA(FILE_MAP_READ, FALSE, SharedObjectName);
    ASSERT_NE(keep, nullptr);
    AnswerSenders senders;
    for (int id = 0; id < Waiting; ++id)
      senders.emplace_back(new AnswerSender(std::to_string(id), TARV_FOREVER));
    std::vector<std::string> tookFirst = first.WaitForTakes();
    EXPECT_EQ(tookFirst.size(), static_cast<size_t>(takes));
    Sleep(50);
    int64_t killed = Microseconds();
    first.Kill();
    TarvHandle second = 0;
    TarvStatus created;
    while ((created = TarvCreateReceiver(&second)) == TarvExists &&
           Microseconds() - killed < 10000000) {
    }
    ASSERT_EQ(created, TarvOk);
    Answerer answerer(
        second, [] { return int64_t{0}; },
        [](const std::string& text) { return "from the second: " + text; });
    for (int id = Waiting; id < Waiting + After; ++id)
      senders.emplace_back(new AnswerSender(std::to_string(id), 10000));
    std::vector<Told> told;
    for (auto& sender : senders)
      told.push_back(sender->Result());
    answerer.Stop();
    for (const auto& [text, said] : answerer.said())
      EXPECT_EQ(said, TarvOk) << text;
    ExpectNoneGotAnothersAnswer(told, tookFirst, answerer.took(), killed,
                                2000000, Waiting, &endings);
    EXPECT_EQ(TarvClose(second), TarvOk);
    CloseHandle(keep);
  }
  printf(
      "%d senders around a takeover: %d unanswered by the first, %d "
      "answered by the second, %d of whose waits began for the first, %d "
      "whose commands nobody took\n",
      Rounds * (Waiting + After), endings[TarvUnanswered], endings[TarvOk],
      endings[TarvNoAnswer], endings[TarvReceiverGone]);
}

// Answers that race their senders' timeouts, four hundred of them, in
// senders on threads of their own (answers.h).
TEST(Answers, AnswersRacingTimeoutsAgreeOnWhoGotThem) {
  RaceAnswersWithTimeouts(
      100, 60, [](const std::string& argument, int timeout) {
        return std::make_unique<AnswerSender>(argument, timeout);
      });
}

// `prefix` and `ticket` in 16 lowercase hex digits, as the receiver's
// contract names a sender's place and its event.
std::string PlaceName(const char* prefix, uint64_t ticket) {
  char name[64];
  snprintf(name, sizeof name, "%s%016llx", prefix,
           static_cast<unsigned long long>(ticket));
  return name;
}

// What a peer of the same user may write into a waiting sender's place,
// which it finds by the ticket in the record, and then set its event: the
// sender takes only a whole, final answer to its own ticket, within
// TARV_MAX_WORDS, and nothing keeps it past its timeout.
TEST(Answers, ASenderTakesOnlyAWholeAnswerToItsOwnTicket) {
  constexpr int Timeout = 500;
  auto with = [](Bytes bytes, size_t at, uint32_t value) {
    memcpy(&bytes[at], &value, sizeof value);
    return bytes;
  };
  const struct {
    const char* what;
    std::function<Bytes(uint64_t ticket)> answer;  // none: nothing written
    TarvStatus told;
    std::string words = "";
    // Where not 0, the place is left being written until this long after
    // the take, as by a receiver slow to write it.
    int writing = 0;
  } cases[] = {
      {"a whole answer to its ticket",
       [](uint64_t t) { return AnswerBytes(t, AnswerGiven, 5, "planted"); },
       TarvOk, "planted"},
      // As its time runs out it finds the answer being written, and waits
      // for it.
      {"a whole answer, still being written as the time runs out",
       [](uint64_t t) { return AnswerBytes(t, AnswerGiven, 5, "slowly"); },
       TarvOk, "slowly", Timeout + 300},
      {"an answer to another ticket",
       [](uint64_t t) { return AnswerBytes(t ^ 1, AnswerGiven, 5, "no"); },
       TarvUnanswered},
      {"another magic",
       [](uint64_t t) {
         Bytes bytes = AnswerBytes(t, AnswerGiven, 5, "no");
         bytes[0] = 't';
         return bytes;
       },
       TarvUnanswered},
      {"a byte over TARV_MAX_WORDS",
       [&](uint64_t t) {
         return with(AnswerBytes(t, AnswerGiven, 5, "no"), AnswerLengthAt,
                     TARV_MAX_WORDS + 1);
       },
       TarvUnanswered},
      {"words that read negative",
       [&](uint64_t t) {
         return with(AnswerBytes(t, AnswerGiven, 5, "no"), AnswerLengthAt,
                     0xFFFFFFFF);
       },
       TarvUnanswered},
      {"the receiver closed without answering",
       [](uint64_t t) { return AnswerBytes(t, AnswerNone, 0, ""); },
       TarvUnanswered},
      {"still waited for, the event set",
       [](uint64_t t) { return AnswerBytes(t, AnswerWaiting, 5, "no"); },
       TarvNothingNew},
      {"nothing", nullptr, TarvNothingNew},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlantedReceiver planted(AsksWake | AsksAcknowledgement | CountsTakes |
                            AsksAnswer);
    int64_t start = Microseconds();
    AnswerSender sender("to a planted receiver", Timeout, TARV_MAX_WORDS + 1);
    ASSERT_TRUE(planted.WaitForTakes(1));
    uint64_t ticket = planted.tickets()[0];
    ASSERT_NE(ticket, 0u);
    if (c.answer) {
      std::string name = PlaceName("TarvSharedValueAnswer-", ticket);
      HANDLE section =
          OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
      ASSERT_NE(section, nullptr) << name;
      unsigned char* place = static_cast<unsigned char*>(
          MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, AnswerSize));
      ASSERT_NE(place, nullptr);
      Bytes bytes = c.answer(ticket);
      // The state last, as a receiver writes it.
      memcpy(place, bytes.data(), AnswerStateAt);
      if (c.writing != 0) {
        PublishWord(place, AnswerStateAt, AnswerWriting);
        Sleep(static_cast<DWORD>(c.writing));
      }
      memcpy(place + AnswerStatusAt, bytes.data() + AnswerStatusAt,
             bytes.size() - AnswerStatusAt);
      uint32_t state;
      memcpy(&state, bytes.data() + AnswerStateAt, sizeof state);
      PublishWord(place, AnswerStateAt, state);
      UnmapViewOfFile(place);
      CloseHandle(section);
      HANDLE event =
          OpenEventA(EVENT_MODIFY_STATE, FALSE,
                     PlaceName("TarvSharedValueAnswered-", ticket).c_str());
      ASSERT_NE(event, nullptr);
      SetEvent(event);
      CloseHandle(event);
    }
    Told told = sender.Result(Timeout + 5000);
    EXPECT_EQ(told.sent, c.told) << TarvStatusText(told.sent);
    EXPECT_LT(told.endedAt - start, (Timeout + 2000) * 1000) << "µs";
    if (c.told == TarvOk) {
      EXPECT_EQ(told.status, 5);
      EXPECT_EQ(told.words, c.words);
    }
  }
}

// A name of a sender's place that a peer of the same user took first, its
// section's or its event's: the sender draws another ticket, so that no
// peer writes its answer or takes its event's set. A sender's tickets count
// up, so the first sender's tells the second's.
TEST(Answers, ASenderMakesItsPlaceUnderNoNameTakenFirst) {
  for (bool event : {false, true}) {
    SCOPED_TRACE(event ? "its event's name" : "its section's name");
    PlantedReceiver planted(AsksWake | AsksAcknowledgement | CountsTakes |
                            AsksAnswer);
    AnswerSender("first", 100).Result(5000);
    ASSERT_TRUE(planted.WaitForTakes(1));
    uint64_t next = planted.tickets()[0] + 1;
    std::unique_ptr<Section> section;
    HANDLE squatted = nullptr;
    if (event) {
      squatted =
          CreateEventA(nullptr, FALSE, FALSE,
                       PlaceName("TarvSharedValueAnswered-", next).c_str());
      ASSERT_NE(squatted, nullptr);
    } else {
      section.reset(
          new Section(AnswerSize, PAGE_READWRITE,
                      PlaceName("TarvSharedValueAnswer-", next).c_str()));
    }
    AnswerSender sender("second", 100);
    ASSERT_TRUE(planted.WaitForTakes(2));
    EXPECT_NE(planted.tickets()[1], 0u);
    EXPECT_NE(planted.tickets()[1], next);
    EXPECT_EQ(sender.Result(5000).sent, TarvNothingNew);
    if (squatted != nullptr)
      CloseHandle(squatted);
  }
}

// Tickets that a peer of the same user writes into a receiver's record
// for tarvcmd.exe's next command, which waits for none, with a section of
// its own under the ticket's place name and the place's event, or not: the
// receiver answers only a whole place that waits for that ticket, of a
// process that runs (the ticket's high word, here this one), and writes
// nothing into any other.
TEST(Answers, AReceiverWritesOnlyIntoAPlaceThatWaitsForItsTicket) {
  const uint64_t ours =
      static_cast<uint64_t>(GetCurrentProcessId()) << 32 | 0x5EC12E7;
  const struct {
    const char* what;
    DWORD size;  // of the planted section; 0: none
    Bytes (*header)(uint64_t ticket);
    TarvStatus answered;
    bool event = true;
    uint64_t ticket = 0;  // 0: one of this process's
  } cases[] = {
      {"no place", 0, nullptr, TarvSenderGone},
      {"a place that waits", AnswerSize,
       [](uint64_t t) { return AnswerBytes(t, AnswerWaiting, 0, ""); }, TarvOk},
      {"a place that waits, without its event", AnswerSize,
       [](uint64_t t) { return AnswerBytes(t, AnswerWaiting, 0, ""); },
       TarvSenderGone, false},
      {"a place that waits, of a ticket that names no process", AnswerSize,
       [](uint64_t t) { return AnswerBytes(t, AnswerWaiting, 0, ""); },
       TarvSenderGone, true, 0x5EC12E7},
      {"a place a page long", 4096,
       [](uint64_t t) { return AnswerBytes(t, AnswerWaiting, 0, ""); },
       TarvSenderGone},
      {"a place of another magic", AnswerSize,
       [](uint64_t t) {
         Bytes bytes = AnswerBytes(t, AnswerWaiting, 0, "");
         bytes[0] = 't';
         return bytes;
       },
       TarvSenderGone},
      {"a place for another ticket", AnswerSize,
       [](uint64_t t) { return AnswerBytes(t + 1, AnswerWaiting, 0, ""); },
       TarvSenderGone},
      {"a place given up", AnswerSize,
       [](uint64_t t) { return AnswerBytes(t, AnswerGivenUp, 0, ""); },
       TarvSenderGone},
      {"a place answered already", AnswerSize,
       [](uint64_t t) { return AnswerBytes(t, AnswerGiven, 3, "before"); },
       TarvSenderGone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t forged = c.ticket != 0 ? c.ticket : ours;
    TarvHandle receiver = 0;
    ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
    std::unique_ptr<Section> place;
    Bytes planted;
    if (c.size != 0) {
      place.reset(
          new Section(c.size, PAGE_READWRITE,
                      PlaceName("TarvSharedValueAnswer-", forged).c_str()));
      planted = c.header(forged);
      planted.resize(c.size, 0xA5);
      place->Fill(planted);
    }
    HANDLE event =
        c.event ? CreateEventA(
                      nullptr, FALSE, FALSE,
                      PlaceName("TarvSharedValueAnswered-", forged).c_str())
                : nullptr;
    {
      HANDLE handle =
          OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, SharedObjectName);
      ASSERT_NE(handle, nullptr);
      unsigned char* view = static_cast<unsigned char*>(
          MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, RecordEnd));
      ASSERT_NE(view, nullptr);
      WriteTicket(view, forged, NextSequence(ReadPublishedSequence(view)));
      UnmapViewOfFile(view);
      CloseHandle(handle);
    }
    ChildProcess forward({tarvcmd, {"plain"}});
    std::vector<Taken> taken = TakeCommands(receiver, 1);
    EXPECT_EQ(forward.Wait().status, 0);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].text, "plain");
    ASSERT_GT(taken[0].ticket, 0) << "the planted ticket did not come";
    EXPECT_EQ(TarvAnswer(receiver, taken[0].ticket, 7, "to whom?", 8),
              c.answered);
    if (place) {
      Bytes after = place->Read(c.size);
      if (c.answered == TarvOk) {
        Answer answer;
        ASSERT_TRUE(ReadAnswer(after.data(), after.size(), forged, &answer));
        EXPECT_EQ(answer.status, 7);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.words),
                              answer.length),
                  "to whom?");
        EXPECT_TRUE(std::equal(after.begin() + AnswerWordsAt + 8, after.end(),
                               planted.begin() + AnswerWordsAt + 8))
            << "written past the words";
      } else {
        EXPECT_EQ(after, planted) << "written into a place not its own";
      }
    }
    if (event != nullptr)
      CloseHandle(event);
    EXPECT_EQ(TarvClose(receiver), TarvOk);
  }
}

// The helpers that the Answers tests start, as processes of their own:
//   process_test --answers-receiver=TAKES: a library receiver that says
//     "ready", takes TAKES commands, saying "took TEXT" of each and then
//     "all taken", answers none, and waits to be killed;
//   process_test --answers-sender=MILLISECONDS:ARGUMENT: a sender of
//     "open ARGUMENT" that waits MILLISECONDS (-1: for ever) for its
//     answer, and says what came, as HelperSender reads it.
int AnswersHelper(const std::string& mode) {
  const std::string receiver = "--answers-receiver=",
                    sender = "--answers-sender=";
  if (mode.rfind(receiver, 0) == 0) {
    int takes = atoi(mode.c_str() + receiver.size());
    TarvHandle handle = 0;
    if (TarvCreateReceiver(&handle) != TarvOk)
      return 1;
    printf("ready\n");
    fflush(stdout);
    char text[BlockSize];
    for (int taken = 0; taken < takes;) {
      TarvStatus status = TarvWaitForCommand(handle, 1000, text, sizeof text,
                                             nullptr, nullptr, nullptr);
      if (status == TarvNothingNew)
        continue;
      if (status != TarvOk)
        return 2;
      printf("took %s\n", text);
      fflush(stdout);
      ++taken;
    }
    printf("all taken\n");
    fflush(stdout);
    Sleep(INFINITE);
  }
  if (mode.rfind(sender, 0) == 0) {
    int milliseconds = atoi(mode.c_str() + sender.size());
    std::string argument = mode.substr(mode.find(':') + 1);
    const char* arguments[] = {"open", argument.c_str()};
    int32_t status = -1, length = -1;
    char words[256] = "";
    TarvStatus sent = TarvSendAndWait(2, arguments, milliseconds, &status,
                                      words, sizeof words, &length);
    printf("%d %d %d %lld %s\n", sent, status, length,
           static_cast<long long>(Microseconds()), words);
    fflush(stdout);
    return 0;
  }
  return 2;
}

}  // namespace

// What ctest takes for a skipped test.
constexpr int Skipped = 77;

int main(int argc, char** argv) {
  if (argc == 2 && strncmp(argv[1], "--answers-", 10) == 0)
    return AnswersHelper(argv[1]);
  ::testing::InitGoogleTest(&argc, argv);
  std::string folder, objects;
  int instance = -1;  // a helper's modes, for the tests
  bool holding = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument.rfind("--exe=", 0) == 0) {
      build = nullptr;
      for (const Build& known : builds)
        if (argument.substr(6) == known.exe)
          build = &known;
      if (build == nullptr) {
        printf("process_test: no build of tarvcmd named %s\n", argv[i] + 6);
        return 2;
      }
    } else if (argument.rfind("--code-page=", 0) == 0) {
      codePage = static_cast<unsigned>(atoi(argv[i] + 12));
    } else if (argument.rfind("--instance=", 0) == 0) {
      instance = atoi(argv[i] + 11);
    } else if (argument == "--receiver") {
      holding = true;
    } else if (argument.rfind("--objects=", 0) == 0) {
      objects = argument.substr(10);
    } else {
      folder = argument;
    }
  }
  if (instance >= 0)
    return RunInstance(instance, objects);
  if (holding)
    return HoldReceiver(objects);
  tarvcmd = Beside(build->exe);
  if (!folder.empty()) {
    tarvcmd = folder + "\\" + build->exe;
    tarvcmdSize = Is64Bit ? &I686 : &X86_64;
    if (GetFileAttributesA(tarvcmd.c_str()) == INVALID_FILE_ATTRIBUTES) {
      printf(
          "process_test: skipped, since there is no %s: build the %s "
          "preset too to run the tests across sizes\n",
          tarvcmd.c_str(), Is64Bit ? "mingw" : "mingw64");
      return Skipped;
    }
  }
  return RUN_ALL_TESTS();
}
