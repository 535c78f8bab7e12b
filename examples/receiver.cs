// A single-instance application in C#, through P/Invoke. The first
// instance becomes the receiver: it prints its own arguments as its first
// command, then each command that a later instance or tarvcmd forwards,
// one a line, with its arguments each whole on lines of their own after
// it, each begun with two spaces, until the command "quit", and closes the
// receiver however the loop ends. A later instance hands its arguments
// over to the first with one call, each whole, and ends with that call's
// status: 0 once the first has taken them. Should the first be killed, on
// Linux its object stays, and the next instance takes it over; should it
// close or end as a later one sends, the later one is told that none will
// take its arguments, and becomes the receiver itself, as it does where
// what answered is no receiver of this version. On Windows it loads
// tarv.dll; under Mono on Linux the same name finds libtarv.so.
// Usage: receiver.exe [WORD...]
using System;
using System.Runtime.InteropServices;
using System.Text;

static class Tarv {
  public const int Ok = 0, NothingNew = 1, NoReceiver = 2, Exists = 12,
                   ReceiverGone = 18, UnderSharedName = 22;
  [DllImport("tarv.dll")] public static extern int TarvCreateReceiver(out int receiver);
  [DllImport("tarv.dll")] public static extern int TarvWaitForCommand(int receiver,
      int milliseconds, byte[] text, int capacity, out int length,
      out int sequence, out int missed);
  [DllImport("tarv.dll")] public static extern int TarvSendArguments(int count,
      string[] arguments);
  // Windows alone: the arguments in UTF-16, each name whole.
  [DllImport("tarv.dll", CharSet = CharSet.Unicode)] public static extern int
      TarvSendArgumentsW(int count, string[] arguments);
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
    string command = string.Join(" ", args);
    int receiver, status;
    for (;;) {
      status = Tarv.TarvCreateReceiver(out receiver);
      if (status != Tarv.Exists)
        break;                                  // the first, or a failure
      // Not the first: hand the arguments over.
      status = Environment.OSVersion.Platform == PlatformID.Win32NT
          ? Tarv.TarvSendArgumentsW(args.Length, args)
          : Tarv.TarvSendArguments(args.Length, args);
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
        if (Tarv.TarvContextArgumentCount(receiver, out int count) == Tarv.Ok)
          for (int i = 0; i < count; ++i) {
            Tarv.TarvContextArgument(receiver, i, text, text.Length, out length);
            Console.WriteLine("  argument " + (i + 1) + ": " +
                Encoding.UTF8.GetString(text, 0, Math.Min(length, text.Length - 1)));
          }
      }
    } finally {
      Tarv.TarvClose(receiver);
    }
    return 0;
  }
}
