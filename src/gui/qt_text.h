// The one place where texts become QStrings and back, read and written as code page 936 extended
// losslessly by GB18030, so what a service or a user gave shows and comes back unchanged.
#pragma once

#include "base/bytes.h"

#include <QString>

QString toQString(const Text& text);
Text fromQString(const QString& text);

// A prompt's texts are a few lines long. One that is not (a message from a remote page) is cut to its
// first 4096 characters and an ellipsis, so laying it out cannot hold up the program and the buttons
// stay on the screen.
QString promptText(const QString& text);

// A file dialog's filter as Qt writes it, "description (pattern)", with the pattern shown once: a
// description that already ends in it, as "文本文件（*.txt）" does, loses that ending.
QString fileDialogFilter(QString description, const QString& pattern);
