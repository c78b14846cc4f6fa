// Reading a link file: one song page address per line, lines ended by CR LF, LF or CR.
#pragma once

#include "base/bytes.h"
#include "base/failure.h"
#include "velmora/engine/task_model.h"

#include <vector>

// The largest link file read: more than Krastel writes from the largest page it scans.
inline constexpr long long kLinkFileLimitBytes = 128LL << 20;
// The most songs one file gives. A row costs its task list about 150 bytes whatever its line's length,
// so the byte limit alone would let a file of short lines take gigabytes; with this one a file at
// both limits is listed in about 350 MB. A file past it is refused as soon as the row
// after the last is reached.
inline constexpr int kLinkFileMostRows = 1'000'000;

enum class LinkFileRefusal {
    None,
    NotAFile,    // missing, a folder, a pipe or a device
    TooLarge,    // over kLinkFileLimitBytes
    TooManyRows, // more than kLinkFileMostRows songs
    Unreadable,
    Binary,    // holds zero bytes: UTF-16 text, a picture or another binary file
    NoAddress, // no line looks like a web address (an empty file, or blank lines only, too)
};

struct LinkFileRead {
    std::vector<LinkLine> lines; // one per line that is not blank, numbered by its line in the file
    LinkFileRefusal refusal = LinkFileRefusal::None;
    Failure why; // NotAFile and Unreadable: what the file system said
};

// Reads the file at path. A refused file gives no lines and the reason. A blank line is no song: it
// gives no row, and the rows keep the numbers of their lines. A leading UTF-8 byte-order mark is dropped.
LinkFileRead readLinkFile(const Text& path);

// The message that says why a file was not imported (code page 936), with what the file system said
// where it said something.
Text linkFileRefusalText(LinkFileRefusal refusal, const Text& path, const Failure& why = {});

// The text a drop of files delivers: one file gives its path, several give every path followed by CR LF.
Text droppedFilesText(const std::vector<Text>& paths);
