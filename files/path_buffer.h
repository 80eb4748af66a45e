#pragma once
// Text of any length held without a throwing allocation and without stack
// use that grows with it: in a small buffer inside the object when it fits,
// otherwise on the heap (nothrow). The exports run on their caller's thread,
// whose stack may be as small as 64 KiB, while a path may take 98 KiB.

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace pictavo {

template <typename Char, std::size_t kInlineCount = 256>
class PathBuffer {
public:
    PathBuffer() { inline_[0] = Char{}; }
    PathBuffer(const PathBuffer&) = delete;
    PathBuffer& operator=(const PathBuffer&) = delete;

    // Room for count characters, terminator included; what the buffer held
    // is lost. False when the memory is not there: the buffer then holds the
    // empty text and has room for nothing more.
    bool Reserve(std::size_t count) {
        if (count <= kInlineCount) {
            heap_.reset();
            data_ = inline_;
            capacity_ = kInlineCount;
            return true;
        }
        // Not an array new: that checks its size by throwing, even in its
        // nothrow form.
        heap_.reset(count > static_cast<std::size_t>(-1) / sizeof(Char)
                        ? nullptr
                        : static_cast<Char*>(::operator new[](count * sizeof(Char), std::nothrow)));
        data_ = heap_ ? heap_.get() : inline_;
        capacity_ = heap_ ? count : 1;
        data_[0] = Char{};
        return heap_ != nullptr;
    }

    // The count characters at text, then a terminator. False as Reserve.
    bool Assign(const Char* text, std::size_t count) {
        if (count + 1 < count || !Reserve(count + 1)) {
            return false;
        }
        std::memcpy(data_, text, count * sizeof(Char));
        data_[count] = Char{};
        return true;
    }

    void Clear() { data_[0] = Char{}; }
    Char* Data() { return data_; }
    const Char* Data() const { return data_; }

private:
    Char inline_[kInlineCount];
    std::unique_ptr<Char[]> heap_;
    Char* data_ = inline_;
    std::size_t capacity_ = kInlineCount;
};

}  // namespace pictavo
