// An iconv conversion descriptor owned by one object.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace codepage {

class IconvHandle {
  public:
    IconvHandle(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~IconvHandle() {
        if (valid()) {
            iconv_close(cd_);
        }
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }
    // Back to the initial shift state, so a failed piece does not leak into the next one.
    void reset() const { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

    // Converts one short piece on its own, from the initial shift state, into out: the bytes written,
    // or nullopt when the piece does not convert whole into that room.
    template <std::size_t N>
    std::optional<std::size_t> convertPiece(std::string_view piece, unsigned char (&out)[N]) const {
        reset();
        char* inPtr = const_cast<char*>(piece.data()); // iconv does not write through it
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t inLeft = piece.size();
        std::size_t outLeft = N;
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return std::nullopt;
        return N - outLeft;
    }

  private:
    iconv_t cd_;
};

} // namespace codepage
