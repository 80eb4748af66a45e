// The Wayland wire format as the platform's client writes requests and
// reads events: words laid out by hand, in the machine's own byte order as
// the protocol has them, and every way an event can be cut short or
// malformed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "wayland_wire.h"

namespace {

using device_platform::TakeWaylandEvent;
using device_platform::WaylandArguments;
using device_platform::WaylandEvent;
using device_platform::WaylandRequest;

using Bytes = std::vector<std::uint8_t>;

// Words in the machine's own order, then bytes as given.
class Wire {
 public:
  Wire& Word(std::uint32_t word) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + 4);
    std::memcpy(bytes_.data() + at, &word, 4);
    return *this;
  }
  Wire& Text(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  const Bytes& Get() const { return bytes_; }

 private:
  Bytes bytes_;
};

Bytes Sent(const WaylandRequest& request) {
  return Bytes(request.Bytes(), request.Bytes() + request.Size());
}

TEST(WaylandWire, RequestsAreWordsWithTheirSizeBesideTheOpcode) {
  // wl_registry.bind(name 7, "wl_shm", version 1, new id 9) on object 2.
  EXPECT_EQ(Sent(WaylandRequest(2, 0).Uint(7).String("wl_shm").Uint(1).Uint(9)),
            Wire()
                .Word(2)
                .Word(32u << 16 | 0)
                .Word(7)
                .Word(7)
                .Text(std::string("wl_shm\0\0", 8))
                .Word(1)
                .Word(9)
                .Get());
  // A string whose zero ends a word takes no padding word.
  EXPECT_EQ(Sent(WaylandRequest(5, 3).String("abc")),
            Wire().Word(5).Word(16u << 16 | 3).Word(4).Text(std::string("abc\0", 4)).Get());
  EXPECT_EQ(Sent(WaylandRequest(1, 0).Int(-2)),
            Wire().Word(1).Word(12u << 16).Word(0xFFFFFFFEu).Get());
  EXPECT_EQ(Sent(WaylandRequest(0x12345678, 0xABCD)),
            Wire().Word(0x12345678).Word(8u << 16 | 0xABCD).Get());
}

TEST(WaylandWire, ARequestThatOutgrowsItsRoomIsNotToBeSent) {
  WaylandRequest request(3, 0);
  EXPECT_TRUE(request.Fits());
  request.String(std::string(400, 'x').c_str());
  EXPECT_FALSE(request.Fits());
  request.Uint(1);
  EXPECT_FALSE(request.Fits());
}

TEST(WaylandWire, EventsAreTakenWholeOrNotAtAll) {
  // wl_registry.global(name 4, "wl_output", version 3) on object 2, then
  // the start of another event.
  const Bytes global = Wire()
                           .Word(2)
                           .Word(32u << 16 | 0)
                           .Word(4)
                           .Word(10)
                           .Text(std::string("wl_output\0\0\0", 12))
                           .Word(3)
                           .Get();
  Bytes stream = global;
  stream.insert(stream.end(), {1, 2, 3});
  WaylandEvent event{0, 0, WaylandArguments(nullptr, 0)};
  for (std::size_t size = 0; size < global.size(); ++size) {
    EXPECT_EQ(TakeWaylandEvent(stream.data(), size, event), 0) << size << " bytes";
  }
  ASSERT_EQ(TakeWaylandEvent(stream.data(), stream.size(), event), 32);
  EXPECT_EQ(event.object, 2u);
  EXPECT_EQ(event.opcode, 0u);
  std::uint32_t name = 0;
  const char* interface = nullptr;
  std::uint32_t version = 0;
  ASSERT_TRUE(event.arguments.Uint(name));
  ASSERT_TRUE(event.arguments.String(interface));
  ASSERT_TRUE(event.arguments.Uint(version));
  EXPECT_EQ(name, 4u);
  EXPECT_STREQ(interface, "wl_output");
  EXPECT_EQ(version, 3u);
  EXPECT_FALSE(event.arguments.Uint(version)) << "an argument past the event's end";
}

TEST(WaylandWire, AMessageSizeShorterThanAHeaderOrNotWholeWordsIsMalformed) {
  for (const std::uint32_t size : {0u, 4u, 7u, 10u, 13u}) {
    const Bytes event = Wire().Word(1).Word(size << 16).Word(0).Word(0).Get();
    WaylandEvent taken{0, 0, WaylandArguments(nullptr, 0)};
    EXPECT_EQ(TakeWaylandEvent(event.data(), event.size(), taken), -1) << "size " << size;
  }
}

TEST(WaylandWire, MalformedArgumentsAreRefusedAndTakeNothing) {
  const struct {
    const char* name;
    Bytes arguments;
  } cases[] = {
      {"a string running past the event", Wire().Word(9).Text("abcd").Get()},
      {"a string without its zero", Wire().Word(4).Text("abcd").Get()},
      {"a string of 2^32 - 1 bytes", Wire().Word(0xFFFFFFFFu).Text("abcd").Get()},
      {"no length at all", Wire().Text("ab").Get()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WaylandArguments arguments(c.arguments.data(), c.arguments.size());
    const char* text = "unchanged";
    EXPECT_FALSE(arguments.String(text));
    EXPECT_STREQ(text, "unchanged");
  }
  // A null string is no string, and the arguments go on after it.
  const Bytes null = Wire().Word(0).Word(42).Get();
  WaylandArguments arguments(null.data(), null.size());
  const char* text = "unchanged";
  std::int32_t number = 0;
  EXPECT_TRUE(arguments.String(text));
  EXPECT_EQ(text, nullptr);
  EXPECT_TRUE(arguments.Int(number));
  EXPECT_EQ(number, 42);
}

}  // namespace
