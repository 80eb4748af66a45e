#pragma once
// Little-endian fields, assembled and split byte by byte so that the file
// comes out the same on any host byte order and alignment.

#include <cstdint>
#include <cstring>

namespace pictavo {

inline void write_u16le(std::uint8_t* out, std::uint16_t value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The same two bytes in one store: compilers split this one into a
    // low-byte and a high-byte store, which costs the 16-bit writer a
    // third of its time.
    std::memcpy(out, &value, sizeof value);
#else
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
#endif
}

inline void write_u32le(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

inline std::uint16_t read_u16le(const std::uint8_t* in) {
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

inline std::uint32_t read_u32le(const std::uint8_t* in) {
    return std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8) | (std::uint32_t{in[2]} << 16) |
           (std::uint32_t{in[3]} << 24);
}

}  // namespace pictavo
