// Drives the conversion export end to end, as a host would: a source file of
// any bytes, any requested depth, a destination name of any 16-bit units, or
// the source itself. The export must return 999, write exactly the file that
// loading, the depth change and a correct writer give (or none at all when
// the destination cannot be named), leave the source alone unless it is the
// destination, and leave no temporary behind.
//
// Input: [file bytes][name: 2n bytes of 16-bit units][n][options]
//   options bits 0-3: the requested depth (kDepths), bit 4: convert over the source,
//   bit 5: use the fuzzed name (n of them, at most 15).

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/bmp_oracle.h"
#include "fuzz/fuzz_support.h"
#include "pictavo/pictavo.h"

namespace {

using robust::Bytes;
using robust::Require;
using robust::RequireEmpty;

constexpr std::int32_t kDepths[16] = {1, 4, 8, 16, 24, 32, 0, 2, 3, 15, 64, -1, 5, 8, 24, 1};

std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// UTF-8 of the units, or false for an unpaired surrogate.
bool ToUtf8(const std::u16string& units, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t options = 0;
    std::u16string name = u"out.bmp";
    if (size >= 1) {
        options = data[--size];
    }
    if ((options & 0x20) != 0 && size >= 1) {
        const std::size_t units = data[size - 1] & 0x0F;
        if (size >= 1 + 2 * units) {
            size -= 1 + 2 * units;
            name.clear();
            for (std::size_t i = 0; i < units; ++i) {
                char16_t unit = static_cast<char16_t>(data[size + 2 * i] | data[size + 2 * i + 1] << 8);
                // Keep the name one entry of the scratch folder: no folder
                // separators, no terminator inside it.
                if (unit == u'/' || unit == 0)
                    unit = u'_';
                name += unit;
            }
        }
    }
    const std::int32_t depth = kDepths[options & 0x0F];
    const bool overSource = (options & 0x10) != 0;

    const std::string& folder = robust::TestFolder();
    const std::string work = folder + "/work";
    // The work folder holds the source and whatever the export writes.
    for (const auto& entry : robust::ListFolder(work)) {
        std::remove((work + "/" + entry).c_str());
    }
    std::filesystem::create_directories(work);
    const Bytes bytes(data, data + size);
    const std::string source = work + "/in.bmp";
    Require(robust::WriteWholeFile(source, bytes.data(), bytes.size()), "cannot write the input file");

    std::string destinationName;
    const bool nameable = ToUtf8(name, destinationName);
    if (overSource)
        destinationName = "in.bmp";
    const std::u16string wideSource = Widen(source);
    const std::u16string wideDestination = overSource ? wideSource : Widen(work) + u"/" + name;

    // A claim of more than a million pixels would make every run write up to
    // a gigabyte (fuzz builds lower the ceiling well below that): the load
    // alone is checked for those, by the codec target.
    const robust::ExpectedLoad expected(bytes);
    if (std::int64_t{expected.width()} * expected.height() > (std::int64_t{1} << 20)) {
        return 0;
    }
    const std::int32_t result = BMPWGAConvertBits(wideSource.c_str(), wideDestination.c_str(), depth);
    Require(result == 999, "the export returned " + std::to_string(result));

    // What it must have written: the picture the bytes describe, at the
    // requested depth when that is one of the six.
    const robust::ExpectedConversion conversion(expected, depth);

    const bool writes =
        overSource || (nameable && destinationName != "." && destinationName != ".." && !destinationName.empty());
    std::vector<std::string> wantNames{"in.bmp"};
    if (writes && destinationName != "in.bmp")
        wantNames.push_back(destinationName);
    std::sort(wantNames.begin(), wantNames.end());
    const auto names = robust::ListFolder(work);
    Require(names == wantNames, "the work folder holds " + std::to_string(names.size()) + " entries, want " +
                                    std::to_string(wantNames.size()));
    if (writes) {
        Bytes written;
        Require(robust::ReadWholeFile(work + "/" + destinationName, written), "destination unreadable");
        RequireEmpty(robust::CheckSavedFile(conversion, written), "the destination");
    }
    if (!writes || destinationName != "in.bmp") {
        Bytes after;
        Require(robust::ReadWholeFile(source, after) && after == bytes, "the source was changed");
    }
    return 0;
}
