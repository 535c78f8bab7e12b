// tarvlisten on Windows, on the "TarvSharedValue" file mapping in this
// session's namespace.

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include "console_text-win32.h"
#include "listen_platform.h"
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

void BeginListening() { SetConsoleCtrlHandler(RequestStop, TRUE); }

bool StopRequested() { return stopRequested != 0; }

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
  SetErrorTextUtf8(encoding == TextEncoding::Utf8);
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

int main(int argc, char** argv) { return RunTarvlisten(argc, argv); }
