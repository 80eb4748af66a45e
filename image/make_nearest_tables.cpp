// Works out the nearest-colour tables of the standard 16- and 256-colour
// palettes (see nearest_tables.h) and writes them as a C++ source file. The
// build runs it and compiles what it writes into the library; in a cross
// build it runs under the target's emulator.
//
// Usage: make_nearest_tables OUTPUT.cpp
//
// Each cell's answers come from the in-order scan itself (NearestByScan,
// the search every look-up must agree with), run over the entries
// that can be nearest somewhere in the cell. An entry whose least distance
// to the cell exceeds another entry's greatest distance to it is farther
// than that entry from every colour of the cell, never nearest and never
// tied, so leaving it out changes no answer; it keeps the 2^24 colours to
// a few million distances instead of billions, which matters under an
// emulator. The exhaustive test of the suite holds every colour's answer
// to the scan over the whole palette.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "image/nearest_scan.h"
#include "image/nearest_tables.h"
#include "image/standard_palette.h"

namespace pictavo {
namespace {

// The values 0 to 255 that fall into each cell coordinate, per axis (the
// same cut on all three).
struct AxisRanges {
    int low[kCellsPerAxis];
    int high[kCellsPerAxis];
    AxisRanges() {
        for (unsigned k = 0; k < kCellsPerAxis; ++k) {
            low[k] = 256;
            high[k] = -1;
        }
        for (int v = 0; v < 256; ++v) {
            const unsigned k = CellCoordinate(static_cast<unsigned>(v));
            low[k] = std::min(low[k], v);
            high[k] = std::max(high[k], v);
        }
    }
};

using List = std::array<std::uint8_t, kListLength>;

struct Tables {
    const PixelQuad* palette = nullptr;
    std::vector<std::uint8_t> answers;
    std::uint8_t listed = 0;
    std::vector<std::uint8_t> listOf;
    std::vector<List> lists;
    int listedCells = 0;
};

// Least and greatest square of the distance from value to [low, high].
int NearSquare(int value, int low, int high) {
    const int gap = value < low ? low - value : value > high ? value - high : 0;
    return gap * gap;
}
int FarSquare(int value, int low, int high) {
    const int gap = std::max(value - low, high - value);
    return gap * gap;
}

bool Build(const PixelQuad* palette, std::int32_t count, Tables& tables) {
    tables.palette = palette;
    const AxisRanges axis;
    tables.answers.assign(kCellCount, 0);
    tables.listOf.assign(kCellCount, 0);
    std::vector<bool> isListed(kCellCount, false);
    bool singleAnswer[256] = {};
    std::map<List, std::uint8_t> numbers;
    std::vector<std::uint8_t> candidates;
    std::vector<PixelQuad> candidateColours;
    for (unsigned cell = 0; cell < kCellCount; ++cell) {
        const unsigned coordinate[3] = {cell >> 10, (cell >> 5) & 31, cell & 31};
        const int low[3] = {axis.low[coordinate[0]], axis.low[coordinate[1]], axis.low[coordinate[2]]};
        const int high[3] = {axis.high[coordinate[0]], axis.high[coordinate[1]], axis.high[coordinate[2]]};
        std::vector<int> near(static_cast<std::size_t>(count));
        int bound = 1 << 30;
        for (std::int32_t i = 0; i < count; ++i) {
            const int value[3] = {palette[i].red, palette[i].green, palette[i].blue};
            int nearSum = 0;
            int farSum = 0;
            for (int c = 0; c < 3; ++c) {
                nearSum += NearSquare(value[c], low[c], high[c]);
                farSum += FarSquare(value[c], low[c], high[c]);
            }
            near[static_cast<std::size_t>(i)] = nearSum;
            bound = std::min(bound, farSum);
        }
        candidates.clear();
        candidateColours.clear();
        for (std::int32_t i = 0; i < count; ++i) {
            if (near[static_cast<std::size_t>(i)] <= bound) {
                candidates.push_back(static_cast<std::uint8_t>(i));
                candidateColours.push_back(palette[i]);
            }
        }

        // Which candidates the scan answers somewhere in the cell.
        bool nearest[256] = {};
        if (candidates.size() == 1) {
            nearest[candidates[0]] = true;
        } else {
            const auto candidateCount = static_cast<std::int32_t>(candidates.size());
            for (int r = low[0]; r <= high[0]; ++r) {
                for (int g = low[1]; g <= high[1]; ++g) {
                    for (int b = low[2]; b <= high[2]; ++b) {
                        const PixelQuad colour{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                               static_cast<std::uint8_t>(r), 0};
                        nearest[candidates[NearestByScan(candidateColours.data(), candidateCount, colour)]] = true;
                    }
                }
            }
        }
        std::vector<std::uint8_t> answers;
        for (int i = 0; i < 256; ++i) {
            if (nearest[i]) {
                answers.push_back(static_cast<std::uint8_t>(i));
            }
        }
        if (answers.size() == 1) {
            tables.answers[cell] = answers[0];
            singleAnswer[answers[0]] = true;
            continue;
        }
        if (answers.size() > static_cast<std::size_t>(kListLength)) {
            std::fprintf(stderr, "make_nearest_tables: a cell has more than %d nearest entries\n", kListLength);
            return false;
        }
        List list{};
        for (std::size_t i = 0; i < list.size(); ++i) {
            list[i] = answers[std::min(i, answers.size() - 1)];
        }
        const auto found = numbers.find(list);
        if (found == numbers.end() && numbers.size() == 256) {
            std::fprintf(stderr, "make_nearest_tables: more than 256 different candidate lists\n");
            return false;
        }
        const std::uint8_t number =
            found != numbers.end() ? found->second : (numbers[list] = static_cast<std::uint8_t>(numbers.size()));
        tables.listOf[cell] = number;
        isListed[cell] = true;
        ++tables.listedCells;
    }

    tables.lists.resize(numbers.size());
    for (const auto& entry : numbers) {
        tables.lists[entry.second] = entry.first;
    }
    // The listed byte: the lowest that answers no cell by itself.
    int listed = 0;
    while (listed < 256 && singleAnswer[listed]) {
        ++listed;
    }
    if (listed == 256) {
        std::fprintf(stderr, "make_nearest_tables: every byte answers some cell; none is left to mark lists\n");
        return false;
    }
    tables.listed = static_cast<std::uint8_t>(listed);
    for (unsigned cell = 0; cell < kCellCount; ++cell) {
        if (isListed[cell]) {
            tables.answers[cell] = tables.listed;
        }
    }
    return true;
}

template <typename Value>
void PutArray(std::string& out, const char* type, const std::string& name, const std::vector<Value>& values) {
    out += "const " + std::string(type) + " " + name + "[" + std::to_string(values.size()) + "] = {";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += i % 16 == 0 ? "\n   " : "";
        out += " " + std::to_string(values[i]) + ",";
    }
    out += "\n};\n";
}

void PutTables(std::string& out, const std::string& name, const char* palette, const Tables& tables) {
    out += "\n// " + std::to_string(tables.listedCells) + " cells with more than one nearest entry, " +
           std::to_string(tables.lists.size()) + " different lists of them.\n";
    PutArray(out, "std::uint8_t", "kAnswers" + name, tables.answers);
    PutArray(out, "std::uint8_t", "kListOf" + name, tables.listOf);
    out += "const NearestList kLists" + name + "[" + std::to_string(tables.lists.size()) + "] = {";
    for (const List& list : tables.lists) {
        out += "\n    {{";
        for (std::size_t k = 0; k < list.size(); ++k) {
            out += (k == 0 ? "" : ", ") + std::to_string(list[k]);
        }
        // The plane between the first two entries; it decides only lists
        // of two, but costs nothing to give every list.
        const PixelQuad& e = tables.palette[list[0]];
        const PixelQuad& f = tables.palette[list[1]];
        const auto square = [](const PixelQuad& c) { return c.red * c.red + c.green * c.green + c.blue * c.blue; };
        out += "}, {" + std::to_string(2 * (f.red - e.red)) + ", " + std::to_string(2 * (f.green - e.green)) + ", " +
               std::to_string(2 * (f.blue - e.blue)) + "}, " + std::to_string(square(f) - square(e)) + "},";
    }
    out += "\n};\n\n}  // namespace\n\nconst NearestTable kNearestTable" + name + " = {" + palette +
           ".data(), kAnswers" + name + ", " + std::to_string(tables.listed) + ", kListOf" + name + ", kLists" + name +
           ", " + std::to_string(tables.lists.size()) + "};\n\nnamespace {\n";
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    using namespace pictavo;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    Tables sixteen;
    Tables twoFiftySix;
    if (!Build(kStandardPalette16.data(), 16, sixteen) || !Build(kStandardPalette256.data(), 256, twoFiftySix)) {
        return 1;
    }
    std::string out =
        "// Written by make_nearest_tables during the build; see image/nearest_tables.h.\n\n"
        "#include \"image/nearest_tables.h\"\n"
        "#include \"image/standard_palette.h\"\n\n"
        "namespace pictavo {\n\nnamespace {\n";
    PutTables(out, "16", "kStandardPalette16", sixteen);
    PutTables(out, "256", "kStandardPalette256", twoFiftySix);
    out += "\n}  // namespace\n\n}  // namespace pictavo\n";

    // A file cut short must not pass for the tables: on any failure it goes.
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "make_nearest_tables: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (std::fclose(file) != 0 || !written) {
        std::remove(argv[1]);
        std::fprintf(stderr, "make_nearest_tables: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
