// UTF-8 to UTF-16 for the paths handed to the exports.
#ifndef PICTAVO_HOST_UTF16_H
#define PICTAVO_HOST_UTF16_H

#include <optional>
#include <string>

namespace pictavo::host {

// Converts a UTF-8 string to UTF-16. Returns nothing when the bytes are not
// well-formed UTF-8 (overlong forms, surrogates and values above U+10FFFF
// included): such a name has no UTF-16 form the library could be given.
std::optional<std::u16string> Utf8ToUtf16(const std::string& utf8);

}  // namespace pictavo::host

#endif
