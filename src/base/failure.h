// Why something asked of the network, the file system or the service did not happen: one list of
// reasons for every layer, each with the detail whoever saw it had. Layers pass it up unchanged, so
// what a user reads is what the transport or the file system saw.
#pragma once

#include <cstdint>
#include <string>

enum class Reason : std::uint8_t {
    None,
    // The exchange, as the transport saw it.
    Address,  // not a fetchable http or https address (also after a redirect)
    Connect,  // no connection: name, refusal, TLS, or the request could not be sent
    TimedOut, // the server went silent, or the call's time ran out
    TooSlow,  // the average rate fell below the floor
    Status,   // the final reply was not a success (2xx): Failure::status says which
    BadReply, // a reply that could not be read
    // The request went out and the connection closed or broke before a whole reply head came back.
    ConnectionLost,
    Incomplete, // fewer bytes than announced, or the body broke off
    Stopped,    // the caller stopped it
    TooLarge,   // the body passed the size its reader takes (a memory limit), so it was not read whole
    // The proxy, when one is used: the server itself was never asked.
    ProxyUnreachable, // the proxy's name did not resolve, it refused the connection or the tunnel
    ProxyCredentials, // the proxy asked for credentials (407) it was not given or did not take
    // The file system.
    Write,         // what arrived could not be written where it belongs: Failure::errorNumber says why
    Read,          // a file could not be read (or looked at): Failure::errorNumber says why
    OutsideFolder, // a folder or file on the way is a link that leads out of the folder it must stay in
    Taken,         // the name holds a file of another owner (or of none, with other bytes): left as it is
    NotAFile,      // the file's name holds a link or a folder: never replaced
    SpecialFile,   // the path is a device, a named pipe or a socket: never read as a file nor written over
    // The service and the run, above the transport.
    UnreadableReply, // a reply that must be JSON is not
    NoSuchSong,      // the song-link interface gave no audio address for the song
    NoThread,        // no thread could be started for the work
    CatalogueBusy,   // the Music folder's catalogue stayed locked by another program past the wait
    AudioDamaged,    // the audio arrived whole but does not decode, or differs from its own signature
    // The program itself, not the network, the disk or the service.
    Internal, // an unexpected error inside the program (an exception), or no memory for the work
};

struct Failure {
    Reason reason = Reason::None;
    long status = 0;     // Status: the final reply's status code
    int errorNumber = 0; // Write, Read: the system's errno, when one was seen
    std::string detail;  // the transport's own words (libcurl's), for diagnostics
    // Status: the reply's Retry-After value as sent (seconds or a date); empty when it had none.
    std::string retryAfter;

    bool failed() const { return reason != Reason::None; }
    bool operator==(const Failure&) const = default;
};

inline Failure failureOf(Reason reason, long status = 0, int errorNumber = 0) {
    Failure failure;
    failure.reason = reason;
    failure.status = status;
    failure.errorNumber = errorNumber;
    return failure;
}

// A reply that was not a success, with its status code.
inline Failure statusFailure(long status) {
    return failureOf(Reason::Status, status);
}

// A failure to write, with the system's error number of the call that failed.
inline Failure writeFailure(int errorNumber) {
    return failureOf(Reason::Write, 0, errorNumber);
}

// A failure to read a file, with the system's error number of the call that failed.
inline Failure readFailure(int errorNumber) {
    return failureOf(Reason::Read, 0, errorNumber);
}
