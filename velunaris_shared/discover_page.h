#pragma once

// The discover page: the featured work, the shelves computed from the store
// at every rebuild, and the remote-control links between banner and rows.

#include "app_data.h"
#include "data.h"

#include <QString>
#include <optional>
#include <vector>

namespace velunaris {

// Numbered rows of the page (their order top to bottom); saga shelves have
// no number.
enum DiscoverRow : int {
    ContinuingRow = 0,
    FreshRow = 1,
    FilmsRow = 2,
    SeriesRow = 3,
    ForYouRow = 4,
};
inline constexpr int kDiscoverRowCount = 5;
// Where a television move starts from when it is not a row: the banner.
inline constexpr int kDiscoverBanner = -1;
inline constexpr int kSagaShelf = -1;

struct DiscoverShelf {
    QString heading;
    int row = kSagaShelf;
    QString key; // "freshly-added-shelf" for the newest additions, else ""
    std::vector<TitleGroup> works;
};

// Which of the rows that may be missing are shown (the newest additions
// always are while the catalog is not empty).
struct DiscoverRows {
    bool continuing = false;
    bool films = false;
    bool series = false;
    bool recommendations = false;
};

struct DiscoverContent {
    // The catalog's error message, or "" when there is none.
    QString notice;
    // The first work with a backdrop, else the first work; none only for an
    // empty catalog.
    std::optional<TitleGroup> featured;
    // Top to bottom; empty shelves are left out.
    std::vector<DiscoverShelf> shelves;
    DiscoverRows rows;
};

// Up to three saga shelves (desktop): the first three saga keys shared by
// more than one work of the catalog, each with the works of its saga in
// release order.
std::vector<DiscoverShelf> sagaShelves(const std::vector<TitleGroup> &catalog);

// The page for the store as it is now. Saga shelves are added on desktop.
DiscoverContent discoverContent(const AppData &store, bool television);

// A television focus move between banner and rows.
struct DiscoverFocus {
    enum Target {
        Stay,    // consumed, focus stays where it is
        Search,  // the header's search button
        Feature, // the banner's button
        Row,     // a row: the tile at `index`, or its last focused tile
    };
    Target target = Stay;
    int row = -1;
    std::optional<int> index;

    bool operator==(const DiscoverFocus &other) const = default;
};

// Arrow up and arrow down from the banner (`from` = kDiscoverBanner) or from
// the tile `index` of row `from`.
DiscoverFocus discoverArrowUp(const DiscoverRows &rows, int from, int index = 0);
DiscoverFocus discoverArrowDown(const DiscoverRows &rows, int from, int index = 0);

} // namespace velunaris
