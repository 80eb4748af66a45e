// Narrowing 16-bit text, and opening real files by wide path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/coredll.h"

namespace {

// Holds WideCharToMultiByte to strict UTF-16 to UTF-8 narrowing, and wcslen to counting 16-bit
// units. One table of text pairs drives three tests: a length of -1, which counts and writes the
// terminator; an explicit length, which adds none; and a buffer one byte short, where the call
// returns 0. Refused calls have a table of their own and share one buffer, whose text has to
// outlive them.
struct NarrowCase {
  const char* name;
  std::u16string wide;
  std::string narrow;  // without the terminator
};

// The rows sit on the edges between encoded lengths: U+07FF still fits two bytes (DF BF), while
// U+E000 takes three. U+1F600 is stored as D83D DE00 and must come out as the single sequence F0
// 9F 98 80, not as two of three bytes. The literal ending in 9F is split because a hex escape
// would swallow the "e" after it.
const NarrowCase kNarrowings[] = {
    {"ASCII", u"shot_01.bmp", "shot_01.bmp"},
    {"Latin-1, two bytes a unit", u"Gr\u00FC\u00DFe",
     "Gr\xC3\xBC\xC3\x9F"
     "e"},
    {"last two-byte unit", u"\u07FF", "\xDF\xBF"},
    {"CJK, three bytes a unit", u"\u56FE\u7247.bmp", "\xE5\x9B\xBE\xE7\x89\x87.bmp"},
    {"first unit after the surrogates", u"\uE000", "\xEE\x80\x80"},
    {"last unit", u"\uFFFF", "\xEF\xBF\xBF"},
    {"surrogate pair, four bytes", u"a\U0001F600", "a\xF0\x9F\x98\x80"},
    {"highest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
};

// CP_ACP is held to the same UTF-8 bytes as CP_UTF8.
const UINT kCodePages[] = {CP_ACP, CP_UTF8};

TEST(WideCharToMultiByte, NarrowsToUtf8WithTheTerminator) {
  for (const UINT codePage : kCodePages) {
    for (const NarrowCase& c : kNarrowings) {
      SCOPED_TRACE(::testing::Message() << c.name << ", code page " << codePage);
      // The count includes the terminator: "shot_01.bmp" is 11 bytes, so both calls must return
      // 12.
      const int size = static_cast<int>(c.narrow.size()) + 1;
      EXPECT_EQ(WideCharToMultiByte(codePage, 0, c.wide.c_str(), -1, nullptr, 0, nullptr, nullptr),
                size)
          << "size query";

      // One byte more than the call is told of, so the last '#' shows a write past the end.
      std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '#');
      // Starts as TRUE so that FALSE afterwards can only come from the call.
      BOOL usedDefault = TRUE;
      ASSERT_EQ(WideCharToMultiByte(codePage, 0, c.wide.c_str(), -1, buffer.data(), size, nullptr,
                                    &usedDefault),
                size);
      EXPECT_EQ(std::string(buffer.data()), c.narrow);
      EXPECT_EQ(buffer.back(), '#') << "wrote past the terminator";
      EXPECT_EQ(usedDefault, FALSE);
    }
  }
}

TEST(WideCharToMultiByte, WithAnExplicitLengthAddsNoTerminator) {
  for (const NarrowCase& c : kNarrowings) {
    SCOPED_TRACE(c.name);
    const int size = static_cast<int>(c.narrow.size());
    std::string buffer(c.narrow.size() + 1, '#');
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, c.wide.data(), static_cast<int>(c.wide.size()),
                                  buffer.data(), size, nullptr, nullptr),
              size);
    EXPECT_EQ(buffer, c.narrow + "#");
  }
}

// A buffer one byte short fails as a whole: nothing is written, inside the
// buffer or past it, so the caller's zeroed first byte still holds.
TEST(WideCharToMultiByte, FailsWithoutWritingWhenOneByteShort) {
  for (const NarrowCase& c : kNarrowings) {
    SCOPED_TRACE(c.name);
    // The length of -1 asks for the terminator too, so the call needs size + 1 bytes.
    const int size = static_cast<int>(c.narrow.size());  // no room for 0
    std::vector<char> buffer(c.narrow.size() + 1, '#');
    buffer[0] = '\0';
    EXPECT_EQ(
        WideCharToMultiByte(CP_ACP, 0, c.wide.c_str(), -1, buffer.data(), size, nullptr, nullptr),
        0);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(std::string(buffer.begin() + 1, buffer.end()), std::string(c.narrow.size(), '#'));
  }
}

TEST(WideCharToMultiByte, RefusesUnpairedSurrogatesAndBadArguments) {
  // Not refilled between cases: a write by one refused call would show from then on.
  char buffer[16] = "untouched";
  struct {
    const char* name;
    UINT codePage;
    DWORD flags;
    std::u16string wide;
    bool nullWide;
    int wideLength;
    bool nullMulti;
    int multiSize;
    const char* defaultChar;
  } const cases[] = {
      {"lone high surrogate at the end", CP_ACP, 0, u"ab\xD83D", false, -1, false, 16, nullptr},
      {"lone low surrogate", CP_ACP, 0, u"\xDE00z", false, -1, false, 16, nullptr},
      {"high surrogate before a plain unit", CP_UTF8, 0, u"\xD83Dz", false, -1, false, 16, nullptr},
      {"pair in the wrong order", CP_ACP, 0, u"\xDE00\xD83D", false, -1, false, 16, nullptr},
      {"pair cut by the length", CP_ACP, 0, u"\xD83D\xDE00", false, 1, false, 16, nullptr},
      {"unpaired surrogate, size query", CP_ACP, 0, u"\xD800", false, -1, true, 0, nullptr},
      {"other code page", 1252, 0, u"a", false, -1, false, 16, nullptr},
      {"flags", CP_ACP, 0x400, u"a", false, -1, false, 16, nullptr},
      {"default character", CP_ACP, 0, u"a", false, -1, false, 16, "?"},
      {"null text", CP_ACP, 0, u"", true, -1, false, 16, nullptr},
      {"length 0", CP_ACP, 0, u"a", false, 0, false, 16, nullptr},
      {"length -2", CP_ACP, 0, u"a", false, -2, false, 16, nullptr},
      {"negative size", CP_ACP, 0, u"a", false, -1, false, -1, nullptr},
      {"null buffer with a size", CP_ACP, 0, u"a", false, -1, true, 16, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WideCharToMultiByte(c.codePage, c.flags, c.nullWide ? nullptr : c.wide.c_str(),
                                  c.wideLength, c.nullMulti ? nullptr : buffer, c.multiSize,
                                  c.defaultChar, nullptr),
              0);
    EXPECT_STREQ(buffer, "untouched");
  }
}

TEST(Wcslen, CountsSixteenBitUnits) {
  EXPECT_EQ(wcslen(u""), 0U);
  EXPECT_EQ(wcslen(u"abc"), 3U);
  EXPECT_EQ(wcslen(u"\u56FE\U0001F600"), 3U);  // a pair is two units
  // The cast gives the null pointer the type of 16-bit text; null counts as empty.
  EXPECT_EQ(wcslen(static_cast<const WCHAR*>(nullptr)), 0U);
}

}  // namespace
