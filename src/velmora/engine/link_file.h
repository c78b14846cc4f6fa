// Reading a link file: one song page address per line, lines ended by CR LF, LF or CR.
#pragma once

#include "platform/bytes.h"
#include "velmora/engine/task_model.h"

#include <vector>

// The largest link file read: more than Krastel writes from the largest page it scans.
inline constexpr long long kLinkFileLimitBytes = 128LL << 20;

enum class LinkFileRefusal {
    None,
    NotAFile, // missing, a folder, a pipe or a device
    TooLarge, // over kLinkFileLimitBytes
    Unreadable,
    Binary,    // holds zero bytes: UTF-16 text, a picture or another binary file
    NoAddress, // no line looks like a web address
};

struct LinkFileRead {
    std::vector<LinkLine> lines; // one per line that is not blank, numbered by its line in the file
    LinkFileRefusal refusal = LinkFileRefusal::None;
};

// Reads the file at path. A refused file gives no lines and the reason. A blank line is no song: it
// gives no row, and the rows keep the numbers of their lines. A leading UTF-8 byte-order mark is dropped.
LinkFileRead readLinkFile(const Text& path);

// The message that says why a file was not imported (code page 936).
Text linkFileRefusalText(LinkFileRefusal refusal, const Text& path);

// The text a drop of files delivers: one file gives its path, several give every path followed by CR LF.
Text droppedFilesText(const std::vector<Text>& paths);
