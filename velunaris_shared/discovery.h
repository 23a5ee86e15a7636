#pragma once

#include "data.h"

#include <optional>

namespace velunaris {

class AppData;

// Typo-tolerant search of a work by title, original title and genres.
bool matchesTitle(const TitleGroup &group, const QString &query);

// Browse filters: announced language, maximum duration, quality and year.
// An empty filter imposes nothing.
bool matchesBrowse(const TitleGroup &group, const QString &languageFilter, const QString &durationFilter,
                   const QString &qualityFilter, const QString &yearFilter);

// Minutes of a free-text duration, or nullopt when it gives none.
std::optional<int> durationMinutes(const QString &text);

// Works recommended from the user's progress and favourites.
std::vector<TitleGroup> personalRecommendations(const AppData &store);

} // namespace velunaris
