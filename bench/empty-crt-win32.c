/* A second floor on Windows: a GUI-subsystem program that does nothing,
   linked with the C runtime (msvcrt.dll) as mingw links by default. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line,
                   int show) {
  (void)instance;
  (void)previous;
  (void)line;
  (void)show;
  return 0;
}
