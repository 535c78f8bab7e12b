// What a receiver that declares itself costs and gains, measured in this
// process against real tarvcmd runs, in a /dev/shm of the run's own
// (bench/declared enters one):
//   receiver listen OPTIONS            a receiver for bench/startup: takes
//                                      until SIGTERM
//   receiver wakes SECONDS OPTIONS     how often a waiting receiver wakes
//   receiver latency RUNS OPTIONS TARVCMD
//                                      from a store to the receiver's take
//   receiver burst FORWARDS OPTIONS TARVCMD
//                                      forwards started at once: the time
//                                      until all have ended
//   receiver beside FORWARDS ROUNDS OPTIONS TARVCMD EMPTY
//                                      the same, side by side with as
//                                      many runs of EMPTY, round by round
//   receiver handover RUNS TARVCMD     from a lock let go to the waiting
//                                      forward's store
//   receiver waiters FORWARDS TARVCMD  what forwards waiting for a held
//                                      lock cost, in CPUs
//   receiver send INDEX LENGTH MILLISECONDS
//                                      a sender that waits for its answer
//   receiver answer RUNS OPTIONS PAUSE from a sender's store to the take,
//                                      and from the answer, PAUSE ms
//                                      later, to the sender's return
//   receiver answers SENDERS OPTIONS SECONDS
//                                      senders started at once, all
//                                      waiting: their CPU over SECONDS,
//                                      then answered in random order
// OPTIONS are TarvCreateReceiverWith's; a receiver that asks for the
// context takes all of each command's. Each prints its figures on one
// line, as the mode's comment below says.

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "found_object-posix.h"
#include "landing.h"
#include "median.h"
#include "receiver.h"
#include "shared_command_block.h"

extern char** environ;

namespace {

void SleepFor(double seconds) {
  struct timespec pause = {
      static_cast<time_t>(seconds),
      static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
  nanosleep(&pause, nullptr);
}

pid_t Start(const char* tarvcmd, const std::string& text) {
  std::string argument = text;
  char* argv[] = {const_cast<char*>(tarvcmd), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, tarvcmd, nullptr, nullptr, argv, environ) != 0) {
    perror(tarvcmd);
    exit(1);
  }
  return pid;
}

void Reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
}

volatile sig_atomic_t stopped = 0;

void Stop(int) { stopped = 1; }

// Takes until SIGTERM or SIGINT, then closes, so that the next receiver
// finds no object left.
int Listen(int32_t options) {
  signal(SIGTERM, Stop);
  signal(SIGINT, Stop);
  TarvHandle receiver = MakeReceiver(options);
  fprintf(stderr, "receiver: listening\n");
  while (!stopped)
    TakeWithContext(receiver, 100);
  TarvClose(receiver);
  return 0;
}

// Prints the waiting thread's wakes a second: its context switches.
int Wakes(double seconds, int32_t options) {
  TarvHandle receiver = MakeReceiver(options);
  double switches = 0;
  std::thread waiter([&] {
    struct rusage before, after;
    getrusage(RUSAGE_THREAD, &before);
    char text[BlockSize];
    TarvWaitForCommand(receiver, static_cast<int32_t>(seconds * 1000), text,
                       sizeof text, nullptr, nullptr, nullptr);
    getrusage(RUSAGE_THREAD, &after);
    switches = (after.ru_nvcsw - before.ru_nvcsw) +
               (after.ru_nivcsw - before.ru_nivcsw);
  });
  waiter.join();
  printf("%.1f\n", switches / seconds);
  TarvClose(receiver);
  return 0;
}

// Prints the median and the 99th percentile, in microseconds, of the time
// from a store, as a receiver spinning on its own CPU sees it, to the
// library receiver's take, on another.
int Latency(int runs, int32_t options, const char* tarvcmd) {
  TarvHandle receiver = MakeReceiver(options);
  std::vector<double> taken;
  TakeBesideLander(
      [&](const Lander& lander) {
        while (static_cast<int>(taken.size()) < runs &&
               TakeWithContext(receiver, 10000))
          taken.push_back(Now() - lander.landed.load());
      },
      [&] {
        for (int i = 0; i < runs; ++i) {
          SleepFor(0.005);
          Reap(Start(tarvcmd, "latency " + std::to_string(i)));
        }
      });
  TarvClose(receiver);
  if (static_cast<int>(taken.size()) != runs) {
    fprintf(stderr, "%zu of %d taken\n", taken.size(), runs);
    return 1;
  }
  std::sort(taken.begin(), taken.end());
  printf("%.1f %.1f\n", Median(taken) * 1e6,
         taken[taken.size() * 99 / 100] * 1e6);
  return 0;
}

// Prints the median and the longest time, in microseconds, from the lock
// let go to the store of the forward that waited for it.
int Handover(int runs, const char* tarvcmd) {
  std::vector<int> cpus = ReserveCpus(1);
  TarvHandle receiver = MakeReceiver(TarvUndeclared);
  ReachedObject held = FoundObject(ObjectAccess::ReadOnly);
  int holder = FoundDescriptor(held);
  Lander lander{MapBlock(), Now};
  std::thread spinner([&] {
    RunOn(cpus[0]);
    lander.Spin();
  });
  std::vector<double> handovers;
  for (int i = 0; i < runs; ++i) {
    flock(holder, LOCK_EX);
    pid_t forward = Start(tarvcmd, "handover");
    SleepFor(0.02);  // long enough to be waiting
    double before = lander.landed;
    double letGo = Now();
    flock(holder, LOCK_UN);
    Reap(forward);
    if (lander.landed.load() == before) {
      fprintf(stderr, "the forward did not land\n");
      return 1;
    }
    handovers.push_back(lander.landed.load() - letGo);
  }
  lander.stop = true;
  spinner.join();
  ReleaseSharedObject(held);
  TarvClose(receiver);
  std::sort(handovers.begin(), handovers.end());
  printf("%.1f %.1f\n", Median(handovers) * 1e6, handovers.back() * 1e6);
  return 0;
}

// The CPU seconds that the threads of process `pid` that still run have
// used, to the nanosecond, from /proc.
double OwnCpuSeconds(pid_t pid) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double used = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    unsigned long long ran = 0;
    if (FILE* stat = fopen((task.path() / "schedstat").c_str(), "r")) {
      if (fscanf(stat, "%llu", &ran) == 1)
        used += ran / 1e9;
      fclose(stat);
    }
  }
  return used;
}

// The same for `pid` and the processes it has started that still run,
// should a waiting tarvcmd start any.
double CpuSeconds(pid_t pid) {
  double used = OwnCpuSeconds(pid);
  std::string path = "/proc/" + std::to_string(pid) + "/task/" +
                     std::to_string(pid) + "/children";
  if (FILE* children = fopen(path.c_str(), "r")) {
    int child;
    while (fscanf(children, "%d", &child) == 1)
      used += OwnCpuSeconds(child);
    fclose(children);
  }
  return used;
}

// Prints the CPUs, as a share of one, that the waiting forwards use
// together over 8 s while the holder of the lock keeps storing, as a queue
// that moves does, so that they wait on.
int Waiters(int forwards, const char* tarvcmd) {
  TarvHandle receiver = MakeReceiver(TarvUndeclared);
  ReachedObject held = FoundObject(ObjectAccess::ReadWrite);
  int holder = FoundDescriptor(held);
  auto* block = static_cast<unsigned char*>(held.view);
  flock(holder, LOCK_EX);
  std::vector<pid_t> waiting;
  for (int i = 0; i < forwards; ++i)
    waiting.push_back(Start(tarvcmd, "waiter"));
  SleepFor(0.5);  // all started and waiting
  double used = 0;
  for (pid_t pid : waiting)
    used -= CpuSeconds(pid);
  double start = Now();
  for (int i = 0; i < 16; ++i) {
    SleepFor(0.5);
    block[0] = NextSequence(block[0]);
  }
  for (pid_t pid : waiting)
    used += CpuSeconds(pid);
  double took = Now() - start;
  for (pid_t pid : waiting) {
    kill(pid, SIGKILL);
    Reap(pid);
  }
  ReleaseSharedObject(held);
  TarvClose(receiver);
  printf("%.4f\n", used / took);
  return 0;
}

}  // namespace

void RunOn(int cpu) {
  if (cpu < 0)
    return;
  cpu_set_t own;
  CPU_ZERO(&own);
  CPU_SET(cpu, &own);
  sched_setaffinity(0, sizeof own, &own);
}

std::vector<int> ReserveCpus(int count) {
  cpu_set_t cpus;
  std::vector<int> reserved(count, -1);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 ||
      CPU_COUNT(&cpus) <= count)
    return reserved;
  for (int cpu = CPU_SETSIZE - 1, i = 0; cpu >= 0 && i < count; --cpu) {
    if (CPU_ISSET(cpu, &cpus)) {
      reserved[i++] = cpu;
      CPU_CLR(cpu, &cpus);
    }
  }
  sched_setaffinity(0, sizeof cpus, &cpus);
  return reserved;
}

const unsigned char* MapBlock() {
  return static_cast<const unsigned char*>(
      FoundObject(ObjectAccess::ReadOnly).view);
}

Sender StartSender(int index, int length, int milliseconds, bool read) {
  static std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string indexText = std::to_string(index),
              lengthText = std::to_string(length),
              millisecondsText = std::to_string(milliseconds);
  char* argv[] = {
      self.data(),       const_cast<char*>("send"), indexText.data(),
      lengthText.data(), millisecondsText.data(),   nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int output[2] = {-1, -1};
  if (read) {
    if (pipe2(output, O_CLOEXEC) != 0) {
      perror("pipe");
      exit(1);
    }
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  int failed =
      posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (read)
    close(output[1]);
  if (failed != 0) {
    fprintf(stderr, "%s: %s\n", self.c_str(), strerror(failed));
    exit(1);
  }
  return {pid, output[0]};
}

int EndSender(const Sender& sender, std::string* printed) {
  if (sender.output >= 0) {
    char text[256];
    ssize_t got;
    while ((got = read(static_cast<int>(sender.output), text, sizeof text)) >
               0 ||
           (got < 0 && errno == EINTR)) {
      if (got > 0 && printed != nullptr)
        printed->append(text, static_cast<size_t>(got));
    }
    close(static_cast<int>(sender.output));
  }
  int status = 0;
  if (waitpid(static_cast<pid_t>(sender.process), &status, 0) < 0 ||
      !WIFEXITED(status))
    return -1;
  return WEXITSTATUS(status);
}

double SendersCpu(const std::vector<Sender>& senders, double seconds) {
  std::vector<double> before;
  for (const Sender& sender : senders)
    before.push_back(CpuSeconds(static_cast<pid_t>(sender.process)));
  double start = Now();
  SleepFor(seconds);
  // Each sender's own difference first, which is exactly 0 for one that
  // never ran.
  double used = 0;
  for (size_t i = 0; i < senders.size(); ++i)
    used += CpuSeconds(static_cast<pid_t>(senders[i].process)) - before[i];
  return used / (Now() - start);
}

void ForwardTogether(int forwards, const char* tarvcmd) {
  std::vector<pid_t> started;
  for (int i = 0; i < forwards; ++i)
    started.push_back(Start(tarvcmd, "burst " + std::to_string(i)));
  for (pid_t pid : started)
    Reap(pid);
}

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "listen" && argc == 3)
    return Listen(atoi(argv[2]));
  if (mode == "wakes" && argc == 4)
    return Wakes(atof(argv[2]), atoi(argv[3]));
  if (mode == "latency" && argc == 5)
    return Latency(atoi(argv[2]), atoi(argv[3]), argv[4]);
  if (mode == "burst" && argc == 5)
    return Burst(atoi(argv[2]), atoi(argv[3]), argv[4]);
  if (mode == "beside" && argc == 7)
    return BurstBeside(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), argv[5],
                       argv[6]);
  if (mode == "handover" && argc == 4)
    return Handover(atoi(argv[2]), argv[3]);
  if (mode == "waiters" && argc == 4)
    return Waiters(atoi(argv[2]), argv[3]);
  if (mode == "send" && argc == 5)
    return Send(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
  if (mode == "answer" && argc == 5)
    return AnswerLatency(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
  if (mode == "answers" && argc == 5)
    return AnswerBurst(atoi(argv[2]), atoi(argv[3]), atof(argv[4]));
  fprintf(
      stderr,
      "usage: %s listen OPTIONS | wakes SECONDS OPTIONS | latency RUNS "
      "OPTIONS TARVCMD | burst FORWARDS OPTIONS TARVCMD | handover RUNS "
      "TARVCMD "
      "| waiters FORWARDS TARVCMD | send INDEX LENGTH MILLISECONDS | answer "
      "RUNS OPTIONS PAUSE | answers SENDERS OPTIONS SECONDS\n",
      argv[0]);
  return 2;
}
