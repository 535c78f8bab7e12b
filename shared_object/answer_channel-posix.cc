// The answer's way on POSIX: a socket of the receiver's, in the abstract
// namespace, which goes with its process; a connection for each sender
// that waits, whose end each side's system tells the other of.

#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "answer.h"
#include "answer_channel.h"
#include "deadline-posix.h"

namespace {

// A connection taken in, and the ticket of its request: 0 while that has
// not come yet.
struct Kept {
  int connection;
  uint64_t ticket;
};

struct Channel {
  int listener;
  std::vector<Kept> kept;
};

struct Waiting {
  int connection;
};

constexpr char AddressPrefix[] = "TarvSharedValueAnswers-";

socklen_t AbstractAddress(uint64_t name, struct sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  char* at = address->sun_path + 1;  // the abstract namespace's zero first
  memcpy(at, AddressPrefix, sizeof AddressPrefix - 1);
  at += sizeof AddressPrefix - 1;
  for (int shift = 60; shift >= 0; shift -= 4)
    *at++ = "0123456789abcdef"[(name >> shift) & 15];
  return static_cast<socklen_t>(at - reinterpret_cast<char*>(address));
}

uint64_t RandomNonZero() {
  uint64_t value = 0;
  while (value == 0) {
    if (getrandom(&value, sizeof value, 0) != sizeof value) {
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      value ^= static_cast<uint64_t>(now.tv_nsec) << 32 ^
               static_cast<uint64_t>(getpid()) ^
               static_cast<uint64_t>(now.tv_sec);
    }
  }
  return value;
}

// The peer of `connection`, as the system tells it.
bool PeerIs(int connection, pid_t process) {
  struct ucred peer;
  socklen_t length = sizeof peer;
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         peer.uid == geteuid() && (process == 0 || peer.pid == process);
}

// Whether a connection kept has ended, or, not yet asked, has sent its
// request: then read.
bool StillWaits(Kept* kept) {
  struct pollfd look = {kept->connection, POLLIN | POLLRDHUP, 0};
  if (poll(&look, 1, 0) < 0)
    return true;
  if ((look.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0)
    return false;
  if (kept->ticket != 0 || (look.revents & POLLIN) == 0)
    return true;
  unsigned char request[AnswerRequestSize + 1];
  ssize_t got = recv(kept->connection, request, sizeof request, MSG_DONTWAIT);
  if (got < 0)
    return errno == EAGAIN || errno == EINTR;
  return ReadRequest(request, static_cast<size_t>(got), &kept->ticket);
}

}  // namespace

AnswerChannel OpenAnswerChannel(uint64_t* name) {
  int listener =
      socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0)
    return nullptr;
  for (int tries = 0; tries < 4; ++tries) {
    *name = RandomNonZero();
    struct sockaddr_un address;
    socklen_t length = AbstractAddress(*name, &address);
    if (bind(listener, reinterpret_cast<struct sockaddr*>(&address), length) ==
        0) {
      if (listen(listener, SOMAXCONN) != 0)
        break;
      return new Channel{listener, {}};
    }
    if (errno != EADDRINUSE)
      break;
  }
  close(listener);
  return nullptr;
}

void HoldAnswerWay(AnswerChannel, uint64_t) {}

void TakeInRequests(AnswerChannel handle) {
  Channel* channel = static_cast<Channel*>(handle);
  for (size_t i = 0; i < channel->kept.size();) {
    if (StillWaits(&channel->kept[i])) {
      ++i;
      continue;
    }
    close(channel->kept[i].connection);
    channel->kept[i] = channel->kept.back();
    channel->kept.pop_back();
  }
  for (;;) {
    int connection = accept4(channel->listener, nullptr, nullptr,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      return;
    }
    Kept kept = {connection, 0};
    if (PeerIs(connection, 0) && StillWaits(&kept))
      channel->kept.push_back(kept);
    else
      close(connection);
  }
}

bool PutAnswer(AnswerChannel handle, uint64_t ticket,
               const unsigned char* answer, size_t length) {
  Channel* channel = static_cast<Channel*>(handle);
  for (size_t i = 0; i < channel->kept.size(); ++i) {
    if (channel->kept[i].ticket != ticket)
      continue;
    int connection = channel->kept[i].connection;
    channel->kept[i] = channel->kept.back();
    channel->kept.pop_back();
    ssize_t sent;
    do
      sent = send(connection, answer, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    close(connection);
    return sent == static_cast<ssize_t>(length);
  }
  return false;
}

void CloseAnswerChannel(AnswerChannel handle) {
  Channel* channel = static_cast<Channel*>(handle);
  for (const Kept& kept : channel->kept)
    close(kept.connection);
  close(channel->listener);
  delete channel;
}

AnswerWait BeginAnswerWait(const ReceiverRecord& record, uint64_t* ticket) {
  if (record.answerChannel == 0)
    return nullptr;
  int connection =
      socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (connection < 0)
    return nullptr;
  struct sockaddr_un address;
  socklen_t length = AbstractAddress(record.answerChannel, &address);
  unsigned char request[AnswerRequestSize];
  *ticket = RandomNonZero();
  WriteRequest(request, *ticket);
  // A receiver that takes in no more connects leaves the connect with
  // EAGAIN, not waiting: no answer, then.
  if (connect(connection, reinterpret_cast<struct sockaddr*>(&address),
              length) == 0 &&
      PeerIs(connection, static_cast<pid_t>(record.processId)) &&
      send(connection, request, sizeof request, MSG_NOSIGNAL) ==
          static_cast<ssize_t>(sizeof request))
    return new Waiting{connection};
  close(connection);
  return nullptr;
}

namespace {

// Once the read side is shut, a receiver's send fails, so that it learns
// that the sender waits no longer; an answer that came just before is
// taken all the same.
AnswerEnd GiveUp(Waiting* waiting, unsigned char* buffer, size_t* length) {
  shutdown(waiting->connection, SHUT_RD);
  ssize_t got = recv(waiting->connection, buffer, AnswerSize, MSG_DONTWAIT);
  if (got <= 0)
    return AnswerEnd::TimeUp;
  *length = static_cast<size_t>(got);
  return AnswerEnd::Came;
}

}  // namespace

AnswerEnd WaitForAnswer(AnswerWait handle, int milliseconds,
                        unsigned char* buffer, size_t* length) {
  Waiting* waiting = static_cast<Waiting*>(handle);
  struct timespec deadline = Later(milliseconds < 0 ? 0 : milliseconds), left;
  for (;;) {
    int timeout = -1;
    if (milliseconds >= 0) {
      if (!TimeLeft(deadline, &left))
        return GiveUp(waiting, buffer, length);
      timeout =
          static_cast<int>(left.tv_sec * 1000 + left.tv_nsec / 1000000) + 1;
    }
    struct pollfd look = {waiting->connection, POLLIN, 0};
    int ready = poll(&look, 1, timeout);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready == 0)
      continue;  // the deadline tells
    ssize_t got = recv(waiting->connection, buffer, AnswerSize, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    if (got <= 0)
      return AnswerEnd::ReceiverGone;
    *length = static_cast<size_t>(got);
    return AnswerEnd::Came;
  }
}

void EndAnswerWait(AnswerWait handle) {
  Waiting* waiting = static_cast<Waiting*>(handle);
  close(waiting->connection);
  delete waiting;
}
