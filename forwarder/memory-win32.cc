// tarvcmd.exe links no C runtime, but the compiler emits calls to memcpy
// and memset for block copies and clears, and the code calls memcpy
// itself. So they are supplied here, as the string instructions, which a
// compiler cannot turn back into calls to themselves.

#include <stddef.h>

extern "C" void* memcpy(void* to, const void* from, size_t size) {
  void* start = to;
  asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(size) : : "memory");
  return start;
}

extern "C" void* memset(void* to, int byte, size_t size) {
  void* start = to;
  asm volatile("rep stosb" : "+D"(to), "+c"(size) : "a"(byte) : "memory");
  return start;
}
