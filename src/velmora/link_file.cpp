#include "velmora/link_file.h"

#include "platform/files.h"
#include "text/text_ops.h"

#include <exception>
#include <string>
#include <utility>

namespace {

// The file's text with every line ended by CR LF, whichever editor wrote it: a line may end at CR LF,
// at a lone LF or at a lone CR. A leading UTF-8 byte-order mark is no part of the first link.
Text withCrLfLines(Text text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    if (text.find('\n') == Text::npos && text.find('\r') == Text::npos)
        return text;
    Text out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

bool isOversizedLinkFile(const Text& path) {
    return platform::fileSize(path) > kLinkFileLimitBytes;
}

void importLinkFile(TaskList& list, const Text& path) {
    try {
        // Only a regular file (opening a named pipe would wait for a writer that never comes), and one
        // within the limit.
        const long long size = platform::fileSize(path);
        if (size < 0 || size > kLinkFileLimitBytes)
            return;
        const auto bytes = platform::readWholeFile(path);
        if (!bytes)
            return;
        const auto lines = splitText(withCrLfLines(asText(std::move(*bytes))), "\r\n");
        for (std::size_t k = 0; k < lines.size(); ++k)
            list.appendRow(std::to_string(k + 1), lines[k]);
    } catch (const std::exception&) {
        // An import that cannot finish leaves the rows added so far.
    }
}

Text droppedFilesText(const std::vector<Text>& paths) {
    if (paths.size() == 1)
        return paths.front();
    Text text;
    for (const auto& path : paths)
        text += path + "\r\n";
    return text;
}
