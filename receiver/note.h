#ifndef TARVCMD_RECEIVER_NOTE_H_
#define TARVCMD_RECEIVER_NOTE_H_

#include <string>

// Tells the user `message` on standard error, after the program's name:
// what tarvlisten says of itself, kept apart from the commands it prints.
void Note(const std::string& message);

#endif  // TARVCMD_RECEIVER_NOTE_H_
