/*
 * Starts a child by posix_spawn or, for another user, by fork and execve, and gathers its output
 * through two pipes. ReadSome is where that output reaches seen_; WaitFor and Wait call it in a
 * loop against a deadline. running_ holds from a successful start until the child has been reaped,
 * and guards kill and waitpid, since the system may give a reaped process id to another process.
 */
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "child_process.h"

struct ChildProcess::System {
  pid_t pid = -1;
  int out = -1, err = -1;  // our ends of the pipes; -1 once ended
  int status = 0;
};

ChildProcess::ChildProcess(const Launch& launch) : system_(new System) {
  int out[2], err[2];
  // Close-on-exec keeps these ends out of programs that other threads start meanwhile; one that
  // held a write end would keep the pipe from ending. The copies that dup2 makes as 1 and 2 do not
  // carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return;
  }
  std::vector<std::string> argv = launch.arguments;
  argv.insert(argv.begin(), launch.name.empty() ? launch.program : launch.name);
  // The pointers reach into the strings of argv, which must neither change nor go before the
  // start. The null added below ends the list, as execve requires.
  std::vector<char*> args;
  for (std::string& arg : argv)
    args.push_back(&arg[0]);
  args.push_back(nullptr);
  std::vector<std::string> variables = launch.environment;
  const char* folder = getenv("XDG_RUNTIME_DIR");
  if (!launch.ownEnvironment && folder != nullptr)
    variables.push_back(std::string("XDG_RUNTIME_DIR=") + folder);
  std::vector<char*> environment;
  for (std::string& variable : variables)
    environment.push_back(&variable[0]);
  environment.push_back(nullptr);
  const char* stdoutPath =
      launch.stdoutPath.empty() ? nullptr : launch.stdoutPath.c_str();

  // As ourselves, the child is spawned without a copy of this process's
  // memory, which a test with hundreds of threads and a sanitizer's shadow
  // takes long to copy, holding up its watchers all the while. Another user
  // needs a fork of its own to change to.
  pid_t pid = -1;
  if (launch.user < 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutPath != nullptr)
      posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, O_WRONLY, 0);
    else
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!launch.directory.empty())
      posix_spawn_file_actions_addchdir_np(&actions, launch.directory.c_str());
    int error = posix_spawn(&pid, launch.program.c_str(), &actions, nullptr,
                            args.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      ADD_FAILURE() << launch.program << ": " << strerror(error);
      // What a failed posix_spawn leaves in pid is not specified; -1 leads to the early return
      // below, with running_ still false.
      pid = -1;
    }
  } else {
    pid = fork();
  }
  // Only the child of fork comes here; posix_spawn returns in the parent alone.
  if (pid == 0) {
    // Only async-signal-safe calls here: the test may have threads.
    int input = open("/dev/null", O_RDONLY);
    int output = stdoutPath ? open(stdoutPath, O_WRONLY) : out[1];
    if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0 ||
        dup2(err[1], 2) < 0)
      _exit(125);
    if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0)
      _exit(125);
    gid_t group = static_cast<gid_t>(launch.user);
    // The groups go first, as setuid gives up the right to change them. User 1000 thus runs as
    // group 1000 and in no other.
    if (setgroups(0, nullptr) != 0 || setgid(group) != 0 ||
        setuid(static_cast<uid_t>(launch.user)) != 0)
      _exit(125);
    execve(launch.program.c_str(), args.data(), environment.data());
    // As in a shell, 126 tells a program that may not be run and 127 one that could not be started
    // otherwise; 125 above tells a failed set-up. _exit runs none of the exit handlers copied from
    // the parent and flushes none of its stdio buffers.
    _exit(errno == EACCES ? 126 : 127);
  }
  // While we held a write end ourselves, read would never report the end.
  close(out[1]);
  close(err[1]);
  system_->out = out[0];
  system_->err = err[0];
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    return;
  }
  system_->pid = pid;
  running_ = true;
}

ChildProcess::~ChildProcess() {
  if (running_) {
    kill(system_->pid, SIGKILL);
    waitpid(system_->pid, nullptr, 0);
  }
  if (system_->out >= 0)
    close(system_->out);
  if (system_->err >= 0)
    close(system_->err);
  delete system_;
}

bool ChildProcess::ReadSome(int milliseconds) {
  struct pollfd fds[2] = {{system_->out, POLLIN, 0}, {system_->err, POLLIN, 0}};
  std::string* into[2] = {&seen_.out, &seen_.err};
  int* ends[2] = {&system_->out, &system_->err};
  if (system_->out < 0 && system_->err < 0)
    return false;
  // A timeout is not an end: the caller may try again.
  if (poll(fds, 2, milliseconds) <= 0)
    return true;
  for (int i = 0; i < 2; ++i) {
    // poll passes over a descriptor of -1 and sets its revents to 0. A hangup sets revents too, so
    // it is read that tells remaining data from the end.
    if (fds[i].fd < 0 || fds[i].revents == 0)
      continue;
    char buffer[4096];
    ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      into[i]->append(buffer, static_cast<size_t>(got));
    } else {
      close(*ends[i]);
      *ends[i] = -1;
    }
  }
  return true;
}

bool ChildProcess::WaitFor(const std::string& text, int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(milliseconds);
  // Searches all the output so far, so text split between two reads, or read before this call, is
  // found.
  while (seen_.out.find(text) == std::string::npos &&
         seen_.err.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || !ReadSome(10))
      return false;
  }
  return true;
}

Finished ChildProcess::Wait(int milliseconds) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(milliseconds);
  while (running_) {
    int status;
    if (waitpid(system_->pid, &status, WNOHANG) == system_->pid) {
      running_ = false;
      seen_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "did not end within " << milliseconds << " ms";
      kill(system_->pid, SIGKILL);
      waitpid(system_->pid, nullptr, 0);
      running_ = false;
      break;
    }
    // Its output, or the end of its pipes when it ends, wakes us: hundreds
    // of forwards waiting at once cost nothing while they wait.
    if (!ReadSome(100))
      usleep(1000);
  }
  // What is left in the pipes; nothing else holds their ends.
  while (ReadSome(10) && std::chrono::steady_clock::now() < deadline) {
  }
  return seen_;
}

void ChildProcess::Signal(int signal) {
  if (running_)
    kill(system_->pid, signal);
}

void ChildProcess::Kill() { Signal(SIGKILL); }

int ChildProcess::pid() const { return system_->pid; }

void ChildProcess::CloseStdout() {
  if (system_->out >= 0)
    close(system_->out);
  // With -1 here, ReadSome and the destructor pass over this pipe.
  system_->out = -1;
}

Finished RunToEnd(const Launch& launch, int milliseconds) {
  return ChildProcess(launch).Wait(milliseconds);
}
