// Why a task row ended as failed, kept beside its State text so the window can tell the user.
#pragma once

#include "platform/bytes.h"
#include "platform/http_transport.h"

enum class RowFailure {
    None,
    NoSuchSong,      // the song-link interface gave no audio address for the song
    NotFound,        // the server answered 404 or 410
    ServerError,     // any other reply that is not a success
    CannotConnect,   // the name did not resolve, or the connection or TLS handshake failed
    TimedOut,        // the server went silent
    TooSlow,         // the transfer stayed below the rate floor for the whole window
    RefusedAddress,  // not an http or https address (also after a redirect)
    CannotWrite,     // the file or its folder could not be written
    Incomplete,      // fewer bytes arrived than the server announced, or the body broke off
    Stopped,         // the run was stopped while the row was under way
    NoThread,        // no thread could be started for the row
    UnreadableReply, // the song-link reply was not JSON
    BadReply,        // no reply could be read (the connection closed inside its head, say)
    NoLyrics,        // the audio is fine, the lyrics could not be fetched: earlier lyrics files stay
    OutsideMusic,    // the song's folder or file is a link that leads out of the Music folder
};

// The row's reason for how an exchange failed, as the transport saw it; status is the final reply's
// (404 and 410 are "not found"). None for a success.
RowFailure rowFailureOf(platform::TransferFailure failure, long status);

// A short Chinese description of the reason, for tool tips and summaries (code page 936).
Text rowFailureText(RowFailure failure);
