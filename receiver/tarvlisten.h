#ifndef TARVCMD_RECEIVER_TARVLISTEN_H_
#define TARVCMD_RECEIVER_TARVLISTEN_H_

// The whole of a tarvlisten run: reads the command line, runs the mode it
// asks for (stand in for the receiver, watch a real one, or check), and
// returns the exit status: 0 done, or with --check, a command would
// arrive; 1 a failure, or with --check, a command would not arrive; 2 a
// wrong option.
int RunTarvlisten(int argc, const char* const* argv);

#endif  // TARVCMD_RECEIVER_TARVLISTEN_H_
