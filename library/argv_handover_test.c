/* main's argv hands over to TarvSendArguments as it is, in C and, through
 * argv_handover_test.cc, in C++, as do the other forms of an argument
 * list: built with every warning an error, incompatible pointer types
 * among them as GCC 14 makes them by default. The build is the test; the
 * program is never run. */
#include <tarv.h>

#if defined(_WIN32)
#include <wchar.h>

/* wmain's argv, and what CommandLineToArgvW gives, hand over as they are
 * too. */
static TarvStatus HandOverWide(int argc, wchar_t** argv) {
  wchar_t* const* fixed = argv;
  const wchar_t* words[] = {L"open", L"notes.txt"};
  TarvStatus status = TarvSendArgumentsW(argc - 1, argv + 1);
  if (status == TarvOk)
    status = TarvSendArgumentsW(argc - 1, fixed + 1);
  if (status == TarvOk)
    status = TarvSendArgumentsW(2, words);
  return status;
}
#endif

int main(int argc, char** argv) {
  char* const* fixed = argv;
  const char* words[] = {"open", "notes.txt"};
  const char* const* list = words;
  TarvStatus status = TarvSendArguments(argc - 1, argv + 1);
  if (status == TarvOk)
    status = TarvSendArguments(argc - 1, fixed + 1);
  if (status == TarvOk)
    status = TarvSendArguments(2, words);
  if (status == TarvOk)
    status = TarvSendArguments(2, list);
  if (status == TarvOk)
    status = TarvSendArguments(0, 0);
#if defined(_WIN32)
  if (status == TarvOk)
    status = HandOverWide(0, 0);
#endif
  return status == TarvOk ? 0 : 1;
}
