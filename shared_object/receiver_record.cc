/*
 * Keeps the receiver's record inside the shared view, word by word through the block_publication
 * calls. A reader trusts the fields only after length, magic and version pass; otherwise it gets a
 * default record. Writing fills the fields first and the magic last, while claiming and leaving
 * touch the process id alone.
 */
#include "receiver_record.h"

#include <string.h>

#include "block_publication.h"

ReceiverRecord ReadReceiverRecord(const unsigned char* view, size_t length) {
  ReceiverRecord record;
  // Checked before any read, so that a short view is not read past its end.
  if (length < RecordEnd)
    return record;
  uint32_t magic[2] = {ReadPublishedWord(view, MagicAt),
                       ReadPublishedWord(view, MagicAt + 4)};
  if (memcmp(magic, RecordMagic, sizeof magic) != 0 ||
      ReadPublishedWord(view, VersionAt) != RecordVersion)
    return record;
  record.whole = true;
  record.asks = ReadPublishedWord(view, AsksAt);
  record.processId = ReadPublishedWord(view, ProcessIdAt);
  record.processStart =
      ReadPublishedWord(view, ProcessStartAt) |
      static_cast<uint64_t>(ReadPublishedWord(view, ProcessStartAt + 4)) << 32;
  // Clamped while still unsigned: a stored -1 reads as 4294967295 and becomes MaximumPace, not a
  // negative wait.
  uint32_t pace = ReadPublishedWord(view, PaceAt);
  record.pace = pace < MinimumPace   ? MinimumPace
                : pace > MaximumPace ? MaximumPace
                                     : static_cast<int>(pace);
  return record;
}

void WriteReceiverRecord(unsigned char* view, const ReceiverRecord& record,
                         uint8_t taken) {
  PublishWord(view, VersionAt, RecordVersion);
  PublishWord(view, AsksAt, record.asks);
  PublishWord(view, PaceAt, static_cast<uint32_t>(record.pace));
  PublishWord(view, ProcessStartAt, static_cast<uint32_t>(record.processStart));
  PublishWord(view, ProcessStartAt + 4,
              static_cast<uint32_t>(record.processStart >> 32));
  PublishWord(view, TakenAt, taken);
  // Clears what an earlier record left in the words after TakenAt.
  for (size_t at = TakenAt + 4; at < RecordEnd; at += 4)
    PublishWord(view, at, 0);
  PublishWord(view, ProcessIdAt, record.processId);
  uint32_t magic[2];
  memcpy(magic, RecordMagic, sizeof magic);
  // Until both magic words stand, a fresh view fails the reader's check, so a half-filled record
  // is not taken as whole.
  PublishWord(view, MagicAt + 4, magic[1]);
  PublishWord(view, MagicAt, magic[0]);
}

bool ClaimReceiverRecord(unsigned char* view, uint32_t from, uint32_t to) {
  return ExchangePublishedWord(view, ProcessIdAt, from, to);
}

void LeaveReceiverRecord(unsigned char* view) {
  // The magic stays, so the record still reads as whole, with process id 0.
  PublishWord(view, ProcessIdAt, 0);
}

void PublishTaken(unsigned char* view, uint8_t sequence) {
  PublishWord(view, TakenAt, sequence);
}

uint8_t ReadTaken(const unsigned char* view) {
  return static_cast<uint8_t>(ReadPublishedWord(view, TakenAt));
}
