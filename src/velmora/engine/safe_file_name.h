// Song names from the service made fit to be one file or folder name on disk.
#pragma once

#include "base/bytes.h"

#include <cstddef>

// The name (code page 936 or its lossless extension; the result is in the extension, every character
// kept) as one path component: the characters \ / : * ? " < > | and a leading dot become their
// full-width forms, control characters are dropped, trailing dots and spaces removed, and the name is
// cut at a character boundary so that its UTF-8 form (as stored on disk) holds at most maxUtf8Bytes.
// A name that ends up empty, "." or ".." gives the fallback.
Text safeFileName(const Text& name, const Text& fallback, std::size_t maxUtf8Bytes = 255);
