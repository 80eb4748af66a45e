// X authority files laid out byte by byte as xauth writes them: for each
// entry its family as a big-endian 16-bit number, then address, display
// number, kind of credentials and the credentials, each a big-endian
// 16-bit length and its bytes.
//
//   WriteFile(path, test_support::XAuthorityBytes({{test_support::kXFamilyWild, "", "", name,
//   cookie}}));
//
// Header-only, on the standard library alone, so that the platform's pure
// tests can use it on every target.
#ifndef TEST_SUPPORT_X_AUTHORITY_FILE_H
#define TEST_SUPPORT_X_AUTHORITY_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

constexpr std::uint16_t kXFamilyInternet = 0;
constexpr std::uint16_t kXFamilyLocal = 256;
constexpr std::uint16_t kXFamilyWild = 65535;

struct XAuthorityEntry {
  std::uint16_t family;
  std::string address;
  std::string number;
  std::string name;
  std::string data;
};

inline std::string XAuthorityBytes(const std::vector<XAuthorityEntry>& entries) {
  const auto number16 = [](std::size_t value) {
    return std::string{static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
  };
  std::string file;
  for (const XAuthorityEntry& e : entries) {
    file += number16(e.family);
    for (const std::string* field : {&e.address, &e.number, &e.name, &e.data})
      file += number16(field->size()) + *field;
  }
  return file;
}

}  // namespace test_support

#endif  // TEST_SUPPORT_X_AUTHORITY_FILE_H
