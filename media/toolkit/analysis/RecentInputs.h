#pragma once

// A cache for the analysis passes' per-pixel conversions. Included by the analysis sources only.

#include <cstddef>
#include <cstdint>
#include <vector>

/// The results of a pure per-pixel conversion for the inputs met lately, by a hash of the input
/// (three words), one entry per slot, the last input to reach a slot keeping it: a tile's flat
/// patches and gradients come back to the same few colours far more often than to the last
/// pixel's. A result depends on its input alone, so an entry serves wherever the input is met
/// again, and the pixels are those of converting every one. Not for use by two threads at once.
template <class Value> class RecentInputs
{
public:
    /// 2^bits slots (bits 1 to 24).
    explicit RecentInputs(int bits = 14) : shift(32 - bits), entries(size_t(1) << bits) {}

    /// The value stored for the input; found tells whether it is there. When it is not, the
    /// slot now belongs to the input and the caller fills its value.
    Value& Find(uint32_t a, uint32_t b, uint32_t c, bool& found)
    {
        uint32_t const h = (a * 2654435761u) ^ (b * 2246822519u) ^ (c * 3266489917u);
        Entry& e = entries[h >> shift];
        found = e.used && e.key[0] == a && e.key[1] == b && e.key[2] == c;
        e.used = true;
        e.key[0] = a;
        e.key[1] = b;
        e.key[2] = c;
        return e.value;
    }

private:
    struct Entry
    {
        uint32_t key[3] = {0, 0, 0};
        bool used = false;
        Value value{};
    };
    int shift;
    std::vector<Entry> entries;
};
