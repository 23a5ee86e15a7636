#pragma once

#include <QStringList>
#include <QVarLengthArray>
#include <cstdint>
#include <memory>
#include <optional>

namespace velunaris {

// What the search and the browse filters read of a work, derived once from
// its records (discovery.cpp fills each part on first use) and shared by
// every copy of the work's TitleGroup, so that filtering the whole catalog at
// every keystroke reads no JSON.
struct TitleSearchIndex {
    // Search: the plain words of the first item's title, original title and
    // genres, back to back, each as its length (4 bytes), its signs (8 bytes,
    // one bit per sign a–z, 0–9) and its letters. The bytes live in a block
    // shared with the works searched just before and after, so that a pass
    // over the catalog reads them in sequence.
    bool wordsBuilt = false;
    std::uint64_t signs = 0; // every sign of every word
    const char *words = nullptr;
    std::uint32_t wordsSize = 0;
    std::shared_ptr<const void> wordsBlock;

    // Browse filters: the first item's year and duration, and per item (in
    // group order) its quality label and what its announced audio offers.
    enum VersionFlag : std::uint8_t { French = 1, Subtitled = 2, Quality4K = 4, Quality1080p = 8 };
    bool browseBuilt = false;
    std::int64_t year = 0;
    std::optional<int> minutes;
    QVarLengthArray<std::uint8_t, 4> versionFlags;
    QStringList qualityLabels;
};

} // namespace velunaris
