/*
 * Opens a shared library for the length of an object's life and hands out typed pointers to its
 * functions. A test constructs a Library, checks Loaded, fetches pointers through Symbol and calls
 * them before Close or the destructor gives up the handle. Paths go through Wide, whose result
 * must outlive the call that uses its characters.
 */
#pragma once
// Loading the libraries as a host does (dlopen, dlsym by the undecorated
// names) and turning UTF-8 test paths into the 16-bit strings the exports take.

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace exports_test {

using ConvertBitsFn = std::int32_t(const char16_t*, const char16_t*, std::int32_t);
using SaveDisplayFn = std::int32_t(const char16_t*);
using ScreenMetricFn = std::int32_t(std::int32_t);

class Library {
public:
    explicit Library(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) {
            const char* why = dlerror();
            // dlerror may return null, and a std::string must not be built from that.
            error_ = why != nullptr ? why : "dlopen failed";
        }
    }
    ~Library() { Close(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    void Close() {
        if (handle_ != nullptr) {
            dlclose(handle_);
            handle_ = nullptr;
        }
    }

    // Fn is not checked against the library, so it must match the function's real signature.
    template <typename Fn>
    Fn* Symbol(const char* name) const {
        return reinterpret_cast<Fn*>(dlsym(handle_, name));
    }

private:
    void* handle_;
    std::string error_;
};

// UTF-8 to UTF-16; the tests feed it only well-formed text.
inline std::u16string Wide(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the number of bytes that follow. F0 9F 98 80 has three, yields
        // 0x1F600 and is written as the pair D83D DE00.
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        std::uint32_t code = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (int k = 1; k <= extra; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3Fu);
        }
        i += static_cast<std::size_t>(extra) + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

}  // namespace exports_test
