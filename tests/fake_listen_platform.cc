/*
 * Plays the system for tests of the listening side, with answers taken from the fields of
 * `listener` and the object's bytes kept in `fake.object`. Creation zeroes those bytes and hands
 * out their address, and several later calls check that they are given the same handle or view
 * back. Hooks run inside the calls, so a test can act between two steps of the code under test. No
 * call really waits: WaitForStore and Pause just move `listener.clock` on, and StopRequested turns
 * true once the scripted pauses are used up.
 */
#include "fake_listen_platform.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "answer.h"

FakeListener listener;

// The ticket goes in first, under the sequence that the coming store will give the block. Once
// FakeStore has moved byte 0 on, NextSequence would name the store after this one.
void FakeStoreWaiting(const std::string& text, uint64_t ticket) {
  WriteTicket(fake.object.data(), ticket, NextSequence(fake.object[0]));
  FakeStore(text);
}

std::vector<AnswerPut> AnswersPut() {
  std::vector<AnswerPut> read;
  for (const auto& [ticket, bytes] : listener.answersPut) {
    Answer answer;
    // An answer that cannot be read fails the test but does not end the loop, so the list keeps
    // one entry for each put, in the order put.
    EXPECT_TRUE(ReadAnswer(bytes.data(), bytes.size(), ticket, &answer));
    read.push_back({ticket, answer.state, answer.status,
                    std::string(reinterpret_cast<const char*>(answer.words),
                                answer.length)});
  }
  return read;
}

void PrintTo(const AnswerPut& put, std::ostream* out) {
  *out << "{ticket " << put.ticket << ", state " << put.state << ", status "
       << put.status << ", words '" << put.words << "'}";
}

const char* ShownObjectName() { return "/Name"; }

Creation CreateSharedObject(const ObjectPlace& place, size_t size,
                            ReachedObject* created, int* systemError) {
  fake.calls.push_back(place.inFolder ? "create:" + std::string(place.path)
                                      : "create");
  listener.createdSize = size;
  if (listener.creation == Creation::Failed)
    *systemError = 28;
  if (listener.creationAt != nullptr)
    listener.creation = listener.creationAt(++listener.creations);
  if (listener.creation != Creation::Created)
    return listener.creation;
  // The object grows here but never shrinks, and growing may move its bytes, so the view is taken
  // only after this.
  if (fake.object.size() < size)
    fake.object.resize(size);
  // A new object is zeros.
  std::fill(fake.object.begin(), fake.object.end(), 0);
  created->handle = &fake.handle;
  created->view = fake.object.data();
  created->length = size;
  // The hook runs on a finished, zeroed object, so what it writes there stays. It must not make
  // the object grow, as `created->view` already points into it.
  if (listener.atCreate)
    listener.atCreate();
  return Creation::Created;
}

Creation NameSharedObject(const ObjectPlace& place,
                          const ReachedObject& created, int* systemError) {
  fake.calls.push_back(place.inFolder ? "name:" + std::string(place.path)
                                      : "name");
  EXPECT_EQ(created.handle, &fake.handle);
  if (listener.atName)
    listener.atName();
  if (listener.naming == Creation::Failed)
    *systemError = 17;
  return listener.naming;
}

void RemoveSharedObject(const ObjectPlace& place,
                        const ReachedObject& created) {
  fake.calls.push_back(place.inFolder ? "remove:" + std::string(place.path)
                                      : "remove");
  EXPECT_EQ(created.handle, &fake.handle);
  EXPECT_EQ(created.view, fake.object.data());
}

void BeginListening() { fake.calls.push_back("begin"); }

// The count of waits has to pass the number of pauses, not just reach it. With two pauses, waits 1
// and 2 run them and leave `paused` at 2; the third runs none and makes it 3, and the next look
// stops.
bool StopRequested() {
  ++listener.stopChecks;
  return listener.paused > listener.pauses.size() ||
         (listener.stopAtCheck > 0 &&
          listener.stopChecks >= listener.stopAtCheck);
}

bool SharedObjectGone(ObjectHandle handle) {
  EXPECT_EQ(handle, &fake.handle);
  return listener.gone;
}

void WaitForStore(const ReceiverSignals&, const unsigned char* view, uint32_t,
                  int milliseconds) {
  EXPECT_EQ(view, fake.object.data());
  // The clock moves by the whole time before the hook runs, even when the hook stores a command.
  listener.clock += milliseconds;
  listener.waits.push_back(milliseconds);
  if (listener.paused < listener.pauses.size())
    listener.pauses[listener.paused]();
  ++listener.paused;
}

void SetTextEncoding(TextEncoding encoding) { listener.encoding = encoding; }

bool WriteLine(const std::string& line) {
  if (listener.linesUntilOutputFails == 0) {
    listener.outputFailed = true;
    return false;
  }
  // From -1 the count only moves further from 0, so output does not fail. From 2, two lines are
  // kept and the third fails, as do those after it, since the count stays at 0.
  --listener.linesUntilOutputFails;
  listener.out.push_back(line);
  return true;
}

void WriteErrorLine(const std::string& line) { listener.err.push_back(line); }

Output FinishOutput(int* systemError) {
  if (!listener.outputFailed)
    return Output::Written;
  *systemError = 28;
  return listener.outputFailure;
}

std::string UserName(uint32_t id) {
  if (!listener.userName.empty())
    return listener.userName;
  return id == 1000 ? "alice" : id == 1001 ? "bob" : std::to_string(id);
}

std::string ErrorText(int code) { return "error " + std::to_string(code); }

void SetErrorTextUtf8(bool) {}

bool ExistsInOtherSession() { return listener.otherSession; }

bool LookAtRefusedObject(const ObjectPlace&, ObjectFacts* facts) {
  if (!listener.refused.known)
    return false;
  *facts = listener.refused;
  return true;
}

int64_t Milliseconds() { return listener.clock; }

void Pause(int milliseconds) {
  fake.calls.push_back("pause:" + std::to_string(milliseconds));
  listener.clock += milliseconds;
  if (listener.atPause)
    listener.atPause();
}

bool NameStandsFor(const ObjectPlace&, ObjectHandle handle) {
  EXPECT_EQ(handle, &fake.handle);
  if (listener.atNameLook)
    listener.atNameLook();
  return listener.nameStands;
}

bool HoldReceiverSign(ObjectHandle handle) {
  fake.calls.push_back("sign");
  EXPECT_EQ(handle, &fake.handle);
  return listener.signHeld;
}

uint32_t ThisProcessId() { return 4242; }

uint64_t ThisProcessStart() { return 0x1122334455667788ull; }

namespace {

// Two variables, so that their addresses differ and SignalTaken can tell the taken signal from the
// wake signal.
int wakeSignal, takenSignal;  // only their addresses are handed out

}  // namespace

ReceiverSignals OpenReceiverSignals() {
  return {listener.wakeSignal ? &wakeSignal : nullptr,
          listener.takenSignal ? &takenSignal : nullptr};
}

void CloseReceiverSignals(const ReceiverSignals&) {}

void SignalTaken(const ReceiverSignals& signals, const unsigned char* view) {
  EXPECT_EQ(signals.taken, &takenSignal);
  EXPECT_EQ(view, fake.object.data());
  // The value is read from the block as the signal is given, so a signal sent before the take is
  // written shows the older value in the log.
  fake.calls.push_back("taken:" + std::to_string(ReadTaken(view)));
}

namespace {

int channel, waiting;  // only their addresses are handed out

}  // namespace

AnswerChannel OpenAnswerChannel(uint64_t* name) {
  *name = 0xC0FFEE;
  return listener.answerChannel ? &channel : nullptr;
}

void TakeInRequests(AnswerChannel handle) { EXPECT_EQ(handle, &channel); }

void HoldAnswerWay(AnswerChannel handle, uint64_t) {
  EXPECT_EQ(handle, &channel);
}

bool PutAnswer(AnswerChannel handle, uint64_t ticket,
               const unsigned char* answer, size_t length) {
  EXPECT_EQ(handle, &channel);
  fake.calls.push_back("answer");
  listener.answersPut.push_back({ticket, {answer, answer + length}});
  if (listener.atAnswerPut)
    listener.atAnswerPut();
  return listener.answerReaches;
}

void CloseAnswerChannel(AnswerChannel handle) { EXPECT_EQ(handle, &channel); }

AnswerWait BeginAnswerWait(const ReceiverRecord& record, uint64_t* ticket) {
  fake.calls.push_back("answer-wait:" + std::to_string(record.processId));
  *ticket = listener.ticket;
  return listener.answerWait ? &waiting : nullptr;
}

AnswerEnd WaitForAnswer(AnswerWait handle, int milliseconds,
                        unsigned char* buffer, size_t* length) {
  EXPECT_EQ(handle, &waiting);
  listener.answerWaitMilliseconds = milliseconds;
  fake.calls.push_back("wait-answer");
  if (listener.atAnswerWait)
    listener.atAnswerWait();
  // Read after the hook, which can therefore still set the answer. The copy stops at AnswerSize,
  // which the caller's buffer must have room for; with nothing in `answerCame` the length is 0,
  // whatever `answerEnd` says.
  size_t copied = std::min(listener.answerCame.size(), AnswerSize);
  std::copy(listener.answerCame.begin(), listener.answerCame.begin() + copied,
            buffer);
  *length = copied;
  return listener.answerEnd;
}

void EndAnswerWait(AnswerWait handle) {
  EXPECT_EQ(handle, &waiting);
  fake.calls.push_back("answer-end");
}
