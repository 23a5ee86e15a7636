/*
 * Turns a record's seasons into season tiles, and the shown season into episode tiles.
 * DetailSeasons keeps a copy of the record's season list, the shown index and the season the user
 * chose. showRecord and clear replace the list, and then rebuild refills both models. chooseSeason
 * only moves the chosen tile and swaps the episodes. On television, or above 12 episodes, the
 * episodes use the remote list, and the model is emptied before switching lists.
 */
#include "detail_seasons.h"

#include "title_detail_widgets.h"

#include <algorithm>

namespace velunaris {

namespace {

// The season shown first: the wanted one (chosen, or of the resume record)
// when the record has it; else the first season numbered 1 or more, so that
// a new series opens on its first season rather than on its specials
// (season 0, sorted first); else the first.
int initialSeasonIndex(const json::array &seasons, std::optional<std::int64_t> wanted)
{
    // Example: seasons [0, 1, 2] with nothing wanted give index 1, wanted 2 gives index 2, wanted
    // 5 falls back to index 1, and a list holding only season 0 gives index 0.
    std::optional<int> firstNumbered;
    for (std::size_t i = 0; i < seasons.size(); ++i) {
        // Relies on every entry being an object, as sortSeasons checks for loaded records.
        const json::value *season = seasons[i].get_object().if_contains("season");
        if (!season || season->is_null())
            continue;
        const std::optional<std::int64_t> number = jsonWhole(*season);
        // A wanted match returns at once, even if it is season 0 and comes before a numbered
        // season.
        if (wanted && number == wanted)
            return int(i);
        if (!firstNumbered && number && *number >= 1)
            firstNumbered = int(i);
    }
    return firstNumbered.value_or(0);
}

} // namespace

// ---- season tiles ----

SeasonListModel::SeasonListModel(QObject *parent)
    : TileList({"season", "label", "countText", "imageUrl", "chosen", "accessibleName", "identityKey"}, parent)
{
}

void SeasonListModel::setTiles(std::vector<Tile> tiles, int chosen)
{
    // The chosen row is stored before the reset, so the rebuilt rows read it for ChosenRole.
    m_chosen = chosen;
    resetTiles(std::move(tiles));
}

void SeasonListModel::setChosen(int chosen)
{
    if (chosen == m_chosen)
        return;
    const int before = m_chosen;
    m_chosen = chosen;
    // Only the old and new rows are refreshed; -1 or a row past the end is skipped.
    for (const int row : {before, chosen}) {
        if (row >= 0 && row < count())
            emit dataChanged(index(row), index(row), {ChosenRole});
    }
}

QVariant SeasonListModel::tileData(const Tile &tile, int row, int role) const
{
    switch (role) {
    case SeasonRole:
        return tile.season;
    case LabelRole:
        return tile.label;
    case CountTextRole:
        return tile.countText;
    case ImageRole:
        return tile.image;
    case ChosenRole:
        // Chosen is worked out from the row rather than stored in the tile, so setChosen needs no
        // tile rewrite.
        return row == m_chosen;
    case AccessibleRole:
        return tile.accessibleName;
    case KeyRole:
        return tile.key;
    default:
        return {};
    }
}


// ---- episodes ----

EpisodeListModel::EpisodeListModel(QObject *parent) : TileList({"number", "title", "inProgress", "accessibleName"}, parent) {}

void EpisodeListModel::setEpisodes(std::vector<json::object> episodes, std::optional<json::value> season)
{
    // The season is stored before the reset, so the in-progress role reads it for the new rows.
    m_season = std::move(season);
    resetTiles(std::move(episodes));
}

void EpisodeListModel::setProgress(std::optional<json::object> progress)
{
    // An equal progress causes no refresh; otherwise every row's in-progress flag and spoken name
    // are recomputed.
    if (progress == m_progress)
        return;
    m_progress = std::move(progress);
    refreshAll({InProgressRole, AccessibleNameRole});
}

QVariant EpisodeListModel::tileData(const json::object &episode, int, int role) const
{
    switch (role) {
    case NumberRole:
        return episodeNumberText(episode);
    case TitleRole:
        return episodeTitle(episode);
    case InProgressRole:
        return episodeInProgress(m_progress, episode, m_season ? &*m_season : nullptr);
    case AccessibleNameRole:
        return episodeAccessibleName(episode, episodeInProgress(m_progress, episode, m_season ? &*m_season : nullptr));
    default:
        return {};
    }
}

// ---- the seasons of the record ----

DetailSeasons::DetailSeasons(QObject *parent)
    : QObject(parent), m_seasons(new SeasonListModel(this)), m_episodes(new EpisodeListModel(this))
{
}

void DetailSeasons::showRecord(const json::object &record, const TitleGroup &work, bool series,
                               std::optional<std::int64_t> resumeSeason)
{
    json::array list;
    if (const json::value *seasons = record.if_contains("seasons"); seasons && seasons->is_array())
        list = seasons->get_array();
    std::optional<std::int64_t> wanted = resumeSeason;
    // A season the user chose earlier wins over the resume season, so a reload of the record keeps
    // it.
    if (m_selectedSeason)
        wanted = *m_selectedSeason;
    const int index = initialSeasonIndex(list, wanted);
    // Example: the same record reloaded with the same seasons and index causes no model reset.
    if (series == m_series && list == m_list && index == m_seasonIndex)
        return; // nothing shown changes
    m_series = series;
    m_list = std::move(list);
    m_seasonIndex = index;
    rebuild(&work);
}

void DetailSeasons::clear(bool series)
{
    if (m_list.empty() && series == m_series)
        return; // nothing shown changes
    m_series = series;
    m_list.clear();
    // With no work, the rebuilt tiles have no images.
    rebuild(nullptr);
}

void DetailSeasons::rebuild(const TitleGroup *work)
{
    std::vector<SeasonListModel::Tile> tiles;
    tiles.reserve(m_list.size());
    for (std::size_t i = 0; i < m_list.size(); ++i) {
        const json::object &entry = m_list[i].get_object();
        SeasonListModel::Tile tile;
        tile.season = seasonNumberAt(entry, int(i));
        const int count = seasonEpisodeCount(entry);
        tile.label = seasonLabel(tile.season);
        tile.countText = seasonTileCount(count);
        tile.image = work ? seasonImage(entry, *work) : QString();
        tile.accessibleName = seasonAccessibleName(tile.season, count);
        tile.key = QStringLiteral("season-") + textOf(entry, "season");
        tiles.push_back(std::move(tile));
    }
    // seasonIndex() clamps the stored index to the new list, or gives -1 when the list is empty.
    m_seasons->setTiles(std::move(tiles), seasonIndex());

    std::vector<json::object> episodes;
    std::optional<json::value> seasonValue;
    // An empty list shows no season, so the episodes are emptied.
    if (const json::object *season = shownSeason()) {
        episodes = jsonObjects(season->if_contains("episodes"));
        if (const json::value *number = season->if_contains("season"))
            seasonValue = *number;
    }
    showEpisodes(std::move(episodes), std::move(seasonValue));
    emit seasonChanged();
}

// Both lists of the screen follow the one episode model, each while the
// other lets it go: the episodes change lists only while the model is
// empty, so that neither list makes tiles for episodes the other shows (the
// plain list made a tile for each of a long season's episodes, at once,
// before the remote list took them).
void DetailSeasons::showEpisodes(std::vector<json::object> episodes, std::optional<json::value> season)
{
    // Example: off television, a 13-episode season uses the remote list and a 12-episode one the
    // plain list.
    const bool remote = m_television || episodes.size() > 12;
    if (remote != m_remote) {
        if (m_episodes->count() > 0)
            m_episodes->setEpisodes({}, std::nullopt);
        m_remote = remote;
        emit remoteEpisodesChanged();
    }
    m_episodes->setEpisodes(std::move(episodes), std::move(season));
}

void DetailSeasons::setProgress(std::optional<json::object> progress)
{
    m_episodes->setProgress(std::move(progress));
}

void DetailSeasons::setTelevision(bool television)
{
    if (television == m_television)
        return;
    m_television = television;
    // Measured against the current episode count, so a platform switch moves the episodes only
    // when the kind of list actually changes.
    if (m_remote != (m_television || m_episodes->count() > 12)) {
        std::optional<json::value> seasonValue;
        if (const json::object *season = shownSeason())
            if (const json::value *number = season->if_contains("season"))
                seasonValue = *number;
        // The episodes are copied back through showEpisodes, which empties the model first when
        // the kind of list changes.
        showEpisodes(m_episodes->episodes(), std::move(seasonValue));
    }
    emit seasonChanged();
}

int DetailSeasons::seasonIndex() const
{
    const int count = int(m_list.size());
    if (count == 0)
        return -1;
    // The stored index may outlive a shorter list; for example, index 4 with 3 seasons gives 2.
    return std::clamp(m_seasonIndex, 0, count - 1);
}

const json::object *DetailSeasons::shownSeason() const
{
    const int index = seasonIndex();
    return index < 0 ? nullptr : &m_list[std::size_t(index)].get_object();
}

std::optional<int> DetailSeasons::shownSeasonValue() const
{
    const json::object *season = shownSeason();
    if (!season)
        return std::nullopt;
    // An absent, null or non-whole season gives no value.
    if (const json::value *value = season->if_contains("season"); value && !value->is_null())
        if (const auto whole = jsonWhole(*value))
            return int(*whole);
    return std::nullopt;
}

int DetailSeasons::shownSeasonNumber() const
{
    const json::object *season = shownSeason();
    return season ? seasonNumberAt(*season, seasonIndex()) : 0;
}

QString DetailSeasons::seasonLine() const
{
    const json::object *season = shownSeason();
    return season ? velunaris::seasonLine(*season, seasonIndex()) : QString();
}

void DetailSeasons::chooseSeason(int index)
{
    if (index < 0 || index >= int(m_list.size()))
        return;
    const json::object &entry = m_list[std::size_t(index)].get_object();
    m_seasonIndex = index;
    const json::value *season = entry.if_contains("season");
    // A chosen season without a number clears the remembered choice. A number jsonWhole cannot
    // read is remembered as 0.
    m_selectedSeason = season && !season->is_null() ? std::optional<int>(int(jsonWhole(*season).value_or(0)))
                                                    : std::nullopt;
    m_seasons->setChosen(index);
    std::optional<json::value> seasonValue;
    // The raw season value, even null, goes to the episodes for their in-progress check.
    if (season)
        seasonValue = *season;
    showEpisodes(jsonObjects(entry.if_contains("episodes")), std::move(seasonValue));
    emit seasonChanged();
    // chosen is connected to the page's factsChanged, so whether the watch button resumes is
    // re-evaluated for the new season.
    emit chosen();
}

} // namespace velunaris
