/* The floor for startup figures on Windows: a GUI-subsystem program with
   no C runtime, built as tarvcmd.exe is, whose entry point ends the
   process at once. */
#include <windows.h>

__attribute__((noreturn, force_align_arg_pointer)) void TarvcmdStart(void) {
  ExitProcess(0);
}
