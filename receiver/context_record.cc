/*
 * Builds one line of escaped fields from a command's text and what the handle tells of its
 * context. ContextRecord asks for the argument count first, since that settles whether there is a
 * context at all, then for the arguments, directory and token in the order of their fields. Those
 * strings come through Fetch, which enlarges its buffer when needed, and are escaped by
 * RecordValue.
 */
#include "context_record.h"

#include <vector>

#include "command_reader.h"

std::string RecordValue(const std::string& bytes) {
  return EscapedBytes(bytes, [](unsigned char byte) {
    return byte <= 0x20 || byte == 0x7F || byte == '\\';
  });
}

namespace {

// A string that a context call gives, whatever its length: `call` takes
// the buffer, its capacity and where the length goes.
template <typename Call>
TarvStatus Fetch(Call call, std::string* out) {
  std::vector<char> text(4096);
  int32_t length = 0;
  TarvStatus status =
      call(text.data(), static_cast<int32_t>(text.size()), &length);
  // A length equal to the capacity also needs a second call, since one byte beyond the text is
  // kept free: 4096 retries with 4097.
  if (status == TarvOk && static_cast<size_t>(length) >= text.size()) {
    text.resize(static_cast<size_t>(length) + 1);
    status = call(text.data(), static_cast<int32_t>(text.size()), &length);
  }
  if (status == TarvOk)
    out->assign(text.data(), static_cast<size_t>(length));
  return status;
}

const char* KindName(int32_t kind) {
  switch (kind) {
    case TarvTokenActivation:
      return "activation";
    case TarvTokenStartup:
      return "startup";
    default:
      return "none";
  }
}

}  // namespace

std::string ContextRecord(TarvHandle handle, const std::string& text) {
  std::string line = "text=" + RecordValue(text);
  int32_t count = 0;
  TarvStatus counted = TarvContextArgumentCount(handle, &count);
  // Without a context the later calls have nothing to tell, so the line ends here.
  if (counted == TarvNoContext)
    return line + " no-context";
  if (counted == TarvLeftOut) {
    line += " args-left-out";
  } else {
    line += " argc=" + std::to_string(count);
    for (int32_t i = 0; i < count; ++i) {
      std::string argument;
      Fetch(
          [&](char* out, int32_t capacity, int32_t* length) {
            return TarvContextArgument(handle, i, out, capacity, length);
          },
          &argument);
      line += " arg=" + RecordValue(argument);
    }
  }
  std::string directory;
  switch (Fetch(
      [&](char* out, int32_t capacity, int32_t* length) {
        return TarvContextDirectory(handle, out, capacity, length);
      },
      &directory)) {
    case TarvOk:
      line += " cwd=" + RecordValue(directory);
      break;
    case TarvUnnamedDirectory:
      line += " cwd-unnamed";
      break;
    default:
      line += " cwd-left-out";
      break;
  }
  std::string token;
  // The call below sets this through the lambda's capture, so it is read only after Fetch returns.
  // The kind is shown even when the token is left out.
  int32_t kind = TarvTokenNone;
  TarvStatus tokenStatus = Fetch(
      [&](char* out, int32_t capacity, int32_t* length) {
        return TarvContextToken(handle, out, capacity, length, &kind);
      },
      &token);
  line += std::string(" token-kind=") + KindName(kind);
  line += tokenStatus == TarvOk ? " token=" + RecordValue(token)
                                : std::string(" token-left-out");
  return line;
}
