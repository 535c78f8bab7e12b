/*
 * Grows the text in place: each argument is read straight into the room left, so no second buffer
 * is needed.
 */
#include "join_arguments.h"

size_t JoinArguments(int count, ArgumentReader read, char* out,
                     size_t capacity) {
  size_t length = 0;
  for (int index = 1; index <= count && length < capacity; ++index) {
    if (index > 1)
      out[length++] = ' ';
    size_t room = capacity - length;
    size_t argument = read(index, out + length, room);
    // A cut argument still reports its full length: with 5 bytes of room, one of 9 adds 5.
    length += argument < room ? argument : room;
  }
  return length;
}
