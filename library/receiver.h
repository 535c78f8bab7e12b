#ifndef TARVCMD_LIBRARY_RECEIVER_H_
#define TARVCMD_LIBRARY_RECEIVER_H_

// The library's receiver: its object, made anew or taken over from a
// declared receiver that is gone, the record in which it declares itself
// (receiver_record.h), and what each take tells the forward that waits.

#include <stdint.h>

#include "answer_channel.h"
#include "object_platform.h"

// Milliseconds between two looks of a waiting receiver or watch that
// nothing wakes: often enough to see every command of forwarders that
// space their stores StoreInterval apart and wake nobody, such as older
// ones. On Windows a wait ends at a clock tick, every 15.6 ms unless a
// program asked for finer ones, and a wait of 15 ms ends at the next tick
// but one only when it began 0.6 ms or more after the last.
constexpr int LookInterval = 15;
// The same for a receiver whose every forwarder wakes it.
constexpr int WakesAloneLookInterval = 1000;
// A receiver that closes leaves its record with process 0, then removes
// its object and lets its sign go. One started in between waits this many
// milliseconds at the most for that, looking every CloseLookInterval, and
// then takes the object over or makes a new one.
constexpr int CloseWaitLimit = 500, CloseLookInterval = 1;

struct ReceiverOptions {
  bool declare = true;
  bool context = true;     // each forward's context, in an area of its own
  int pace = DefaultPace;  // within MinimumPace and MaximumPace
  bool front = true;
  bool wakesAlone = false;
  bool answers = true;  // answers to senders that wait, where it acknowledges
};

// What a receiver or a watch holds, and how it waits.
struct HeldObject {
  ReachedObject object;
  ObjectPlace place;  // a receiver's: where its object is
  ReceiverSignals signals;
  bool declared = false;            // a receiver that wrote its record
  bool acknowledges = false;        // its record asks for acknowledgements
  size_t contextLength = 0;         // the context's area it asked for, or 0
  AnswerChannel answers = nullptr;  // where it gives answers, or none
  int lookInterval = LookInterval;
  // A receiver's: the sequence of the command taken last, from the record
  // as it read once claimed, or 0 in a new object.
  uint8_t lastTaken = 0;
};

// Makes the receiver's object, whole with its record before any forward
// finds it, or, where a receiver that declared itself left one and no
// longer runs, or one that ended as it claimed it, takes it over at once,
// in turn with the forwards: of two that try at once, one does. One whose
// receiver is closing is waited for, up to CloseWaitLimit, and a name
// removed meanwhile is tried anew. An object of anyone else's, one
// without a record, or one whose receiver runs, is never taken over
// (Exists). Failed, with the system's error code in `*systemError`, when
// it cannot be had. A receiver that cannot hold its sign does not declare
// itself.
Creation MakeReceiver(const ReceiverOptions& options, HeldObject* made,
                      int* systemError);

// Leaves the record to the next receiver, where it is still this one's,
// and removes the object: on POSIX its name, while that stands for it; on
// Windows this handle, as the object goes with its last one.
void CloseReceiver(const HeldObject& receiver);

// Tells the forward that waits for it that the command of `sequence` was
// taken.
void AcknowledgeTake(const HeldObject& receiver, uint8_t sequence);

#endif  // TARVCMD_LIBRARY_RECEIVER_H_
