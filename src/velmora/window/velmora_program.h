// The program around the window: start-up, the event loop, and a clean end.
#pragma once

class QApplication;
class VelmoraWindow;

// Runs the window-created sequence, shows the window and processes events until it closes. Closing
// the window stops a run and joins its threads first, so the program ends like any other.
int runVelmoraProgram(QApplication& app, VelmoraWindow& window);
