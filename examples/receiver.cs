// A single-instance application in C#, through P/Invoke. The first
// instance becomes the receiver: it prints its own arguments as its first
// command, then each command that a later instance or tarvcmd forwards,
// one a line, with its arguments each whole on lines of their own after
// it, each begun with two spaces, until the command "quit", and closes the
// receiver however the loop ends. A later instance hands its arguments
// over to the first with one call, each whole, and ends with that call's
// status: 0 once the first has taken them. Started with --wait first, it
// waits instead until the first has done with them, prints the first's
// words and ends with the first's status. The first answers such a
// command at once, with the number of its arguments and "took: " and the
// command; but one that begins with the word "hold" only once the command
// "release" comes, with 0 and "released", as an editor answers its --wait
// once the file is closed; and one it leaves unanswered at "quit" is told
// so. Should the first be killed, on
// Linux its object stays, and the next instance takes it over; should it
// close or end as a later one sends, the later one is told that none will
// take its arguments, and becomes the receiver itself, as it does where
// what answered is no receiver of this version. On Windows it loads
// tarv.dll; under Mono on Linux the same name finds libtarv.so.
// Usage: receiver.exe [--wait] [WORD...]
using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;

static class Tarv {
  public const int Ok = 0, NothingNew = 1, NoReceiver = 2, Exists = 12,
                   ReceiverGone = 18, UnderSharedName = 22, NoAnswer = 23;
  public const int Forever = -1;
  [DllImport("tarv.dll")] public static extern int TarvCreateReceiver(out int receiver);
  [DllImport("tarv.dll")] public static extern int TarvWaitForCommand(int receiver,
      int milliseconds, byte[] text, int capacity, out int length,
      out int sequence, out int missed);
  [DllImport("tarv.dll")] public static extern int TarvSendArguments(int count,
      string[] arguments);
  // Windows alone: the arguments in UTF-16, each name whole.
  [DllImport("tarv.dll", CharSet = CharSet.Unicode)] public static extern int
      TarvSendArgumentsW(int count, string[] arguments);
  [DllImport("tarv.dll")] public static extern int TarvSendAndWait(int count,
      string[] arguments, int milliseconds, out int status, byte[] words,
      int capacity, out int length);
  [DllImport("tarv.dll", CharSet = CharSet.Unicode)] public static extern int
      TarvSendAndWaitW(int count, string[] arguments, int milliseconds,
      out int status, byte[] words, int capacity, out int length);
  [DllImport("tarv.dll")] public static extern int TarvAnswerTicket(
      int receiver, out int ticket);
  [DllImport("tarv.dll")] public static extern int TarvAnswer(int receiver,
      int ticket, int status, byte[] words, int length);
  [DllImport("tarv.dll")] public static extern int TarvContextArgumentCount(
      int receiver, out int count);
  [DllImport("tarv.dll")] public static extern int TarvContextArgument(
      int receiver, int index, byte[] text, int capacity, out int length);
  [DllImport("tarv.dll")] public static extern int TarvClose(int handle);
  [DllImport("tarv.dll")] static extern IntPtr TarvStatusText(int status);
  public static string Words(int status) {
    return Marshal.PtrToStringAnsi(TarvStatusText(status));
  }
}

static class Receiver {
  static int Main(string[] args) {
    bool wait = args.Length > 0 && args[0] == "--wait";
    string[] words = wait ? args.Skip(1).ToArray() : args;
    string command = string.Join(" ", words);
    bool windows = Environment.OSVersion.Platform == PlatformID.Win32NT;
    int receiver, status;
    for (;;) {
      status = Tarv.TarvCreateReceiver(out receiver);
      if (status != Tarv.Exists)
        break;                                  // the first, or a failure
      if (wait) {
        // Not the first: hand the arguments over, and wait for the answer
        // for as long as the first runs.
        var said = new byte[65537];
        int answer, length;
        status = windows
            ? Tarv.TarvSendAndWaitW(words.Length, words, Tarv.Forever,
                  out answer, said, said.Length, out length)
            : Tarv.TarvSendAndWait(words.Length, words, Tarv.Forever,
                  out answer, said, said.Length, out length);
        if (status == Tarv.Ok) {
          Console.WriteLine(Encoding.UTF8.GetString(said, 0,
              Math.Min(length, said.Length - 1)));
          return answer;
        }
        if (status == Tarv.NoAnswer)
          return Tarv.Ok;       // taken by a first that gives none, an older one
      } else {
        // Not the first: hand the arguments over.
        status = windows
            ? Tarv.TarvSendArgumentsW(words.Length, words)
            : Tarv.TarvSendArguments(words.Length, words);
      }
      if (status != Tarv.NoReceiver && status != Tarv.ReceiverGone &&
          status != Tarv.UnderSharedName) {
        if (status != Tarv.Ok)
          Console.Error.WriteLine("receiver.exe: " + Tarv.Words(status));
        return status;
      }
      // The first closed or ended meanwhile, or was never one of this
      // version: become the receiver after all.
    }
    if (status != Tarv.Ok) {
      Console.Error.WriteLine("receiver.exe: " + Tarv.Words(status));
      return status;
    }
    try {
      Console.Error.WriteLine("receiver.exe: listening");
      Console.WriteLine(command);
      var text = new byte[3000];
      var held = new List<int>();
      for (;;) {
        status = Tarv.TarvWaitForCommand(receiver, 1000, text, text.Length,
            out int length, out int sequence, out int missed);
        if (status == Tarv.NothingNew)
          continue;
        if (status != Tarv.Ok) {
          Console.Error.WriteLine("receiver.exe: " + Tarv.Words(status));
          return status;
        }
        if (missed > 0)
          Console.Error.WriteLine("receiver.exe: " + missed + " missed");
        string line = Encoding.Default.GetString(text, 0,
            Math.Min(length, text.Length - 1));
        if (line == "quit")
          break;
        Console.WriteLine(line);
        int arguments =
            Tarv.TarvContextArgumentCount(receiver, out int count) == Tarv.Ok
            ? count : 0;
        for (int i = 0; i < arguments; ++i) {
          Tarv.TarvContextArgument(receiver, i, text, text.Length, out length);
          Console.WriteLine("  argument " + (i + 1) + ": " +
              Encoding.UTF8.GetString(text, 0, Math.Min(length, text.Length - 1)));
        }
        // A ticket where the sender waits: answered now, or kept.
        if (Tarv.TarvAnswerTicket(receiver, out int ticket) == Tarv.Ok) {
          if (line == "hold" || line.StartsWith("hold ", StringComparison.Ordinal))
            held.Add(ticket);
          else {
            var said = Encoding.UTF8.GetBytes("took: " + line);
            Tarv.TarvAnswer(receiver, ticket, arguments, said, said.Length);
          }
        }
        if (line == "release") {
          var released = Encoding.UTF8.GetBytes("released");
          foreach (int kept in held)
            Tarv.TarvAnswer(receiver, kept, 0, released, released.Length);
          held.Clear();
        }
      }
    } finally {
      // Tells each sender still held that it goes unanswered.
      Tarv.TarvClose(receiver);
    }
    return 0;
  }
}
