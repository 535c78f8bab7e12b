#include <windows.h>

#include "library_platform.h"
#include "shared_command_block.h"

const char* ShownObjectName() { return SharedObjectName; }

void Pause() { Sleep(1); }

int64_t Milliseconds() { return static_cast<int64_t>(GetTickCount64()); }

// Sleep(1) sleeps a whole scheduler tick, 15.6 ms, unless the timer is
// asked for its finest.
void BeginFineTicks() { timeBeginPeriod(1); }

void EndFineTicks() { timeEndPeriod(1); }

void AllowAnyForeground() { AllowSetForegroundWindow(ASFW_ANY); }

std::string UserName(uint32_t id) { return std::to_string(id); }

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

// An object there that we may not open is still there.
bool ExistsInOtherSession() {
  std::string global = std::string("Global\\") + SharedObjectName;
  HANDLE handle = OpenFileMappingA(FILE_MAP_READ, FALSE, global.c_str());
  if (handle == nullptr)
    return GetLastError() == ERROR_ACCESS_DENIED;
  CloseHandle(handle);
  return true;
}
