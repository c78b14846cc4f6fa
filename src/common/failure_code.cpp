#include "common/failure_code.h"

#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

// "write_" or "read_" and the errno's symbolic name in lower case: a name scripts know from errno(3),
// where the number may differ between systems.
std::string systemErrorCode(const std::string& what, int errorNumber) {
    const char* name = errorNumber != 0 ? strerrorname_np(errorNumber) : nullptr;
    if (!name)
        return errorNumber != 0 ? what + "_errno_" + std::to_string(errorNumber) : what + "_failed";
    std::string code = what + "_";
    for (const char* c = name; *c; ++c)
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return code;
}

// Each reason's own code; a reason missing here is caught by the tests, which ask every reason for one.
constexpr std::pair<Reason, std::string_view> kCodes[] = {
    {Reason::Address, "not_web_address"},
    {Reason::Connect, "cannot_connect"},
    {Reason::TimedOut, "timed_out"},
    {Reason::TooSlow, "too_slow"},
    {Reason::BadReply, "bad_reply"},
    {Reason::ConnectionLost, "connection_lost"},
    {Reason::Incomplete, "incomplete"},
    {Reason::Stopped, "stopped"},
    {Reason::TooLarge, "reply_too_large"},
    {Reason::ProxyUnreachable, "proxy_unreachable"},
    {Reason::ProxyCredentials, "proxy_auth_required"},
    {Reason::OutsideFolder, "outside_music_folder"},
    {Reason::Taken, "name_taken"},
    {Reason::NotAFile, "not_a_file"},
    {Reason::SpecialFile, "special_file"},
    {Reason::UnreadableReply, "unreadable_reply"},
    {Reason::NoSuchSong, "no_such_song"},
    {Reason::NoThread, "no_thread"},
    {Reason::CatalogueBusy, "catalogue_busy"},
    {Reason::AudioDamaged, "audio_damaged"},
    {Reason::Internal, "internal_error"},
};

} // namespace

std::string failureCode(const Failure& failure) {
    switch (failure.reason) {
    case Reason::None:
        return std::string();
    case Reason::Status:
        return "http_" + std::to_string(failure.status);
    case Reason::Write:
        return systemErrorCode("write", failure.errorNumber);
    case Reason::Read:
        return systemErrorCode("read", failure.errorNumber);
    default:
        break;
    }
    for (const auto& [reason, code] : kCodes)
        if (reason == failure.reason)
            return std::string(code);
    return "internal_error";
}
