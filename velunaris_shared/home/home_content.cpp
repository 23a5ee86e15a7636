/*
 * Helpers that turn the store and the home state into what the content area shows: the choice of
 * view, the matching works, the texts of grids and resume tiles, and TitleListModel, which hands
 * each work to QML through its roles. The home state's rebuild calls chooseContent first and
 * matchingWorks only for the grid. setWorks compares the new list with the current tiles, so a
 * list with the same works in the same order keeps its tiles.
 */
#include "home_content.h"

#include "discovery.h"

#include <algorithm>
#include <cmath>

namespace velunaris {

namespace {

const QString kDot = QStringLiteral(" · ");

// The group must hold at least one item; front() on an empty list is undefined.
const TitleItem &firstItem(const TitleGroup &group)
{
    return group.items().front();
}

} // namespace

qreal resumeFraction(const json::object &record)
{
    const json::value *percentage = record.if_contains("percentage");
    const std::optional<double> value = percentage ? jsonNumber(*percentage) : std::nullopt;
    // A missing, non-numeric or infinite percentage gives 0; otherwise 45 gives 0.45, 150 gives 1
    // and -5 gives 0.
    if (!value || !std::isfinite(*value))
        return 0;
    return std::clamp(*value / 100.0, 0.0, 1.0);
}

QString resumeEpisode(const json::object &record)
{
    const json::value *season = record.if_contains("season");
    const json::value *episode = record.if_contains("episode");
    const std::optional<std::int64_t> s = season ? jsonWhole(*season) : std::nullopt;
    const std::optional<std::int64_t> e = episode ? jsonWhole(*episode) : std::nullopt;
    // Both numbers must be whole and non-negative, else the result is empty; season 2 and episode
    // 3 give "S2 · E3".
    if (!s || !e || *s < 0 || *e < 0)
        return {};
    return QStringLiteral("S%1 · E%2").arg(*s).arg(*e);
}

QString resumeSubtitle(const TitleGroup &group, const json::object &record)
{
    const QString episode = resumeEpisode(record);
    const QString subtitle = posterSubtitle(group);
    if (episode.isEmpty())
        return subtitle;
    // Either part may be empty: the episode alone, the subtitle alone, or both joined by a dot.
    return subtitle.isEmpty() ? episode : episode + QStringLiteral(" · ") + subtitle;
}

bool isFavoriteWork(const AppData &store, const TitleGroup &group)
{
    return store.isFavorite(group);
}

const std::vector<json::object> &currentNotifications(const AppData &store)
{
    return store.notifications();
}

QString gridTitle(Section section, const QString &query)
{
    return query.isEmpty() ? sectionLabel(section) : QStringLiteral("Résultats");
}

QString gridEmptyText(Section section, const QString &query)
{
    if (section == Section::MyList && query.isEmpty())
        return QStringLiteral("Votre liste est vide. Ajoutez-y un titre depuis sa fiche, avec « Ma liste ».");
    return QStringLiteral("Aucun titre ici pour le moment.");
}

QString tvGridHeading(Section section, const QString &query, int count)
{
    // A search with 12 matches gives "Résultats · 12 titres".
    return gridTitle(section, query) + kDot + frenchCount(count, QStringLiteral("titre"), QStringLiteral("titres"));
}

QString gridKey(Section section, const QString &query)
{
    // The section's number, a colon and the search text, so each section and search has its own
    // key.
    return QString::number(int(section)) + QLatin1Char(':') + query;
}

// ---- choosing the content ----

ContentKind chooseContent(const AppData &store, Section section, const QString &query, const BrowseFilters &filters)
{
    // The order decides: loading wins only while the catalog is empty, the account page shows even
    // without a catalog, and the discover page needs no search text and no filters.
    if (store.loading() && store.titles().empty())
        return ContentKind::Loading;
    if (section == Section::Account && query.isEmpty())
        return ContentKind::Account;
    if (store.titles().empty())
        return ContentKind::Failure;
    if (section == Section::Discover && query.isEmpty() && filters.empty())
        return ContentKind::Discover;
    return ContentKind::CatalogGrid;
}

std::vector<TitleGroup> matchingWorks(const AppData &store, Section section, const QString &query,
                                      const BrowseFilters &filters)
{
    const TitleQuery search(query);
    // The works' words and the filters' facts: a worker works them out
    // once the catalog shows.
    if (!search.empty() || !filters.empty())
        store.titles().prepareSearch();
    const BrowseFilters::Test browse(filters);
    std::vector<TitleGroup> out;
    for (const TitleGroup &group : store.titles()) {
        if (!search.matches(group) || !browse.matches(group))
            continue;
        // Narrowing by entry applies only without search text; a search looks through the whole
        // catalog. Film or series is judged by the work's first item.
        if (query.isEmpty()) {
            const bool series = firstItem(group).series();
            if (section == Section::Films && series)
                continue;
            if (section == Section::Series && !series)
                continue;
            if (section == Section::MyList && !isFavoriteWork(store, group))
                continue;
        }
        out.push_back(group);
    }
    return out;
}

// ---- TitleListModel ----

TitleListModel::TitleListModel(QObject *parent)
    : TileList({"work", "workId", "title", "subtitle", "cover", "wideImage", "qualities", "favorite", "progress",
                "accessibleName"},
               parent)
{
}

void TitleListModel::setWorks(std::vector<TitleGroup> works)
{
    std::vector<WorkRef> tiles;
    tiles.reserve(works.size());
    // The groups are moved into the tiles, so `works` is consumed.
    for (TitleGroup &group : works)
        tiles.emplace_back(std::move(group));
    // The same works (or the same versions) in the same order: the tiles stay.
    const auto same = [](const WorkRef &x, const WorkRef &y) {
        const TitleGroup &a = *x.group();
        const TitleGroup &b = *y.group();
        return a.sameWork(b)
            || (a.items().size() == b.items().size()
                && std::equal(a.items().begin(), a.items().end(), b.items().begin(),
                              [](const TitleItem &p, const TitleItem &q) { return p.id() == q.id(); }));
    };
    refreshOrReset(std::move(tiles), same, {});
}

WorkRef TitleListModel::workAt(int row) const
{
    // Out of range gives an invalid WorkRef.
    if (row < 0 || row >= count())
        return {};
    return m_tiles[std::size_t(row)];
}

QVariant TitleListModel::tileData(const WorkRef &ref, int, int role) const
{
    const TitleGroup &group = *ref.group();
    switch (role) {
    case WorkRole:
        return QVariant::fromValue(ref);
    case IdRole:
        return ref.id();
    case Qt::DisplayRole:
    case TitleRole:
        return ref.title();
    case SubtitleRole:
        // The resume caption needs both a resume list and a store; otherwise the poster subtitle
        // is used.
        if (m_resume && m_store) {
            if (const auto record = m_store->lastProgress(group))
                return resumeSubtitle(group, *record);
        }
        return posterSubtitle(group);
    case CoverRole:
        return group.cover();
    case WideImageRole:
        return ref.wideImage();
    case QualitiesRole:
        return group.qualities();
    case FavoriteRole:
        return m_store ? isFavoriteWork(*m_store, group) : false;
    case ProgressRole:
        // Progress is -1 outside resume lists, without a store, or for a work with no resume
        // record.
        if (m_resume && m_store) {
            if (const auto record = m_store->lastProgress(group))
                return resumeFraction(*record);
        }
        return -1.0;
    case AccessibleNameRole: {
        // Unlike the caption and the progress, the spoken name uses the resume record in every
        // list, not only in resume lists.
        const std::optional<json::object> record = m_store ? m_store->lastProgress(group) : std::nullopt;
        return posterAccessibleName(group, record ? &*record : nullptr, m_store && isFavoriteWork(*m_store, group));
    }
    default:
        return {};
    }
}

} // namespace velunaris
