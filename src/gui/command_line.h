// The programs' command line: --help and --version print and end the process before any window,
// notice or Message module exists; anything else is left to the program.
#pragma once

// Reads the command line with a short-lived core application (no display needed) and returns only
// when the program should go on. Also names the program's desktop entry for its windows.
void handleCommandLine(int argc, char** argv, const char* programName, const char* description);
