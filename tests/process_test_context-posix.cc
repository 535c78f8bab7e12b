// The process tests of a forward's context: its arguments, folder and
// token as a declared receiver, tarvlisten and the library's send give
// them, what does not fit, many at once, and areas that no forward may
// write.

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "block_model.h"
#include "child_process.h"
#include "forward_context.h"
#include "process_test-posix.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "taker.h"
#include "tarv.h"

namespace {

// A folder of its own under the run's scratch folder, by its real path.
std::string MakeFolder(const std::string& name) {
  std::string path = scratch + "/" + name;
  EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << strerror(errno);
  return path;
}

Launch FromFolder(const std::string& folder,
                  const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {}) {
  Launch launch{tarvcmd, arguments};
  launch.directory = folder;
  launch.environment = environment;
  return launch;
}

Finished ForwardFrom(const std::string& folder,
                     const std::vector<std::string>& arguments) {
  return RunToEnd(FromFolder(folder, arguments), 60000);
}

// Forwards as `launch` says and takes the command meanwhile, as the
// forward waits for its take; the forward must end well.
TakenWithContext ForwardAndTake(TarvHandle receiver, const Launch& launch) {
  ChildProcess forward(launch);
  TakenWithContext taken = TakeWithContext(receiver, 10000);
  Finished run = forward.Wait();
  EXPECT_EQ(run.status, 0) << run.err;
  return taken;
}

// Each argument arrives whole, as argv had it, with the forwarder's own
// folder and token; the block gets the joined text as ever.
TEST_F(ProcessTest, DeclaredReceiverGetsEachArgumentWholeWithItsFolder) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  const std::string folder =
      MakeFolder("dossier \xc3\xa9t\xc3\xa9 \xe6\x97\xa5");
  const struct {
    const char* what;
    std::vector<std::string> arguments, environment;
    const char* token;
    int32_t kind;
  } cases[] = {
      {"spaces and quotes",
       {"open", "my file.txt", "\"quoted\"", "it's"},
       {},
       "",
       TarvTokenNone},
      {"tabs, an empty one, a trailing backslash",
       {"a\tb", "", "C:\\dir\\", "\\"},
       {"XDG_ACTIVATION_TOKEN=wl-token-1"},
       "wl-token-1",
       TarvTokenActivation},
      {"names outside ASCII",
       {"caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xff\xfe"},
       {"DESKTOP_STARTUP_ID=x11-id_TIME42"},
       "x11-id_TIME42",
       TarvTokenStartup},
      {"both tokens: the Wayland one",
       {"both"},
       {"DESKTOP_STARTUP_ID=x11", "XDG_ACTIVATION_TOKEN=wl"},
       "wl",
       TarvTokenActivation},
      {"an empty Wayland one: the X11 one",
       {"empty"},
       {"XDG_ACTIVATION_TOKEN=", "DESKTOP_STARTUP_ID=x11"},
       "x11",
       TarvTokenStartup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TakenWithContext taken = ForwardAndTake(
        receiver, FromFolder(folder, c.arguments, c.environment));
    ASSERT_EQ(taken.status, TarvOk);
    std::string joined = c.arguments[0];
    for (size_t i = 1; i < c.arguments.size(); ++i)
      joined += " " + c.arguments[i];
    EXPECT_EQ(taken.text, joined);
    EXPECT_EQ(taken.count, TarvOk);
    EXPECT_EQ(taken.arguments, c.arguments);
    EXPECT_EQ(taken.directory, TarvOk);
    EXPECT_EQ(taken.directoryText, folder);
    EXPECT_EQ(taken.token, TarvOk);
    EXPECT_EQ(taken.tokenText, c.token);
    EXPECT_EQ(taken.kind, c.kind);
  }
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// A relative name means the forwarder's folder: the receiver finds the
// file there, not in its own. A folder removed under the forwarder has no
// name, and says so; the rest of the context stands.
TEST_F(ProcessTest, RelativeNamesMeanTheForwardersFolder) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  std::string folder = MakeFolder("relative");
  std::string file = folder + "/notes.txt";
  FILE* notes = fopen(file.c_str(), "w");
  ASSERT_NE(notes, nullptr);
  fclose(notes);
  TakenWithContext taken =
      ForwardAndTake(receiver, FromFolder(folder, {"open", "notes.txt"}));
  ASSERT_EQ(taken.status, TarvOk);
  ASSERT_EQ(taken.arguments.size(), 2u);
  std::string resolved = taken.directoryText + "/" + taken.arguments[1];
  EXPECT_EQ(access(resolved.c_str(), F_OK), 0) << resolved;

  // A shell that stays in a folder removed meanwhile starts tarvcmd there.
  std::string gone = MakeFolder("gone");
  std::string script = "cd '" + gone + "' && rmdir '" + gone + "' && exec '" +
                       tarvcmd + "' from-nowhere";
  taken = ForwardAndTake(receiver, {"/bin/sh", {"-c", script}});
  ASSERT_EQ(taken.status, TarvOk);
  EXPECT_EQ(taken.text, "from-nowhere");
  EXPECT_EQ(taken.directory, TarvUnnamedDirectory);
  EXPECT_EQ(taken.arguments, std::vector<std::string>{"from-nowhere"});
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// An argument list longer than the area is left out, and said so, while
// the block gets its first bytes as ever and the folder is still given. A
// forward that writes no context after it shows none, not the one before.
TEST_F(ProcessTest, WhatDoesNotFitIsLeftOutAndNoContextIsAnothers) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  std::string folder = MakeFolder("long");
  // Each under the kernel's limit for one argument, all over the area.
  std::vector<std::string> arguments(3, std::string(100000, 'x'));
  arguments[1][0] = 'y';
  TakenWithContext taken =
      ForwardAndTake(receiver, FromFolder(folder, arguments));
  ASSERT_EQ(taken.status, TarvOk);
  EXPECT_EQ(taken.text, std::string(MaxTextLength, 'x'));
  EXPECT_EQ(taken.count, TarvLeftOut);
  EXPECT_EQ(taken.directoryText, folder);

  taken = ForwardAndTake(receiver, FromFolder(folder, {"with", "context"}));
  ASSERT_EQ(taken.count, TarvOk);
  EXPECT_EQ(taken.arguments, (std::vector<std::string>{"with", "context"}));
  // The library's send of a text writes none, as an older tarvcmd.
  EXPECT_EQ(TarvSendCommand("without"), TarvOk);
  taken = TakeWithContext(receiver, 10000);
  EXPECT_EQ(taken.text, "without");
  EXPECT_EQ(taken.count, TarvNoContext);
  EXPECT_EQ(taken.directory, TarvNoContext);
  EXPECT_EQ(taken.token, TarvNoContext);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// Undoes tarvlisten --context's escapes.
std::string Unescaped(const std::string& value) {
  std::string bytes;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x') {
      bytes +=
          static_cast<char>(std::stoi(value.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      bytes += value[i];
    }
  }
  return bytes;
}

// tarvlisten stands in asking for the context, says so in its check, and
// shows each command's as a line that a script reads back exactly.
TEST_F(ProcessTest, ListenerShowsTheContextInAFormReadBackExactly) {
  ChildProcess listener({tarvlisten, {"--context", "--count", "2"}});
  ASSERT_TRUE(listener.WaitFor("listening on")) << listener.seen().err;
  Finished check = Check();
  EXPECT_NE(check.out.find("  context:  asked for, in an area of " +
                           std::to_string(DefaultContextLength) + " bytes\n"),
            std::string::npos)
      << check.out;
  std::string folder = MakeFolder("listened \\ \xc3\xa9");
  const std::vector<std::string> arguments = {"open", "a b\tc", "", "back\\",
                                              "x=y\\x41"};
  EXPECT_EQ(
      RunToEnd(FromFolder(folder, arguments, {"XDG_ACTIVATION_TOKEN=wl 1"}))
          .status,
      0);
  ASSERT_TRUE(listener.WaitFor("\n")) << listener.seen().out;
  EXPECT_EQ(TarvSendCommand("plain"), TarvOk);
  Finished run = listener.Wait();
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> lines;
  for (size_t at = 0; at < run.out.size();) {
    size_t end = run.out.find('\n', at);
    lines.push_back(run.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 2u) << run.out;
  // Read back as a script would: split at spaces, then undo the escapes.
  std::vector<std::string> read;
  std::string directory, token, kind;
  size_t count = 0;
  for (size_t at = 0; at <= lines[0].size();) {
    size_t end = std::min(lines[0].find(' ', at), lines[0].size());
    std::string field = lines[0].substr(at, end - at);
    size_t equals = field.find('=');
    std::string name = field.substr(0, equals);
    std::string value =
        equals == std::string::npos ? "" : Unescaped(field.substr(equals + 1));
    if (name == "arg")
      read.push_back(value);
    else if (name == "argc")
      count = std::stoul(value);
    else if (name == "cwd")
      directory = value;
    else if (name == "token")
      token = value;
    else if (name == "token-kind")
      kind = value;
    at = end + 1;
  }
  EXPECT_EQ(count, arguments.size()) << lines[0];
  EXPECT_EQ(read, arguments) << lines[0];
  EXPECT_EQ(directory, folder) << lines[0];
  EXPECT_EQ(token, "wl 1") << lines[0];
  EXPECT_EQ(kind, "activation") << lines[0];
  EXPECT_EQ(lines[1], "text=plain no-context");
}

// The library's send of an argument list, from this process: its own
// folder and token.
TEST_F(ProcessTest, LibrarySendOfArgumentsGivesTheCallersContext) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const char* const arguments[] = {"second instance", "", "x\ty"};
  const char* token = getenv("XDG_ACTIVATION_TOKEN");
  std::thread taker([&] {
    TakenWithContext taken = TakeWithContext(receiver, 10000);
    EXPECT_EQ(taken.text, "second instance  x\ty");
    EXPECT_EQ(taken.arguments,
              std::vector<std::string>(arguments, arguments + 3));
    EXPECT_EQ(taken.directoryText, here);
    if (token == nullptr || token[0] == '\0') {
      EXPECT_NE(taken.kind, TarvTokenActivation);
    }
  });
  EXPECT_EQ(TarvSendArguments(3, arguments), TarvOk);
  taker.join();
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// A hundred forwarders at once, each from a folder of its own with
// arguments of its own: each command that comes with a context gets its
// own, none another's.
TEST_F(ProcessTest, ForwardsAtOnceEachGetTheirOwnContext) {
  constexpr int Forwards = 100;
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  std::vector<std::string> folders;
  for (int i = 0; i < Forwards; ++i)
    folders.push_back(MakeFolder("at-once-" + std::to_string(i)));
  std::vector<TakenWithContext> taken;
  std::thread taking([&] {
    while (taken.size() < Forwards) {
      TakenWithContext one = TakeWithContext(receiver, 10000);
      if (one.status != TarvOk)
        break;
      taken.push_back(one);
    }
  });
  std::atomic<int> waiting{Forwards}, failed{0};
  std::vector<std::thread> forwarders;
  for (int i = 0; i < Forwards; ++i) {
    forwarders.emplace_back([&, i] {
      --waiting;
      while (waiting.load() > 0)
        std::this_thread::yield();
      std::string n = std::to_string(i);
      if (ForwardFrom(folders[i], {"at once", n, "folder " + n}).status != 0)
        ++failed;
    });
  }
  for (std::thread& forwarder : forwarders)
    forwarder.join();
  taking.join();
  EXPECT_EQ(failed.load(), 0);
  int without = 0;
  for (const TakenWithContext& one : taken) {
    if (one.count == TarvNoContext) {
      ++without;
      continue;
    }
    ASSERT_EQ(one.count, TarvOk) << one.text;
    ASSERT_EQ(one.arguments.size(), 3u) << one.text;
    EXPECT_EQ(one.text, one.arguments[0] + " " + one.arguments[1] + " " +
                            one.arguments[2]);
    EXPECT_EQ(one.directoryText, scratch + "/at-once-" + one.arguments[1]);
  }
  printf("%zu of %d taken, %d without a context\n", taken.size(), Forwards,
         without);
  // The receiver acknowledges, so a forward writes its context only once
  // the one before was taken: only one that waited out the pace, on a
  // machine too busy to run the receiver, can find its context overwritten.
  EXPECT_LT(without, Forwards / 10);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// Records that claim an area the object does not hold, or ask for none
// of it: the forward stores its command and writes nothing past the
// block, and lives.
TEST_F(ProcessTest, ForwarderWritesNoContextPastTheObject) {
  const struct {
    const char* what;
    size_t size;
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
    memcpy(&object[RecordOffset], "TarvRecv", 8);
    auto put = [&](size_t at, uint32_t value) {
      memcpy(&object[at], &value, sizeof value);
    };
    put(VersionAt, 1);
    put(AsksAt, c.asks);
    put(ProcessIdAt, 1);
    put(PaceAt, 100);
    put(ContextLengthAt, c.length);
    int sign = PlantWithSign(object);
    ASSERT_GE(sign, 0);
    Finished run = Forward({"lands"});
    EXPECT_EQ(run.status, 0);
    struct stat status;
    ASSERT_EQ(fstat(sign, &status), 0);
    EXPECT_EQ(status.st_size, static_cast<off_t>(c.size));
    Bytes after(c.size);
    ASSERT_EQ(pread(sign, after.data(), after.size(), 0),
              static_cast<ssize_t>(c.size));
    close(sign);
    EXPECT_STREQ(reinterpret_cast<const char*>(&after[1]), "lands");
    EXPECT_TRUE(std::equal(object.begin() + BlockSize, object.end(),
                           after.begin() + BlockSize))
        << "the forward wrote past the block";
    RemoveObject();
  }
}

}  // namespace
