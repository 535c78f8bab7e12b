#ifndef TARVCMD_TESTS_STRESS_H_
#define TARVCMD_TESTS_STRESS_H_

// Many forwarders storing into one block at once, and a receiver that
// watches it and tallies what it saw.

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "block_watcher.h"

// Stores take turns and come StoreInterval apart, so these take about
// StressForwarders * StressCommands * 25 ms.
constexpr int StressForwarders = 8, StressCommands = 25;

// Commands for many forwarders at once: each tells who sent it, and its
// length and filling follow from that, so a mix of two is recognised. The
// first space splits it into the two arguments that are forwarded. The
// filling is never empty, since a Windows command line drops a trailing
// space.
inline std::string StressCommand(int worker, int index) {
  int id = worker * 1000 + index;
  return "w" + std::to_string(worker) + " c" + std::to_string(index) + " " +
         std::string(static_cast<size_t>(1 + id * 37 % 400),
                     static_cast<char>('a' + id % 26));
}

// The id of the stress command `text` is, whole; -1 when it is none.
inline int WholeStressCommand(const std::string& text) {
  int worker, index;
  if (sscanf(text.c_str(), "w%d c%d ", &worker, &index) != 2 || worker < 0 ||
      index < 0 || index > 999)
    return -1;
  return StressCommand(worker, index) == text ? worker * 1000 + index : -1;
}

// What a reader saw of a burst of stress commands.
struct StressTally {
  int whole = 0;   // distinct commands read whole
  int torn = 0;    // reads that were no whole command, in a look on time
  int missed = 0;  // commands never read whole
  // Commands that the sequence says went by unseen between looks on time.
  int missedOnTime = 0;
};

// Runs `forward(worker, index)` for every stress command, a thread for each
// forwarder, while a reader looks at `view` every millisecond; counts the
// forwards for which it returned false in `*failures`. A read is torn by a
// store that begins while it copies the text, which the spacing holds off
// for PromisedGap after the store it read, itself after the look before
// began: only a late look may be torn with the spacing kept.
template <typename Forward>
StressTally RunStress(const unsigned char* view, Forward forward,
                      int* failures) {
  BlockWatcher reader(view, std::chrono::milliseconds(1));
  std::atomic<int> failed{0};
  std::vector<std::thread> forwarders;
  for (int worker = 0; worker < StressForwarders; ++worker) {
    forwarders.emplace_back([&, worker] {
      for (int index = 0; index < StressCommands; ++index)
        if (!forward(worker, index))
          ++failed;
    });
  }
  for (std::thread& forwarder : forwarders)
    forwarder.join();
  reader.Stop();
  StressTally tally;
  std::set<int> seen;
  int tornLate = 0;
  for (const Sighting& sighting : reader.sightings()) {
    int id = WholeStressCommand(sighting.text);
    if (id >= 0)
      seen.insert(id);
    else if (sighting.late())
      ++tornLate;
    else
      ++tally.torn;
  }
  tally.whole = static_cast<int>(seen.size());
  tally.missed = StressForwarders * StressCommands - tally.whole;
  tally.missedOnTime = reader.missedOnTime();
  *failures = failed.load();
  printf("%d commands: %d seen whole, %d reads torn, %d missed\n",
         StressForwarders * StressCommands, tally.whole, tally.torn,
         tally.missed);
  if (tornLate > 0)
    printf("(%d read(s) torn in late looks)\n", tornLate);
  return tally;
}

#endif  // TARVCMD_TESTS_STRESS_H_
