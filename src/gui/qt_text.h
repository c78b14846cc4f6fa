// The one place where code page 936 texts become QStrings and back.
#pragma once

#include "platform/bytes.h"

#include <QString>

QString toQString(const Text& text);
Text fromQString(const QString& text);
