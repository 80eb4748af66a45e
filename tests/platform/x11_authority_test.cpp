// The cookie an X client finds in an authority file, from files built byte
// by byte in the layout xauth writes, and where the file is looked for.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/test_folder.h"
#include "support/x_authority_file.h"
#include "x11_authority.h"

namespace {

using device_platform::FindXCookie;
using device_platform::XAuthorityFile;
using device_platform::XCookie;

using Entry = test_support::XAuthorityEntry;
using test_support::XAuthorityBytes;

// Checks which cookie FindXCookie picks from an authority file and which path XAuthorityFile
// names. For the first, entries are turned into bytes, and Found writes them to a real file, runs
// the lookup and returns the cookie or nullopt, so that hits and misses compare alike. For the
// second, the tests set XAUTHORITY and HOME in the process itself, so each case has to set or
// clear both before it asks.
constexpr std::uint16_t kInternet = test_support::kXFamilyInternet;
constexpr std::uint16_t kLocal = test_support::kXFamilyLocal;
constexpr std::uint16_t kWild = test_support::kXFamilyWild;

// Cookies of one repeated letter, so a result tells which entry it came from.
const std::string kCookieA(16, 'A');
const std::string kCookieB(16, 'B');

// The cookie found for display number on address of family, or none.
std::optional<std::string> Found(const std::string& file, std::uint16_t family,
                                 const std::string& address, const char* number) {
  test_support::TestFolder folder;
  const std::string path = folder.File("Xauthority");
  // The stream is a temporary: it is flushed and closed at the end of this statement, before
  // FindXCookie opens the file.
  std::ofstream(path, std::ios::binary) << file;
  XCookie cookie;
  // The address goes with its size because an Internet address may hold zero bytes, as 0A 00 00 02
  // does.
  if (!FindXCookie(path.c_str(), family, reinterpret_cast<const std::uint8_t*>(address.data()),
                   address.size(), number, cookie)) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(cookie.data), cookie.length);
}

TEST(XAuthority, TheFirstMagicCookieThatMatchesIsTaken) {
  const std::string mit = "MIT-MAGIC-COOKIE-1";
  const std::string xdm = "XDM-AUTHORIZATION-1";
  // The entries are in file order; family, address and number are what is asked for. An empty
  // number in an entry matches any display, and the wild family any address. Where an entry must
  // be passed over, a usable one follows with another cookie, so the reader has to step over
  // exactly the whole first entry to reach it.
  const struct {
    const char* name;
    std::vector<Entry> entries;
    std::uint16_t family;
    std::string address;
    const char* number;
    std::optional<std::string> want;
  } cases[] = {
      {"this host, this display",
       {{kLocal, "box", "0", mit, kCookieA}},
       kLocal,
       "box",
       "0",
       kCookieA},
      {"another display", {{kLocal, "box", "1", mit, kCookieA}}, kLocal, "box", "0", std::nullopt},
      {"another host", {{kLocal, "other", "0", mit, kCookieA}}, kLocal, "box", "0", std::nullopt},
      {"the display number left empty",
       {{kLocal, "box", "", mit, kCookieA}},
       kLocal,
       "box",
       "7",
       kCookieA},
      {"any address (wild)", {{kWild, "", "0", mit, kCookieA}}, kLocal, "box", "0", kCookieA},
      {"another family, same bytes",
       {{kInternet, "box", "0", mit, kCookieA}},
       kLocal,
       "box",
       "0",
       std::nullopt},
      {"an Internet address",
       {{kInternet, std::string("\x0A\x00\x00\x02", 4), "10", mit, kCookieA}},
       kInternet,
       std::string("\x0A\x00\x00\x02", 4),
       "10",
       kCookieA},
      {"another kind first",
       {{kLocal, "box", "0", xdm, kCookieB}, {kLocal, "box", "0", mit, kCookieA}},
       kLocal,
       "box",
       "0",
       kCookieA},
      {"the first of two",
       {{kLocal, "box", "0", mit, kCookieA}, {kLocal, "box", "0", mit, kCookieB}},
       kLocal,
       "box",
       "0",
       kCookieA},
      {"a longer number is another",
       {{kLocal, "box", "10", mit, kCookieA}},
       kLocal,
       "box",
       "1",
       std::nullopt},
      {"an address of 300 bytes is passed over",
       {{kLocal, std::string(300, 'h'), "0", mit, kCookieB}, {kLocal, "box", "0", mit, kCookieA}},
       kLocal,
       "box",
       "0",
       kCookieA},
      {"a cookie too long to keep is passed over",
       {{kLocal, "box", "0", mit, std::string(65, 'C')}, {kWild, "", "", mit, kCookieA}},
       kLocal,
       "box",
       "0",
       kCookieA},
      {"no entries", {}, kLocal, "box", "0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Found(XAuthorityBytes(c.entries), c.family, c.address, c.number), c.want);
  }
}

// A file cut anywhere gives what its whole entries hold, and no more.
TEST(XAuthority, ACutFileIsReadUpToItsLastWholeEntry) {
  // The entries differ in display number as well as cookie, so each can be looked up on its own.
  const std::string first = XAuthorityBytes({{kLocal, "box", "1", "MIT-MAGIC-COOKIE-1", kCookieB}});
  const std::string second =
      XAuthorityBytes({{kLocal, "box", "0", "MIT-MAGIC-COOKIE-1", kCookieA}});
  const std::string file = first + second;
  // Each entry takes 48 bytes: 2 for the family, then four fields with a 2-byte length before each
  // (3, 1, 18 and 16 bytes). Sizes 0 to 47 hold no whole entry, 48 to 95 only the first.
  for (std::size_t size = 0; size < file.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Found(file.substr(0, size), kLocal, "box", "1"),
              size >= first.size() ? std::optional<std::string>(kCookieB) : std::nullopt);
    // Even at 95 bytes, with 15 of the 16 cookie bytes present, the second entry must not be used.
    EXPECT_EQ(Found(file.substr(0, size), kLocal, "box", "0"), std::nullopt);
  }
  // The uncut file does give the second cookie, so the misses above come from the cut.
  EXPECT_EQ(Found(file, kLocal, "box", "0"), kCookieA);
}

TEST(XAuthority, AMissingFileHoldsNone) {
  XCookie cookie;
  EXPECT_FALSE(FindXCookie("/nonexistent/Xauthority", kWild, nullptr, 0, "0", cookie));
}

// XAUTHORITY, else .Xauthority in HOME (a home of "/" without a doubled
// slash), else none.
TEST(XAuthority, TheFileIsNamedByXauthorityElseFoundInHome) {
  // Here nullopt means the variable is unset, and "" that it is set but empty. The last row shows
  // that an empty XAUTHORITY still wins over HOME and gives an empty path.
  const struct {
    std::optional<std::string> xauthority;
    std::optional<std::string> home;
    std::optional<std::string> want;
  } cases[] = {
      {"/run/user/1000/xauth_x", "/home/anna", "/run/user/1000/xauth_x"},
      {std::nullopt, "/home/anna", "/home/anna/.Xauthority"},
      {std::nullopt, "/", "/.Xauthority"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "/home/anna", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want.value_or("none"));
    // Clearing matters as much as setting, since values stay from the case before or from the
    // shell that started the test.
    c.xauthority ? setenv("XAUTHORITY", c.xauthority->c_str(), 1) : unsetenv("XAUTHORITY");
    c.home ? setenv("HOME", c.home->c_str(), 1) : unsetenv("HOME");
    char path[64];
    const bool named = XAuthorityFile(path, sizeof path);
    // The path is read only on success; it has no initial value.
    EXPECT_EQ(named ? std::optional<std::string>(path) : std::nullopt, c.want);
  }
  // The name would need 113 bytes: 100 for the home, 12 for "/.Xauthority" and the terminator,
  // against 64 in the buffer.
  setenv("HOME", std::string(100, 'h').c_str(), 1);
  // Left set, XAUTHORITY would be used instead and the long home never tried.
  unsetenv("XAUTHORITY");
  char path[64];
  EXPECT_FALSE(XAuthorityFile(path, sizeof path)) << "a name that does not fit";
}

}  // namespace
