// The process tests of answers: a receiver's answers, through the
// system's own sockets, to senders that wait for them in processes of
// their own, in any order, at any time; receivers and senders that end as
// they wait; a takeover meanwhile; answers that race the senders'
// timeouts; receivers that give no answers; and peers of the same user
// that plant records, squat channels and send what they like.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "answer.h"
#include "answers.h"
#include "block_publication.h"
#include "process_test-posix.h"
#include "receiver_record.h"
#include "shared_command_block.h"
#include "tarv.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool WriteAll(int descriptor, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t wrote = write(descriptor, at, size);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      return false;
    at += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

std::string ReadToEnd(int descriptor) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return bytes;
    bytes.append(buffer, static_cast<size_t>(got));
  }
}

// In a child: closes every descriptor it inherited but `kept`, so that it
// holds none of the receiver's ends, nor another child's.
void CloseAllBut(std::vector<int> kept) {
  std::sort(kept.begin(), kept.end());
  unsigned from = 3;
  for (int descriptor : kept) {
    unsigned at = static_cast<unsigned>(descriptor);
    if (at < from)
      continue;
    if (at > from)
      close_range(from, at - 1, 0);
    from = at + 1;
  }
  close_range(from, ~0U, 0);
}

// How many descriptors this process holds.
int OpenDescriptors() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr)
    return -1;
  int count = 0;
  while (readdir(folder) != nullptr)
    ++count;
  closedir(folder);
  return count;
}

// What a sender writes to its pipe: this, then its words as cut.
struct ToldHead {
  int32_t sent, status, length;
  int64_t endedAt;
};

// A sender that waits for its answer, in a child of its own: it sends
// "open" and `argument`, waits `milliseconds` for the answer with room for
// `capacity` - 1 bytes of words, and tells what came through a pipe.
// Killed, if it still runs, when the value goes.
class Sender {
 public:
  Sender(const std::string& argument, int milliseconds, int32_t capacity = 256)
      : capacity_(capacity) {
    int ends[2];
    if (pipe(ends) != 0) {
      ADD_FAILURE() << "pipe: " << strerror(errno);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      alarm(60);
      CloseAllBut({ends[1]});
      const char* arguments[] = {"open", argument.c_str()};
      std::vector<char> words(static_cast<size_t>(capacity));
      ToldHead head = {-1, -1, -1, 0};
      head.sent = TarvSendAndWait(2, arguments, milliseconds, &head.status,
                                  capacity > 0 ? words.data() : nullptr,
                                  capacity, &head.length);
      head.endedAt = Microseconds();
      size_t cut = head.sent == TarvOk && capacity > 0
                       ? std::min(static_cast<size_t>(head.length),
                                  static_cast<size_t>(capacity) - 1)
                       : 0;
      std::string report(reinterpret_cast<const char*>(&head), sizeof head);
      report.append(words.data(), cut);
      _exit(WriteAll(ends[1], report.data(), report.size()) ? 0 : 1);
    }
    close(ends[1]);
    if (pid_ < 0) {
      ADD_FAILURE() << "fork: " << strerror(errno);
      close(ends[0]);
      return;
    }
    told_ = ends[0];
  }
  ~Sender() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (told_ >= 0)
      close(told_);
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Waits for its end, and gives what it told: nothing where it was
  // killed first.
  Told Result() {
    Told told;
    if (told_ < 0)
      return told;
    std::string bytes = ReadToEnd(told_);
    close(told_);
    told_ = -1;
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    ToldHead head;
    if (bytes.size() < sizeof head)
      return told;
    memcpy(&head, bytes.data(), sizeof head);
    size_t cut = head.sent == TarvOk && capacity_ > 0
                     ? std::min(static_cast<size_t>(head.length),
                                static_cast<size_t>(capacity_) - 1)
                     : 0;
    if (bytes.size() - sizeof head < cut)
      return told;  // killed as it told
    told.sent = head.sent;
    told.status = head.status;
    told.length = head.length;
    told.endedAt = head.endedAt;
    told.words = bytes.substr(sizeof head);
    return told;
  }
  void Kill() {
    if (pid_ > 0)
      kill(pid_, SIGKILL);
  }

 private:
  pid_t pid_ = -1;
  int told_ = -1;
  int32_t capacity_;
};

using Senders = std::vector<std::unique_ptr<Sender>>;

// A library receiver in a child of its own, which takes `takes` commands
// and writes each to a pipe, a line each, answering none; then it waits to
// be killed, or closes once told to.
class ReceiverChild {
 public:
  explicit ReceiverChild(int takes) {
    int lines[2], go[2];
    if (pipe(lines) != 0 || pipe(go) != 0) {
      ADD_FAILURE() << "pipe: " << strerror(errno);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      alarm(60);
      CloseAllBut({lines[1], go[0]});
      TarvHandle receiver = 0;
      if (TarvCreateReceiver(&receiver) != TarvOk ||
          !WriteAll(lines[1], "ready\n", 6))
        _exit(1);
      char text[BlockSize];
      for (int taken = 0; taken < takes;) {
        TarvStatus status = TarvWaitForCommand(
            receiver, 1000, text, sizeof text, nullptr, nullptr, nullptr);
        if (status == TarvNothingNew)
          continue;
        std::string line = std::string(text) + "\n";
        if (status != TarvOk || !WriteAll(lines[1], line.data(), line.size()))
          _exit(2);
        ++taken;
      }
      char byte;
      if (read(go[0], &byte, 1) != 0)
        _exit(3);
      _exit(TarvClose(receiver) == TarvOk ? 0 : 4);
    }
    close(lines[1]);
    close(go[0]);
    lines_ = lines[0];
    go_ = go[1];
    EXPECT_TRUE(ReadLines(1)) << "it never became the receiver";
    seen_.clear();
  }
  ~ReceiverChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int end : {lines_, go_})
      if (end >= 0)
        close(end);
  }
  ReceiverChild(const ReceiverChild&) = delete;
  ReceiverChild& operator=(const ReceiverChild&) = delete;

  // Waits until it has told of `count` takes.
  bool WaitForTakes(size_t count) { return ReadLines(count); }
  const std::vector<std::string>& taken() const { return seen_; }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Tells it to close its receiver, and waits for its end: its status.
  int Close() {
    close(go_);
    go_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  bool ReadLines(size_t count) {
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (seen_.size() < count && Clock::now() < deadline) {
      size_t end = partial_.find('\n');
      if (end != std::string::npos) {
        seen_.push_back(partial_.substr(0, end));
        partial_.erase(0, end + 1);
        continue;
      }
      struct pollfd look = {lines_, POLLIN, 0};
      if (poll(&look, 1, 1000) != 1)
        continue;
      char buffer[4096];
      ssize_t got = read(lines_, buffer, sizeof buffer);
      if (got <= 0)
        return false;
      partial_.append(buffer, static_cast<size_t>(got));
    }
    return seen_.size() >= count;
  }

  pid_t pid_ = -1;
  int lines_ = -1, go_ = -1;
  std::string partial_;
  std::vector<std::string> seen_;
};

// The receiver's answer, at once, reaches the sender that waits, with
// its status and words.
TEST_F(ProcessTest, AnAnswerComesBackToTheSenderThatWaits) {
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  Sender sender("my file", 10000);
  char text[64];
  ASSERT_EQ(TarvWaitForCommand(receiver, 10000, text, sizeof text, nullptr,
                               nullptr, nullptr),
            TarvOk);
  EXPECT_STREQ(text, "open my file");
  int32_t ticket = 0;
  ASSERT_EQ(TarvAnswerTicket(receiver, &ticket), TarvOk);
  EXPECT_EQ(TarvAnswer(receiver, ticket, 3, "opened it", 9), TarvOk);
  Told result = sender.Result();
  EXPECT_EQ(result.sent, TarvOk);
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.words, "opened it");
  EXPECT_EQ(TarvAnswer(receiver, ticket, 3, "again", 5), TarvAnswered);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
}

// Senders in processes of their own, each answered with its own status
// and words, as ownAnswerCases have it (answers.h). Each ticket is
// answered once.
TEST_F(ProcessTest, EachWaitingSenderGetsItsOwnAnswerInAnyOrder) {
  RunOwnAnswerCases(
      [](const std::string& argument, int milliseconds, int32_t capacity) {
        return std::make_unique<Sender>(argument, milliseconds, capacity);
      });
}

// Senders that wait no longer, in processes of their own (answers.h).
TEST_F(ProcessTest, AnAnswerToASenderThatWaitsNoLongerIsToldSo) {
  AnswerSendersThatWaitNoLonger(
      [](const std::string& argument, int milliseconds) {
        return std::make_unique<Sender>(argument, milliseconds);
      });
}

// Senders to a receiver slow to take, in processes of their own
// (answers.h).
TEST_F(ProcessTest, ASlowTakeIsAnsweredAndOneStoredOverIsToldSo) {
  AnswerSendersOfASlowReceiver(
      [](const std::string& argument, int milliseconds) {
        return std::make_unique<Sender>(argument, milliseconds);
      });
}

// Fifty senders wait for the answers of a receiver that took their
// commands; it is killed, or closes: each is told TarvUnanswered at once,
// not at a timeout. The promise is 100 ms; the bound here is generous, as
// a loaded machine may take longer to run fifty processes, and the bench
// measures the real figure.
TEST_F(ProcessTest, AReceiverThatEndsTellsEveryWaitingSenderAtOnce) {
  constexpr int Waiting = 50;
  for (bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "killed" : "closed");
    ReceiverChild receiver(Waiting);
    Senders senders;
    for (int id = 0; id < Waiting; ++id)
      senders.emplace_back(new Sender(std::to_string(id), TARV_FOREVER));
    ASSERT_TRUE(receiver.WaitForTakes(Waiting));
    std::this_thread::sleep_for(milliseconds(100));
    int64_t ended = Microseconds();
    if (killed)
      receiver.Kill();
    else
      EXPECT_EQ(receiver.Close(), 0);
    std::vector<int64_t> late;
    for (auto& sender : senders) {
      Told told = sender->Result();
      EXPECT_EQ(told.sent, TarvUnanswered);
      late.push_back(told.endedAt - ended);
    }
    std::sort(late.begin(), late.end());
    printf(
        "%d senders told of their receiver's end: median %.1f ms, last "
        "%.1f ms\n",
        Waiting, late[late.size() / 2] / 1000.0, late.back() / 1000.0);
    EXPECT_LT(late.back(), 1000000) << "µs";
    RemoveObject();
  }
}

// Ten thousand senders that wait, a score at once, of which half are
// killed at random moments: before their store, holding the lock, waiting
// for the answer, as it comes. Every one that lives gets its own answer,
// each answer that reached a sender was told so to the receiver, and the
// receiver's process keeps no more descriptors than it began with: the
// ends of the killed senders' connections go. Ten thousand, as the issue
// asks: a wait and its fork cost half a millisecond, so they take some
// 5 s, and the test runs once, in the plain build.
TEST_F(ProcessTest, SendersKilledAsTheyWaitLeaveNothingBehind) {
  constexpr int Waits = 10000, AtOnce = 20;
  int before = OpenDescriptors();
  TarvHandle receiver = 0;
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  int descriptors = OpenDescriptors();
  // Each answer comes 0 to 3 ms after its take, as from a receiver that
  // does some work first.
  std::mt19937 delays(38);
  Answerer answerer(
      receiver, [&] { return static_cast<int64_t>(delays() % 3000); },
      [](const std::string& text) { return "for " + text; });
  std::mt19937 random(1);
  int killed = 0, told = 0, answeredDead = 0;
  auto start = Clock::now();
  for (int round = 0; round < Waits / AtOnce; ++round) {
    Senders senders;
    std::vector<std::pair<int64_t, int>> kills;  // when, and whom
    int64_t now = Microseconds();
    for (int i = 0; i < AtOnce; ++i) {
      senders.emplace_back(
          new Sender(std::to_string(round * AtOnce + i), TARV_FOREVER));
      if (random() % 2 == 0)
        kills.push_back({now + static_cast<int64_t>(random() % 4000), i});
    }
    std::sort(kills.begin(), kills.end());
    for (const auto& [at, i] : kills) {
      int64_t wait = at - Microseconds();
      if (wait > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
      senders[static_cast<size_t>(i)]->Kill();
    }
    std::vector<bool> victim(AtOnce, false);
    for (const auto& kill : kills)
      victim[static_cast<size_t>(kill.second)] = true;
    for (int i = 0; i < AtOnce; ++i) {
      int id = round * AtOnce + i;
      Told result = senders[static_cast<size_t>(i)]->Result();
      if (result.sent == -1) {
        EXPECT_TRUE(victim[static_cast<size_t>(i)]) << id << " said nothing";
        ++killed;
        continue;
      }
      ++told;
      std::string text = "open " + std::to_string(id);
      EXPECT_EQ(result.sent, TarvOk) << id;
      EXPECT_EQ(result.status, id);
      EXPECT_EQ(result.words, "for " + text);
      EXPECT_EQ(answerer.Said(text), TarvOk)
          << id << ": answered, and the receiver not told so";
    }
  }
  std::chrono::duration<double> took = Clock::now() - start;
  // Answers still arrive, and once the receiver has looked, it holds no
  // end of a connection of any sender before.
  {
    Sender last("last", 10000);
    Told result = last.Result();
    EXPECT_EQ(result.sent, TarvOk);
    EXPECT_EQ(result.words, "for open last");
  }
  answerer.Stop();
  for (const auto& [text, put] : answerer.said()) {
    EXPECT_TRUE(put == TarvOk || put == TarvSenderGone) << text;
    answeredDead += put == TarvSenderGone;
  }
  printf(
      "%d waits in %.1f s: %d senders told their answers, %d killed, of "
      "whom the receiver was told %d had gone\n",
      Waits, took.count(), told, killed, answeredDead);
  EXPECT_GT(answeredDead, 0) << "no sender was killed as it waited";
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(TarvClose(receiver), TarvOk);
  EXPECT_EQ(OpenDescriptors(), before);
}

// A record planted by the test, whose sign it holds as a receiver that
// runs does, naming `process` as its receiver, and in which a thread of
// its own takes each command as it is stored (unless `takes` is false:
// from StartTaking on): it tells the take (Taken,
// Takes and their futex's wake) and keeps the ticket that came with it.
// Its fields are written one by one, as a receiver of another version or
// a peer would write them, with zeros where it writes nothing.
class PlantedReceiver {
 public:
  PlantedReceiver(uint32_t asks, uint64_t channel, bool takes = true,
                  pid_t process = getpid()) {
    Bytes object(DeclaredObjectSize, 0);
    memcpy(&object[RecordOffset], RecordMagic, sizeof RecordMagic);
    auto put = [&](size_t at, uint32_t value) {
      memcpy(&object[at], &value, sizeof value);
    };
    put(VersionAt, RecordVersion);
    put(AsksAt, asks);
    put(ProcessIdAt, static_cast<uint32_t>(process));
    put(PaceAt, 1000);
    put(AnswerChannelAt, static_cast<uint32_t>(channel));
    put(AnswerChannelAt + 4, static_cast<uint32_t>(channel >> 32));
    sign_ = PlantWithSign(object);
    EXPECT_GE(sign_, 0);
    void* view = mmap(nullptr, DeclaredObjectSize, PROT_READ | PROT_WRITE,
                      MAP_SHARED, sign_, 0);
    EXPECT_NE(view, MAP_FAILED);
    view_ = static_cast<unsigned char*>(view);
    from_ = ReadPublishedSequence(view_);
    if (takes)
      StartTaking();
  }
  // Takes each command stored since the record was planted, from now on.
  void StartTaking() {
    thread_ = std::thread([this] { TakeAsTheyCome(from_); });
  }
  ~PlantedReceiver() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    munmap(view_, DeclaredObjectSize);
    close(sign_);
    RemoveObject();
  }
  PlantedReceiver(const PlantedReceiver&) = delete;
  PlantedReceiver& operator=(const PlantedReceiver&) = delete;

  // The ticket of each command taken, 0 for one without.
  std::vector<uint64_t> tickets() {
    std::lock_guard<std::mutex> hold(mutex_);
    return tickets_;
  }
  std::string Text() const { return reinterpret_cast<const char*>(view_ + 1); }

 private:
  // Each command stored after the block held `last`.
  void TakeAsTheyCome(uint8_t last) {
    while (!stop_) {
      uint8_t sequence = ReadPublishedSequence(view_);
      if (sequence == last) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      uint64_t ticket = 0;
      if (!TakeTicket(view_, sequence, &ticket))
        ticket = 0;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        tickets_.push_back(ticket);
      }
      PublishTake(view_, sequence);
      syscall(SYS_futex, view_ + TakesAt, FUTEX_WAKE, INT32_MAX, nullptr,
              nullptr, 0);
      last = sequence;
    }
  }

  int sign_ = -1;
  unsigned char* view_ = nullptr;
  uint8_t from_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<uint64_t> tickets_;
  std::thread thread_;
};

// A channel's name, as a receiver draws it: at random.
uint64_t RandomChannel() {
  std::random_device device;
  return static_cast<uint64_t>(device()) << 32 | device() | 1;
}

// The address of the channel `name`, as the receiver's contract gives
// it: in the abstract namespace, "TarvSharedValueAnswers-" and the name in
// 16 lowercase hex digits.
socklen_t ChannelAddress(uint64_t name, struct sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  int length = snprintf(address->sun_path + 1, sizeof address->sun_path - 1,
                        "TarvSharedValueAnswers-%016llx",
                        static_cast<unsigned long long>(name));
  return static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 +
                                static_cast<size_t>(length));
}

// A socket listening where `name` says, as a receiver's does.
int ListenAt(uint64_t name) {
  int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  struct sockaddr_un address;
  socklen_t length = ChannelAddress(name, &address);
  EXPECT_EQ(
      bind(listener, reinterpret_cast<struct sockaddr*>(&address), length), 0)
      << strerror(errno);
  EXPECT_EQ(listen(listener, 16), 0);
  return listener;
}

// A connection to the channel `name`, as a sender's is; -1 where none.
int ConnectTo(uint64_t name) {
  int connection = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  struct sockaddr_un address;
  socklen_t length = ChannelAddress(name, &address);
  if (connect(connection, reinterpret_cast<struct sockaddr*>(&address),
              length) == 0)
    return connection;
  close(connection);
  return -1;
}

// Accepts a connection on `listener` within `milliseconds`; -1 where none
// came.
int AcceptWithin(int listener, int milliseconds) {
  struct pollfd look = {listener, POLLIN, 0};
  if (poll(&look, 1, milliseconds) != 1)
    return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Records that offer no way to answer, which a receiver of 1.2.0 or
// another version, or a peer, may have written, and receivers of the
// library made to give none: a sender that waits is told TarvNoAnswer at
// the take, not at a timeout, and its command is delivered. A channel
// that names no socket, or another process's, is never written to.
TEST_F(ProcessTest, ASenderToAReceiverThatGivesNoAnswersIsToldAtTheTake) {
  constexpr uint32_t Older =
      AsksWake | AsksAcknowledgement | AsksFront | CountsTakes;
  enum class Channel { None, Unbound, OurOwn, AnotherProcess, AnotherUser };
  const struct {
    const char* what;
    int32_t options;  // of a library receiver; -1: a record planted
    uint32_t asks = 0;
    Channel channel = Channel::None;
  } cases[] = {
      {"an undeclared receiver", TarvUndeclared},
      {"a receiver made without answers", TarvWithoutAnswers},
      {"a record of 1.2.0, zeros from AnswerChannel on", -1, Older},
      {"a record that asks for answers with no lock held to the take", -1,
       AsksWake | CountsTakes | AsksAnswer, Channel::OurOwn},
      {"a record that asks for answers with no channel", -1,
       Older | AsksAnswer},
      {"a record whose channel names no socket", -1, Older | AsksAnswer,
       Channel::Unbound},
      {"a record whose channel is another process's socket", -1,
       Older | AsksAnswer, Channel::AnotherProcess},
      // As root alone, which may run a child as a user that no account
      // has: the record names that process, at its own socket.
      {"a record naming another user's process, at its socket", -1,
       Older | AsksAnswer, Channel::AnotherUser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.channel == Channel::AnotherUser && geteuid() != 0) {
      printf("(not root: %s is not tried)\n", c.what);
      continue;
    }
    uint64_t name = c.channel == Channel::None ? 0 : RandomChannel();
    int listener = c.channel == Channel::OurOwn ? ListenAt(name) : -1;
    // The squatter listens until `done` ends, and tells how many bytes came
    // to it.
    int heard[2], done[2];
    ASSERT_EQ(pipe(heard), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t squatter = -1;
    if (c.channel == Channel::AnotherProcess ||
        c.channel == Channel::AnotherUser) {
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      squatter = fork();
      if (squatter == 0) {
        alarm(30);
        CloseAllBut({heard[1], ready[1], done[0]});
        if (c.channel == Channel::AnotherUser &&
            setuid(static_cast<uid_t>(Nobody())) != 0)
          _exit(2);
        int own = ListenAt(name);
        close(ready[1]);
        char bytes[AnswerSize];
        size_t got = 0;
        for (;;) {
          struct pollfd looks[2] = {{own, POLLIN, 0}, {done[0], POLLIN, 0}};
          if (poll(looks, 2, -1) < 0 || looks[1].revents != 0)
            break;
          int connection = accept4(own, nullptr, nullptr, SOCK_CLOEXEC);
          struct pollfd request = {connection, POLLIN, 0};
          poll(&request, 1, 2000);
          ssize_t some = recv(connection, bytes, sizeof bytes, MSG_DONTWAIT);
          got += some > 0 ? static_cast<size_t>(some) : 0;
          close(connection);
        }
        _exit(WriteAll(heard[1], &got, sizeof got) ? 0 : 1);
      }
      close(ready[1]);
      char byte;
      EXPECT_EQ(read(ready[0], &byte, 1), 0);
      close(ready[0]);
    }
    close(heard[1]);
    close(done[0]);
    TarvHandle receiver = 0;
    std::unique_ptr<PlantedReceiver> planted;
    if (c.options >= 0)
      ASSERT_EQ(TarvCreateReceiverWith(&receiver, 0, c.options), TarvOk);
    else
      planted.reset(new PlantedReceiver(
          c.asks, name, true,
          c.channel == Channel::AnotherUser ? squatter : getpid()));
    int64_t start = Microseconds();
    Sender sender("no answer", TARV_FOREVER);
    if (c.options >= 0) {
      std::vector<Taken> taken = TakeCommands(receiver, 1);
      ASSERT_EQ(taken.size(), 1u);
      EXPECT_EQ(taken[0].text, "open no answer");
      EXPECT_EQ(taken[0].ticket, 0);
    }
    Told told = sender.Result();
    EXPECT_EQ(told.sent, TarvNoAnswer) << TarvStatusText(told.sent);
    EXPECT_LT(told.endedAt - start, 3000000) << "µs";
    if (planted) {
      EXPECT_EQ(planted->Text(), "open no answer");
      EXPECT_EQ(planted->tickets(), std::vector<uint64_t>{0});
      planted.reset();
    } else {
      EXPECT_EQ(TarvClose(receiver), TarvOk);
    }
    if (listener >= 0)
      close(listener);
    close(done[1]);
    if (squatter > 0) {
      size_t got = 1;
      EXPECT_EQ(read(heard[0], &got, sizeof got),
                static_cast<ssize_t>(sizeof got));
      EXPECT_EQ(got, 0u) << "the squatter was sent a request";
      waitpid(squatter, nullptr, 0);
    }
    close(heard[0]);
  }
}

// Senders wait for a receiver that took some of their commands, which is
// killed, and another takes its object over and answers what it takes.
// Those that the first took are told TarvUnanswered at once; every other
// is told its own answer from the second, or that none comes (its wait
// began for the first), or that nobody took its command. None gets
// another's answer, and those that come after the takeover are answered.
TEST_F(ProcessTest, ATakeoverWhileSendersWaitGivesNoneAnothersAnswer) {
  constexpr int Rounds = 30, Waiting = 12, After = 3;
  std::mt19937 random(5);
  std::map<TarvStatus, int> endings;
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE(round);
    int takes = 1 + static_cast<int>(random() % (Waiting - 1));
    ReceiverChild first(takes);
    Senders senders;
    for (int id = 0; id < Waiting; ++id)
      senders.emplace_back(new Sender(std::to_string(id), TARV_FOREVER));
    ASSERT_TRUE(first.WaitForTakes(static_cast<size_t>(takes)));
    std::this_thread::sleep_for(milliseconds(30));
    int64_t killed = Microseconds();
    first.Kill();
    TarvHandle second = 0;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    TarvStatus created;
    while ((created = TarvCreateReceiver(&second)) == TarvExists &&
           Clock::now() < deadline) {
    }
    ASSERT_EQ(created, TarvOk);
    Answerer answerer(
        second, [] { return int64_t{0}; },
        [](const std::string& text) { return "from the second: " + text; });
    for (int id = Waiting; id < Waiting + After; ++id)
      senders.emplace_back(new Sender(std::to_string(id), 10000));
    std::vector<Told> told;
    for (auto& sender : senders)
      told.push_back(sender->Result());
    answerer.Stop();
    for (const auto& [text, said] : answerer.said())
      EXPECT_EQ(said, TarvOk) << text;
    ExpectNoneGotAnothersAnswer(told, first.taken(), answerer.took(), killed,
                                1000000, Waiting, &endings);
    EXPECT_EQ(TarvClose(second), TarvOk);
  }
  printf(
      "%d senders around a takeover: %d unanswered by the first, %d "
      "answered by the second, %d of whose waits began for the first, %d "
      "whose commands nobody took\n",
      Rounds * (Waiting + After), endings[TarvUnanswered], endings[TarvOk],
      endings[TarvNoAnswer], endings[TarvReceiverGone]);
}

// Answers that race their senders' timeouts, six hundred of them, in
// senders of processes of their own (answers.h).
TEST_F(ProcessTest, AnswersRacingTimeoutsAgreeOnWhoGotThem) {
  RaceAnswersWithTimeouts(150, 30,
                          [](const std::string& argument, int timeout) {
                            return std::make_unique<Sender>(argument, timeout);
                          });
}

// `bytes` with the word `value` at `at`.
Bytes With(Bytes bytes, size_t at, uint32_t value) {
  memcpy(&bytes[at], &value, sizeof value);
  return bytes;
}

// What the receiver that a record names may send a sender that waits for
// its answer: the sender takes it as the record's process's, of its own
// user, but only a whole, final answer to its own ticket, within the
// bytes that came and within TARV_MAX_WORDS; a message longer than any
// answer is cut to one. Nothing keeps it past its timeout.
TEST_F(ProcessTest, ASenderTakesOnlyAWholeAnswerToItsOwnTicket) {
  constexpr int Timeout = 500;
  const std::string most(TARV_MAX_WORDS, 'm');
  const struct {
    const char* what;
    std::function<Bytes(uint64_t ticket)> answer;  // none: nothing sent
    TarvStatus told;
    std::string words = "";
    bool hangUp = false;
    bool beforeTheTake = false;  // the answer sent, then the command taken
    int timeout = Timeout;
  } cases[] = {
      {"a whole answer to its ticket",
       [](uint64_t t) { return AnswerBytes(t, AnswerGiven, 5, "planted"); },
       TarvOk, "planted"},
      // It gives up as the command is taken, and reads once more.
      {"a whole answer before the take, to a sender that waits no time",
       [](uint64_t t) { return AnswerBytes(t, AnswerGiven, 5, "early"); },
       TarvOk, "early", false, true, 0},
      {"an answer to another ticket",
       [](uint64_t t) { return AnswerBytes(t ^ 1, AnswerGiven, 5, "no"); },
       TarvUnanswered},
      {"another magic",
       [](uint64_t t) {
         Bytes bytes = AnswerBytes(t, AnswerGiven, 5, "no");
         bytes[0] = 't';
         return bytes;
       },
       TarvUnanswered},
      {"words past the bytes",
       [](uint64_t t) {
         return With(AnswerBytes(t, AnswerGiven, 5, "short"), AnswerLengthAt,
                     6);
       },
       TarvUnanswered},
      {"words that read negative",
       [](uint64_t t) {
         return With(AnswerBytes(t, AnswerGiven, 5, "short"), AnswerLengthAt,
                     0xFFFFFFFF);
       },
       TarvUnanswered},
      {"a byte over TARV_MAX_WORDS, all of them sent",
       [&](uint64_t t) { return AnswerBytes(t, AnswerGiven, 5, most + "m"); },
       TarvUnanswered},
      {"a message longer than any answer, holding the most words",
       [&](uint64_t t) {
         Bytes bytes = AnswerBytes(t, AnswerGiven, 5, most);
         bytes.resize(bytes.size() + 1000, 'x');
         return bytes;
       },
       TarvOk, most},
      {"still waited for",
       [](uint64_t t) { return AnswerBytes(t, AnswerWaiting, 5, "no"); },
       TarvUnanswered},
      {"half written",
       [](uint64_t t) { return AnswerBytes(t, AnswerWriting, 5, "no"); },
       TarvUnanswered},
      {"given up",
       [](uint64_t t) { return AnswerBytes(t, AnswerGivenUp, 5, "no"); },
       TarvUnanswered},
      {"an unknown state",
       [](uint64_t t) { return AnswerBytes(t, 99, 5, "no"); }, TarvUnanswered},
      {"the receiver closed without answering",
       [](uint64_t t) { return AnswerBytes(t, AnswerNone, 0, ""); },
       TarvUnanswered},
      {"the header cut short",
       [](uint64_t t) {
         Bytes bytes = AnswerBytes(t, AnswerGiven, 5, "");
         bytes.pop_back();
         return bytes;
       },
       TarvUnanswered},
      {"an empty message", [](uint64_t) { return Bytes(); }, TarvUnanswered},
      {"nothing, the connection held open", nullptr, TarvNothingNew},
      {"the connection closed without a word", nullptr, TarvUnanswered, "",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t name = RandomChannel();
    int listener = ListenAt(name);
    PlantedReceiver planted(
        AsksWake | AsksAcknowledgement | CountsTakes | AsksAnswer, name,
        !c.beforeTheTake);
    int64_t start = Microseconds();
    Sender sender("to a planted receiver", c.timeout, TARV_MAX_WORDS + 1);
    int connection = AcceptWithin(listener, 10000);
    ASSERT_GE(connection, 0) << "the sender never connected";
    unsigned char request[AnswerRequestSize + 1];
    ssize_t got = recv(connection, request, sizeof request, 0);
    uint64_t ticket = 0;
    ASSERT_TRUE(
        ReadRequest(request, got < 0 ? 0 : static_cast<size_t>(got), &ticket));
    auto answer = [&] {
      Bytes bytes = c.answer(ticket);
      EXPECT_EQ(send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(bytes.size()));
    };
    if (c.beforeTheTake) {
      answer();
      planted.StartTaking();
    }
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (planted.tickets().empty() && Clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(1));
    EXPECT_EQ(planted.tickets(), std::vector<uint64_t>{ticket})
        << "the record's ticket is not the request's";
    if (c.answer && !c.beforeTheTake)
      answer();
    if (c.hangUp)
      shutdown(connection, SHUT_RDWR);
    Told told = sender.Result();
    EXPECT_EQ(told.sent, c.told) << TarvStatusText(told.sent);
    EXPECT_LT(told.endedAt - start, (c.timeout + 2000) * 1000) << "µs";
    if (c.told == TarvOk) {
      EXPECT_EQ(told.status, 5);
      EXPECT_TRUE(told.words == c.words) << told.words.size() << " bytes";
    }
    close(connection);
    close(listener);
  }
}

// Peers of the same user that reach a receiver's channel, as any process
// that reads its record may, and send it what they like, or hold
// connections that say nothing; or write a ticket into its record for a
// command that waits for none; and a peer of another user. The receiver
// takes what comes and answers the senders that wait as ever, keeps only
// the connections that may yet ask, the planted ticket reaches nobody, and
// once the peers have ended it holds none of their ends.
TEST_F(ProcessTest, AReceiverLivesThroughWhatPeersSendItsChannel) {
  auto sendBytes = [](const Bytes& bytes) {
    return [bytes](int connection) {
      send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    };
  };
  Bytes request(AnswerRequestSize);
  WriteRequest(request.data(), 0x5EC12E7);
  Bytes longer = request;
  longer.push_back('x');
  Bytes otherMagic = request;
  otherMagic[4] = 'X';
  const struct {
    const char* what;
    int connections;
    std::function<void(int connection)> act;  // none: say nothing
    int kept;  // connections that the receiver keeps while the peer holds
    bool forgesTicket = false;
    bool otherUser = false;
  } cases[] = {
      {"three bytes", 1, sendBytes({'a', 'b', 'c'}), 0},
      {"a request a byte too long", 1, sendBytes(longer), 0},
      {"a request of another magic", 1, sendBytes(otherMagic), 0},
      {"a message of 100 KiB", 1, sendBytes(Bytes(100 * 1024, 0xA5)), 0},
      {"an empty message", 1, sendBytes({}), 0},
      {"a request for a ticket that nobody drew", 1, sendBytes(request), 1},
      {"a request, then more", 1,
       [&](int connection) {
         sendBytes(request)(connection);
         sendBytes({'m', 'o', 'r', 'e'})(connection);
       },
       1},
      {"an answer, as a receiver sends one", 1,
       sendBytes(AnswerBytes(0x5EC12E7, AnswerGiven, 1, "hello")), 0},
      {"nothing, the connection held open", 1, nullptr, 1},
      {"a connection closed at once", 1,
       [](int connection) { close(connection); }, 0},
      {"a hundred connections held open, saying nothing", 100, nullptr, 100},
      {"a ticket written into the record for the next command", 0, nullptr, 0,
       true},
      // As root alone, which may run a child as a user that no account
      // has.
      {"a request from another user", 1, sendBytes(request), 0, false, true},
  };
  TarvHandle receiver = 0;
  int before = OpenDescriptors();
  ASSERT_EQ(TarvCreateReceiver(&receiver), TarvOk);
  Bytes object = ReadObject();
  uint64_t channel =
      ReadReceiverRecord(object.data(), object.size()).answerChannel;
  ASSERT_NE(channel, 0u);
  auto answered = [&](const std::string& argument) {
    Sender sender(argument, 10000);
    std::vector<Taken> taken = TakeCommands(receiver, 1);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].text, "open " + argument);
    EXPECT_EQ(TarvAnswer(receiver, taken[0].ticket, 9, argument.data(),
                         static_cast<int32_t>(argument.size())),
              TarvOk)
        << argument;
    Told told = sender.Result();
    EXPECT_EQ(told.sent, TarvOk) << argument;
    EXPECT_EQ(told.words, argument);
  };
  answered("first");
  int descriptors = OpenDescriptors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherUser && geteuid() != 0) {
      printf("(not root: %s is not tried)\n", c.what);
      continue;
    }
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t peer = fork();
    if (peer == 0) {
      alarm(30);
      CloseAllBut({ready[1], go[0]});
      if (c.otherUser && setuid(static_cast<uid_t>(Nobody())) != 0)
        _exit(4);
      for (int i = 0; i < c.connections; ++i) {
        int connection = ConnectTo(channel);
        if (connection < 0)
          _exit(1);
        if (c.act)
          c.act(connection);
      }
      if (c.forgesTicket) {
        int descriptor = open(folderObjectPath.c_str(), O_RDWR);
        void* view = mmap(nullptr, RecordEnd, PROT_READ | PROT_WRITE,
                          MAP_SHARED, descriptor, 0);
        if (view == MAP_FAILED)
          _exit(2);
        unsigned char* bytes = static_cast<unsigned char*>(view);
        WriteTicket(bytes, 0x5EC12E7,
                    NextSequence(ReadPublishedSequence(bytes)));
      }
      close(ready[1]);
      char byte;
      _exit(read(go[0], &byte, 1) == 0 ? 0 : 3);
    }
    close(ready[1]);
    close(go[0]);
    char byte;
    EXPECT_EQ(read(ready[0], &byte, 1), 0);
    close(ready[0]);
    // tarvcmd's command waits for no answer, and gets none of the peer's.
    ChildProcess forward({tarvcmd, {"plain"}});
    std::vector<Taken> taken = TakeCommands(receiver, 1);
    EXPECT_EQ(forward.Wait().status, 0);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].text, "plain");
    EXPECT_EQ(taken[0].ticket != 0, c.forgesTicket);
    if (taken[0].ticket != 0) {
      EXPECT_EQ(TarvAnswer(receiver, taken[0].ticket, 1, "to whom?", 8),
                TarvSenderGone);
    }
    answered("beside the peer");
    // And our end of `go`.
    EXPECT_EQ(OpenDescriptors(), descriptors + c.kept + 1);
    close(go[1]);
    int status = -1;
    ASSERT_EQ(waitpid(peer, &status, 0), peer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    answered("after the peer");
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
  EXPECT_EQ(TarvClose(receiver), TarvOk);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
