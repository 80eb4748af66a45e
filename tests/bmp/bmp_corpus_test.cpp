// Every image of the BMP Suite copy loads without a crash (the sanitizer
// build shows any overflow or leak), and each leaves the image that the
// reader's rules give for it. The expected facts were worked out from the
// files' bytes with a separate, plain decoder that follows the same rules.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/bmp_testing.h"

namespace {

using pictavo::BitmapImage;
using pictavo::kDefaultColor;
using pictavo::PixelQuad;
using namespace pictavo_test;

// Checks the BMP reader against a folder tree of sample images, with a table that gives the
// expected outcome for each file. The first test compares the table with the folders, so that
// neither holds a name the other lacks. The second reads every listed file over an image with
// known old contents and picks its checks by the row's verdict: an accepted file is compared on
// size, depth, resolution and sample pixels, the others on what the reader leaves behind. The last
// converts three files that hold one picture and compares the results byte for byte. Paths are
// built from kSuite, and table names are relative to it.
const std::string kSuite = std::string(PICTAVO_TEST_DATA_DIR) + "/bmpsuite";

// The reader's own result is compared only as accepted or not, so the other three values are told
// apart by the state of the image afterwards: all of the old image, the reset image with the old
// resolution, or the reset image with the file's resolution.
enum class Verdict {
    kAccepted,
    kWrongSignature,  // untouched
    kHeaderCut,       // reset, resolution as before
    kRefused,         // reset, resolution from the file
};

// One pixel to compare after an accepted read. Row 0 is the top row of the picture, and x and y
// must lie inside the row's width and height, because they go straight to Picture::At.
struct Probe {
    std::int32_t x, y;
    PixelQuad want;
};

// One row of the table. The name starts with the folder letter, which the image test uses to
// choose the files it also checks against the index. Width, height, depth and probes count only
// for accepted files; a refused row leaves them zero or empty but still needs its resolution.
struct SuiteFile {
    const char* name;
    Verdict verdict;
    std::int32_t width = 0, height = 0, depth = 0;
    std::int32_t xPerMeter = 0, yPerMeter = 0;
    // Accepted rows probe the top left pixel, the bottom right pixel and the one at (width / 2,
    // height / 3) in whole numbers. For 127 x 64 that is (0, 0), (126, 63) and (63, 21); for 125 x
    // 62 it is (62, 20) instead of (63, 21).
    std::vector<Probe> probes;
};

// Shared by the first two tests, which need the same rows. Refused rows carry whatever resolution
// the file's bytes give, even one like 13369344 x 721485568, because a refusal after the headers
// keeps it unchecked. At 16 bits the brightest value is 248 and not 255, since a five-bit channel
// is multiplied by 8 and 31 * 8 = 248. A 32-bit row can expect an alpha other than 0, as
// q/rgb32fakealpha.bmp does with 255 and 170, because the fourth byte is kept.
const std::vector<SuiteFile>& SuiteFiles() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and both tests see the same rows.
    static const std::vector<SuiteFile> files = {
        {"g/pal1.bmp", Verdict::kAccepted, 127, 64, 1, 2835, 2835, {{0, 0, Rgb(255, 255, 255, 0)}, {126, 63, Rgb(0, 0, 0, 0)}, {63, 21, Rgb(255, 255, 255, 0)}}},
        {"g/pal1bg.bmp", Verdict::kAccepted, 127, 64, 1, 2835, 2835, {{0, 0, Rgb(64, 255, 64, 0)}, {126, 63, Rgb(64, 64, 255, 0)}, {63, 21, Rgb(64, 255, 64, 0)}}},
        {"g/pal1wb.bmp", Verdict::kAccepted, 127, 64, 1, 2835, 2835, {{0, 0, Rgb(255, 255, 255, 0)}, {126, 63, Rgb(0, 0, 0, 0)}, {63, 21, Rgb(255, 255, 255, 0)}}},
        {"g/pal4.bmp", Verdict::kAccepted, 127, 64, 4, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(0, 0, 0, 0)}, {63, 21, Rgb(255, 128, 255, 0)}}},
        {"g/pal4gs.bmp", Verdict::kAccepted, 127, 64, 4, 2835, 2835, {{0, 0, Rgb(139, 139, 139, 0)}, {126, 63, Rgb(93, 93, 93, 0)}, {63, 21, Rgb(209, 209, 209, 0)}}},
        {"g/pal4rle.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},  // compression
        {"g/pal8-0.bmp", Verdict::kAccepted, 127, 64, 8, 0, 0, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(102, 85, 102, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},
        {"g/pal8.bmp", Verdict::kAccepted, 127, 64, 8, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(102, 85, 102, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},
        {"g/pal8gs.bmp", Verdict::kAccepted, 127, 64, 8, 2835, 2835, {{0, 0, Rgb(128, 128, 128, 0)}, {126, 63, Rgb(99, 99, 99, 0)}, {63, 21, Rgb(199, 199, 199, 0)}}},
        {"g/pal8nonsquare.bmp", Verdict::kAccepted, 127, 32, 8, 2835, 1417, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 31, Rgb(102, 85, 102, 0)}, {63, 10, Rgb(255, 170, 255, 0)}}},
        {"g/pal8os2.bmp", Verdict::kRefused, 0, 0, 0, 13369344, 721485568, {}},                                                                                       // compression
        {"g/pal8rle.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},                                                                                                // compression
        {"g/pal8topdown.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},                                                                                            // size
        {"g/pal8v4.bmp", Verdict::kAccepted, 127, 64, 8, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(102, 85, 102, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},  // the colour table follows the whole info header
        {"g/pal8v5.bmp", Verdict::kAccepted, 127, 64, 8, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(102, 85, 102, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},  // the colour table follows the whole info header
        {"g/pal8w124.bmp", Verdict::kAccepted, 124, 61, 8, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {123, 60, Rgb(51, 85, 102, 0)}, {62, 20, Rgb(255, 170, 255, 0)}}},
        {"g/pal8w125.bmp", Verdict::kAccepted, 125, 62, 8, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {124, 61, Rgb(102, 85, 102, 0)}, {62, 20, Rgb(255, 170, 255, 0)}}},
        {"g/pal8w126.bmp", Verdict::kAccepted, 126, 63, 8, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {125, 62, Rgb(51, 85, 102, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},
        {"g/rgb16-565.bmp", Verdict::kAccepted, 127, 64, 16, 2835, 2835, {{0, 0, Rgb(248, 0, 0, 0)}, {126, 63, Rgb(96, 96, 120, 0)}, {63, 21, Rgb(248, 168, 248, 0)}}},
        {"g/rgb16-565pal.bmp", Verdict::kAccepted, 127, 64, 16, 2835, 2835, {{0, 0, Rgb(248, 0, 0, 0)}, {126, 63, Rgb(96, 96, 120, 0)}, {63, 21, Rgb(248, 168, 248, 0)}}},
        {"g/rgb16.bmp", Verdict::kAccepted, 127, 64, 16, 2835, 2835, {{0, 0, Rgb(248, 0, 0, 0)}, {126, 63, Rgb(96, 96, 120, 0)}, {63, 21, Rgb(248, 168, 248, 0)}}},
        {"g/rgb16bfdef.bmp", Verdict::kAccepted, 127, 64, 16, 2835, 2835, {{0, 0, Rgb(248, 0, 0, 0)}, {126, 63, Rgb(96, 96, 120, 0)}, {63, 21, Rgb(248, 168, 248, 0)}}},
        {"g/rgb24.bmp", Verdict::kAccepted, 127, 64, 24, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(96, 96, 126, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},
        {"g/rgb24pal.bmp", Verdict::kAccepted, 127, 64, 24, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(96, 96, 126, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},
        {"g/rgb32.bmp", Verdict::kAccepted, 127, 64, 32, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(96, 96, 126, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},
        {"g/rgb32bf.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},      // compression
        {"g/rgb32bfdef.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},   // compression
        {"q/pal1huffmsb.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},  // compression
        {"q/pal1p1.bmp", Verdict::kAccepted, 127, 64, 1, 2835, 2835, {{0, 0, Rgb(64, 64, 255, 0)}, {126, 63, Rgb(64, 64, 255, 0)}, {63, 21, Rgb(64, 64, 255, 0)}}},
        {"q/pal2.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},         // bit count
        {"q/pal2color.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},    // bit count
        {"q/pal4rlecut.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},   // compression
        {"q/pal4rletrns.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},  // compression
        {"q/pal8offs.bmp", Verdict::kAccepted, 127, 64, 8, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(102, 85, 102, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},
        {"q/pal8os2-hs.bmp", Verdict::kRefused, 0, 0, 0, 13369344, 721485568, {}},  // compression
        {"q/pal8os2-sz.bmp", Verdict::kRefused, 0, 0, 0, 13369344, 721485568, {}},  // compression
        {"q/pal8os2sp.bmp", Verdict::kRefused, 0, 0, 0, 13369344, 721485568, {}},   // compression
        {"q/pal8os2v2-16.bmp", Verdict::kAccepted, 127, 64, 8, 6684672, 10027008, {{0, 0, Rgb(255, 43, 0, 0)}, {126, 63, Rgb(102, 128, 102, 0)}, {63, 21, Rgb(255, 213, 255, 0)}}},
        {"q/pal8os2v2-40sz.bmp", Verdict::kAccepted, 127, 64, 8, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(102, 85, 102, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},
        {"q/pal8os2v2-sz.bmp", Verdict::kAccepted, 127, 64, 8, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(102, 85, 102, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},  // the colour table follows the whole info header
        {"q/pal8os2v2.bmp", Verdict::kAccepted, 127, 64, 8, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(102, 85, 102, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},     // the colour table follows the whole info header
        {"q/pal8oversizepal.bmp", Verdict::kAccepted, 127, 64, 8, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(102, 85, 102, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},
        {"q/pal8rlecut.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},   // compression
        {"q/pal8rletrns.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},  // compression
        {"q/rgb16-231.bmp", Verdict::kAccepted, 127, 64, 16, 2835, 2835, {{0, 0, Rgb(192, 0, 0, 0)}, {126, 63, Rgb(64, 32, 0, 0)}, {63, 21, Rgb(192, 80, 8, 0)}}},
        {"q/rgb16-3103.bmp", Verdict::kAccepted, 127, 64, 16, 2835, 2835, {{0, 0, Rgb(224, 0, 0, 0)}, {126, 63, Rgb(64, 96, 24, 0)}, {63, 21, Rgb(224, 168, 56, 0)}}},
        {"q/rgb16faketrns.bmp", Verdict::kAccepted, 127, 64, 16, 2835, 2835, {{0, 0, Rgb(248, 0, 0, 0)}, {126, 63, Rgb(96, 96, 120, 0)}, {63, 21, Rgb(248, 168, 248, 0)}}},
        {"q/rgb24jpeg.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},  // compression
        {"q/rgb24largepal.bmp", Verdict::kAccepted, 127, 64, 24, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(96, 96, 126, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},
        {"q/rgb24lprof.bmp", Verdict::kAccepted, 127, 64, 24, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(96, 96, 126, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},
        {"q/rgb24png.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},      // compression
        {"q/rgb24rle24.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},    // compression
        {"q/rgb32-111110.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},  // compression
        {"q/rgb32-7187.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},    // compression
        {"q/rgb32-xbgr.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},    // compression
        {"q/rgb32fakealpha.bmp", Verdict::kAccepted, 127, 64, 32, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 255)}, {126, 63, Rgb(96, 96, 126, 0)}, {63, 21, Rgb(255, 170, 255, 170)}}},
        {"q/rgb32h52.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},  // compression
        {"q/rgba16-1924.bmp", Verdict::kAccepted, 127, 64, 16, 2835, 2835, {{0, 0, Rgb(128, 0, 0, 0)}, {126, 63, Rgb(0, 96, 64, 0)}, {63, 21, Rgb(128, 168, 192, 0)}}},
        {"q/rgba16-4444.bmp", Verdict::kAccepted, 127, 64, 16, 2835, 2835, {{0, 0, Rgb(240, 0, 0, 0)}, {126, 63, Rgb(96, 96, 56, 0)}, {63, 21, Rgb(240, 160, 120, 0)}}},
        {"q/rgba16-5551.bmp", Verdict::kAccepted, 127, 64, 16, 2835, 2835, {{0, 0, Rgb(248, 0, 0, 0)}, {126, 63, Rgb(96, 96, 120, 0)}, {63, 21, Rgb(248, 168, 248, 0)}}},
        {"q/rgba32-1.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},        // compression
        {"q/rgba32-1010102.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},  // compression
        {"q/rgba32-2.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},        // compression
        {"q/rgba32-61754.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},    // compression
        {"q/rgba32-81284.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},    // compression
        {"q/rgba32abf.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},       // compression
        {"q/rgba32h56.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},       // compression
        {"q/rgba64.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},          // bit count
        {"b/badbitcount.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},     // bit count
        {"b/badbitssize.bmp", Verdict::kAccepted, 127, 64, 1, 2835, 2835, {{0, 0, Rgb(255, 255, 255, 0)}, {126, 63, Rgb(0, 0, 0, 0)}, {63, 21, Rgb(255, 255, 255, 0)}}},
        {"b/baddens1.bmp", Verdict::kAccepted, 127, 64, 1, 30000000, 3, {{0, 0, Rgb(255, 255, 255, 0)}, {126, 63, Rgb(0, 0, 0, 0)}, {63, 21, Rgb(255, 255, 255, 0)}}},
        {"b/baddens2.bmp", Verdict::kAccepted, 127, 64, 1, 3, 30000000, {{0, 0, Rgb(255, 255, 255, 0)}, {126, 63, Rgb(0, 0, 0, 0)}, {63, 21, Rgb(255, 255, 255, 0)}}},
        {"b/badfilesize.bmp", Verdict::kAccepted, 127, 64, 1, 2835, 2835, {{0, 0, Rgb(255, 255, 255, 0)}, {126, 63, Rgb(0, 0, 0, 0)}, {63, 21, Rgb(255, 255, 255, 0)}}},
        {"b/badheadersize.bmp", Verdict::kAccepted, 127, 64, 1, 2835, 2835, {{0, 0, Rgb(255, 255, 255, 0)}, {126, 63, Rgb(0, 0, 0, 0)}, {63, 21, Rgb(255, 255, 255, 0)}}},  // a 66-byte header, the table after it
        {"b/badpalettesize.bmp", Verdict::kAccepted, 127, 64, 8, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(102, 85, 102, 0)}, {63, 21, Rgb(255, 170, 255, 0)}}},
        {"b/badplanes.bmp", Verdict::kAccepted, 127, 64, 1, 2835, 2835, {{0, 0, Rgb(255, 255, 255, 0)}, {126, 63, Rgb(0, 0, 0, 0)}, {63, 21, Rgb(255, 255, 255, 0)}}},
        {"b/badrle.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},      // compression
        {"b/badrle4.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},     // compression
        {"b/badrle4bis.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},  // compression
        {"b/badrle4ter.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},  // compression
        {"b/badrlebis.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},   // compression
        {"b/badrleter.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},   // compression
        {"b/badwidth.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},    // size
        {"b/pal8badindex.bmp", Verdict::kAccepted, 127, 64, 8, 2835, 2835, {{0, 0, Rgb(255, 0, 0, 0)}, {126, 63, Rgb(102, 85, 102, 0)}, {63, 21, Rgb(255, 255, 255, 0)}}},
        {"b/reallybig.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},  // over the size ceiling
        {"b/rgb16-880.bmp", Verdict::kAccepted, 127, 64, 16, 2835, 2835, {{0, 0, Rgb(248, 0, 0, 0)}, {126, 63, Rgb(96, 96, 0, 0)}, {63, 21, Rgb(248, 168, 0, 0)}}},
        {"b/rletopdown.bmp", Verdict::kRefused, 0, 0, 0, 2835, 2835, {}},  // compression
        {"b/shortfile.bmp", Verdict::kAccepted, 127, 64, 1, 2835, 2835, {{0, 0, Rgb(255, 255, 255, 0)}, {126, 63, Rgb(0, 0, 0, 0)}, {63, 21, Rgb(255, 255, 255, 0)}}},
    };
    return files;
}

// Columns of INDEX.tsv by header name, one map per "folder/file".
std::map<std::string, std::map<std::string, std::string>> ReadIndex() {
    std::map<std::string, std::map<std::string, std::string>> rows;
    // A file that cannot be opened makes the first getline fail, and the function returns an empty
    // map; the caller has to check for that.
    std::ifstream in(kSuite + "/INDEX.tsv");
    std::string line;
    // Stays empty until the column names are read, and so also tells the loop whether the current
    // line is the header.
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream split(line);
        std::string cell;
        // Two tabs in a row give an empty cell, which keeps the later cells under their right
        // columns. A tab at the very end of a line adds no cell.
        while (std::getline(split, cell, '\t'))
            cells.push_back(cell);
        if (header.empty()) {
            header = cells;
            continue;
        }
        std::map<std::string, std::string> row;
        // Both limits are needed: a line with too many cells drops the extra ones, and a short
        // line leaves its last columns out of the map, so that a later at() on them throws.
        for (std::size_t i = 0; i < cells.size() && i < header.size(); ++i)
            row[header[i]] = cells[i];
        // The key has the same form as SuiteFile::name, for example "g/pal8.bmp", so that the
        // image test can look a row up directly. If two lines give the same key, the later one
        // replaces the earlier.
        rows[row["folder"] + "/" + row["file"]] = row;
    }
    return rows;
}

// Works in two steps: every file found must have a row, and the number of files must equal the
// number of rows. Together they also catch a row whose file is gone and a row entered twice, which
// the lookup alone would let through.
TEST(BmpSuiteTest, EveryFileHasAnExpectation) {
    // Used as a set of names; a duplicate name collapses here but still counts in
    // SuiteFiles().size().
    std::map<std::string, bool> known;
    for (const SuiteFile& f : SuiteFiles())
        known[f.name] = true;
    int files = 0;
    // Only the three folders are walked, so INDEX.tsv, which lies beside them, is not counted. A
    // folder that does not exist makes the iterator throw, which fails the test.
    for (const char* folder : {"g", "q", "b"}) {
        for (const auto& entry : std::filesystem::directory_iterator(kSuite + "/" + folder)) {
            // Joined by hand with a forward slash instead of taken from the whole path, so that it
            // matches the spelling in the table.
            const std::string name = std::string(folder) + "/" + entry.path().filename().string();
            // A non-fatal check, so one run names every file that still needs a row.
            EXPECT_TRUE(known.count(name)) << name << " is in the suite but not in the table";
            ++files;
        }
    }
    EXPECT_EQ(static_cast<std::size_t>(files), SuiteFiles().size())
        << "files in the suite folders against rows of the table";
}

// Each row is read over an image whose size and resolution no row expects, so a value left from
// before cannot pass for one the reader has set.
TEST(BmpSuiteTest, EachFileLeavesTheDefinedImage) {
    const auto index = ReadIndex();
    // Without this check an unreadable index would go unnoticed, because a name not found in it
    // below just skips the comparison.
    ASSERT_FALSE(index.empty()) << "cannot read " << kSuite << "/INDEX.tsv";
    for (const SuiteFile& f : SuiteFiles()) {
        SCOPED_TRACE(f.name);
        const std::string path = kSuite + "/" + f.name;
        // Stops here because the reader treats a path without a file as refused; a wrong path
        // would otherwise show up only as a puzzling resolution of 111 x 222.
        ASSERT_TRUE(std::filesystem::exists(path));
        BitmapImage prior;
        ASSERT_TRUE(prior.SetColorDepth(32));
        ASSERT_TRUE(prior.SetDimensions(2, 3));
        prior.SetResolution(111, 222);
        const Picture picture = ReadPictureFile(path.c_str(), prior);
        const BitmapImage& image = picture.image;
        // Both sides are reduced to a yes or no. The reader has fewer results than the table has
        // verdicts, and the switch below settles the rest from the image.
        EXPECT_EQ(picture.opened == pictavo::BmpReader::Opened::kAccepted, f.verdict == Verdict::kAccepted);

        // What every exit keeps: a whole image of a valid depth, written whole.
        EXPECT_GE(image.Width(), 1);
        EXPECT_GE(image.Height(), 1);
        // The product is taken in 64 bits, since two 32-bit sides can overflow: 65536 x 65536 is
        // 2^32.
        EXPECT_LE(std::int64_t{image.Width()} * image.Height(), pictavo::kMaxPixelCount);
        EXPECT_EQ(picture.width, image.Width());
        EXPECT_EQ(picture.height, image.Height());

        switch (f.verdict) {
            case Verdict::kWrongSignature:
                EXPECT_EQ(image.ColorDepth(), 32);
                EXPECT_EQ(image.Width(), 2);
                EXPECT_EQ(image.XPixelsPerMeter(), 111);
                break;
            case Verdict::kHeaderCut:
            case Verdict::kRefused: {
                // Both exits leave the same one-pixel image and differ only in the resolution. A
                // header that ends early keeps the prior 111 x 222, while a refusal decided after
                // the whole header was read has already taken over the file's values.
                const bool fromFile = f.verdict == Verdict::kRefused;
                EXPECT_EQ(image.ColorDepth(), 1);
                EXPECT_EQ(image.Width(), 1);
                EXPECT_EQ(image.Height(), 1);
                // Must hold before At(0, 0) is called, which would have no pixel to return in an
                // empty picture.
                ASSERT_EQ(picture.pixels.size(), 1u);
                EXPECT_EQ(picture.At(0, 0), kDefaultColor);
                EXPECT_EQ(image.XPixelsPerMeter(), fromFile ? f.xPerMeter : 111);
                EXPECT_EQ(image.YPixelsPerMeter(), fromFile ? f.yPerMeter : 222);
                break;
            }
            case Verdict::kAccepted: {
                EXPECT_EQ(image.ColorDepth(), f.depth);
                // The size checks are fatal because the probes were chosen for exactly this size:
                // (126, 63) exists in a 127 x 64 picture but not in a smaller one.
                ASSERT_EQ(image.Width(), f.width);
                ASSERT_EQ(image.Height(), f.height);
                EXPECT_EQ(image.XPixelsPerMeter(), f.xPerMeter);
                EXPECT_EQ(image.YPixelsPerMeter(), f.yPerMeter);
                for (const Probe& p : f.probes) {
                    EXPECT_EQ(picture.At(p.x, p.y), p.want)
                        << "pixel (" << p.x << ", " << p.y << ")";
                }
                // The good files agree with the index on size and depth.
                const auto row = index.find(f.name);
                // The first letter of the name is the folder. A file without a row in the index
                // skips this check and keeps the ones above.
                if (f.name[0] == 'g' && row != index.end()) {
                    // Numbers are compared as text, so a cell must be plain decimal digits without
                    // spaces. If the column itself is absent, at() throws and the test fails.
                    EXPECT_EQ(std::to_string(image.Width()), row->second.at("width"));
                    EXPECT_EQ(std::to_string(image.Height()), row->second.at("height"));
                    EXPECT_EQ(std::to_string(image.ColorDepth()), row->second.at("bpp"));
                }
                break;
            }
        }
    }
}

// ImageMagick and others write palette files with 108- and 124-byte info
// headers, the colour table after them: the suite's version 4 and 5 files
// hold the same picture as pal8.bmp and must convert to the same file.
TEST(BmpSuiteTest, LongerHeaderVariantsConvertLikeTheFortyByteOne) {
    // Returns the converted file even after a failed check. The checks inside are non-fatal
    // because a fatal one returns without a value, which a lambda that returns the bytes cannot
    // do.
    const auto convert = [&](const std::string& name) {
        const Conversion converted = ConvertFile((kSuite + "/" + name).c_str(), 24);
        EXPECT_EQ(converted.opened, pictavo::BmpReader::Opened::kAccepted) << name;
        EXPECT_TRUE(converted.written) << name;
        return converted.file;
    };
    const Bytes want = convert("g/pal8.bmp");
    // The 54 bytes are the 14-byte file header and the 40-byte info header. A row of 127 pixels
    // takes 381 bytes, padded to 384, and 64 rows make 24576, so the file has 24630 bytes. Fixing
    // the length first also rules out that empty results compare equal below.
    ASSERT_EQ(want.size(), 54u + 384u * 64u);
    for (const char* name : {"g/pal8v4.bmp", "g/pal8v5.bmp"}) {
        // The whole file is compared, headers included, so size and resolution have to agree as
        // well as the pixels; the table gives 127 x 64 and 2835 x 2835 for all three. Comparing
        // inside EXPECT_TRUE keeps the file's bytes out of the failure message.
        EXPECT_TRUE(convert(name) == want) << name << " converts to other pixels than g/pal8.bmp";
    }
}

}  // namespace
