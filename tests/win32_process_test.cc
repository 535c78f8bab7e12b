// tarvcmd.exe and tarvlisten.exe as real processes, started with exact
// command lines, against a real file mapping. Both programs sit beside
// this one.

#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pe_image.h"
#include "block_model.h"
#include "stress_reader.h"
#include "shared_command_block.h"

namespace {

// Runs the forwarder and the listener as child processes and checks what they leave in a named
// block of shared memory, what they print and how they end. A typical test holds the object open
// through a Section, fills the block with a known pattern, runs one command line and compares the
// whole block with a model. Child output comes back through a pipe, read after the child ends or,
// for a listener, while it still runs. Tests reuse one object name, so they must run one at a
// time, each letting its object go before the next creates it. The last tests inspect the
// forwarder's executable without running it.
std::string Beside(const char* name) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string self(path, length);
  // With no separator in the path, find_last_of gives npos, npos + 1 wraps to 0, and the bare name
  // is returned.
  return self.substr(0, self.find_last_of("\\/") + 1) + name;
}

// The status stays 0xFFFFFFFF when the process never started, so a check for 0 or 1 fails then
// too.
struct Finished {
  DWORD status = 0xFFFFFFFF;
  std::string output;
};

// A process started with exactly `commandLine`, its output (stderr too,
// unless `ownStderr`) in a pipe.
struct Running {
  // Stays zeroed when the pipe or the process could not be made; Wait and the destructor take a
  // null hProcess as nothing to wait for or end.
  PROCESS_INFORMATION process = {};
  HANDLE output = nullptr;

  Running(const std::string& application, const std::string& commandLine,
          bool ownStderr = false) {
    // TRUE makes both pipe ends inheritable. The child needs only the writing end, so the reading
    // end is taken out of inheritance below.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE writeEnd;
    if (!CreatePipe(&output, &writeEnd, &inherit, 0)) {
      ADD_FAILURE() << "CreatePipe: " << GetLastError();
      return;
    }
    SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = writeEnd;
    startup.hStdError = ownStderr ? GetStdHandle(STD_ERROR_HANDLE) : writeEnd;
    // CreateProcessA takes a non-const command line, hence the writable copy with its own
    // terminator. The application is passed apart, so the first word of the line is free: a line
    // that begins with a path under Program Files still starts the program beside this one.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (!CreateProcessA(application.c_str(), line.data(), nullptr, nullptr,
                        TRUE, 0, nullptr, nullptr, &startup, &process))
      ADD_FAILURE() << "cannot start " << application << ": "
                    << GetLastError();
    // The parent has to drop its copy of the writing end: while one is open, the reading end never
    // reports the end of the output and the loop in Wait would hang.
    CloseHandle(writeEnd);
  }
  // Ends a process that still runs, so that a test that stops early leaves no listener holding the
  // shared object for the tests after it. For a process that has ended, the terminate call changes
  // nothing.
  ~Running() {
    if (process.hProcess != nullptr) {
      TerminateProcess(process.hProcess, 99);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    if (output != nullptr)
      CloseHandle(output);
  }

  // Waits for the end and collects all output.
  Finished Wait(DWORD milliseconds = 20000) {
    // Gives only the output that WaitForOutput has not already consumed. The pipe is read after
    // the process ends, so until then the output has to fit in the pipe's buffer.
    Finished finished;
    if (process.hProcess == nullptr)
      return finished;
    if (WaitForSingleObject(process.hProcess, milliseconds) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "did not end in time";
      TerminateProcess(process.hProcess, 99);
      // Termination is asynchronous; the exit code is final only once the handle is signalled.
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &finished.status);
    char buffer[4096];
    DWORD got;
    // ReadFile fails once the pipe is empty and its last writing handle is closed, which ends the
    // loop.
    while (ReadFile(output, buffer, sizeof buffer, &got, nullptr) && got > 0)
      finished.output.append(buffer, got);
    return finished;
  }

  // Reads output as it comes until `*seen` holds `text`.
  bool WaitForOutput(const std::string& text, std::string* seen) {
    // Up to 2000 looks with 5 ms between them, so about 10 s or somewhat more. `*seen` keeps
    // growing from call to call, so a text split over two reads is still found, and so is one that
    // came before this call.
    for (int waited = 0; waited < 10000; waited += 5) {
      DWORD available = 0;
      // ReadFile would block on an empty pipe and defeat the time limit, so it is asked only for
      // bytes that are already there.
      if (PeekNamedPipe(output, nullptr, 0, nullptr, &available, nullptr) &&
          available > 0) {
        std::vector<char> buffer(available);
        DWORD got = 0;
        ReadFile(output, buffer.data(), available, &got, nullptr);
        seen->append(buffer.data(), got);
      }
      if (seen->find(text) != std::string::npos)
        return true;
      Sleep(5);
    }
    return false;
  }
};

Finished Start(const std::string& application, const std::string& commandLine) {
  // The temporary lives until Wait has returned its result; then its destructor closes the
  // handles.
  return Running(application, commandLine).Wait();
}

Finished Forward(const std::string& commandLine) {
  return Start(Beside("tarvcmd.exe"), commandLine);
}

// A receiver's object, held open for as long as the value lives.
class Section {
 public:
  Section(DWORD size, DWORD protection = PAGE_READWRITE,
          const char* name = SharedObjectName) {
    // INVALID_HANDLE_VALUE asks for memory backed by the paging file, which starts as zeros.
    handle_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, protection, 0,
                                 size, name);
    EXPECT_NE(handle_, nullptr) << GetLastError();
    // For a name in use, CreateFileMappingA succeeds and opens the existing object, so only the
    // last error tells. It has to be read before another system call replaces it.
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS))
        << name << " exists already";
    // A read-only section cannot be mapped for writing. Fill must not be used on such a section,
    // since its view cannot be written.
    DWORD access = protection == PAGE_READONLY ? FILE_MAP_READ : FILE_MAP_WRITE;
    view_ = static_cast<unsigned char*>(
        MapViewOfFile(handle_, access, 0, 0, 0));
    EXPECT_NE(view_, nullptr) << GetLastError();
    size_ = size;
  }
  // The object goes away with its last handle and view. Loops that make a Section on each turn
  // rely on this, or the next turn would find the name in use.
  ~Section() {
    if (view_ != nullptr)
      UnmapViewOfFile(view_);
    if (handle_ != nullptr)
      CloseHandle(handle_);
  }
  void Fill(const Bytes& bytes) { memcpy(view_, bytes.data(), bytes.size()); }
  Bytes Read(size_t size) const { return Bytes(view_, view_ + size); }
  const unsigned char* view() const { return view_; }

 private:
  HANDLE handle_ = nullptr;
  unsigned char* view_ = nullptr;
  DWORD size_ = 0;
};

bool ObjectExists() {
  // The handle is closed at once, so the probe does not keep the object alive; afterwards only its
  // value is compared. Any failure to open counts as absent.
  HANDLE handle = OpenFileMappingA(FILE_MAP_READ, FALSE, SharedObjectName);
  if (handle != nullptr)
    CloseHandle(handle);
  return handle != nullptr;
}

// Command lines and the text each must leave: arguments joined by single spaces, empty ones
// dropped, and the whole cut at 2999 characters. A backslash does not escape a quote: in a\"b c\"
// the quotes open and close around b c\, which gives a\b c\. An argument of one space is not
// empty, so "a""b" " " gives ab and two spaces. In the last row 1500 + 1 + 1498 = 2999, so 1002 of
// the 2500 b's are cut.
const struct {
  std::string commandLine;
  std::string text;
} forwarded[] = {
    {"tarvcmd.exe a b c", "a b c"},
    {"\"C:\\Program Files\\Tarv\\tarvcmd.exe\" open", "open"},
    {"tarvcmd.exe \"hello world\" x", "hello world x"},
    {"tarvcmd.exe a \"\" b", "a b"},
    {"tarvcmd.exe a\\\"b c\\\"", "a\\b c\\"},
    {"tarvcmd.exe C:\\dir\\ \"C:\\my dir\\\\\"", "C:\\dir\\ C:\\my dir\\\\"},
    {"tarvcmd.exe  \t spaced\targs  ", "spaced args"},
    {"tarvcmd.exe say \"unterminated  quote", "say unterminated  quote"},
    {"tarvcmd.exe x\"\"y \"\"z \"\"\"\" w", "xy z w"},
    {"tarvcmd.exe \"a\"\"b\" \" \"", "ab  "},
    {"tarvcmd.exe caf\xe9", "caf\xe9"},
    {"tarvcmd.exe " + std::string(2999, 'k'), std::string(2999, 'k')},
    {"tarvcmd.exe " + std::string(1500, 'a') + " " + std::string(2500, 'b'),
     std::string(1500, 'a') + " " + std::string(1498, 'b')},
};

TEST(Forwarder, StoresWhatTheCommandLineHolds) {
  for (const auto& c : forwarded) {
    Section section(BlockSize);
    Bytes before = Pattern(BlockSize);
    section.Fill(before);
    Finished run = Forward(c.commandLine);
    EXPECT_EQ(run.status, 0u) << c.commandLine.substr(0, 60);
    EXPECT_EQ(run.output, "");
    // Compares the whole block, so a stray write outside the text shows as well.
    EXPECT_EQ(section.Read(BlockSize), Expected(before, c.text))
        << c.commandLine.substr(0, 60);
  }
}

TEST(Forwarder, WithoutArgumentsTheBlockStaysAsItWas) {
  const char* lines[] = {"tarvcmd.exe", "tarvcmd.exe   ", "tarvcmd.exe \"\"",
                         "tarvcmd.exe \"\" \"\"  \t", "\"tarvcmd.exe\""};
  for (const char* line : lines) {
    Section section(BlockSize);
    Bytes before = Pattern(BlockSize);
    section.Fill(before);
    EXPECT_EQ(Forward(line).status, 0u) << line;
    // The sequence byte must stay too, or a receiver would take the old text for a new command.
    EXPECT_EQ(section.Read(BlockSize), before) << line;
  }
}

TEST(Forwarder, RunsInARowWrapTheSequenceAndKeepOldTails) {
  Section section(BlockSize);
  Bytes block = Pattern(BlockSize);
  // From 253 the first store gives 254 and the second gives 0, so the run crosses the wrap and
  // shows that 255 is skipped.
  block[0] = 253;
  section.Fill(block);
  const char* texts[] = {"a long first command", "short", "short", "x"};
  for (const char* text : texts) {
    ASSERT_EQ(Forward(std::string("tarvcmd.exe ") + text).status, 0u);
    // Each result is the start of the next step, so the tail of a longer, earlier text has to
    // survive the shorter ones. The repeated text can be told from the one before only by its
    // sequence.
    block = Expected(block, text);
    EXPECT_EQ(section.Read(BlockSize), block) << text;
  }
  EXPECT_EQ(block[0], 2);  // 254, 0, 1, 2
}

TEST(Forwarder, Sequence255BecomesZero) {
  Section section(BlockSize);
  Bytes block = Pattern(BlockSize);
  // A value the forwarder does not store itself, but may find in a block. Counting modulo 255
  // would give 256 % 255 = 1 here, not the 0 that is expected.
  block[0] = 255;
  section.Fill(block);
  ASSERT_EQ(Forward("tarvcmd.exe go").status, 0u);
  EXPECT_EQ(section.Read(1)[0], 0);
}

TEST(Forwarder, WithoutAReceiverEndsAtOnceAndCreatesNothing) {
  // A receiver left running would take the command and make the checks below meaningless.
  ASSERT_FALSE(ObjectExists());
  DWORD start = GetTickCount();
  Finished run = Forward("tarvcmd.exe anyone there");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.output, "");
  // Unsigned subtraction stays right even when the tick count wraps between the two readings.
  EXPECT_LT(GetTickCount() - start, 5000u);
  EXPECT_FALSE(ObjectExists());
}

bool UnderWine() {
  // ntdll.dll is loaded in every Windows process, so no load is needed; Wine's own copy exports
  // this extra function.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr &&
         GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Windows refuses a writable view of a read-only section. Wine grants one,
// writable, and the store lands; the forwarder has no way to tell, so
// under Wine only a clean end is checked.
TEST(Forwarder, LeavesAReadOnlySectionAlone) {
  Section section(BlockSize, PAGE_READONLY);
  Finished run = Forward("tarvcmd.exe try to write");
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(run.output, "");
  if (!UnderWine()) {
    // The section was never filled, so untouched means the zeros it was created with.
    EXPECT_EQ(section.Read(BlockSize), Bytes(BlockSize, 0));
  }
}

// Views come in whole pages, so even a section smaller than the block
// gives a view that holds all of it, and the forwarder may write there.
// What matters is that it ends well and never writes past the block.
TEST(Forwarder, SmallSectionsStillHoldTheBlockInTheirPage) {
  for (DWORD size : {1u, 3001u, 4096u}) {
    Section section(size);
    // Fills the whole page, even past the size asked for, so that the bytes after the block are
    // known as well.
    Bytes before = Pattern(4096);
    section.Fill(before);
    Finished run = Forward("tarvcmd.exe small section");
    EXPECT_EQ(run.status, 0u) << size;
    EXPECT_EQ(run.output, "") << size;
    Bytes expected = Expected(Bytes(before.begin(), before.begin() + BlockSize),
                              "small section");
    // The model covers only the block; the rest of the page must equal the pattern that was there
    // before.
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
    // Confirms that the lookup tells the names apart, so an unchanged block below means the
    // forwarder did not find it.
    EXPECT_FALSE(ObjectExists()) << name;
    EXPECT_EQ(Forward("tarvcmd.exe wrong object").status, 0u) << name;
    EXPECT_EQ(section.Read(BlockSize), before) << name;
  }
}

// Eight forwarders storing at once while a reader watches. The block is a
// single slot with no lock: commands sent faster than they are read are
// lost, and a read can catch a store in the middle. What must hold is the
// shape of the block and that every forwarder ends well.
TEST(Forwarder, EightForwardersAtOnceLeaveAWellFormedBlock) {
  constexpr int Forwarders = 8, Commands = 200;
  Section section(BlockSize);
  Bytes before = Pattern(BlockSize);
  before[0] = 0;
  section.Fill(before);

  std::atomic<bool> stop{false};
  StressTally tally;
  std::thread reader([&] {
    // The reader alone writes `tally` while it runs; the test reads it only after the join.
    tally = WatchBlock(section.view(), stop, Forwarders * Commands);
  });
  std::atomic<int> failures{0};
  std::vector<std::thread> forwarders;
  DWORD start = GetTickCount();
  for (int worker = 0; worker < Forwarders; ++worker) {
    forwarders.emplace_back([&, worker] {
      for (int index = 0; index < Commands; ++index) {
        // After 240 s a worker gives up its remaining commands and counts one failure, so a stuck
        // machine fails the test instead of holding it up for long.
        if (GetTickCount() - start > 240000) {
          ++failures;
          return;
        }
        Finished run =
            Forward("tarvcmd.exe " + StressCommand(worker, index));
        if (run.status != 0 || !run.output.empty())
          ++failures;
      }
    });
  }
  for (std::thread& forwarder : forwarders)
    forwarder.join();
  // Set only after all forwarders are joined, so the reader's last look comes after the last
  // store.
  stop = true;
  reader.join();

  // Torn and missed commands are printed but not checked, since both may happen here.
  printf("%d commands in %lu ms: %d seen whole, %d reads torn, %d missed\n",
         Forwarders * Commands, GetTickCount() - start, tally.whole,
         tally.torn, tally.missed);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(WellFormed(section.Read(BlockSize), before[BlockSize - 1]));
}

TEST(Listener, PrintsEachCommandAndStopsAfterCount) {
  // The listener's stderr stays out of the pipe, so `seen` holds only what it prints to stdout.
  Running listener(Beside("tarvlisten.exe"), "tarvlisten.exe --count 2", true);
  // A forward sent before the listener has created its object would end with status 0 and be lost.
  for (int waited = 0; !ObjectExists() && waited < 10000; waited += 10)
    Sleep(10);
  ASSERT_TRUE(ObjectExists());

  std::string seen;
  EXPECT_EQ(Forward("tarvcmd.exe open \"C:\\my notes.txt\"").status, 0u);
  // The block holds one command, so the first must be seen before the second is sent over it.
  EXPECT_TRUE(listener.WaitForOutput("open C:\\my notes.txt\r\n", &seen))
      << seen;
  // The quotes keep the tab inside the argument, where it would otherwise separate two; the
  // listener prints it as the four characters \x09.
  EXPECT_EQ(Forward("tarvcmd.exe \"tab\there\"").status, 0u);
  EXPECT_TRUE(listener.WaitForOutput("tab\\x09here\r\n", &seen)) << seen;
  EXPECT_EQ(listener.Wait(10000).status, 0u);
  // The listener held the object, so it must be gone once the process has ended.
  EXPECT_FALSE(ObjectExists());
}

TEST(Listener, NeverTakesOverAnExistingObject) {
  Section section(BlockSize);
  Bytes before = Pattern(BlockSize);
  section.Fill(before);
  Finished run = Start(Beside("tarvlisten.exe"), "tarvlisten.exe");
  EXPECT_EQ(run.status, 1u);
  // Start puts stderr in the pipe too, so the message is found whichever stream it went to.
  EXPECT_NE(run.output.find("already exists"), std::string::npos)
      << run.output;
  EXPECT_EQ(section.Read(BlockSize), before);
}

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::vector<unsigned char> bytes;
  FILE* file = fopen(path.c_str(), "rb");
  // A file that cannot be opened gives an empty result, not a failure of its own.
  if (file == nullptr)
    return bytes;
  unsigned char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(file);
  return bytes;
}

TEST(Executable, IsA32BitGuiImageThatNeedsOnlySystemDlls) {
  PeImage image;
  ASSERT_TRUE(ReadPeImage(ReadFileBytes(Beside("tarvcmd.exe")), &image));
  // In the PE format 0x14C is the x86 machine, 0x10B the 32-bit optional header, and subsystem 2 a
  // GUI program, for which Windows opens no console window.
  EXPECT_EQ(image.machine, 0x14C);
  EXPECT_EQ(image.magic, 0x10B);
  EXPECT_EQ(image.subsystem, 2);
  EXPECT_EQ(image.timestamp, 0u) << "a link time makes builds differ";
  // With no imports the loop below would check nothing and pass.
  ASSERT_FALSE(image.imports.empty());
  for (const std::string& dll : image.imports)
    EXPECT_TRUE(_stricmp(dll.c_str(), "KERNEL32.dll") == 0 ||
                _stricmp(dll.c_str(), "msvcrt.dll") == 0)
        << dll;
}

TEST(Executable, CarriesAnAsInvokerManifestAndVersion) {
  std::string path = Beside("tarvcmd.exe");
  // Mapped as data, the file runs no code and loads none of its imports; only its resources are
  // read.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  // Resource type 24 is a manifest, and 1 is the ID that an executable's own manifest carries.
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1),
                                 MAKEINTRESOURCEA(24));
  ASSERT_NE(resource, nullptr) << "no manifest";
  const char* manifest =
      static_cast<const char*>(LockResource(LoadResource(module, resource)));
  // The resource has no terminator, so its length comes from SizeofResource. The copy has to be
  // made before FreeLibrary unmaps the memory behind `manifest`.
  std::string text(manifest, SizeofResource(module, resource));
  EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos) << text;
  FreeLibrary(module);

  DWORD ignored;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
  auto value = [&](const char* name) {
    // The key names the string table by language and code page in hex: 0409 is US English, 04B0 is
    // 1200, Unicode.
    std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
    char* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), key.c_str(),
                        reinterpret_cast<void**>(&text), &length))
      return std::string();
    // The pointer leads into `info`, so a copy is returned. A missing entry gives an empty string
    // above, which fails its comparison.
    return std::string(text);
  };
  EXPECT_EQ(value("ProductName"), "Tarv");
  EXPECT_EQ(value("FileDescription"), "Tarv command forwarder");
  EXPECT_EQ(value("OriginalFilename"), "tarvcmd.exe");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Nonzero when a test failed, so the exit status carries the result to whatever ran this
  // program.
  return RUN_ALL_TESTS();
}
