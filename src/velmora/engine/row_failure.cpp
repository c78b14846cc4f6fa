/*
 * Turns a transport's outcome into a row's failure reason, and a reason into its display text in
 * code page 936. rowFailureText looks the text up by the enumerator's position, so the table must
 * follow RowFailure's order. rowFailureOf maps each transfer outcome and splits HTTP statuses into
 * not found and everything else.
 */
#include "velmora/engine/row_failure.h"

#include "text/codepages.h"

#include <array>
#include <cstddef>

Text rowFailureText(RowFailure failure) {
    // In the order of RowFailure.
    static const std::array<Text, 16> texts = {
        Text(),
        gbkFromUtf8("服务上没有这首歌"),
        gbkFromUtf8("文件不存在 (404)"),
        gbkFromUtf8("服务器拒绝了请求"),
        gbkFromUtf8("无法连接服务器"),
        gbkFromUtf8("服务器没有响应，已超时"),
        gbkFromUtf8("下载速度过慢，已放弃"),
        gbkFromUtf8("不是 http 或 https 地址"),
        gbkFromUtf8("无法写入文件"),
        gbkFromUtf8("下载不完整"),
        gbkFromUtf8("已停止"),
        gbkFromUtf8("无法启动下载线程"),
        gbkFromUtf8("回复无法解析"),
        gbkFromUtf8("服务器的回复无法读取"),
        gbkFromUtf8("歌词没有下载成功，已有的歌词文件保持不变"),
        gbkFromUtf8("歌曲的文件夹或文件是指向音乐文件夹以外的链接"),
    };
    // None (position 0) and any value past the table's sixteen entries give an empty text.
    const auto index = static_cast<std::size_t>(failure);
    return index < texts.size() ? texts[index] : Text();
}

RowFailure rowFailureOf(platform::TransferFailure failure, long status) {
    using platform::TransferFailure;
    switch (failure) {
    case TransferFailure::None:
        return RowFailure::None;
    case TransferFailure::Address:
        return RowFailure::RefusedAddress;
    case TransferFailure::Connect:
        return RowFailure::CannotConnect;
    case TransferFailure::TimedOut:
        return RowFailure::TimedOut;
    case TransferFailure::TooSlow:
        return RowFailure::TooSlow;
    case TransferFailure::Status:
        // Only 404 and 410 count as not found; a 401, a 403 or a 500 all show as a server error.
        return status == 404 || status == 410 ? RowFailure::NotFound : RowFailure::ServerError;
    case TransferFailure::BadReply:
        return RowFailure::BadReply;
    case TransferFailure::Incomplete:
        return RowFailure::Incomplete;
    case TransferFailure::Write:
        return RowFailure::CannotWrite;
    case TransferFailure::Stopped:
        return RowFailure::Stopped;
    }
    // A value outside TransferFailure's named cases also reads as a server error.
    return RowFailure::ServerError;
}
