/*
 * Converts between the program's GB18030 byte text and QString through UTF-16, and shapes texts
 * for display: long prompts are shortened and filters name their pattern once.
 */
#include "gui/qt_text.h"

#include "text/codepage.h"

QString toQString(const Text& text) {
    const std::u16string wide = codepage::toWide(text, codepage::kGb18030);
    // QChar and char16_t are both 16-bit UTF-16 units, so the buffer is taken without further
    // conversion.
    return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

Text fromQString(const QString& text) {
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(text.utf16()),
                                   static_cast<std::size_t>(text.size()));
    return codepage::fromWide(wide, codepage::kGb18030);
}

QString promptText(const QString& text) {
    constexpr qsizetype kShownCharacters = 4096;
    if (text.size() <= kShownCharacters) {
        return text;
    }
    qsizetype cut = kShownCharacters;
    // A cut inside a surrogate pair would leave half a character: a high surrogate at position
    // 4095 keeps 4095 units before the ellipsis.
    if (text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QChar(0x2026);
}

QString fileDialogFilter(QString description, const QString& pattern) {
    const QString endings[] = {QChar(0xFF08) + pattern + QChar(0xFF09),
                               QLatin1Char('(') + pattern + QLatin1Char(')')};
    for (const QString& shown : endings) {
        if (description.endsWith(shown)) {
            description.chop(shown.size());
            break;
        }
    }
    return description.trimmed() + QStringLiteral(" (") + pattern + QLatin1Char(')');
}
