// What Velmora's start-up shows for a notice: update prompt, caption, hint text, status bar.
#pragma once

#include "notice/remote_notice.h"

struct StartupTexts {
    bool showUpdatePrompt = false;
    Text updateText; // the update prompt's body
    Text caption;
    Text hint; // the disclaimer's body
    bool showStatusBar = false;
};

StartupTexts startupTexts(const RemoteNotice& notice);
