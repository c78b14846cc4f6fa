// Every text Krastel shows, written once in UTF-8 and turned into code page 936 on first use.
#include "krastel/engine/krastel_texts.h"

#include "text/codepages.h"

namespace krastel_text {

// Each accessor keeps its converted text in a function-local static, so the conversion runs on the
// first call only and later calls return the same object. C++ makes that first initialisation
// thread-safe, so the GUI thread and scan threads may call any accessor. The returned reference
// stays valid until the program ends.
#define KRASTEL_TEXT(name, utf8)                                                                             \
    const Text& name() {                                                                                     \
        static const Text text = gbkFromUtf8(utf8);                                                          \
        return text;                                                                                         \
    }

// Each line defines one accessor that krastel_texts.h declares. A new text needs both its
// declaration there and a line here. Its literal must be valid UTF-8, because gbkFromUtf8 reads it
// as UTF-8.
KRASTEL_TEXT(scanRunning, "正在分析…")
KRASTEL_TEXT(linkCaptionName, "标签1")
KRASTEL_TEXT(linkBoxName, "编辑框2")
KRASTEL_TEXT(startButtonName, "按钮1")
KRASTEL_TEXT(saveCaptionName, "标签2")
KRASTEL_TEXT(savePathBoxName, "编辑框1")
KRASTEL_TEXT(browseButtonName, "按钮2")
KRASTEL_TEXT(siteLabelName, "透明标签1")
KRASTEL_TEXT(statusBarName, "状态条2")
KRASTEL_TEXT(saveDialogName, "通用对话框1")
KRASTEL_TEXT(colourTimerName, "时钟1")
KRASTEL_TEXT(messageBoxName, "信息框")
KRASTEL_TEXT(updatePromptName, "更新提示框")
KRASTEL_TEXT(designCaption, "KrastelBy：Quennel")
KRASTEL_TEXT(plainCaption, "Krastel V1.0 By:Quennel")
KRASTEL_TEXT(siteCaptionLead, "Krastel V1.0 By:Quennel Blog:~")
KRASTEL_TEXT(linkCaption, "链接：")
KRASTEL_TEXT(startButton, "开始分析")
KRASTEL_TEXT(saveCaption, "保存地址：")
KRASTEL_TEXT(browseButton, "...")
KRASTEL_TEXT(siteLabel, "点击访问：作者博客获得更多好玩软件！")
KRASTEL_TEXT(statusBlog, "Blog :")
KRASTEL_TEXT(statusSecondSite, "资源网:")
KRASTEL_TEXT(statusContact, "Qq:")
KRASTEL_TEXT(tipVisitSite, "单击进入网站！")
KRASTEL_TEXT(tipContact, "单击联系Quennel！")
KRASTEL_TEXT(linkFileFilterName, "文本文件（*.txt）")
KRASTEL_TEXT(linkFilePattern, "*.txt")
KRASTEL_TEXT(defaultFileName, "歌词链接.txt")
KRASTEL_TEXT(errorTitle, "错误！")
KRASTEL_TEXT(enterLink, "输入链接")
KRASTEL_TEXT(resultTitle, "提示")
KRASTEL_TEXT(matchedCount, "共匹配到：")
KRASTEL_TEXT(savedTo, "已经保存到：")
KRASTEL_TEXT(saveFailed, "保存失败：")
KRASTEL_TEXT(thanks, "感谢使用软件更多资源访问")
KRASTEL_TEXT(orWord, "或")
KRASTEL_TEXT(updateTitle, "温馨提示")
KRASTEL_TEXT(updateLead, "软件更新了请前往官网下载！消息：")
KRASTEL_TEXT(updateGoTo, "请前往")
KRASTEL_TEXT(updateLatest, "下载最新版, ")

#undef KRASTEL_TEXT

} // namespace krastel_text
