#include "discovery.h"

#include "app_data.h"

namespace velunaris {

// ---- Search ----
// Placeholder until typo-tolerant search lands: everything matches.
bool matchesTitle(const TitleGroup &, const QString &)
{
    return true;
}

// ---- Browse filters ----
// Placeholder until the browse filters land: everything matches.
bool matchesBrowse(const TitleGroup &, const QString &, const QString &, const QString &, const QString &)
{
    return true;
}

std::optional<int> durationMinutes(const QString &)
{
    return std::nullopt;
}

// ---- Recommendations ----
// Placeholder until recommendations land: none.
std::vector<TitleGroup> personalRecommendations(const AppData &)
{
    return {};
}

} // namespace velunaris
