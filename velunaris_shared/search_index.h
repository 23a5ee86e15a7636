#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velunaris {

// The words a work is searched by: the plain form of its first item's title,
// original title and genres. Built by the search on first use (discovery.cpp)
// and shared by every copy of the work's TitleGroup, so that each catalog load
// computes it at most once per work.
struct TitleSearchIndex {
    struct Word {
        std::uint32_t start = 0;   // offset in `letters`
        std::uint32_t length = 0;  // number of letters and digits
        std::uint64_t signs = 0;   // one bit per sign present (a–z, 0–9)
        bool digits = false;       // made of digits only
    };

    bool built = false;
    std::string letters;           // the plain words, back to back
    std::vector<Word> words;
};

} // namespace velunaris
