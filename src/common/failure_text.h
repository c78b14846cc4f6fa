// What both programs tell their users a failure was: one table of texts (code page 936) over the one
// list of reasons, so a reason reads the same in Velmora's task list and in Krastel's messages.
#pragma once

#include "base/bytes.h"
#include "base/failure.h"

// A short description: the reason, with the status of a reply that was not a success and what the
// system said of a write that failed. Empty for no failure.
Text failureText(const Failure& failure);

// Said when a command line's standard output could not take what it printed (a full disk, a closed
// device), with what the system said.
Text standardOutputLostText(int errorNumber);
