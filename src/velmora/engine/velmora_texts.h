// Velmora's own texts (code page 936): control captions, State texts, prompts and hints.
#pragma once

#include "base/bytes.h"

namespace velmora_text {

// State texts of a task row, in the order a row can show them.
const Text& threadReady();      // written by the dispatcher when it starts a row's worker
const Text& parsing();          // the worker has taken the row
const Text& parseFailed();      // the song-link query gave no audio address
const Text& lyricsSaving();     // lyrics fetched, being saved
const Text& musicDownloading(); // the audio transfer runs
const Text& musicSucceeded();
const Text& musicFailed();
const Text& stopped();  // the run was stopped while the row was under way
const Text& upToDate(); // the song on disk is the one the service has
// "等待重试 (retry/of)…": the song failed in a way that may pass, and waits to be tried again; the
// words alone where the numbers are not known.
const Text& waitingRetryWords();
Text waitingRetry(int retry, int of);

// Window controls.
const Text& consoleGroup();     // "Console|控制台"
const Text& downloadButton();   // "Download|下载"
const Text& importButton();     // "Import|导入"
const Text& threadCountLabel(); // "线程数:"
const Text& saveTextLyrics();   // "保存文本歌词"
const Text& downloadLyrics();   // "下载歌词"
const Text& linkFileFilter();   // "文本文件（*.txt）|*.txt"
const Text& statusBlog();       // "Blog :"
const Text& statusSecondSite(); // "资源网:"
const Text& statusContact();    // "Qq:"
const Text& statusAuthor();     // "By:Quennel"
const Text& tipVisitSite();     // "单击进入网站！"
const Text& tipContact();       // "单击联系Quennel！"

// Prompts.
const Text& promptTitle();       // "温馨提示！"
const Text& updateHeading();     // "软件更新了请前往官网下载！"
const Text& updateMessage();     // "消息："
const Text& updateGoTo();        // "请前往"
const Text& updateLatest();      // "下载最新版"
const Text& disclaimerHeading(); // "本软件仅为学习讨论，不可进行商业用途，与作者无关"
const Text& plainHint();         // the hint without the author's sites
const Text& siteHintLead();      // the hint before the author's sites
const Text& orWord();            // "或"
const Text& completionTitle();   // "线程处理完毕！"
const Text& completionHeading(); // "您好线程处理结束"
const Text& moreSoftware();      // "更多软件访问"
const Text& goThere();           // "是否前往"
const Text& exclamation();       // "！"
const Text& plainCaption();      // "Velmora V1.0 By:Quennel"
const Text& siteCaptionLead();   // "Velmora V1.0 By:Quennel Blog:~"

// The window's additions: the task list's menu and the short words of the window.
const Text& retryFailedAction(); // "继续未完成的歌曲": failed, stopped and unstarted rows
const Text& stopButton();        // "Stop|停止"
const Text& closeHeading();      // closing during a run: stop it first?
const Text& closeBody();
const Text& catalogueHeading(); // the Music folder's catalogue was set aside
const Text& catalogueBody();
const Text& catalogueInMemory();    // the Music folder cannot hold its catalogue: kept in memory
Text catalogueRebuilt(int learned); // a new catalogue learned the songs' names from their files
const Text& openMusicFolder();      // "打开音乐文件夹"
const Text& runningHeading();       // a run is in progress: no import now
const Text& runningBody();
const Text& refusedImportHeading(); // a link file that was not imported
const Text& threadCountHeading();   // Download without a thread count of at least 1
const Text& threadCountBody();
// Download on a list whose every row has ended: nothing is fetched again. The last line follows the
// number of unfinished rows, when there are any.
const Text& allEndedHeading();
const Text& allEndedBody();
const Text& allEndedUnfinished(); // "首没有完成：…“继续未完成的歌曲”…"
const Text& writeTags();          // 复选框_Tags
// The network strip: the proxy both programs use and the run's receive limit.
const Text& proxyLabel();
const Text& proxyPlaceholder();
const Text& proxyTip();
const Text& rateLimitLabel();
const Text& rateLimitUnit();
const Text& rateLimitNone();
const Text& rateLimitTip();
const Text& retriesLabel(); // "重试:"
const Text& retriesTip();   // what the retry count does

} // namespace velmora_text
