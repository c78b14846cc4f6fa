// Krastel's own texts (code page 936): form names, control captions, messages and prompts.
#pragma once

#include "base/bytes.h"

namespace krastel_text {

// Form names of the window's controls (their objectNames).
const Text& linkCaptionName();  // "标签1"
const Text& linkBoxName();      // "编辑框2"
const Text& startButtonName();  // "按钮1"
const Text& saveCaptionName();  // "标签2"
const Text& savePathBoxName();  // "编辑框1"
const Text& browseButtonName(); // "按钮2"
const Text& siteLabelName();    // "透明标签1"
const Text& statusBarName();    // "状态条2"
const Text& saveDialogName();   // "通用对话框1"
const Text& colourTimerName();  // "时钟1"
const Text& messageBoxName();   // "信息框": the boxes a scan shows
const Text& updatePromptName(); // "更新提示框"

// Window.
const Text& designCaption();      // "KrastelBy：Quennel"
const Text& plainCaption();       // "Krastel V1.0 By:Quennel"
const Text& siteCaptionLead();    // "Krastel V1.0 By:Quennel Blog:~"
const Text& linkCaption();        // "链接："
const Text& startButton();        // "开始分析"
const Text& saveCaption();        // "保存地址："
const Text& browseButton();       // "..."
const Text& siteLabel();          // "点击访问：作者博客获得更多好玩软件！"
const Text& statusBlog();         // "Blog :"
const Text& statusSecondSite();   // "资源网:"
const Text& statusContact();      // "Qq:"
const Text& tipVisitSite();       // "单击进入网站！"
const Text& tipContact();         // "单击联系Quennel！"
const Text& linkFileFilterName(); // "文本文件（*.txt）"
const Text& linkFilePattern();    // "*.txt"
const Text& defaultFileName();    // "歌词链接.txt"
const Text& scanRunning();        // shown beside the site label while a scan fetches its page

// Scan messages.
const Text& errorTitle();   // "错误！"
const Text& enterLink();    // "输入链接"
const Text& resultTitle();  // "提示"
const Text& matchedCount(); // "共匹配到："
const Text& savedTo();      // "已经保存到："
const Text& saveFailed();   // "保存失败："
const Text& thanks();       // "感谢使用软件更多资源访问"
const Text& orWord();       // "或"

// Update prompt.
const Text& updateTitle();  // "温馨提示"
const Text& updateLead();   // "软件更新了请前往官网下载！消息："
const Text& updateGoTo();   // "请前往"
const Text& updateLatest(); // "下载最新版, "

} // namespace krastel_text
