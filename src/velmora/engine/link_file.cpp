/*
 * Reads a text file of song links into numbered non-blank lines, refusing the whole file on the
 * first problem, and turns a refusal into the message shown with the file's path. Checks run in
 * order: kind, size, read, zero bytes, row count, then at least one line containing "://"; an
 * exception gives Unreadable with no lines.
 */
#include "velmora/engine/link_file.h"

#include "common/failure_text.h"
#include "storage/files.h"
#include "text/codepages.h"

#include <cstring>
#include <exception>
#include <string_view>
#include <utility>

namespace {

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

} // namespace

LinkFileRead readLinkFile(const Text& path) {
    LinkFileRead read;
    try {
        // Only a regular file: opening a named pipe would wait for a writer that never comes.
        const Result<long long> size = storage::regularFileSize(path);
        if (!size) {
            read.refusal = LinkFileRefusal::NotAFile;
            read.why = size.error();
            return read;
        }
        if (*size > kLinkFileLimitBytes) {
            read.refusal = LinkFileRefusal::TooLarge;
            return read;
        }
        Result<Bytes> bytes = storage::readWholeFile(path);
        if (!bytes) {
            read.refusal = LinkFileRefusal::Unreadable;
            read.why = bytes.error();
            return read;
        }
        std::string_view text(*bytes);
        if (text.find('\0') != std::string_view::npos) {
            read.refusal = LinkFileRefusal::Binary;
            return read;
        }
        if (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        bool anyAddress = false;
        int number = 0;
        while (!text.empty()) {
            const std::size_t end = text.find_first_of("\r\n");
            const std::string_view line = text.substr(0, end);
            ++number;
            if (!isBlank(line)) {
                // The refusal comes at the first non-blank line beyond kLinkFileMostRows; the
                // lines read so far are dropped, so a refusal never carries partial lines.
                if (read.lines.size() == static_cast<std::size_t>(kLinkFileMostRows)) {
                    read.lines = {};
                    read.refusal = LinkFileRefusal::TooManyRows;
                    return read;
                }
                // One line with "://" is enough for the file to pass; the other lines are kept as
                // they are.
                anyAddress = anyAddress || line.find("://") != std::string_view::npos;
                read.lines.push_back({number, Text(line)});
            }
            if (end == std::string_view::npos)
                break;
            // A line ends at CR LF, at a lone LF or at a lone CR.
            text.remove_prefix(end +
                               (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1));
        }
        if (!anyAddress) {
            read.lines = {};
            read.refusal = LinkFileRefusal::NoAddress;
        }
    } catch (const std::exception&) {
        read.lines.clear();
        read.refusal = LinkFileRefusal::Unreadable;
    }
    return read;
}

Text linkFileRefusalText(LinkFileRefusal refusal, const Text& path, const Failure& why) {
    // What the file system said, where it said something more than the refusal's own sentence.
    const bool systemSaid =
        why.failed() && why.reason != Reason::NotAFile && why.reason != Reason::SpecialFile;
    const char* reason = "";
    switch (refusal) {
    case LinkFileRefusal::None:
        return Text();
    case LinkFileRefusal::NotAFile:
        if (why.reason == Reason::NotAFile)
            reason = "不是一个可以读取的文件（是文件夹）。";
        else if (why.reason == Reason::SpecialFile)
            reason = "不是一个可以读取的文件（不是普通文件：设备、命名管道或套接字）。";
        else
            reason = "不是一个可以读取的文件（不存在、是文件夹或不是普通文件）。";
        break;
    case LinkFileRefusal::TooLarge:
        reason = "文件太大：一个链接文件最多 128 MB、100 万首歌，请把它分成几个文件再导入。";
        break;
    case LinkFileRefusal::TooManyRows:
        reason =
            "文件里的歌太多：一个链接文件最多 100 万首歌（每行一首）、128 MB，请把它分成几个文件再导入。";
        break;
    case LinkFileRefusal::Unreadable:
        reason = "文件无法读取。";
        break;
    case LinkFileRefusal::Binary:
        reason = "文件含有零字节：它不是纯文本的链接文件（例如 UTF-16 文本或图片）。";
        break;
    case LinkFileRefusal::NoAddress:
        reason = "文件里没有一行像网址的内容。";
        break;
    }
    // Only NotAFile and Unreadable take the file system's text; every other refusal uses its fixed
    // sentence.
    const bool readFailed = refusal == LinkFileRefusal::NotAFile || refusal == LinkFileRefusal::Unreadable;
    const Text said = readFailed && systemSaid ? failureText(why) + gbkFromUtf8("。") : gbkFromUtf8(reason);
    return path + "\r\n" + said + gbkFromUtf8("当前的任务列表保持不变。");
}

Text droppedFilesText(const std::vector<Text>& paths) {
    // One path stands alone; with several, each one is followed by CR LF, the last one too, and an
    // empty list gives an empty Text.
    if (paths.size() == 1)
        return paths.front();
    Text text;
    for (const auto& path : paths)
        text += path + "\r\n";
    return text;
}
