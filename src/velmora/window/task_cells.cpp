/*
 * Cuts a text to its first 1024 UTF-16 units, one fewer when that would split a surrogate pair.
 */
#include "velmora/window/task_cells.h"

QString shownCellText(QString text) {
    constexpr qsizetype kShownCharacters = 1024;
    if (text.size() > kShownCharacters) {
        qsizetype cut = kShownCharacters;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        text.truncate(cut);
    }
    return text;
}
