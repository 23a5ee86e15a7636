#pragma once

#include <QStringList>
#include <QVarLengthArray>
#include <cstdint>
#include <memory>
#include <optional>

namespace velunaris {

// What the search and the browse filters read of a work, derived from its
// records on first use (see TitleGroup::searchWords and browseFacts) and
// shared by every copy of the work's TitleGroup, so that filtering the whole
// catalog at every keystroke reads no JSON.
struct TitleSearchIndex {
    enum VersionFlag : std::uint8_t { French = 1, Subtitled = 2, Quality4K = 4, Quality1080p = 8 };

    // What a pass of the filters or of the search reads of every work comes
    // first, within one cache line (the work record is aligned on one).

    // Browse filters: per item (in group order) what its quality and its
    // announced audio offer, and the first item's duration and year.
    QVarLengthArray<std::uint8_t, 4> versionFlags;
    bool browseBuilt = false;
    bool wordsBuilt = false;
    std::optional<int> minutes;
    std::int64_t year = 0;

    // Search: the plain words of the first item's title, original title and
    // genres, back to back, each as its length (4 bytes), its signs (8 bytes,
    // one bit per sign a–z, 0–9) and its letters. A pass over the catalog
    // builds the works' words one after the other, so that they mostly lie
    // in sequence in memory.
    std::uint64_t signs = 0; // every sign of every word
    std::unique_ptr<char[]> words;
    std::uint32_t wordsSize = 0;

    // Per item, its quality label (for a quality filter other than 4K and
    // 1080p).
    QStringList qualityLabels;
};

} // namespace velunaris
