// The forwarder on Windows: arguments split from GetCommandLineA(), and the
// receiver's named file-mapping object.

#include <windows.h>

#include "command_line_split.h"
#include "forward_command_line.h"
#include "platform.h"
#include "shared_command_block.h"

namespace {

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

// Where CopyArgument left off: the argument it read last, and where the
// one after it starts.
int lastIndex;
const char* nextArgument;

}  // namespace

// The C runtime's argv follows other quoting rules, so the line is split
// here.
int ArgumentCount() { return CountArguments(GetCommandLineA(), IsLeadByte); }

size_t CopyArgument(int index, char* out, size_t capacity) {
  if (nextArgument == nullptr || index <= lastIndex) {
    nextArgument = SkipProgramName(GetCommandLineA(), IsLeadByte);
    lastIndex = 0;
  }
  SplitArgument argument{nextArgument, 0};
  while (lastIndex < index) {
    bool wanted = lastIndex + 1 == index;
    argument = NextArgument(argument.next, IsLeadByte, wanted ? out : nullptr,
                            wanted ? capacity : 0);
    ++lastIndex;
  }
  nextArgument = argument.next;
  return argument.length;
}

ObjectHandle OpenSharedObject() {
  return OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, SharedObjectName);
}

// Views come in whole pages, but a section smaller than the block would
// still leave the block's end outside the object: leave such a one alone.
void* MapSharedObject(ObjectHandle handle) {
  void* view = MapViewOfFile(handle, FILE_MAP_WRITE, 0, 0, 0);
  if (view == nullptr)
    return nullptr;
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(view, &region, sizeof region) == 0 ||
      region.RegionSize < BlockSize) {
    UnmapViewOfFile(view);
    return nullptr;
  }
  return view;
}

void UnmapSharedObject(void* view) { UnmapViewOfFile(view); }

void CloseSharedObject(ObjectHandle handle) { CloseHandle(handle); }

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ForwardCommandLine();
  return 0;
}
