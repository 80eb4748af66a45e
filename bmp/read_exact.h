#pragma once

#include <cstdint>
#include <cstdio>

namespace pictavo {

// Reads itemCount items of itemSize bytes into destination. True when all of
// them arrived. Once a read has met the end of the file every later call
// fails without reading, and a failed call leaves destination untouched, so
// a partial item never lands. Callers read small items (at most 16 bytes).
bool ReadExact(void* destination, std::int32_t itemSize, std::int32_t itemCount, std::FILE* file);

// Reads and discards count bytes under the same end-of-file rule, without
// holding them all at once. True when all of them were there.
bool SkipExact(std::int32_t count, std::FILE* file);

}  // namespace pictavo
