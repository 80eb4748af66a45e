// The credentials an X client shows its server, found in the user's
// authority file as Xlib and xcb find them. Only MIT-MAGIC-COOKIE-1, the
// kind every X server takes and every display manager and ssh writes, is
// looked for. Read here rather than through libXau, whose file name lives
// in a static buffer that threads connecting at once would share.
#ifndef PLATFORM_X11_AUTHORITY_H
#define PLATFORM_X11_AUTHORITY_H

#include <cstddef>
#include <cstdint>

namespace device_platform {

// Address families of the authority file (Xauth.h).
constexpr std::uint16_t kAuthorityInternet = 0;
constexpr std::uint16_t kAuthorityInternet6 = 6;
constexpr std::uint16_t kAuthorityLocal = 256;  // a Unix socket; the address is the host name
constexpr std::uint16_t kAuthorityWild = 65535;

constexpr char kMagicCookieName[] = "MIT-MAGIC-COOKIE-1";

struct XCookie {
  std::uint8_t data[64];
  std::size_t length = 0;
};

// The cookie for display number (its decimal digits) on address of family:
// that of the first entry of kind MIT-MAGIC-COOKIE-1 whose family and
// address match (or whose family is wild) and whose number matches (or is
// empty). False when the file cannot be read or holds none; the file is
// read only up to a malformed or cut-off entry.
bool FindXCookie(const char* authorityFile, std::uint16_t family, const std::uint8_t* address,
                 std::size_t addressLength, const char* displayNumber, XCookie& cookie) noexcept;

// The authority file: XAUTHORITY, else .Xauthority in HOME. False when
// neither is set or the name does not fit size.
bool XAuthorityFile(char* path, std::size_t size) noexcept;

}  // namespace device_platform

#endif  // PLATFORM_X11_AUTHORITY_H
