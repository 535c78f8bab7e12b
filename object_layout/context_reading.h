#ifndef TARVCMD_OBJECT_LAYOUT_CONTEXT_READING_H_
#define TARVCMD_OBJECT_LAYOUT_CONTEXT_READING_H_

// A receiver's reading of the context area (forward_context.h): a copy
// bounded by the area, whatever a peer wrote there, and the rule that
// ties a context to the command it came with.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "forward_context.h"

struct ForwardContext {
  uint32_t generation = 0;
  uint8_t sequence = 0;
  uint32_t flags = 0;
  uint32_t tokenKind = TokenNone;
  std::string directory, token;
  std::vector<std::string> arguments;
};

// Copies the context from the `length` bytes of the area at `area`, and
// reads the copy. False where there is none to be had: never written,
// being written, written anew during the copy, or not well formed.
bool ReadForwardContext(const unsigned char* area, size_t length,
                        ForwardContext* context);

// Reads the `length` bytes of a copied area: false where they are not a
// well-formed context, whose strings end where Used says. The generation
// is not judged here.
bool ParseForwardContext(const unsigned char* copy, size_t length,
                         ForwardContext* context);

// What a receiver keeps between takes: the generation of the context that
// it gave to a command last, or found to belong to one gone by.
struct ContextMemory {
  uint32_t passed = 0;
};

// Whether `context`, read once the command of `sequence` was taken, is
// that command's own. A context is given to one command at the most, so a
// command with none never shows the one before it, even once the
// sequence has come round again. One for the command after (being
// stored) stays new.
bool ContextOfCommand(const ForwardContext& context, uint8_t sequence,
                      ContextMemory* memory);

#endif  // TARVCMD_OBJECT_LAYOUT_CONTEXT_READING_H_
