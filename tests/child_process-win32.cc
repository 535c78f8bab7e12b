/*
 * Starts a child with the write ends of two pipes as its output, and gathers what it writes.
 * ReadSome moves that output into seen_, and Wait follows the process handle while keeping the
 * pipes from filling. A null pipe handle marks one that has ended or been closed. running_ ends
 * when Wait sees the exit or gives up, but the process handle stays open until the destructor.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "child_process.h"

struct ChildProcess::System {
  PROCESS_INFORMATION process = {};
  HANDLE out = nullptr, err = nullptr;  // our ends of the pipes
};

namespace {

// A pipe whose write end the child inherits.
bool ChildPipe(HANDLE* ours, HANDLE* theirs) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(ours, theirs, &inherit, 0))
    return false;
  // Both ends were made inheritable. A child that also held our read end would keep the pipe whole
  // after CloseStdout.
  SetHandleInformation(*ours, HANDLE_FLAG_INHERIT, 0);
  return true;
}

// Moves what `pipe` holds now into `into`; false once it has ended.
bool Drain(HANDLE pipe, std::string* into) {
  DWORD available = 0;
  // ReadFile would block on an empty pipe, so only what is announced here is asked for: 5000 bytes
  // are read as 4096 and then 904. The look fails once the write ends are closed and the pipe is
  // empty.
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
    return false;
  while (available > 0) {
    char buffer[4096];
    DWORD got = 0;
    DWORD want = available < sizeof buffer ? available : sizeof buffer;
    if (!ReadFile(pipe, buffer, want, &got, nullptr) || got == 0)
      return false;
    into->append(buffer, got);
    available -= got;
  }
  return true;
}

// `text` in `codePage`, widened.
std::wstring Widened(const std::string& text, UINT codePage) {
  // UTF-8 never takes more UTF-16 units than it has bytes; the one added is for the closing zero.
  // The length given back counts that zero: a two-byte accented letter returns 2 and leaves one
  // unit. A failure returns 0 and leaves an empty string.
  std::wstring wide(text.size() + 1, L'\0');
  int length = MultiByteToWideChar(codePage, 0, text.c_str(), -1, &wide[0],
                                   static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
  return wide;
}

// A path in the ANSI code page, as GetModuleFileNameA gives it, in UTF-16.
std::wstring WidePath(const std::string& path) { return Widened(path, CP_ACP); }

}  // namespace

ChildProcess::ChildProcess(const Launch& launch) : system_(new System) {
  HANDLE out = nullptr, err = nullptr;
  if (!ChildPipe(&system_->out, &out) || !ChildPipe(&system_->err, &err)) {
    ADD_FAILURE() << "CreatePipe: " << GetLastError();
    return;
  }
  if (!launch.stdoutPath.empty()) {
    // The pipe then has no writer left, and the first Drain of it reports its end.
    CloseHandle(out);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    out = CreateFileA(launch.stdoutPath.c_str(), GENERIC_WRITE, 0, &inherit,
                      CREATE_ALWAYS, 0, nullptr);
  }
  std::string line =
      launch.name.empty() ? "\"" + launch.program + "\"" : launch.name;
  for (const std::string& argument : launch.arguments)
    line += " " + argument;
  // CreateProcess takes a buffer that it may write to, hence a copy ended by its own zero.
  std::vector<char> writable(line.begin(), line.end());
  writable.push_back('\0');
  std::vector<wchar_t> wideWritable(launch.wideLine.begin(),
                                    launch.wideLine.end());
  wideWritable.push_back(L'\0');
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = err;
  // The same fields; only the strings, unused here, differ in type.
  STARTUPINFOW wideStartup;
  memcpy(&wideStartup, &startup, sizeof wideStartup);
  // Wine 8, when many start at once, now and then fails to start a 64-bit
  // process with ERROR_INTERNAL_ERROR: it ends in Wine's own start-up,
  // before any of its code has run. Such a start is made again.
  DWORD error = ERROR_INTERNAL_ERROR;
  // The value set above lets the first start in. Success, as 0, or any other error ends the loop
  // at once, and after three starts the last error stands.
  for (int attempt = 0; attempt < 3 && error == ERROR_INTERNAL_ERROR;
       ++attempt) {
    if (launch.wideLine.empty()) {
      running_ = CreateProcessA(launch.program.c_str(), writable.data(),
                                nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &system_->process) != 0;
    } else {
      std::wstring directory = Widened(launch.directory, CP_UTF8);
      running_ =
          CreateProcessW(WidePath(launch.program).c_str(), wideWritable.data(),
                         nullptr, nullptr, TRUE, 0, nullptr,
                         directory.empty() ? nullptr : directory.c_str(),
                         &wideStartup, &system_->process) != 0;
    }
    error = running_ ? 0 : GetLastError();
  }
  if (!running_)
    ADD_FAILURE() << "cannot start " << launch.program << ": " << error;
  // Our copies of the write ends must go, or Drain would never see the pipes end.
  CloseHandle(out);
  CloseHandle(err);
}

ChildProcess::~ChildProcess() {
  if (running_)
    TerminateProcess(system_->process.hProcess, 99);
  if (system_->process.hProcess != nullptr) {
    // TerminateProcess returns before the process is gone. The wait also covers one that Wait gave
    // up on, for which running_ is already false.
    WaitForSingleObject(system_->process.hProcess, INFINITE);
    CloseHandle(system_->process.hThread);
    CloseHandle(system_->process.hProcess);
  }
  for (HANDLE pipe : {system_->out, system_->err})
    if (pipe != nullptr)
      CloseHandle(pipe);
  delete system_;
}

bool ChildProcess::ReadSome(int milliseconds) {
  bool open = false;
  HANDLE* pipes[2] = {&system_->out, &system_->err};
  std::string* into[2] = {&seen_.out, &seen_.err};
  for (int i = 0; i < 2; ++i) {
    if (*pipes[i] == nullptr)
      continue;
    if (Drain(*pipes[i], into[i])) {
      open = true;
    } else {
      CloseHandle(*pipes[i]);
      *pipes[i] = nullptr;
    }
  }
  // Nothing here wakes when output comes: having taken what is there, it sleeps for the whole time
  // given, so the callers pass only a few milliseconds.
  if (open)
    Sleep(static_cast<DWORD>(milliseconds));
  return open;
}

bool ChildProcess::WaitFor(const std::string& text, int milliseconds) {
  DWORD start = GetTickCount();
  while (seen_.out.find(text) == std::string::npos &&
         seen_.err.find(text) == std::string::npos) {
    // Unsigned, the difference holds when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (GetTickCount() - start > static_cast<DWORD>(milliseconds) ||
        !ReadSome(5))
      return false;
  }
  return true;
}

Finished ChildProcess::Wait(int milliseconds) {
  DWORD start = GetTickCount();
  while (running_) {
    // Its end wakes us at once; what it writes meanwhile is taken every
    // 20 ms, long before a pipe fills.
    DWORD waited = WaitForSingleObject(system_->process.hProcess, 20);
    ReadSome(0);
    if (waited == WAIT_OBJECT_0) {
      DWORD status;
      GetExitCodeProcess(system_->process.hProcess, &status);
      seen_.status = static_cast<int>(status);
      running_ = false;
    } else if (GetTickCount() - start > static_cast<DWORD>(milliseconds)) {
      // The status is not set on this path, so it stays -1.
      ADD_FAILURE() << "did not end within " << milliseconds << " ms";
      TerminateProcess(system_->process.hProcess, 99);
      running_ = false;
    }
  }
  while (ReadSome(1) &&
         GetTickCount() - start <= static_cast<DWORD>(milliseconds)) {
  }
  return seen_;
}

void ChildProcess::Signal(int) { ADD_FAILURE() << "no signals on Windows"; }

void ChildProcess::Kill() {
  // running_ stays set, so that a later Wait still collects the exit code, here 9.
  if (running_)
    TerminateProcess(system_->process.hProcess, 9);
}

int ChildProcess::pid() const {
  return static_cast<int>(system_->process.dwProcessId);
}

void ChildProcess::CloseStdout() {
  if (system_->out != nullptr)
    CloseHandle(system_->out);
  system_->out = nullptr;
}

Finished RunToEnd(const Launch& launch, int milliseconds) {
  return ChildProcess(launch).Wait(milliseconds);
}
