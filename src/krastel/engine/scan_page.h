// Krastel's scan: the song links of one page become a link file and a result message, for the window
// and the command line alike.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "net/inet_request.h"

#include <stop_token>
#include <string_view>

// What a scan reads from and shows in the window. Called on the scan's own thread.
class ScanWindow {
  public:
    virtual ~ScanWindow() = default;
    virtual Text linkBoxText() = 0;
    virtual Text savePathText() = 0;
    // Shows a message box and returns once the user has dismissed it.
    virtual void showMessage(const Text& title, const Text& text) = 0;
};

struct SongLinks {
    Text fileText; // song page prefix + number + CR LF per match, in page order
    int count = 0;
};

// The song links of a page's bytes, taken as text (up to the first zero byte).
SongLinks findSongLinks(std::string_view page);

// A page fetched and its links found. outcome.failure is None when the page was read, whole or cut.
struct PageLinks {
    RequestOutcome outcome;
    SongLinks links;
};
PageLinks readPageLinks(const Text& address, std::stop_token stop = {});

// Replaces the file at path with the text, whole or not at all; an empty path is a failed write too.
Result<void> writeLinkFile(const Text& path, std::string_view fileText);

// Where the link file goes unless the user says otherwise.
Text defaultSavePath(const Text& programFolder);

// "共匹配到：" count, then where the file went (or that it could not be saved, and why), then the
// thanks line.
Text resultMessage(int count, const Text& savePath, const Result<void>& saved);

// The whole message that says why a page could not be read (the link file is left alone).
Text pageFailureMessage(const RequestOutcome& outcome, const Text& savePath);
// The line added to the result when the page was longer than a read may hold.
Text pageCutNote();

// What a scan shows once it is over: the failure, or the result with the cut note when it applies.
struct ScanMessage {
    Text title;
    Text text;
};
ScanMessage scanMessage(const PageLinks& page, const Text& savePath, const Result<void>& saved);

// Fetches the page, writes the link file to the save path the window holds when the scan starts and
// reports the outcome. A page that could not be read writes nothing and says why. A scan stopped from
// outside shows nothing: whoever stopped it is going away.
void scanPage(const Text& address, ScanWindow& window, std::stop_token stop = {});

// What one click on the start button runs on its thread: the link box is read once; empty text is
// refused with a message, any other (blanks included) is scanned.
void runScan(ScanWindow& window, std::stop_token stop = {});
