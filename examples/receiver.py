"""A receiving application in Python, through ctypes: it creates the
object, prints each command that tarvcmd forwards, one a line, and ends
after COUNT of them. Usage: receiver.py LIBRARY COUNT, where LIBRARY is
libtarv.so.1 (or tarv.dll), by path or by name. However it ends, Ctrl-C
included, it closes the receiver, so that no object is left behind."""
import ctypes
import sys

tarv = ctypes.CDLL(sys.argv[1])
count = int(sys.argv[2])
OK, NOTHING_NEW = 0, 1
tarv.TarvStatusText.restype = ctypes.c_char_p

receiver = ctypes.c_int32()
status = tarv.TarvCreateReceiver(ctypes.byref(receiver))
if status != OK:
    sys.exit("receiver.py: " + tarv.TarvStatusText(status).decode())
try:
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
        print(text.value.decode("latin-1"), flush=True)
        taken += 1
finally:
    tarv.TarvClose(receiver)
if status != OK:
    sys.exit("receiver.py: " + tarv.TarvStatusText(status).decode())
