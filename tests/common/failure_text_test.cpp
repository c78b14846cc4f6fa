#include "common/failure_text.h"

#include "text/codepages.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

Failure withError(int errorNumber) {
    return writeFailure(errorNumber);
}

// The texts carry what was seen: the status as sent (410 is as gone as 404) and the system's word on a
// write.
TEST(FailureText, SaysWhatWasSeen) {
    const struct {
        Failure failure;
        const char* text;
    } cases[] = {
        {Failure(), ""},
        {statusFailure(404), "地址不存在 (404)"},
        {statusFailure(410), "地址不存在 (410)"},
        {statusFailure(503), "服务器返回错误 (503)"},
        {failureOf(Reason::TimedOut), "服务器没有响应，已超时"},
        {withError(ENOSPC), "无法写入文件：磁盘空间不足"},
        {withError(EACCES), "无法写入文件：没有写入权限"},
        {withError(EXDEV), "无法写入文件：系统错误 18"},
        {withError(0), "无法写入文件"},
        {failureOf(Reason::TooLarge), "回复过大，没有读取"},
        {failureOf(Reason::ConnectionLost), "连接在服务器回复前中断"},
        {failureOf(Reason::ProxyUnreachable), "代理服务器无法连接"},
        {failureOf(Reason::ProxyCredentials), "代理服务器要求身份验证 (407)"},
        {failureOf(Reason::SpecialFile), "目标不是普通文件（设备、命名管道或套接字），没有写入"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureText(c.failure), gbkFromUtf8(c.text)) << c.text;
}

// Every reason has words: a reason added to the list without its text would show an empty tool tip.
TEST(FailureText, EveryReasonHasWords) {
    for (int reason = static_cast<int>(Reason::Address); reason <= static_cast<int>(Reason::Internal);
         ++reason)
        EXPECT_FALSE(failureText(failureOf(static_cast<Reason>(reason))).empty()) << reason;
}

} // namespace
