// Krastel's reading of the start-up notice: the texts and choices its window applies.
#pragma once

#include "notice/remote_notice.h"

// "软件更新了请前往官网下载！消息：" data "请前往" download "下载最新版, "
Text krastelUpdatePromptText(const RemoteNotice& notice);

// The caption with the blog host for information "yes", the plain one otherwise.
Text krastelCaption(const RemoteNotice& notice);

// The status bar and the site label are shown for information "yes" only.
bool showsSiteInformation(const RemoteNotice& notice);
