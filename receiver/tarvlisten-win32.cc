// tarvlisten on Windows, on the "TarvSharedValue" file mapping in this
// session's namespace.

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <string>

#include "check_report.h"
#include "console_text-win32.h"
#include "listen_loop.h"
#include "listen_options.h"
#include "shared_command_block.h"

namespace {

volatile LONG stopRequested = 0;

BOOL WINAPI RequestStop(DWORD) {
  InterlockedExchange(&stopRequested, 1);
  return TRUE;
}

bool StopRequested() { return stopRequested != 0; }

void Pause() { Sleep(1); }

DWORD outputError = 0;  // GetLastError() of the first write that failed

// Writes `line` and a line end to `stream`, stdout or stderr. A console
// gets it through the ANSI-to-UTF-16 path, so it shows the ANSI code
// page's characters right whatever its own code page; anything else, a
// pipe or a file, gets the bytes as they are, with CRLF from the C
// runtime's text mode.
bool WriteConsoleOrBytes(FILE* stream, const std::string& line) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    std::wstring text = AnsiToUtf16(line + "\r\n", CP_ACP);
    DWORD count;
    return WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()),
                         &count, nullptr) != 0;
  }
  std::string text = line + "\n";
  return fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         fflush(stream) == 0;
}

bool WriteLine(const std::string& line) {
  bool written = WriteConsoleOrBytes(stdout, line);
  if (!written && outputError == 0)
    outputError = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
  return written;
}

void Note(const std::string& message) {
  WriteConsoleOrBytes(stderr, "tarvlisten: " + message);
}

std::string ErrorText(int code) {
  char text[512];
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == '.'))
    --length;
  return std::string(text, length) + " (error " + std::to_string(code) + ")";
}

// Says on stderr what failed, and why when `error` is a Windows error
// code, and gives the status for a failure.
int Fail(const std::string& what, DWORD error = 0) {
  Note(error == 0 ? what : what + ": " + ErrorText(static_cast<int>(error)));
  return 1;
}

std::string UserName(uint32_t id) { return std::to_string(id); }

// An object there that we may not open is still there.
bool ExistsInOtherSession() {
  std::string global = std::string("Global\\") + SharedObjectName;
  HANDLE handle = OpenFileMappingA(FILE_MAP_READ, FALSE, global.c_str());
  if (handle == nullptr)
    return GetLastError() == ERROR_ACCESS_DENIED;
  CloseHandle(handle);
  return true;
}

const ListenHooks listenHooks = {StopRequested, Pause, WriteLine, Note};
const CheckHooks checkHooks = {UserName, ErrorText, ExistsInOtherSession,
                               WriteLine};

// Maps `mapping` with `access`, runs the loop on it, and releases both.
// Sleep(1) sleeps a whole scheduler tick, 15.6 ms, unless the timer is
// asked for its finest.
int RunOnMapping(HANDLE mapping, DWORD access, long count, const char* doing) {
  const void* block = MapViewOfFile(mapping, access, 0, 0, 0);
  int status = 0;
  if (block == nullptr) {
    status =
        Fail(std::string("cannot map ") + SharedObjectName, GetLastError());
  } else {
    SetConsoleCtrlHandler(RequestStop, TRUE);
    timeBeginPeriod(1);
    Note(std::string(doing) + " " + SharedObjectName + "; Ctrl-C stops");
    if (ListenForCommands(static_cast<const unsigned char*>(block), count,
                          listenHooks) == ListenEnd::OutputFailed)
      status = -1;
    timeEndPeriod(1);
    UnmapViewOfFile(block);
  }
  CloseHandle(mapping);
  return status;
}

int Listen(long count) {
  // Sections from the page file start zeroed.
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                         BlockSize, SharedObjectName);
  if (mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mapping);
    return Fail(std::string("a shared object ") + SharedObjectName +
                " already exists, so another receiver is running; it was "
                "not touched (tarvlisten --check tells more)");
  }
  if (mapping == nullptr)
    return Fail("cannot create the shared object", GetLastError());
  // The object goes away with its last handle.
  return RunOnMapping(mapping, FILE_MAP_ALL_ACCESS, count, "listening on");
}

// Reads only: the object is opened and mapped for reading alone.
int Watch(long count) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, SharedObjectName);
  if (mapping == nullptr && GetLastError() == ERROR_FILE_NOT_FOUND)
    return Fail(std::string("there is no shared object ") + SharedObjectName +
                " to watch: is the receiving application running?");
  if (mapping == nullptr)
    return Fail(std::string("cannot open ") + SharedObjectName, GetLastError());
  return RunOnMapping(mapping, FILE_MAP_READ, count, "watching");
}

// The one way out. A run whose output failed (status -1 from the modes)
// ends with 1 and says so, unless the reader only went away, as `| more`
// can.
int Finish(int status) {
  if (fflush(stdout) != 0 && outputError == 0)
    outputError = errno == EPIPE ? ERROR_BROKEN_PIPE : ERROR_WRITE_FAULT;
  if (status == -1 || outputError != 0) {
    if (outputError == ERROR_BROKEN_PIPE || outputError == ERROR_NO_DATA)
      return status == -1 ? 0 : status;
    return Fail("cannot write to standard output", outputError);
  }
  return status;
}

int Check() { return CheckSharedObject(SharedObjectName, checkHooks); }

}  // namespace

int main(int argc, char** argv) {
  return RunTarvlisten(argc, argv, {Listen, Watch, Check, Finish});
}
