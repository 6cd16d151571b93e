/*
 * Maps matrix-code ids to the raw words stored in a marker's data cells and back. encode and
 * decode pick a scheme by type: a shortened BCH code with the id in the high bits and the polyMod
 * remainder in the low bits, a parity bit, a lookup table accepted within one flipped bit, or the
 * id as is. BCH decoding corrects through a syndrome table that is built once per type on first
 * use. wordToCells and cellsToWord place the word row by row around the three fixed locator cells.
 */
#include "ar_matrix_code.h"

#include <array>
#include <bit>
#include <cstddef>
#include <vector>

namespace ar::code {

namespace {

constexpr std::array<uint64_t, 8> kHamming63 = {0, 7, 25, 30, 42, 45, 51, 52};

struct Bch {
    int n, k, t;
    uint64_t generator;
};

// Shortened binary BCH codes: 4x4 from length 15, 5x5 from length 31.
bool bchOf(int type, Bch* out) {
    switch (type) {
    case 0x304:
        *out = {13, 9, 1, 0x13};
        return true;
    case 0x404:
        *out = {13, 5, 2, 0x1D1};
        return true;
    case 0x405:
        *out = {22, 12, 2, 0x769};
        return true;
    case 0x505:
        *out = {22, 7, 3, 0x8FAF};
        return true;
    default:
        return false;
    }
}

// Error pattern of weight <= t for each syndrome, -1 where none: bounded-distance decoding. Since every
// pattern of weight <= t has its own syndrome (the codes' distance is at least 2t + 1), this corrects
// exactly what the code corrects and refuses the rest.
class SyndromeTable {
public:
    // Every remainder by the generator has fewer than n - k bits, so the table has 2^(n-k)
    // entries; for (13, 9) that is 16. Recursion starts from the empty pattern.
    explicit SyndromeTable(const Bch& c) : table(std::size_t(1) << (c.n - c.k), -1) { add(c, 0, 0, 0); }
    int64_t patternFor(uint64_t syndrome) const { return table[syndrome]; }

private:
    // Visits every set of at most t bit positions exactly once; from grows with each step, so no
    // set repeats. For each syndrome it keeps the lowest-weight pattern. The empty pattern maps
    // syndrome 0 to 0, so a valid word decodes with 0 corrected bits.
    void add(const Bch& c, uint64_t pattern, int weight, int from) {
        uint64_t s = polyMod(pattern, c.generator);
        if (table[s] < 0 || std::popcount(uint64_t(table[s])) > weight) table[s] = int64_t(pattern);
        if (weight == c.t) return;
        for (int b = from; b < c.n; ++b)
            add(c, pattern | (uint64_t(1) << b), weight + 1, b + 1);
    }
    std::vector<int64_t> table;
};

const SyndromeTable& tableFor(int type) {
    // Function-local statics are built on first use, and that initialisation is thread-safe. The
    // default branch is only reached for 0x505, because decode calls this only after bchOf
    // accepted the type.
    static const SyndromeTable t304(Bch{13, 9, 1, 0x13});
    static const SyndromeTable t404(Bch{13, 5, 2, 0x1D1});
    static const SyndromeTable t405(Bch{22, 12, 2, 0x769});
    static const SyndromeTable t505(Bch{22, 7, 3, 0x8FAF});
    switch (type) {
    case 0x304:
        return t304;
    case 0x404:
        return t404;
    case 0x405:
        return t405;
    default:
        return t505;
    }
}

bool isLocator(int n, int r, int c) {
    return (r == 0 && c == 0) || (r == n - 1 && c == 0) || (r == n - 1 && c == n - 1);
}

} // namespace

uint64_t polyMod(uint64_t value, uint64_t generator) {
    if (generator == 0) return value;
    // deg is the generator's degree. Each set bit from 63 down to deg is cleared by XOR with the
    // shifted generator, which leaves a remainder below deg. Example: value 16 (10000) with
    // generator 0x13 (10011), deg 4: bit 4 is set, and the XOR leaves 00011 = 3.
    int deg = 63 - std::countl_zero(generator);
    for (int b = 63; b >= deg; --b)
        if (value & (uint64_t(1) << b)) value ^= generator << (b - deg);
    return value;
}

bool isKnownType(int type) {
    switch (type) {
    case 0x003:
    case 0x103:
    case 0x203:
    case 0x004:
    case 0x304:
    case 0x404:
    case 0x005:
    case 0x405:
    case 0x505:
    case 0x006:
        return true;
    default:
        return false;
    }
}

int gridSize(int type) {
    return isKnownType(type) ? (type & 0xFF) : 0;
}

int rawBits(int type) {
    int n = gridSize(type);
    return n ? n * n - 3 : 0;
}

int64_t idCount(int type) {
    Bch c;
    // A BCH type has 2^k ids; for example 0x404 has k = 5, so 32.
    if (bchOf(type, &c)) return int64_t(1) << c.k;
    switch (type) {
    case 0x003:
        return 64;
    case 0x103:
        return 32;
    case 0x203:
        return 8;
    case 0x004:
        return 8192;
    case 0x005:
        return int64_t(1) << 22;
    case 0x006:
        return int64_t(1) << 31;
    default:
        return 0;
    }
}

bool encode(int type, int64_t id, uint64_t* word) {
    if (!word || id < 0 || id >= idCount(type)) return false;
    uint64_t v = uint64_t(id);
    Bch c;
    if (bchOf(type, &c)) {
        // The id is shifted up by n - k check bits, and its remainder fills the freed low bits.
        // The whole word then divides by the generator, so its syndrome is 0.
        uint64_t shifted = v << (c.n - c.k);
        *word = shifted | polyMod(shifted, c.generator);
    } else if (type == 0x103) {
        *word = v | (uint64_t(std::popcount(v) & 1) << 5);
    } else if (type == 0x203) {
        *word = kHamming63[v];
    } else {
        *word = v;
    }
    return true;
}

int64_t decode(int type, uint64_t word, int* corrected) {
    int fixedBits = 0;
    int64_t id = -1;
    Bch c;
    if (bchOf(type, &c)) {
        // Masks the word to n bits so stray high bits cannot enter the syndrome.
        word &= (uint64_t(1) << c.n) - 1;
        int64_t e = tableFor(type).patternFor(polyMod(word, c.generator));
        if (e >= 0) {
            fixedBits = std::popcount(uint64_t(e));
            // After the error pattern is removed, the id is the top k bits; corrected reports the
            // pattern's weight.
            id = int64_t((word ^ uint64_t(e)) >> (c.n - c.k));
        }
    } else if (type == 0x103) {
        word &= 0x3F;
        if ((std::popcount(word) & 1) == 0) id = int64_t(word & 0x1F);
    } else if (type == 0x203) {
        word &= 0x3F;
        for (std::size_t k = 0; k < kHamming63.size(); ++k) {
            int d = std::popcount(word ^ kHamming63[k]);
            if (d <= 1) {
                id = int64_t(k);
                fixedBits = d;
                break;
            }
        }
    } else if (type == 0x006) {
        // 33 raw bits: only words that fit a non-negative 32-bit id are ids.
        if (word < (uint64_t(1) << 31)) id = int64_t(word);
    } else if (isKnownType(type)) {
        // The remaining known types (0x003, 0x004, 0x005) take the low rawBits bits as they are.
        // For example, 0x004 has 16 - 3 = 13 bits, matching its 8192 ids.
        id = int64_t(word & ((uint64_t(1) << rawBits(type)) - 1));
    }
    // A refused word always reports 0 corrected bits.
    if (corrected) *corrected = id >= 0 ? fixedBits : 0;
    return id;
}

void wordToCells(int n, uint64_t word, unsigned char* cells) {
    // Starts at the highest data bit and counts down. For n = 3, bits 5..0 fill the six
    // non-locator cells in row-major order.
    int bit = n * n - 3 - 1;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            unsigned char& cell = cells[r * n + c];
            if (isLocator(n, r, c))
                cell = (r == n - 1 && c == n - 1) ? 0 : 1;
            else
                cell = (word >> bit--) & 1;
        }
}

uint64_t cellsToWord(int n, const unsigned char* cells) {
    uint64_t word = 0;
    // Walks the same row-major order, skipping locators, so the first data cell becomes the most
    // significant bit, as wordToCells expects.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (!isLocator(n, r, c)) word = (word << 1) | (cells[r * n + c] ? 1 : 0);
    return word;
}

} // namespace ar::code
