#ifndef TARVCMD_TESTS_STRESS_READER_H_
#define TARVCMD_TESTS_STRESS_READER_H_

// A receiver that watches a block while many forwarders store into it, and
// tallies what it saw.

#include <atomic>
#include <set>
#include <thread>

#include "block_model.h"
#include "command_reader.h"

inline StressTally WatchBlock(const unsigned char* view,
                              const std::atomic<bool>& stop, int sent) {
  StressTally tally;
  std::set<int> seen;
  uint8_t last = view[0];
  for (;;) {
    bool stopping = stop.load();  // one last look after the forwarders end
    ReceivedCommand command;
    if (ReadNewCommand(view, &last, &command)) {
      int id = WholeStressCommand(command.text);
      if (id < 0)
        ++tally.torn;
      else
        seen.insert(id);
    } else if (stopping) {
      break;
    } else {
      std::this_thread::yield();
    }
  }
  tally.whole = static_cast<int>(seen.size());
  tally.missed = sent - tally.whole;
  return tally;
}

#endif  // TARVCMD_TESTS_STRESS_READER_H_
