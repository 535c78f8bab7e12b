/* A receiver that reaches tarv.dll as a foreign-function interface does
 * (C#'s P/Invoke, Python's ctypes, VBA's Declare, AutoHotkey's DllCall):
 * by LoadLibrary and the exported names alone, with no header and no
 * import library. It takes the forwards of the tarvcmd.exe given, 45 in a
 * row, each once the one before is taken, and tells whether every one
 * arrived. Usage:
 * receive_through_dll TARVCMD.EXE */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

typedef int32_t(WINAPI* CreateReceiver)(int32_t*);
typedef int32_t(WINAPI* WaitForCommand)(int32_t, int32_t, char*, int32_t,
                                        int32_t*, int32_t*, int32_t*);
typedef int32_t(WINAPI* Close)(int32_t);
typedef const char*(WINAPI* StatusText)(int32_t);

enum { Forwards = 45 };

static volatile LONG taken;

static DWORD WINAPI Forward(void* tarvcmd) {
  for (int i = 0; i < Forwards; ++i) {
    char line[MAX_PATH + 40];
    snprintf(line, sizeof line, "\"%s\" forward %d", (const char*)tarvcmd, i);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &process))
      return 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    /* What arrives then tells of the DLL, not of how soon a busy machine
     * woke the receiver. */
    for (int wait = 0;
         InterlockedCompareExchange(&taken, 0, 0) <= i && wait < 10000; ++wait)
      Sleep(1);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: receive_through_dll TARVCMD.EXE\n");
    return 2;
  }
  if (GetFileAttributesA(argv[1]) == INVALID_FILE_ATTRIBUTES) {
    fprintf(stderr, "receive_through_dll: no %s (not built?)\n", argv[1]);
    return 77;
  }
  HMODULE tarv = LoadLibraryA("tarv.dll");
  if (tarv == NULL) {
    fprintf(stderr, "receive_through_dll: no tarv.dll\n");
    return 1;
  }
  CreateReceiver create =
      (CreateReceiver)(void*)GetProcAddress(tarv, "TarvCreateReceiver");
  WaitForCommand wait =
      (WaitForCommand)(void*)GetProcAddress(tarv, "TarvWaitForCommand");
  Close close = (Close)(void*)GetProcAddress(tarv, "TarvClose");
  StatusText text = (StatusText)(void*)GetProcAddress(tarv, "TarvStatusText");
  if (!create || !wait || !close || !text) {
    fprintf(stderr, "receive_through_dll: tarv.dll lacks a name\n");
    return 1;
  }
  int32_t receiver;
  int32_t status = create(&receiver);
  if (status != 0) {
    fprintf(stderr, "receive_through_dll: %s\n", text(status));
    return 1;
  }
  HANDLE forwarder = CreateThread(NULL, 0, Forward, argv[1], 0, NULL);
  int wrong = 0, missed = 0;
  while (taken < Forwards) {
    char command[3000], expected[40];
    int32_t length, sequence, lost;
    status = wait(receiver, 10000, command, sizeof command, &length, &sequence,
                  &lost);
    if (status != 0)
      break;
    snprintf(expected, sizeof expected, "forward %d", (int)taken);
    wrong += strcmp(command, expected) != 0;
    missed += lost;
    InterlockedIncrement(&taken);
  }
  WaitForSingleObject(forwarder, INFINITE);
  close(receiver);
  printf("receive_through_dll: %d taken, %d wrong, %d missed (%s)\n",
         (int)taken, wrong, missed, text(status));
  return taken == Forwards && wrong == 0 && missed == 0 ? 0 : 1;
}
