/*
 * Maps each RowFailure to a short Chinese message. The message is written in UTF-8 and converted
 * by gbkFromUtf8 on every call, with no cached copy.
 */
#include "velmora/row_failure.h"

#include "text/codepages.h"

Text rowFailureText(RowFailure failure) {
    const char* utf8 = "";
    switch (failure) {
    // None leaves the pointer at the empty literal, so it yields an empty Text.
    case RowFailure::None:
        break;
    case RowFailure::NoSuchSong:
        utf8 = "服务上没有这首歌";
        break;
    case RowFailure::NotFound:
        utf8 = "文件不存在 (404)";
        break;
    case RowFailure::ServerError:
        utf8 = "服务器拒绝了请求";
        break;
    case RowFailure::CannotConnect:
        utf8 = "无法连接服务器";
        break;
    case RowFailure::TimedOut:
        utf8 = "服务器没有响应，已超时";
        break;
    case RowFailure::TooSlow:
        utf8 = "下载速度过慢，已放弃";
        break;
    case RowFailure::RefusedAddress:
        utf8 = "不是 http 或 https 地址";
        break;
    case RowFailure::CannotWrite:
        utf8 = "无法写入文件";
        break;
    case RowFailure::Incomplete:
        utf8 = "下载不完整";
        break;
    }
    return gbkFromUtf8(utf8);
}
