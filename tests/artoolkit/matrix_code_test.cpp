// Matrix-code words: every id of the small codes encoded, every error pattern the code corrects
// applied and decoded back, one more wrong bit never read as the original id.
#include "ar_matrix_code.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>

namespace {

using namespace ar::code;

// Calls fn with every pattern of exactly `weight` bits among the low `bits` bits.
void eachPattern(int bits, int weight, const std::function<void(uint64_t)>& fn, uint64_t acc = 0,
                 int from = 0) {
    // Each call sets one bit above the last one set, so every set of `weight` bits is visited
    // exactly once: with 3 bits and weight 2, the patterns are 011, 101 and 110.
    if (weight == 0) return fn(acc);
    for (int b = from; b < bits; ++b)
        eachPattern(bits, weight - 1, fn, acc | (uint64_t(1) << b), b + 1);
}

// One code type, with the number of wrong bits it must correct and whether one bit more is always
// refused.
struct Code {
    int type;
    int corrects; // wrong bits corrected
    bool detects; // t+1 wrong bits are always refused (parity); otherwise only never the original id
};
const Code kChecked[] = {
    {0x103, 0, true},  {0x203, 1, false}, {0x304, 1, false},
    {0x404, 2, false}, {0x405, 2, false}, {0x505, 3, false},
};

// For every id, each error of up to `corrects` bits must decode back to the id and report that
// many fixed bits. One bit more must be refused, or at least never give the original id.
TEST(MatrixCode, EveryIdSurvivesWhatItsCodeCorrectsAndNoMore) {
    for (const Code& c : kChecked) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        const int n = rawBits(c.type);
        for (int64_t id = 0; id < idCount(c.type); ++id) {
            uint64_t word;
            ASSERT_TRUE(encode(c.type, id, &word));
            // The encoded word must fit in the type's raw bits, or the error patterns below would
            // miss its high bits.
            ASSERT_LT(word, uint64_t(1) << n);
            for (int w = 0; w <= c.corrects; ++w)
                eachPattern(n, w, [&](uint64_t e) {
                    int fixed = -1;
                    ASSERT_EQ(decode(c.type, word ^ e, &fixed), id) << "pattern " << e;
                    EXPECT_EQ(fixed, w);
                });
            // Every pattern of exactly corrects + 1 bits is checked, one bit past what the code
            // can correct.
            eachPattern(n, c.corrects + 1, [&](uint64_t e) {
                const int64_t got = decode(c.type, word ^ e, nullptr);
                if (c.detects)
                    ASSERT_EQ(got, -1) << "pattern " << e;
                else
                    ASSERT_NE(got, id) << "pattern " << e;
            });
        }
    }
}

// Fixed words for a few ids, as the cells of a printed marker would read.
TEST(MatrixCode, WordsAsPrintedMarkersDescribeThem) {
    struct Case {
        int type;
        int64_t id;
        uint64_t word;
    } cases[] = {
        {0x003, 1, 0b000001},
        {0x003, 33, 0b100001}, // cells (2,1); (0,1) and (2,1)
        {0x103, 3, 0b000011},
        {0x103, 7, 0b100111}, // top bit evens the count of ones
        {0x203, 0, 0},
        {0x203, 7, 52},
        {0x203, 3, 30},
        {0x304, 1, (1u << 4) | 0x3}, // x^4 mod (x^4 + x + 1) = x + 1
        {0x006, (int64_t(1) << 31) - 1, (uint64_t(1) << 31) - 1},
    };
    for (const Case& c : cases) {
        uint64_t word = 0;
        ASSERT_TRUE(encode(c.type, c.id, &word));
        EXPECT_EQ(word, c.word) << "type " << c.type << " id " << c.id;
    }
    // For each type, the words of id 1 and the highest id must leave no remainder under that
    // type's polynomial. For 0x304, id 1 gives x^4 + x + 1, which is the polynomial itself.
    for (int type : {0x304, 0x404, 0x405, 0x505})
        for (int64_t id : {int64_t(1), idCount(type) - 1}) {
            uint64_t word;
            ASSERT_TRUE(encode(type, id, &word));
            EXPECT_EQ(polyMod(word, type == 0x304   ? 0x13
                                    : type == 0x404 ? 0x1D1
                                    : type == 0x405 ? 0x769
                                                    : 0x8FAF),
                      0u);
        }
}

// For each type, count - 1 is the last id encode accepts, and both count and -1 are refused.
TEST(MatrixCode, IdsOutsideTheRangeAndSixBySixWordsBeyondInt32AreRefused) {
    uint64_t word;
    struct Range {
        int type;
        int64_t count;
    } ranges[] = {{0x003, 64}, {0x103, 32},      {0x203, 8},    {0x004, 8192}, {0x304, 512},
                  {0x404, 32}, {0x005, 4194304}, {0x405, 4096}, {0x505, 128},  {0x006, int64_t(1) << 31}};
    for (const Range& r : ranges) {
        EXPECT_EQ(idCount(r.type), r.count);
        EXPECT_TRUE(encode(r.type, r.count - 1, &word));
        EXPECT_FALSE(encode(r.type, r.count, &word));
        EXPECT_FALSE(encode(r.type, -1, &word));
    }
    EXPECT_FALSE(encode(0x007, 0, &word));
    // For the 6x6 type, a word with bit 31 or any higher bit set is refused, while 0x7FFFFFFF
    // decodes to itself, the highest id.
    EXPECT_EQ(decode(0x006, uint64_t(1) << 31, nullptr), -1);
    EXPECT_EQ(decode(0x006, uint64_t(1) << 32, nullptr), -1);
    EXPECT_EQ(decode(0x006, (uint64_t(1) << 32) | 5, nullptr), -1);
    EXPECT_EQ(decode(0x006, 0x7FFFFFFF, nullptr), 0x7FFFFFFF);
}

TEST(MatrixCode, CellsCarryTheLocatorsAndTheWordMostSignificantFirst) {
    unsigned char cells[9];
    wordToCells(3, 0b100001, cells); // id 33
    const unsigned char expected[9] = {1, 1, 0, 0, 0, 0, 1, 1, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(cells[i], expected[i]) << "cell " << i;
    // cellsToWord must undo wordToCells, giving back the same word from the cells.
    EXPECT_EQ(cellsToWord(3, cells), 0b100001u);
}

} // namespace
