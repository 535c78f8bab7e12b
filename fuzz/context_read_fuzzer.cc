// A receiver's reading of any bytes in the context's area, in a buffer of
// exactly the area's size, so that the sanitizer sees any access beyond
// it. What it takes for a context holds its strings within Used, and
// reads back the same once written anew.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "context_reading.h"
#include "forward_context.h"

namespace {

size_t Copy(const std::string& text, char* out, size_t capacity) {
  memcpy(out, text.data(), text.size() < capacity ? text.size() : capacity);
  return text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The area starts on a page, so its words are aligned.
  unsigned char* area = static_cast<unsigned char*>(malloc(size));
  memcpy(area, data, size);
  ForwardContext context;
  if (ReadForwardContext(area, size, &context)) {
    uint32_t used;
    memcpy(&used, area + ContextUsedAt, 4);
    size_t strings = 8 + context.directory.size() + context.token.size();
    for (const std::string& argument : context.arguments)
      strings += 4 + argument.size();
    CHECK(strings == used);
    CHECK(context.generation != 0 && context.generation % 2 == 0);

    unsigned char* again = static_cast<unsigned char*>(malloc(size));
    memset(again, 0, size);
    ContextSource source = {
        &context, static_cast<int>(context.arguments.size()),
        [](const void* data, int index, char* out, size_t capacity) {
          return Copy(static_cast<const ForwardContext*>(data)->arguments.at(
                          static_cast<size_t>(index - 1)),
                      out, capacity);
        },
        [](const void* data, char* out, size_t capacity) {
          return Copy(static_cast<const ForwardContext*>(data)->directory, out,
                      capacity);
        },
        [](const void* data, char* out, size_t capacity, uint32_t* kind) {
          const ForwardContext* c = static_cast<const ForwardContext*>(data);
          *kind = c->tokenKind;
          return Copy(c->token, out, capacity);
        }};
    WriteForwardContext(again, size, context.sequence, source);
    ForwardContext reread;
    CHECK(ReadForwardContext(again, size, &reread));
    CHECK(reread.flags == 0 && reread.sequence == context.sequence &&
          reread.directory == context.directory &&
          reread.token == context.token &&
          reread.arguments == context.arguments);
    free(again);
  }
  free(area);
  return 0;
}
