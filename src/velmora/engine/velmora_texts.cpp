/*
 * Defines each of Velmora's fixed texts as a function that returns a reference to a function-local
 * static Text. That Text is converted from the UTF-8 source by gbkFromUtf8 the first time the
 * function runs and reused on every later call. The language initialises such a static only once,
 * even when several threads make the first call together. So each text is converted at most once
 * per process, and a text never asked for is never converted. The two texts that carry numbers,
 * waitingRetry and catalogueRebuilt, are instead built fresh on each call from converted pieces
 * and decimal digits.
 */
#include "velmora/engine/velmora_texts.h"

#include "text/codepages.h"

// Written in UTF-8 here and converted to code page 936 once, on first use.
#define VELMORA_TEXT(name, utf8)                                                                             \
    const Text& name() {                                                                                     \
        static const Text text = gbkFromUtf8(utf8);                                                          \
        return text;                                                                                         \
    }

#include <string>

namespace velmora_text {

// Each line expands to a function of that name holding its own static. Adding a text here also
// needs its declaration in the header.
VELMORA_TEXT(threadReady, "线程准备!")
VELMORA_TEXT(parsing, "准备解析!")
VELMORA_TEXT(parseFailed, "解析失败!")
VELMORA_TEXT(lyricsSaving, "歌词下载完成保存中！!")
VELMORA_TEXT(musicDownloading, "音乐全速下载中！!")
VELMORA_TEXT(musicSucceeded, "下载音乐成功!")
VELMORA_TEXT(musicFailed, "下载音乐失败!")
VELMORA_TEXT(stopped, "已停止")
VELMORA_TEXT(upToDate, "已是最新")
VELMORA_TEXT(waitingRetryWords, "等待重试")
VELMORA_TEXT(retriesLabel, "重试:")
VELMORA_TEXT(retriesTip,
             "连不上、传输中断或停滞、服务器繁忙（5xx、429）时，每首歌自动重试的次数（0 为不重试）。"
             "依次等待约 1、2、4… 秒，或服务器要求的时间（最多 5 分钟），未完成的部分接着下载；"
             "歌曲不存在、回复无法读取或无法写入文件时不重试。")

Text waitingRetry(int retry, int of) {
    // The text is rebuilt on each call because the numbers change: waitingRetry(2, 5) gives the
    // words, then " (2/5)…". The digits, brackets and slash are ASCII, which code page 936 keeps
    // byte for byte, so they are joined unconverted. The ellipsis is not ASCII and goes through
    // gbkFromUtf8.
    return waitingRetryWords() + " (" + std::to_string(retry) + "/" + std::to_string(of) + gbkFromUtf8(")…");
}

// A caption such as "Download|下载" keeps both languages in one literal. Nothing here splits it at
// the bar; the text is returned whole.
VELMORA_TEXT(consoleGroup, "Console|控制台")
VELMORA_TEXT(downloadButton, "Download|下载")
VELMORA_TEXT(importButton, "Import|导入")
VELMORA_TEXT(threadCountLabel, "线程数:")
VELMORA_TEXT(saveTextLyrics, "保存文本歌词")
VELMORA_TEXT(downloadLyrics, "下载歌词")
VELMORA_TEXT(linkFileFilter, "文本文件（*.txt）|*.txt")
VELMORA_TEXT(statusBlog, "Blog :")
VELMORA_TEXT(statusSecondSite, "资源网:")
VELMORA_TEXT(statusContact, "Qq:")
VELMORA_TEXT(statusAuthor, "By:Quennel")
VELMORA_TEXT(tipVisitSite, "单击进入网站！")
VELMORA_TEXT(tipContact, "单击联系Quennel！")

VELMORA_TEXT(promptTitle, "温馨提示！")
VELMORA_TEXT(updateHeading, "软件更新了请前往官网下载！")
VELMORA_TEXT(updateMessage, "消息：")
VELMORA_TEXT(updateGoTo, "请前往")
VELMORA_TEXT(updateLatest, "下载最新版")
VELMORA_TEXT(disclaimerHeading, "本软件仅为学习讨论，不可进行商业用途，与作者无关")
VELMORA_TEXT(
    plainHint,
    "导入格式为一行一个，注意，注意线程数最好不要超过5个否则线程会网络堵塞一直处于下载但是无下载流量")
VELMORA_TEXT(siteHintLead,
             "导入格式为一行一个，注意，注意线程数最好不要超过5个否则线程会网络堵塞，下载Krastel软件请前往")
VELMORA_TEXT(orWord, "或")
VELMORA_TEXT(completionTitle, "线程处理完毕！")
VELMORA_TEXT(completionHeading, "您好线程处理结束")
VELMORA_TEXT(moreSoftware, "更多软件访问")
VELMORA_TEXT(goThere, "是否前往")
VELMORA_TEXT(exclamation, "！")
VELMORA_TEXT(plainCaption, "Velmora V1.0 By:Quennel")
VELMORA_TEXT(siteCaptionLead, "Velmora V1.0 By:Quennel Blog:~")

VELMORA_TEXT(retryFailedAction, "继续未完成的歌曲")
VELMORA_TEXT(stopButton, "Stop|停止")
VELMORA_TEXT(catalogueHeading, "音乐文件夹的记录")
VELMORA_TEXT(catalogueInMemory, "音乐文件夹里无法保存目录文件，本次运行的记录只保存在内存中")

Text catalogueRebuilt(int learned) {
    // This has the same shape as waitingRetry: the ASCII count sits between two converted pieces.
    // catalogueRebuilt(12) gives the lead words ending in a colon, then "12", then the word for
    // songs.
    return gbkFromUtf8("音乐文件夹的记录已根据歌曲文件重建：") + std::to_string(learned) +
           gbkFromUtf8(" 首歌");
}

VELMORA_TEXT(catalogueBody, "音乐文件夹里的目录文件无法使用，已改名保存为：")
VELMORA_TEXT(closeHeading, "正在下载，要停止并退出吗？")
VELMORA_TEXT(closeBody, "选“是”停止下载并关闭窗口，未下载完的歌曲下次可以继续；选“否”继续下载。")
VELMORA_TEXT(openMusicFolder, "打开音乐文件夹")
VELMORA_TEXT(runningHeading, "正在下载，暂不能导入")
VELMORA_TEXT(runningBody, "请等本次下载结束后再导入链接文件。")
VELMORA_TEXT(refusedImportHeading, "链接文件没有导入")
VELMORA_TEXT(threadCountHeading, "线程数至少为 1")
VELMORA_TEXT(threadCountBody, "请在线程数中填入 1 或更大的数字，再按下载。")
VELMORA_TEXT(allEndedHeading, "列表中的歌曲都已结束")
VELMORA_TEXT(allEndedBody, "这个列表的每一首歌曲都已结束，没有新的要下载。")
VELMORA_TEXT(allEndedUnfinished, "首没有完成：在任务列表上点右键，选“继续未完成的歌曲”再试一次。")
VELMORA_TEXT(writeTags, "写入标签")
VELMORA_TEXT(proxyLabel, "代理:")
VELMORA_TEXT(proxyPlaceholder, "留空：使用系统的代理")
VELMORA_TEXT(proxyTip, "代理服务器，如 127.0.0.1:8080、http://代理:3128 或 socks5h://代理:1080；"
                       "Krastel 也使用它。留空时使用环境变量 http_proxy、https_proxy、all_proxy 和 no_proxy "
                       "指定的代理（no_proxy 列出的主机总是直接连接）。")
VELMORA_TEXT(rateLimitLabel, "限速:")
VELMORA_TEXT(rateLimitUnit, " KB/s")
VELMORA_TEXT(rateLimitNone, "不限")
VELMORA_TEXT(rateLimitTip, "所有同时下载的歌曲合计每秒最多接收的数据量（1 KB = 1024 字节）；0 为不限速。"
                           "下载中修改立即生效。")

} // namespace velmora_text
