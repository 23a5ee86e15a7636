/*
 * Builds the discover page's content from the store: the notice, the featured work, the shelves in
 * fixed order, and a DiscoverRows record of which rows exist. discoverArrowUp and
 * discoverArrowDown then use that record to move the focus between rows, skipping the rows that
 * are absent. Saga shelves are added only off television, and both arrow functions leave any row
 * they do not know where it is.
 */
#include "discover_page.h"

#include "discovery.h"

#include <QHash>

namespace velunaris {

namespace {

constexpr std::size_t kShelfLimit = 20;
constexpr std::size_t kSagaShelfLimit = 3;

std::vector<TitleGroup> firstOf(const std::vector<TitleGroup> &works, std::size_t limit)
{
    // Copies the first min(limit, size) works, keeping their catalog order.
    return {works.begin(), works.begin() + std::ptrdiff_t(std::min(limit, works.size()))};
}

DiscoverFocus stay()
{
    return {};
}

DiscoverFocus toRow(int row, std::optional<int> index)
{
    return {DiscoverFocus::Row, row, index};
}

DiscoverFocus toTarget(DiscoverFocus::Target target)
{
    // A target has no row, so the row is -1 and there is no index.
    return {target, -1, std::nullopt};
}

} // namespace

std::vector<DiscoverShelf> sagaShelves(const std::vector<TitleGroup> &catalog)
{
    QHash<QString, int> works;
    QHash<QString, std::size_t> firstWork;
    QStringList order;
    // One pass counts the works of each saga key and remembers where each key first appears, so
    // shelves follow catalog order. Works without a saga key are skipped.
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const QString key = catalog[i].sagaItem().sagaKey();
        if (key.isEmpty())
            continue;
        if (++works[key] == 1) {
            firstWork.insert(key, i);
            order.append(key);
        }
    }
    std::vector<DiscoverShelf> shelves;
    for (const QString &key : order) {
        // The limit is checked before each key, so it counts only shelves actually added, at most
        // three.
        if (shelves.size() == kSagaShelfLimit)
            break;
        // A saga with a single work in the catalog gets no shelf. A saga whose titles come back
        // empty is skipped too.
        if (works.value(key) < 2)
            continue;
        const TitleGroup &work = catalog[firstWork.value(key)];
        std::vector<TitleGroup> saga = sagaTitles(catalog, work);
        if (saga.empty())
            continue;
        shelves.push_back({work.sagaItem().sagaLabel(), kSagaShelf, QString(), std::move(saga)});
    }
    return shelves;
}

DiscoverContent discoverContent(const AppData &store, bool television)
{
    const std::vector<TitleGroup> &catalog = store.titles;
    DiscoverContent page;
    // The notice is filled before the empty check, so an empty catalog still shows the catalog
    // error.
    page.notice = store.catalogError.value_or(QString());
    if (catalog.empty())
        return page;

    const auto withBackdrop = std::find_if(catalog.begin(), catalog.end(),
                                           [](const TitleGroup &group) { return !group.backdrop().isEmpty(); });
    // The first work with a backdrop is featured. When no work has a backdrop, the first work is
    // used.
    page.featured = withBackdrop != catalog.end() ? *withBackdrop : catalog.front();

    const QSet<QString> resumable = store.resumableIds();
    std::vector<TitleGroup> continuing;
    std::vector<TitleGroup> films;
    std::vector<TitleGroup> series;
    for (const TitleGroup &group : catalog) {
        // The continuing shelf takes every work with any resumable item and is not capped.
        if (!resumable.isEmpty()
            && std::any_of(group.items().begin(), group.items().end(),
                           [&](const TitleItem &item) { return resumable.contains(item.id()); }))
            continuing.push_back(group);
        const bool isSeries = group.primary().series();
        std::vector<TitleGroup> &kind = isSeries ? series : films;
        (isSeries ? page.rows.series : page.rows.films) = true;
        if (kind.size() < kShelfLimit)
            kind.push_back(group);
    }
    std::vector<TitleGroup> recommendations = personalRecommendations(store);
    page.rows.continuing = !continuing.empty();
    page.rows.recommendations = !recommendations.empty();

    // Empty lists add no shelf, so the shelves hold only rows that exist, while page.rows keeps
    // the flags the arrows use.
    auto add = [&](const QString &heading, int row, const QString &key, std::vector<TitleGroup> works) {
        if (!works.empty())
            page.shelves.push_back({heading, row, key, std::move(works)});
    };
    add(QStringLiteral("Reprendre votre soirée"), ContinuingRow, {}, std::move(continuing));
    // The fresh row is the first 20 works in catalog order. It exists whenever the catalog is not
    // empty.
    add(QStringLiteral("Fraîchement ajoutés"), FreshRow, QStringLiteral("freshly-added-shelf"),
        firstOf(catalog, kShelfLimit));
    add(QStringLiteral("Une soirée cinéma"), FilmsRow, {}, std::move(films));
    add(QStringLiteral("Un épisode de plus"), SeriesRow, {}, std::move(series));
    add(QStringLiteral("Pour vous"), ForYouRow, {}, std::move(recommendations));
    if (!television) {
        for (DiscoverShelf &shelf : sagaShelves(catalog))
            page.shelves.push_back(std::move(shelf));
    }
    return page;
}

DiscoverFocus discoverArrowUp(const DiscoverRows &rows, int from, int index)
{
    switch (from) {
    case kDiscoverBanner:
        // Up from the banner leaves the rows for the search field.
        return toTarget(DiscoverFocus::Search);
    case ContinuingRow:
        return toTarget(DiscoverFocus::Feature);
    case FreshRow:
        return rows.continuing ? toRow(ContinuingRow, index) : toTarget(DiscoverFocus::Feature);
    case FilmsRow:
        // The fresh row always exists when there are works, so up from films needs no check.
        return toRow(FreshRow, index);
    case SeriesRow:
        return toRow(rows.films ? FilmsRow : FreshRow, index);
    case ForYouRow:
        // Without series every work is a film, so the films row exists as the target.
        return toRow(rows.series ? SeriesRow : FilmsRow, index);
    default:
        return stay();
    }
}

DiscoverFocus discoverArrowDown(const DiscoverRows &rows, int from, int index)
{
    switch (from) {
    case kDiscoverBanner:
        // Each row's last focused tile.
        return toRow(rows.continuing ? ContinuingRow : FreshRow, std::nullopt);
    case ContinuingRow:
        return toRow(FreshRow, index);
    case FreshRow:
        // Down from fresh skips an absent films row. Since the catalog is not empty, the series
        // row exists then.
        return toRow(rows.films ? FilmsRow : SeriesRow, index);
    case FilmsRow:
        if (rows.series)
            return toRow(SeriesRow, index);
        // When neither series nor recommendations follow, the focus stays on the films row.
        return rows.recommendations ? toRow(ForYouRow, index) : stay();
    case SeriesRow:
        return rows.recommendations ? toRow(ForYouRow, index) : stay();
    default:
        // The last row, the saga rows and unknown rows keep the focus where it is.
        return stay();
    }
}

} // namespace velunaris
