#include "visible_text.h"

#include <cstdint>

namespace pictavo::host {

namespace {

void Octal(std::string& out, uint8_t byte) {
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

// The length of the well-formed UTF-8 sequence at text[i] and its code
// point, or 0 when the bytes there are not one.
size_t Sequence(const std::string& text, size_t i, uint32_t& point) {
  const auto lead = static_cast<uint8_t>(text[i]);
  size_t length = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    point = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    least = 0x80;
    point = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    least = 0x800;
    point = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    least = 0x10000;
    point = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - i < length)
    return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(text[i + k]);
    if ((next & 0xC0) != 0x80)
      return 0;
    point = (point << 6) | (next & 0x3Fu);
  }
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

std::string Visible(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t point = 0;
    const size_t length = Sequence(text, i, point);
    if (length == 0) {  // not UTF-8: the byte itself
      Octal(out, static_cast<uint8_t>(text[i]));
      ++i;
      continue;
    }
    // C0 and C1 controls and DEL act on a terminal; the backslash would
    // make an escape ambiguous.
    const bool control = point < 0x20 || (point >= 0x7F && point <= 0x9F);
    if (point == '\\') {
      out += "\\\\";
    } else if (!control) {
      out.append(text, i, length);
    } else {
      switch (point) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\v': out += "\\v"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
          for (size_t k = 0; k < length; ++k)
            Octal(out, static_cast<uint8_t>(text[i + k]));
      }
    }
    i += length;
  }
  return out;
}

}  // namespace pictavo::host
