// tarvlisten on Windows: creates the "TarvSharedValue" file mapping and
// prints what forwarders store in it.

#include <windows.h>

#include <stdio.h>

#include <string>

#include "command_reader.h"
#include "shared_command_block.h"

namespace {

volatile LONG stopRequested = 0;

BOOL WINAPI RequestStop(DWORD) {
  InterlockedExchange(&stopRequested, 1);
  return TRUE;
}

bool StopRequested() { return stopRequested != 0; }

void Pause() { Sleep(1); }

// Commands are in the ANSI code page; a console shows them right only when
// given as UTF-16. Anything else (a pipe, a file) gets the bytes as they
// are.
bool WriteLine(const std::string& line) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (GetConsoleMode(out, &mode)) {
    std::string text = line + "\r\n";
    int wide = MultiByteToWideChar(CP_ACP, 0, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
    std::wstring buffer(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                        &buffer[0], wide);
    DWORD written;
    return WriteConsoleW(out, buffer.data(), static_cast<DWORD>(wide),
                         &written, nullptr) != 0;
  }
  std::string text = line + "\n";
  return fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  ListenOptions options;
  int status = 0;
  if (!TakeListenOptions(argc, argv, &options, &status))
    return status;

  // Sections from the page file start zeroed.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr,
                                      PAGE_READWRITE, 0, BlockSize,
                                      SharedObjectName);
  if (mapping != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mapping);
    fprintf(stderr,
            "tarvlisten: a shared object %s already exists, so another "
            "receiver is running; it was not touched\n",
            SharedObjectName);
    return 1;
  }
  if (mapping == nullptr) {
    fprintf(stderr, "tarvlisten: cannot create the shared object (error %lu)\n",
            GetLastError());
    return 1;
  }
  const unsigned char* block = static_cast<const unsigned char*>(
      MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, BlockSize));
  if (block == nullptr) {
    fprintf(stderr, "tarvlisten: cannot map the shared object (error %lu)\n",
            GetLastError());
    CloseHandle(mapping);
    return 1;
  }

  SetConsoleCtrlHandler(RequestStop, TRUE);
  // Sleep(1) sleeps a whole scheduler tick, 15.6 ms, unless asked for less.
  timeBeginPeriod(1);
  fprintf(stderr, "tarvlisten: listening on %s; Ctrl-C stops\n",
          SharedObjectName);
  ListenForCommands(block, options.count, {StopRequested, Pause, WriteLine});
  timeEndPeriod(1);
  // The object goes away with its last handle.
  UnmapViewOfFile(block);
  CloseHandle(mapping);
  return 0;
}
