// tarvlisten on Windows, on the "TarvSharedValue" file mapping in this
// session's namespace.

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "console_text-win32.h"
#include "listen_platform.h"
#include "shared_command_block.h"
#include "tarvlisten.h"

namespace {

volatile LONG stopRequested = 0;

BOOL WINAPI RequestStop(DWORD) {
  InterlockedExchange(&stopRequested, 1);
  return TRUE;
}

DWORD outputError = 0;  // GetLastError() of the first write that failed
unsigned textCodePage = CP_ACP;  // what the lines written are in

}  // namespace

const char* ShownObjectName() { return SharedObjectName; }

// Sections from the page file start zeroed. The object goes away with its
// last handle.
Creation CreateSharedObject(ReachedObject* created, int* systemError) {
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                         BlockSize, SharedObjectName);
  DWORD error = GetLastError();
  if (mapping != nullptr && error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mapping);
    return Creation::Exists;
  }
  void* view = mapping != nullptr
                   ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)
                   : nullptr;
  if (view == nullptr) {
    *systemError = static_cast<int>(GetLastError());
    if (mapping != nullptr)
      CloseHandle(mapping);
    return Creation::Failed;
  }
  created->handle = mapping;
  created->view = view;
  return Creation::Created;
}

void RemoveSharedObject(const ReachedObject& created) {
  UnmapViewOfFile(created.view);
  CloseHandle(created.handle);
}

// Sleep(1) sleeps a whole scheduler tick, 15.6 ms, unless the timer is
// asked for its finest.
void BeginListening() {
  SetConsoleCtrlHandler(RequestStop, TRUE);
  timeBeginPeriod(1);
}

void EndListening() { timeEndPeriod(1); }

bool StopRequested() { return stopRequested != 0; }

void Pause() { Sleep(1); }

namespace {

// Writes `line` and a line end to `stream`, stdout or stderr. A console
// gets it through UTF-16, from the ANSI code page or UTF-8 as told, so it
// shows the characters right whatever its own code page; anything else,
// a pipe or a file, gets the bytes as they are, with CRLF from the C
// runtime's text mode.
bool WriteConsoleOrBytes(FILE* stream, const std::string& line) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    std::wstring text = AnsiToUtf16(line + "\r\n", textCodePage);
    DWORD count;
    return WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()),
                         &count, nullptr) != 0;
  }
  std::string text = line + "\n";
  return fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         fflush(stream) == 0;
}

}  // namespace

void SetTextEncoding(TextEncoding encoding) {
  textCodePage = encoding == TextEncoding::Utf8 ? CP_UTF8 : CP_ACP;
}

bool WriteLine(const std::string& line) {
  bool written = WriteConsoleOrBytes(stdout, line);
  if (!written && outputError == 0)
    outputError = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
  return written;
}

void WriteErrorLine(const std::string& line) {
  WriteConsoleOrBytes(stderr, line);
}

Output FinishOutput(int* systemError) {
  if (fflush(stdout) != 0 && outputError == 0)
    outputError = errno == EPIPE ? ERROR_BROKEN_PIPE : ERROR_WRITE_FAULT;
  *systemError = static_cast<int>(outputError);
  if (outputError == 0)
    return Output::Written;
  return outputError == ERROR_BROKEN_PIPE || outputError == ERROR_NO_DATA
             ? Output::ReaderGone
             : Output::Failed;
}

std::string UserName(uint32_t id) { return std::to_string(id); }

std::string ErrorText(int code) {
  char text[512];
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == '.'))
    --length;
  std::string words(text, length);
  // The lines written are UTF-8: so are the system's words in them.
  if (textCodePage == CP_UTF8)
    words = Utf16ToCodePage(AnsiToUtf16(words, CP_ACP), CP_UTF8);
  return words + " (error " + std::to_string(code) + ")";
}

// An object there that we may not open is still there.
bool ExistsInOtherSession() {
  std::string global = std::string("Global\\") + SharedObjectName;
  HANDLE handle = OpenFileMappingA(FILE_MAP_READ, FALSE, global.c_str());
  if (handle == nullptr)
    return GetLastError() == ERROR_ACCESS_DENIED;
  CloseHandle(handle);
  return true;
}

int main(int argc, char** argv) { return RunTarvlisten(argc, argv); }
