#pragma once

#include "data.h"

#include <optional>
#include <string>
#include <vector>

namespace velunaris {


// A search text read once (plain words, with the typing errors each word
// allows), then tried on any number of works. Typo-tolerant search of a work
// by title, original title and genres; an empty query matches every work.
class TitleQuery {
public:
    TitleQuery() = default;
    // A text is a query: `matchesTitle(group, text)` reads the text for that
    // one call; a pass over many works makes its TitleQuery once.
    TitleQuery(const QString &text);

    bool empty() const { return m_tokens.empty(); }
    bool matches(const TitleGroup &group) const;

    struct Token {
        std::string letters;
        std::uint64_t signs = 0; // one bit per sign present
        bool digits = false;     // made of digits only
        int tolerance = 0;       // typing errors allowed against a word
    };

private:
    std::vector<Token> m_tokens;
};

bool matchesTitle(const TitleGroup &group, const TitleQuery &query);

// The six filters of the catalog grid, as the home state holds them (the
// keys of their choices; "" imposes nothing).
struct BrowseFilters {
    QString genre;
    QString quality;
    QString status;
    QString language;
    QString year;
    QString duration;

    bool empty() const
    {
        return genre.isEmpty() && quality.isEmpty() && status.isEmpty() && language.isEmpty() && year.isEmpty()
            && duration.isEmpty();
    }
    bool operator==(const BrowseFilters &other) const = default;

    // Whether a work passes all six: its first version's genres hold the
    // genre and its series state is the status; one version offers the
    // quality and the language together; its first version's year and
    // duration are those asked. A pass over many works makes one Test.
    bool matches(const TitleGroup &group) const;

    // The filters with their texts read once.
    class Test;
};

class BrowseFilters::Test {
public:
    explicit Test(const BrowseFilters &filters);
    bool matches(const TitleGroup &group) const;

private:
    BrowseFilters m_filters;
    bool m_none = false;
    std::optional<std::int64_t> m_year;
    std::optional<std::int64_t> m_duration;
    std::uint8_t m_wanted = 0;
    bool m_labelCompare = false;
};

// Browse filters: announced language, maximum duration, quality and year.
// An empty filter imposes nothing.
bool matchesBrowse(const TitleGroup &group, const QString &languageFilter, const QString &durationFilter,
                   const QString &qualityFilter, const QString &yearFilter);

// Minutes of a free-text duration, or nullopt when it gives none.
std::optional<int> durationMinutes(const QString &text);

// Works recommended from the user's progress records and favourite ids.
std::vector<TitleGroup> personalRecommendations(const Catalog &titles, const std::vector<json::object> &progress,
                                                const QStringList &favorites);

} // namespace velunaris
