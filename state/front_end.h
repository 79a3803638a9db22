// What the exchanges tell the operator, and what they take from the
// operator, goes through the front end in use: the window shows it in its
// controls, the command line writes it to standard error. The core calls
// these and never a control.
#pragma once

namespace mx12 {

struct FrontEnd {
    // Shows a text on the status line.
    void (*showStatus)(const char* text);
    // Takes the parameter values the operator set into the channel variables
    // (the window: from the parameter panels).
    void (*takeParameters)();
    // Shows the channel variables to the operator.
    void (*showParameters)();
    // Notes whether the last read of a channel (0: A, 1: B) brought its
    // record.
    void (*channelRead)(int channel, bool read);
    // Runs the connection sequence on a port opened again once its lost
    // device came back (the window dims its command buttons meanwhile). When
    // nullptr, the link runs it as it is.
    void (*reconnect)(int port);
};

// Makes `frontEnd` the one in use; a member left nullptr does nothing. Until
// a front end is set, nothing is shown and nothing is taken.
void SetFrontEnd(const FrontEnd& frontEnd);

// The calls of the front end in use.
void TakeParameters();
void ShowParameters();
void NoteChannelRead(int channel, bool read);
// Runs the front end's reconnect; false when it has none.
bool Reconnect(int port);

} // namespace mx12
