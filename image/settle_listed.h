#pragma once
// The nearest entry to a colour whose cell's byte in a nearest-colour table
// is the listed byte (nearest_tables.h): the nearest of the cell's
// candidates, the first of them on a tie. The candidates come in index
// order, so that is the in-order scan's answer.
//
// Two candidates, most lists, are decided by the side of their plane: one
// dot product, cheaper than even four distances at once. More are compared
// by their distances, in one of two ways with the same answers:
//
// - NearestListedScalar: one candidate after another, for any list length;
//   what builds without SSE2 use (the ARM and s390x ones);
// - NearestListedSse2: the four candidates' distances at once, where the
//   compiler targets SSE2 (every x86-64 build); lists longer than four, if
//   the tables ever had them, go the scalar way.
//
// The look-up takes the SSE2 way where it has it. Both are here, rather
// than inside the look-up, so that the tests can hold each of them to the
// scan.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/nearest_scan.h"
#include "image/nearest_tables.h"
#include "image/pixel_quad.h"

namespace pictavo {

namespace settle_listed_detail {

// A list of two repeats its second entry to the end.
inline bool IsPair(const NearestList& list) {
    return list.entries[1] == list.entries[kListLength - 1];
}

inline std::uint8_t NearerOfPair(const NearestList& list, const PixelQuad& color) {
    const std::int32_t along =
        color.red * list.towards[0] + color.green * list.towards[1] + color.blue * list.towards[2];
    // Indexed rather than chosen: which side a colour falls is a coin toss
    // to the branch predictor.
    return list.entries[along > list.beyond ? 1 : 0];
}

inline std::uint8_t NearestInOrder(const PixelQuad* palette, const NearestList& list, const PixelQuad& color) {
    std::uint8_t best = list.entries[0];
    std::int32_t bestDistance = ColourDistance(palette[best], color);
    for (int i = 1; i < kListLength; ++i) {
        const std::int32_t distance = ColourDistance(palette[list.entries[i]], color);
        best = distance < bestDistance ? list.entries[i] : best;
        bestDistance = distance < bestDistance ? distance : bestDistance;
    }
    return best;
}

#if defined(__SSE2__)
inline int WordOf(const PixelQuad& quad) {
    std::int32_t word;
    std::memcpy(&word, &quad, sizeof word);
    return word;
}

// The list entry in each of the four lanes: a shorter list repeats its last
// entry, which then never wins, being no nearer than itself.
constexpr int PlaceOfLane(int lane) {
    return lane < kListLength ? lane : kListLength - 1;
}

// For lists of up to four. Blue, green and red are bytes 0, 1 and 2 of a
// word (x86 is little-endian), alpha byte 3.
inline std::uint8_t NearestOfFour(const PixelQuad* palette, const NearestList& list, const PixelQuad& color) {
    const std::uint8_t lanes[4] = {list.entries[PlaceOfLane(0)], list.entries[PlaceOfLane(1)],
                                   list.entries[PlaceOfLane(2)], list.entries[PlaceOfLane(3)]};
    const __m128i candidates = _mm_setr_epi32(WordOf(palette[lanes[0]]), WordOf(palette[lanes[1]]),
                                              WordOf(palette[lanes[2]]), WordOf(palette[lanes[3]]));
    const __m128i colour = _mm_set1_epi32(WordOf(color));
    // |candidate - colour| channel by channel; then blue and red squared
    // and summed as a pair of 16-bit values, green likewise beside a zero.
    // Alpha is left out.
    const __m128i apart = _mm_or_si128(_mm_subs_epu8(candidates, colour), _mm_subs_epu8(colour, candidates));
    const __m128i blueRed = _mm_and_si128(apart, _mm_set1_epi32(0x00FF00FF));
    const __m128i green = _mm_and_si128(_mm_srli_epi32(apart, 8), _mm_set1_epi32(0xFF));
    const __m128i distances = _mm_add_epi32(_mm_madd_epi16(blueRed, blueRed), _mm_madd_epi16(green, green));
    // Each distance with its lane below it: the least key is the nearest
    // candidate, the first among equally near ones. Keys stay below 2^20 (a
    // distance is at most 3 x 255^2), which floats hold exactly, and SSE2
    // has a minimum for floats but none for 32-bit integers.
    __m128 keys = _mm_cvtepi32_ps(_mm_or_si128(_mm_slli_epi32(distances, 2), _mm_setr_epi32(0, 1, 2, 3)));
    keys = _mm_min_ps(keys, _mm_movehl_ps(keys, keys));
    keys = _mm_min_ss(keys, _mm_shuffle_ps(keys, keys, 1));
    return lanes[_mm_cvtss_si32(keys) & 3];
}
#endif

}  // namespace settle_listed_detail

// The nearest entry of table's palette to color, whose cell is cell and
// marked listed in table.
inline std::uint8_t NearestListedScalar(const NearestTable& table, unsigned cell, const PixelQuad& color) {
    using namespace settle_listed_detail;
    const NearestList& list = table.lists[table.listOf[cell]];
    return IsPair(list) ? NearerOfPair(list, color) : NearestInOrder(table.palette, list, color);
}

#if defined(__SSE2__)
inline std::uint8_t NearestListedSse2(const NearestTable& table, unsigned cell, const PixelQuad& color) {
    using namespace settle_listed_detail;
    const NearestList& list = table.lists[table.listOf[cell]];
    if (IsPair(list)) {
        return NearerOfPair(list, color);
    }
    if constexpr (kListLength <= 4) {
        return NearestOfFour(table.palette, list, color);
    } else {
        return NearestInOrder(table.palette, list, color);
    }
}
#endif

}  // namespace pictavo
