#ifndef TARVCMD_FORWARDER_FORWARD_COMMAND_LINE_H_
#define TARVCMD_FORWARDER_FORWARD_COMMAND_LINE_H_

// The whole run: joins the process's arguments into one command and stores
// it in the receiver's block, if the receiver's object exists. Does
// nothing when there are no arguments or no object to write. The caller
// ends the process with status 0 whatever happened.
void ForwardCommandLine();

#endif  // TARVCMD_FORWARDER_FORWARD_COMMAND_LINE_H_
