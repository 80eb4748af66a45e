#include "pictavo/narrow_path.h"

namespace pictavo {

namespace {

#if defined(_WIN32)
// An unpaired surrogate must fail, as it does on Linux, rather than become
// U+FFFD and name another file.
constexpr UINT kNarrowCodePage = CP_UTF8;
constexpr DWORD kNarrowFlags = WC_ERR_INVALID_CHARS;
#else
constexpr UINT kNarrowCodePage = CP_ACP;
constexpr DWORD kNarrowFlags = 0;
#endif

}  // namespace

NarrowPath::NarrowPath(const WCHAR* path) : isNull_(path == nullptr) {
    if (path == nullptr || wcslen(path) > kMaxPathUnits) {
        return;
    }
    // Asked for its size first, so that the buffer is exactly as long as the
    // narrow form; the terminator is converted too.
    const int needed = WideCharToMultiByte(kNarrowCodePage, kNarrowFlags, path, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0 || !text_.Reserve(static_cast<std::size_t>(needed))) {
        return;
    }
    if (WideCharToMultiByte(kNarrowCodePage, kNarrowFlags, path, -1, text_.Data(), needed, nullptr, nullptr) !=
        needed) {
        text_.Clear();
    }
}

}  // namespace pictavo
