#include "common/failure_code.h"

#include <cctype>
#include <cstring>

namespace {

// "write_" and the errno's symbolic name in lower case: a name scripts know from errno(3), where the
// number may differ between systems.
std::string writeCode(int errorNumber) {
    const char* name = errorNumber != 0 ? strerrorname_np(errorNumber) : nullptr;
    if (!name)
        return errorNumber != 0 ? "write_errno_" + std::to_string(errorNumber) : "write_failed";
    std::string code = "write_";
    for (const char* c = name; *c; ++c)
        code += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return code;
}

} // namespace

std::string failureCode(const Failure& failure) {
    switch (failure.reason) {
    case Reason::None:
        return std::string();
    case Reason::Address:
        return "not_web_address";
    case Reason::Connect:
        return "cannot_connect";
    case Reason::TimedOut:
        return "timed_out";
    case Reason::TooSlow:
        return "too_slow";
    case Reason::Status:
        return "http_" + std::to_string(failure.status);
    case Reason::BadReply:
        return "bad_reply";
    case Reason::ConnectionLost:
        return "connection_lost";
    case Reason::Incomplete:
        return "incomplete";
    case Reason::Stopped:
        return "stopped";
    case Reason::TooLarge:
        return "reply_too_large";
    case Reason::ProxyUnreachable:
        return "proxy_unreachable";
    case Reason::ProxyCredentials:
        return "proxy_auth_required";
    case Reason::Write:
        return writeCode(failure.errorNumber);
    case Reason::OutsideFolder:
        return "outside_music_folder";
    case Reason::Taken:
        return "name_taken";
    case Reason::NotAFile:
        return "not_a_file";
    case Reason::SpecialFile:
        return "special_file";
    case Reason::UnreadableReply:
        return "unreadable_reply";
    case Reason::NoSuchSong:
        return "no_such_song";
    case Reason::NoThread:
        return "no_thread";
    case Reason::CatalogueBusy:
        return "catalogue_busy";
    case Reason::AudioDamaged:
        return "audio_damaged";
    case Reason::Internal:
        return "internal_error";
    }
    return "internal_error";
}
