#include "fake_listen_platform.h"

#include <gtest/gtest.h>

FakeListener listener;

const char* ShownObjectName() { return "/Name"; }

Creation CreateSharedObject(ReachedObject* created, int* systemError) {
  fake.calls.push_back("create");
  if (listener.creation == Creation::Failed)
    *systemError = 28;
  if (listener.creation != Creation::Created)
    return listener.creation;
  created->handle = &fake.handle;
  created->view = fake.object.data();
  return Creation::Created;
}

void RemoveSharedObject(const ReachedObject& created) {
  fake.calls.push_back("remove");
  EXPECT_EQ(created.handle, &fake.handle);
  EXPECT_EQ(created.view, fake.object.data());
}

void BeginListening() { fake.calls.push_back("begin"); }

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

void Pause() {
  ++listener.clock;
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

int64_t Milliseconds() { return listener.clock; }

void BeginFineTicks() {
  ++listener.fineTicks;
  ++listener.fineTicksBegun;
}

void EndFineTicks() { --listener.fineTicks; }

void AllowAnyForeground() {
  fake.calls.push_back("allow-foreground");
  ++listener.foregroundAllowed;
}
