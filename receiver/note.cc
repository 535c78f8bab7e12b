/*
 * Joins prefix and message first, so one WriteErrorLine call carries both.
 */
#include "note.h"

#include "listen_platform.h"

void Note(const std::string& message) {
  WriteErrorLine("tarvlisten: " + message);
}
