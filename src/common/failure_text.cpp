/*
 * Turns a failure into the code-page-936 text a user reads. reasonText gives each reason a fixed
 * phrase, converted from UTF-8 on each call. A reply status is added in parentheses. A failed
 * write or read gets a phrase for its errno from systemErrorText, after a full-width colon.
 * standardOutputLostText uses the same errno phrases. An errno of 0 gives an empty phrase, so the
 * callers leave out the colon and the phrase stands alone.
 */
#include "common/failure_text.h"

#include "text/codepages.h"

#include <cerrno>
#include <string>

namespace {

// What a user can do something about, named; any other error by its number. A missing name is a
// missing folder to a write, and the file itself to a read.
Text systemErrorText(int errorNumber, bool reading) {
    // Only errors a user can act on get a phrase of their own. Any other errno shows its decimal
    // number, so errno 999 reads "系统错误 999".
    switch (errorNumber) {
    case 0:
        return Text();
    case ENOENT:
        return gbkFromUtf8(reading ? "文件不存在" : "文件夹不存在");
    case ENOSPC:
        return gbkFromUtf8("磁盘空间不足");
    case EDQUOT:
        return gbkFromUtf8("超出磁盘配额");
    case EACCES:
    // EACCES and EPERM share one text. The reading flag only picks the read or the write wording.
    case EPERM:
        return gbkFromUtf8(reading ? "没有读取权限" : "没有写入权限");
    case EROFS:
        return gbkFromUtf8("文件系统只读");
    case ENAMETOOLONG:
        return gbkFromUtf8("文件名过长");
    case EIO:
        return gbkFromUtf8("磁盘读写错误");
    case ENOTDIR:
        return gbkFromUtf8("路径中有一级不是文件夹");
    case EISDIR:
        return gbkFromUtf8("目标是一个文件夹");
    default:
        return gbkFromUtf8("系统错误 ") + std::to_string(errorNumber);
    }
}

Text reasonText(Reason reason, const Failure& failure) {
    switch (reason) {
    case Reason::None:
        return Text();
    case Reason::Address:
        return gbkFromUtf8("不是 http 或 https 地址");
    case Reason::Connect:
        return gbkFromUtf8("无法连接服务器");
    case Reason::TimedOut:
        return gbkFromUtf8("服务器没有响应，已超时");
    case Reason::TooSlow:
        return gbkFromUtf8("传输速度过慢，已放弃");
    // The status goes after the text in either branch. For example, 404 or 410 reads "地址不存在
    // (404)", and 503 reads "服务器返回错误 (503)".
    case Reason::Status: {
        const Text code = " (" + std::to_string(failure.status) + ")";
        if (failure.status == 404 || failure.status == 410)
            return gbkFromUtf8("地址不存在") + code;
        return gbkFromUtf8("服务器返回错误") + code;
    }
    case Reason::BadReply:
        return gbkFromUtf8("服务器的回复无法读取");
    case Reason::ConnectionLost:
        return gbkFromUtf8("连接在服务器回复前中断");
    case Reason::Incomplete:
        return gbkFromUtf8("传输不完整");
    case Reason::Stopped:
        return gbkFromUtf8("已停止");
    case Reason::TooLarge:
        return gbkFromUtf8("回复过大，没有读取");
    case Reason::ProxyUnreachable:
        return gbkFromUtf8("代理服务器无法连接");
    case Reason::ProxyCredentials:
        return gbkFromUtf8("代理服务器要求身份验证 (407)");
    // The full-width colon and the system's phrase are added only when there is a phrase, so errno
    // 0 leaves just "无法写入文件".
    case Reason::Write: {
        const Text why = systemErrorText(failure.errorNumber, false);
        return gbkFromUtf8("无法写入文件") + (why.empty() ? Text() : gbkFromUtf8("：") + why);
    }
    case Reason::Read: {
        const Text why = systemErrorText(failure.errorNumber, true);
        return gbkFromUtf8("无法读取文件") + (why.empty() ? Text() : gbkFromUtf8("：") + why);
    }
    case Reason::OutsideFolder:
        return gbkFromUtf8("歌曲的文件夹或文件是指向音乐文件夹以外的链接");
    case Reason::Taken:
        return gbkFromUtf8("这个文件名下已有另一首歌的文件，没有替换它");
    case Reason::NotAFile:
        return gbkFromUtf8("歌曲文件的位置上是链接或文件夹，没有替换它");
    case Reason::CatalogueBusy:
        return gbkFromUtf8("音乐文件夹的记录正忙");
    case Reason::SpecialFile:
        return gbkFromUtf8("目标不是普通文件（设备、命名管道或套接字），没有写入");
    case Reason::UnreadableReply:
        return gbkFromUtf8("回复无法解析");
    case Reason::NoSuchSong:
        return gbkFromUtf8("服务上没有这首歌");
    case Reason::NoThread:
        return gbkFromUtf8("无法启动下载线程");
    case Reason::AudioDamaged:
        return gbkFromUtf8("音频校验失败");
    case Reason::Internal:
        return gbkFromUtf8("程序内部错误");
    }
    // Reached only for a value the switch does not name; it reads as empty, the same as no
    // failure.
    return Text();
}

} // namespace

Text failureText(const Failure& failure) {
    return reasonText(failure.reason, failure);
}

Text standardOutputLostText(int errorNumber) {
    // The write wording is used, so ENOENT says the folder is missing, and errno 0 leaves the
    // sentence without a colon.
    const Text why = systemErrorText(errorNumber, false);
    return gbkFromUtf8("标准输出无法写入，输出已丢失") + (why.empty() ? Text() : gbkFromUtf8("：") + why);
}
