// Matrix-code words: which cells a type has, how an id becomes the cells' bits and back, with each
// type's check (parity, Hamming, BCH). Shared by the detector and the marker maker.
#pragma once

#include <cstdint>

namespace ar::code {

// One of the ten matrix-code types (low byte N 3..6, high byte the scheme).
bool isKnownType(int type);
int gridSize(int type); // N, 0 for an unknown type
int rawBits(int type);  // N * N - 3 data cells
// Number of valid ids: 64, 32, 8, 8192, 512, 32, 4194304, 4096, 128; 6x6: 2^31 (ids that fit a
// non-negative 32-bit int). 0 for an unknown type.
int64_t idCount(int type);

// The raw word for `id` (its bit rawBits-1 is the first data cell read); false for an unknown type or
// an id out of range.
bool encode(int type, int64_t id, uint64_t* word);

// The id of a raw word after the type's check and correction; -1 when the word is refused (odd parity,
// more wrong bits than the code corrects, a 6x6 word beyond the non-negative 32-bit range).
// *corrected gets the number of bits the correction changed.
int64_t decode(int type, uint64_t word, int* corrected);

// Cells of a marker, row by row from the printed top-left, 1 = black: the locators (0,0) and (N-1,0)
// black, (N-1,N-1) white, the data cells from `word` most significant first.
void wordToCells(int n, uint64_t word, unsigned char* cells);
// Inverse of wordToCells over the data cells.
uint64_t cellsToWord(int n, const unsigned char* cells);

// GF(2) polynomial remainder of `value` by `generator` (exposed for tests).
uint64_t polyMod(uint64_t value, uint64_t generator);

} // namespace ar::code
