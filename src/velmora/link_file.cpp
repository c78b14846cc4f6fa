#include "velmora/link_file.h"

#include "platform/files.h"
#include "text/text_ops.h"

#include <exception>
#include <string>

void importLinkFile(TaskList& list, const Text& path) {
    try {
        // Only a regular file: opening a named pipe would wait for a writer that never comes.
        if (!platform::isFile(path))
            return;
        const auto bytes = platform::readWholeFile(path);
        if (!bytes)
            return;
        const auto lines = splitText(asText(*bytes), "\r\n");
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
