"""A receiving application in Python, through ctypes: it creates the
object, prints each command that tarvcmd forwards, one a line, with its
arguments each whole and the forwarder's folder on lines of their own
after it, each begun with two spaces, and ends after COUNT of them. A
second one, which finds the first there, hands its WORDs over to it
instead, each whole. Usage: receiver.py LIBRARY COUNT [WORD...], where
LIBRARY is libtarv.so.1 (or tarv.dll), by path or by name. Ctrl-C,
SIGTERM and SIGHUP end it quietly, and it closes the receiver however it
ends but killed outright, so that no object is left behind."""
import ctypes
import os
import signal
import sys

if len(sys.argv) < 3 or not sys.argv[2].isdigit():
    print("usage: receiver.py LIBRARY COUNT [WORD...]", file=sys.stderr)
    sys.exit(2)
tarv = ctypes.CDLL(sys.argv[1])
count = int(sys.argv[2])
OK, NOTHING_NEW, EXISTS, LEFT_OUT = 0, 1, 12, 20
tarv.TarvStatusText.restype = ctypes.c_char_p
# The block holds the forwarder's bytes: on POSIX its arguments', UTF-8 in
# a UTF-8 locale; on Windows tarvcmd.exe's, in the ANSI code page (read
# "utf-8" for tarvcmd-utf8.exe). The context is UTF-8 everywhere.
TEXT = "mbcs" if os.name == "nt" else "utf-8"


def stop(signum, frame):
    raise KeyboardInterrupt


# A signal ends the wait as Ctrl-C does, so that the receiver is closed.
signal.signal(signal.SIGTERM, stop)
if hasattr(signal, "SIGHUP"):
    signal.signal(signal.SIGHUP, stop)

receiver = ctypes.c_int32()  # 0: none
try:
    status = tarv.TarvCreateReceiver(ctypes.byref(receiver))
    if status == EXISTS and len(sys.argv) > 3:
        words = (ctypes.c_char_p * (len(sys.argv) - 3))(
            *[os.fsencode(word) for word in sys.argv[3:]])
        status = tarv.TarvSendArguments(len(words), words)
        sys.exit(0 if status == OK else
                 "receiver.py: " + tarv.TarvStatusText(status).decode())
    if status != OK:
        sys.exit("receiver.py: " + tarv.TarvStatusText(status).decode())
    print("receiver.py: listening", file=sys.stderr, flush=True)
    text = ctypes.create_string_buffer(3000)
    length, sequence = ctypes.c_int32(), ctypes.c_int32()
    missed = ctypes.c_int32()
    taken = 0
    while taken < count:
        status = tarv.TarvWaitForCommand(
            receiver, 1000, text, len(text), ctypes.byref(length),
            ctypes.byref(sequence), ctypes.byref(missed))
        if status == NOTHING_NEW:
            continue
        if status != OK:
            break
        if missed.value:
            print("receiver.py: %d missed" % missed.value, file=sys.stderr)
        print(text.value.decode(TEXT, "replace"))
        # The context: each argument whole, and the folder that a
        # relative name means; none from an older forwarder.
        part = ctypes.create_string_buffer(1 << 17)
        arguments = ctypes.c_int32()
        got = tarv.TarvContextArgumentCount(receiver, ctypes.byref(arguments))
        if got == OK:
            for i in range(arguments.value):
                tarv.TarvContextArgument(receiver, i, part, len(part),
                                         ctypes.byref(length))
                print("  argument %d: %s" % (
                    i + 1, part.raw[:length.value].decode("utf-8", "replace")))
        elif got == LEFT_OUT:
            print("  arguments: too long for the area, left out")
        else:
            print("  (no context)")
        if tarv.TarvContextDirectory(receiver, part, len(part),
                                     ctypes.byref(length)) == OK:
            print("  folder: "
                  + part.raw[:length.value].decode("utf-8", "replace"))
        sys.stdout.flush()
        taken += 1
except KeyboardInterrupt:
    status = OK
finally:
    if receiver.value:
        tarv.TarvClose(receiver)
if status != OK:
    sys.exit("receiver.py: " + tarv.TarvStatusText(status).decode())
