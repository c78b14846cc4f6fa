// Writing every byte at a place in a file, whatever short writes and signals come between.
#pragma once

#include <string_view>

namespace storage {

// Writes all the bytes at offset at of the file open as fd. False with errno on failure (EIO when
// the system wrote nothing and said no error).
bool writeAllAt(int fd, std::string_view bytes, long long at);

} // namespace storage
