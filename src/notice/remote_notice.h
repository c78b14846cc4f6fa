// The start-up notice: four values cut out of the author's notice page between a program's markers,
// and the texts and choices both programs derive from them.
#pragma once

#include "base/bytes.h"

struct RemoteNotice {
    Text toUpdate;    // "Toupdate"
    Text data;        // "data"
    Text download;    // "download"
    Text information; // "information"
};

struct NoticeMarkers {
    Text left;
    Text right;
};

NoticeMarkers velmoraMarkers(); // <123>#Velmora ... #Velmora<123>
NoticeMarkers krastelMarkers(); // the same, HTML-escaped

// The notice read from an already fetched page (bytes as served, UTF-8).
RemoteNotice noticeFromPage(const Bytes& page, const NoticeMarkers& markers);

// Fetches the notice page (bounded: the window waits for it) and reads the notice.
RemoteNotice readRemoteNotice(const NoticeMarkers& markers);
// The same for a page at another address, with the same bounds.
RemoteNotice readRemoteNoticeAt(const Text& address, const NoticeMarkers& markers);

// "yes", exactly.
bool isYes(const Text& value);

// The update prompt is shown for Toupdate "yes" with a download address to show.
bool wantsUpdatePrompt(const RemoteNotice& notice);

// Only http and https addresses from the notice are handed to the shell.
bool isWebAddress(const Text& address);

// After an accepted update prompt: hands the download address to the shell when it is a web address.
// True when it was opened.
bool openDownloadAddress(const Text& download);
