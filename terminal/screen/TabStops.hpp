#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvix {

// A screen's tab stops, one bit a column, found a word at a time: a tab in a wide row looks at
// one or two words, not at each column it passes.
class TabStops {
public:
    size_t size() const { return size_; }
    bool operator[](size_t col) const { return (words_[col / 64] >> (col % 64)) & 1; }

    void set(size_t col, bool stop)
    {
        const uint64_t bit = uint64_t{1} << (col % 64);
        words_[col / 64] = stop ? words_[col / 64] | bit : words_[col / 64] & ~bit;
    }
    // `n` columns, none a stop.
    void assign(size_t n)
    {
        words_.assign((n + 63) / 64, 0);
        size_ = n;
    }
    // `n` columns; those kept keep their stops, new ones have none.
    void resize(size_t n)
    {
        words_.resize((n + 63) / 64, 0);
        size_ = n;
        clearFrom(n);
    }
    void clearAll() { words_.assign(words_.size(), 0); }

    // The first stop after `col` and at most `last`, or -1.
    int next(int col, int last) const
    {
        if (last >= int(size_)) last = int(size_) - 1;
        int from = col + 1;
        if (from < 0) from = 0;
        if (from > last) return -1;
        size_t w = size_t(from) / 64;
        uint64_t bits = words_[w] & (~uint64_t{0} << (from % 64));
        const size_t lastWord = size_t(last) / 64;
        while (bits == 0) {
            if (++w > lastWord) return -1;
            bits = words_[w];
        }
        const int found = int(w * 64) + std::countr_zero(bits);
        return found <= last ? found : -1;
    }
    // The last stop before `col`, or -1.
    int previous(int col) const
    {
        int from = col - 1;
        if (from >= int(size_)) from = int(size_) - 1;
        if (from < 0) return -1;
        size_t w = size_t(from) / 64;
        uint64_t bits = words_[w] & (~uint64_t{0} >> (63 - from % 64));
        while (bits == 0) {
            if (w == 0) return -1;
            bits = words_[--w];
        }
        return int(w * 64) + 63 - std::countl_zero(bits);
    }

private:
    // Bits past the last column stay clear, so a shrink and a later growth show no old stops.
    void clearFrom(size_t n)
    {
        if (n % 64 != 0) words_[n / 64] &= (uint64_t{1} << (n % 64)) - 1;
    }

    std::vector<uint64_t> words_;
    size_t size_ = 0;
};

} // namespace corvix
