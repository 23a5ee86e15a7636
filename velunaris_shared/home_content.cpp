/*
 * Derives the home content area's texts, decides what the area shows, filters the catalog works,
 * and hands them to QML through a list model. WorkRef wraps one title group and reads most
 * properties from its first version, cutting long titles and descriptions for display.
 * chooseContent picks the view from the store and the home state, and matchingWorks filters the
 * store's works for a grid. TitleListModel keeps those works with one WorkRef per row and asks the
 * store for favorites and resume records each time a role is read. setStore and setResume only set
 * fields and emit nothing, so they must be set before rows are read.
 */
#include "home_content.h"

#include "discovery.h"

#include <algorithm>
#include <cmath>

namespace velunaris {

namespace {

// Separator shared by poster subtitles and the television grid heading.
const QString kDot = QStringLiteral(" · ");

const TitleItem &firstItem(const TitleGroup &group)
{
    // Callers rely on every group having at least one version; the first one stands for the whole
    // work.
    return group.items().front();
}

// Record texts reach the layout cut to what a screen can show: a broken or hostile record may
// hold megabytes in one field. Only the kept start is converted; the cut ends with "…".
constexpr qsizetype kTitleDisplayMax = 300;
// Limits count UTF-16 units of the final text, ellipsis included.
constexpr qsizetype kDescriptionDisplayMax = 4000;

QString displayText(const TitleItem &item, std::string_view key, qsizetype maxChars)
{
    const json::value *value = item.raw().if_contains(key);
    // A missing or non-string field is left to item.text and is not cut.
    if (!value || !value->is_string())
        return item.text(key);
    std::string_view bytes(value->get_string().data(), value->get_string().size());
    bool cut = false;
    // A character takes at most four bytes.
    if (bytes.size() > std::size_t(maxChars) * 4) {
        cut = true;
        bytes = bytes.substr(0, std::size_t(maxChars) * 4);
        // Drops trailing continuation bytes (10xxxxxx) and then their lead byte, so decoding never
        // sees a partial UTF-8 sequence; a whole character at the edge may go too.
        while (!bytes.empty() && (static_cast<unsigned char>(bytes.back()) & 0xC0) == 0x80)
            bytes.remove_suffix(1);
        if (!bytes.empty() && static_cast<unsigned char>(bytes.back()) >= 0xC0)
            bytes.remove_suffix(1);
    }
    QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Nothing was cut and the text fits: it is returned untouched, with no ellipsis.
    if (!cut && text.size() <= maxChars)
        return text;
    // One unit is kept for the ellipsis: with 300, 299 units plus "…" make 300.
    qsizetype end = std::min(text.size(), maxChars - 1);
    // Steps back over a high surrogate so a pair is never split.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    text.truncate(end);
    text.append(QChar(0x2026));
    return text;
}

} // namespace

// ---- WorkRef ----

QString WorkRef::id() const { return m_group ? firstItem(*m_group).id() : QString(); }
QString WorkRef::title() const
{
    return m_group ? displayText(firstItem(*m_group), "title", kTitleDisplayMax) : QString();
}
QString WorkRef::description() const
{
    return m_group ? displayText(firstItem(*m_group), "description", kDescriptionDisplayMax) : QString();
}
QString WorkRef::cover() const { return m_group ? m_group->cover() : QString(); }
QString WorkRef::backdrop() const { return m_group ? m_group->backdrop() : QString(); }
QString WorkRef::qualities() const { return m_group ? m_group->qualities() : QString(); }
// The version's year is narrowed to int; 0 means none.
int WorkRef::year() const { return m_group ? int(firstItem(*m_group).year()) : 0; }
bool WorkRef::series() const { return m_group && firstItem(*m_group).series(); }
QString WorkRef::subtitle() const { return m_group ? posterSubtitle(*m_group) : QString(); }
QStringList WorkRef::badges() const { return m_group ? heroBadges(*m_group) : QStringList(); }

QString WorkRef::wideImage() const
{
    if (!m_group)
        return {};
    const QString backdrop = m_group->backdrop();
    return backdrop.isEmpty() ? m_group->cover() : backdrop;
}

// ---- texts ----

QString posterSubtitle(const TitleGroup &group)
{
    const TitleItem &item = firstItem(group);
    QStringList parts;
    // A year of 0 or below is left out: a 2019 series with status "En cours" gives "2019 · En
    // cours", and a film without a year gives "Film".
    if (item.year() > 0)
        parts << QString::number(item.year());
    if (item.series()) {
        const QString status = item.status();
        parts << (status.isEmpty() ? QStringLiteral("Série") : status);
    } else {
        parts << QStringLiteral("Film");
    }
    return parts.join(kDot);
}

QStringList heroBadges(const TitleGroup &group)
{
    const TitleItem &item = firstItem(group);
    QStringList badges;
    // The qualities string is one badge, added even when it is empty.
    badges << group.qualities();
    if (item.year() > 0)
        badges << QString::number(item.year());
    badges << (item.series() ? QStringLiteral("Série") : QStringLiteral("Film"));
    return badges;
}

qreal resumeFraction(const json::object &record)
{
    const json::value *percentage = record.if_contains("percentage");
    const std::optional<double> value = percentage ? jsonNumber(*percentage) : std::nullopt;
    // An absent, non-numeric, NaN or infinite percentage gives 0; 45 gives 0.45 and 150 is clamped
    // to 1.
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
    // Both must be whole and non-negative; jsonWhole truncates, so season 2.7 and episode 3 give
    // "S2 · E3".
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
    // With both present: "S2 · E3 · 2019 · En cours".
    return subtitle.isEmpty() ? episode : episode + QStringLiteral(" · ") + subtitle;
}

QString spokenPosition(double seconds)
{
    // NaN, infinities and anything under a minute share one phrase.
    if (!std::isfinite(seconds) || seconds < 60)
        return QStringLiteral("moins d’une minute");
    // Capped at 1e9 seconds so the conversion stays in range; 3900 s is 65 min, giving "1 h 05",
    // and 720 s gives "12 min".
    const qint64 minutes = qint64(std::min(seconds, 1e9) / 60);
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString posterAccessibleName(const TitleGroup &group, const json::object *resume, bool favorite)
{
    const TitleItem &item = firstItem(group);
    QStringList parts;
    parts << item.title() << (item.series() ? QStringLiteral("série") : QStringLiteral("film"));
    if (item.year() > 0)
        parts << QString::number(item.year());
    if (resume) {
        const json::value *completed = resume->if_contains("isCompleted");
        // Only a JSON true marks the record finished; a finished record adds no resume part.
        const bool finished = completed && completed->is_bool() && completed->get_bool();
        if (!finished) {
            const json::value *time = resume->if_contains("currentTime");
            const std::optional<double> seconds = time ? jsonNumber(*time) : std::nullopt;
            const json::value *season = resume->if_contains("season");
            const json::value *episode = resume->if_contains("episode");
            // A missing or non-whole season or episode becomes -1, which selects the phrase
            // without an episode.
            const std::int64_t s = season ? jsonWhole(*season).value_or(-1) : -1;
            const std::int64_t e = episode ? jsonWhole(*episode).value_or(-1) : -1;
            // A missing or non-numeric currentTime counts as 0, spoken as "moins d’une minute".
            const QString at = spokenPosition(seconds.value_or(0));
            if (s >= 0 && e >= 0)
                parts << QStringLiteral("reprendre saison %1, épisode %2 à %3").arg(s).arg(e).arg(at);
            else
                parts << QStringLiteral("reprendre à ") + at;
        }
    }
    if (favorite)
        parts << QStringLiteral("dans ma liste");
    return parts.join(QStringLiteral(", "));
}

QString collectionAccessibleName(const QString &heading, int count)
{
    return heading + QStringLiteral(", ") + frenchCount(count, QStringLiteral("titre"), QStringLiteral("titres"));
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
    // Only the personal list without a search text gets the hint on how to fill it.
    if (section == Section::MyList && query.isEmpty())
        return QStringLiteral("Votre liste est vide. Ajoutez-y un titre depuis sa fiche, avec « Ma liste ».");
    return QStringLiteral("Aucun titre ici pour le moment.");
}

QString tvGridHeading(Section section, const QString &query, int count)
{
    return gridTitle(section, query) + kDot + frenchCount(count, QStringLiteral("titre"), QStringLiteral("titres"));
}

QString gridKey(Section section, const QString &query)
{
    // A section whose value is 2 with the query "taxi" gives "2:taxi"; the query is not trimmed.
    return QString::number(int(section)) + QLatin1Char(':') + query;
}

// ---- choosing the content ----

ContentKind chooseContent(const AppData &store, Section section, const QString &query, const BrowseFilters &filters)
{
    // Loading is shown only while no works are loaded; a reload over existing works keeps showing
    // them.
    if (store.loading() && store.titles().empty())
        return ContentKind::Loading;
    // Checked before the empty-catalog test, so the account page opens even when the catalog
    // failed to load.
    if (section == Section::Account && query.isEmpty())
        return ContentKind::Account;
    // Not loading and no works: the catalog is taken as failed.
    if (store.titles().empty())
        return ContentKind::Failure;
    // Any search text or filter turns Discover into a grid.
    if (section == Section::Discover && query.isEmpty() && filters.empty())
        return ContentKind::Discover;
    return ContentKind::CatalogGrid;
}

std::vector<TitleGroup> matchingWorks(const AppData &store, Section section, const QString &query,
                                      const BrowseFilters &filters)
{
    // Built once before the loop and reused for every work.
    const TitleQuery search(query);
    const BrowseFilters::Test browse(filters);
    std::vector<TitleGroup> out;
    for (const TitleGroup &group : store.titles()) {
        if (!search.matches(group) || !browse.matches(group))
            continue;
        // A search text overrides the entry's narrowing, so a search from Films also finds series
        // and works outside the list.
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

TitleListModel::TitleListModel(QObject *parent) : QAbstractListModel(parent) {}

void TitleListModel::setWorks(std::vector<TitleGroup> works)
{
    // Same means every pair is the same work by sameWork, or holds the same version ids in the
    // same order.
    const bool same = works.size() == m_works.size()
        && std::equal(works.begin(), works.end(), m_works.begin(), [](const TitleGroup &a, const TitleGroup &b) {
               return a.sameWork(b)
                   || (a.items().size() == b.items().size()
                   && std::equal(a.items().begin(), a.items().end(), b.items().begin(),
                                 [](const TitleItem &x, const TitleItem &y) { return x.id() == y.id(); }));
           });
    // Rows are refreshed in place through dataChanged, keeping delegates and focus; the refs are
    // rebuilt because they hold copies of the groups.
    if (same) {
        m_works = std::move(works);
        m_refs.clear();
        for (const auto &group : m_works)
            m_refs.emplace_back(group);
        // An empty list has no range to report.
        if (!m_works.empty())
            emit dataChanged(index(0), index(int(m_works.size()) - 1));
        return;
    }
    const int before = count();
    // Different works: a full reset rebuilds every delegate.
    beginResetModel();
    m_works = std::move(works);
    m_refs.clear();
    m_refs.reserve(m_works.size());
    for (const auto &group : m_works)
        m_refs.emplace_back(group);
    endResetModel();
    // countChanged fires only when the size differs, since a reset may keep the count.
    if (before != count())
        emit countChanged();
}

WorkRef TitleListModel::workAt(int row) const
{
    // Out of range gives an invalid WorkRef (valid is false).
    if (row < 0 || row >= count())
        return {};
    return m_refs[std::size_t(row)];
}

int TitleListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: child indexes have no rows.
    return parent.isValid() ? 0 : count();
}

QVariant TitleListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const TitleGroup &group = m_works[std::size_t(index.row())];
    const WorkRef &ref = m_refs[std::size_t(index.row())];
    switch (role) {
    case WorkRole:
        return QVariant::fromValue(ref);
    case IdRole:
        return ref.id();
    case Qt::DisplayRole:
    case TitleRole:
        return ref.title();
    case SubtitleRole:
        // The resume caption needs a resume list, a store and a resume record; otherwise the plain
        // poster subtitle.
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
        // Without a store no work counts as a favorite.
        return m_store ? isFavoriteWork(*m_store, group) : false;
    case ProgressRole:
        if (m_resume && m_store) {
            if (const auto record = m_store->lastProgress(group))
                return resumeFraction(*record);
        }
        // -1 tells the tile to show no progress.
        return -1.0;
    case AccessibleNameRole: {
        // Read even outside resume lists, so any poster with a resume record speaks its resume
        // position.
        const std::optional<json::object> record = m_store ? m_store->lastProgress(group) : std::nullopt;
        return posterAccessibleName(group, record ? &*record : nullptr, m_store && isFavoriteWork(*m_store, group));
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> TitleListModel::roleNames() const
{
    return {
        {WorkRole, "work"},
        {IdRole, "workId"},
        {TitleRole, "title"},
        {SubtitleRole, "subtitle"},
        {CoverRole, "cover"},
        {WideImageRole, "wideImage"},
        {QualitiesRole, "qualities"},
        {FavoriteRole, "favorite"},
        {ProgressRole, "progress"},
        {AccessibleNameRole, "accessibleName"},
    };
}

} // namespace velunaris
