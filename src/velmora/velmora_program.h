// The program around the window: start-up, the event loop, and the end of the process.
#pragma once

class QApplication;
class VelmoraWindow;

// Runs the window-created sequence, shows the window and processes events until it closes. Closing
// the window ends the process and every thread in it at once, wherever a transfer stands, so that no
// thread outlives the objects it works on.
[[noreturn]] void runVelmoraProgram(QApplication& app, VelmoraWindow& window);
