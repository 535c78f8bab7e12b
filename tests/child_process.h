#ifndef TARVCMD_TESTS_CHILD_PROCESS_H_
#define TARVCMD_TESTS_CHILD_PROCESS_H_

// The one way the process tests start a program, on either system
// (child_process-posix.cc, child_process-win32.cc).

#include <string>
#include <utility>
#include <vector>

struct Launch {
  Launch(std::string program, std::vector<std::string> arguments = {})
      : program(std::move(program)), arguments(std::move(arguments)) {}

  std::string program;  // the path to start
  // POSIX: argv[1] and on. Windows: each goes on the command line after
  // one space, exactly as written, so that a test can give any line.
  std::vector<std::string> arguments;
  // POSIX: argv[0]. Windows: the command line's first word, as written.
  // Empty: the program's path (quoted on Windows).
  std::string name;
  // Windows: when not empty, the whole command line in UTF-16, exactly as
  // the launchers give it, started with CreateProcessW; `name` and
  // `arguments` are not used then.
  std::wstring wideLine;
  // Where stdout goes when not into a pipe of ours, such as /dev/full.
  std::string stdoutPath;
  // POSIX: the user id to run as, which needs root; -1: as we are.
  int user = -1;
  // The working directory to start in, where not empty (then `program`
  // must be absolute): POSIX its bytes, Windows UTF-8, used with
  // `wideLine` alone.
  std::string directory;
  // POSIX: the environment, as NAME=value; unless `ownEnvironment`, it is
  // our XDG_RUNTIME_DIR alone, where that is set.
  bool ownEnvironment = false;
  std::vector<std::string> environment;
};

struct Finished {
  int status = -1;  // the exit status; -1 when killed or out of time
  std::string out;  // what it wrote to stdout
  std::string err;  // and to stderr
};

// A program running with no input, with its stdout and stderr each in a
// pipe of ours, and (on POSIX) the environment of its launch. Killed if it is
// still running when the value goes.
class ChildProcess {
 public:
  explicit ChildProcess(const Launch& launch);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads output as it comes until stdout or stderr holds `text`.
  bool WaitFor(const std::string& text, int milliseconds = 10000);
  // Waits for the end, collects the rest of the output, and returns all.
  Finished Wait(int milliseconds = 20000);
  // POSIX: sends `signal`.
  void Signal(int signal);
  // Ends it outright, as a crash does: SIGKILL, or TerminateProcess.
  void Kill();
  // Its process id.
  int pid() const;
  // Closes our end of its stdout, as a reader that goes away does.
  void CloseStdout();
  const Finished& seen() const { return seen_; }

 private:
  bool ReadSome(int milliseconds);  // false once both pipes have ended

  Finished seen_;
  bool running_ = false;
  struct System;
  System* system_;
};

// Runs a program to its end.
Finished RunToEnd(const Launch& launch, int milliseconds = 20000);

#endif  // TARVCMD_TESTS_CHILD_PROCESS_H_
