#include "detail_page.h"

#include "spoken_texts.h"

#include "experience_widgets.h"
#include "play_flow.h"

#include "app_shell.h"
#include "dialog_host.h"
#include "errors.h"
#include "service_paths.h"
#include "title_detail_widgets.h"
#include "tv_navigation.h"

#include <QCoroSignal>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>

namespace velunaris {

namespace {

// The season shown first: the wanted one (chosen, or of the resume record)
// when the record has it; else the first season numbered 1 or more, so that
// a new series opens on its first season rather than on its specials
// (season 0, sorted first); else the first.
int initialSeasonIndex(const json::array &seasons, std::optional<std::int64_t> wanted)
{
    std::optional<int> firstNumbered;
    for (std::size_t i = 0; i < seasons.size(); ++i) {
        const json::value *season = seasons[i].get_object().if_contains("season");
        if (!season || season->is_null())
            continue;
        const std::optional<std::int64_t> number = jsonWhole(*season);
        if (wanted && number == wanted)
            return int(i);
        if (!firstNumbered && number && *number >= 1)
            firstNumbered = int(i);
    }
    return firstNumbered.value_or(0);
}

const QString kMismatch = QStringLiteral("La fiche reçue ne correspond pas à la version choisie. Réessaie.");
const QString kMalformedSeasons = QStringLiteral("La fiche reçue contient des saisons illisibles.");

const json::array &emptyArray()
{
    static const json::array empty;
    return empty;
}

// The season number of an entry for sorting and matching: its "season"
// truncated, 0 when absent or null.
std::int64_t seasonKey(const json::object &entry)
{
    const json::value *season = entry.if_contains("season");
    if (!season || season->is_null())
        return 0;
    return jsonWhole(*season).value_or(0);
}

} // namespace

// ---- season tiles ----

SeasonListModel::SeasonListModel(QObject *parent)
    : TileList({"season", "label", "countText", "imageUrl", "chosen", "accessibleName", "identityKey"}, parent)
{
}

void SeasonListModel::setTiles(std::vector<Tile> tiles, int chosen)
{
    m_chosen = chosen;
    resetTiles(std::move(tiles));
}

void SeasonListModel::setChosen(int chosen)
{
    if (chosen == m_chosen)
        return;
    const int before = m_chosen;
    m_chosen = chosen;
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
    m_season = std::move(season);
    resetTiles(std::move(episodes));
}

void EpisodeListModel::setProgress(std::optional<json::object> progress)
{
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

// ---- saga posters ----

SagaListModel::SagaListModel(QObject *parent) : TileList({"work", "caption", "current", "favorite", "accessibleName"}, parent) {}

void SagaListModel::setTiles(std::vector<Tile> tiles)
{
    refreshOrReset(std::move(tiles), [](const Tile &a, const Tile &b) { return a.work == b.work; },
                   {CaptionRole, CurrentRole, FavoriteRole, AccessibleNameRole});
}

QVariant SagaListModel::tileData(const Tile &tile, int, int role) const
{
    switch (role) {
    case WorkRole:
        return QVariant::fromValue(tile.work);
    case CaptionRole:
        return tile.caption;
    case CurrentRole:
        return tile.current;
    case FavoriteRole:
        return tile.favorite;
    case AccessibleNameRole:
        return tile.accessibleName;
    default:
        return {};
    }
}

// ---- cast ----

CastListModel::CastListModel(QObject *parent)
    : TileList({"name", "gridRole", "cardRole", "portrait", "accessibleName"}, parent)
{
}

QVariant CastListModel::tileData(const CastPerson &person, int, int role) const
{
    switch (role) {
    case NameRole:
        return person.name;
    case GridRoleRole:
        return person.gridRole;
    case CardRoleRole:
        return person.cardRole;
    case PortraitRole:
        return person.portrait;
    case AccessibleNameRole: {
        const QString name = person.name.trimmed().isEmpty() ? QStringLiteral("Nom non renseigné") : person.name;
        return person.cardRole.isEmpty() ? name : name + QStringLiteral(", ") + person.cardRole;
    }
    default:
        return {};
    }
}

// ---- the record ----

void sortSeasons(json::object &record)
{
    json::array seasons;
    if (const json::value *list = record.if_contains("seasons"); list && list->is_array())
        seasons = list->get_array();
    for (const json::value &entry : seasons) {
        if (!entry.is_object())
            throw AppError(kMalformedSeasons);
        const json::value *season = entry.get_object().if_contains("season");
        if (season && !season->is_null() && !jsonNumber(*season))
            throw AppError(kMalformedSeasons);
    }
    std::stable_sort(seasons.begin(), seasons.end(), [](const json::value &a, const json::value &b) {
        return seasonKey(a.get_object()) < seasonKey(b.get_object());
    });
    record["seasons"] = std::move(seasons);
}

// ---- the page ----

DetailPageState::DetailPageState(QObject *parent)
    : QObject(parent), m_seasons(new SeasonListModel(this)), m_episodes(new EpisodeListModel(this)),
      m_saga(new SagaListModel(this)), m_cast(new CastListModel(this)),
      m_seasonsController(new TvPosterController(this)), m_episodesController(new TvPosterController(this)),
      m_sagaController(new TvPosterController(this)), m_castController(new TvPosterController(this))
{
}

DetailPageState::~DetailPageState() = default;

void DetailPageState::setStore(AppData *store)
{
    if (store == m_store)
        return;
    QObject::disconnect(m_storeConnection);
    m_store = store;
    if (m_store)
        m_storeConnection = connect(m_store, &AppData::changed, this, &DetailPageState::storeNotified);
    emit inputsChanged();
    if (m_complete)
        start();
}

void DetailPageState::setWork(const WorkRef &work)
{
    if (m_started || work == m_work)
        return; // a page shows one work for its whole life
    m_work = work;
    emit inputsChanged();
    if (m_complete)
        start();
}

void DetailPageState::componentComplete()
{
    m_complete = true;
    start();
}

void DetailPageState::start()
{
    if (m_started || !m_store || !m_work.valid())
        return;
    m_started = true;
    const TitleGroup &group = *m_work.group();
    std::optional<QString> preferred;
    if (const json::value *value = m_store->preferences().if_contains("preferredQuality"); value && !value->is_null())
        preferred = jsonText(*value);
    const TitleItem &variant = group.preferredVariant(preferred);
    m_selected = variant;
    m_selectedIndex = int(&variant - group.items().data());
    if (m_selectedIndex < 0 || m_selectedIndex >= int(group.items().size()))
        m_selectedIndex = 0;
    refreshStoreFacts();
    load();
}

QCoro::Task<> DetailPageState::load()
{
    QPointer<DetailPageState> self(this);
    const int generation = ++m_loadGeneration;
    const QString requested = m_selected.id();
    m_loading = true;
    m_error.reset();
    m_detail.reset();
    refreshModels();
    notifyAll();

    QPointer<AppData> store(m_store);
    try {
        if (!store)
            throw AppError(QStringLiteral("La fiche de ce titre est indisponible."));
        json::object answer = co_await store->bridge().request(paths::catalogEntry(requested));
        if (!self || self->m_loadGeneration != generation)
            co_return;
        if (textOf(answer, "id") != requested)
            throw AppError(kMismatch);
        sortSeasons(answer);

        std::optional<std::int64_t> wanted;
        if (m_selectedSeason) {
            wanted = *m_selectedSeason;
        } else if (store) {
            if (const auto progress = store->lastProgress(*m_work.group())) {
                if (const json::value *season = progress->if_contains("season"); season && !season->is_null())
                    wanted = jsonWhole(*season);
            }
        }
        const int found = initialSeasonIndex(answer.at("seasons").get_array(), wanted);
        m_detail = std::move(answer);
        m_seasonIndex = found;
        m_loading = false;
        refreshModels();
        notifyAll();
        if (television() && !m_initialFocusDone) {
            m_initialFocusDone = true;
            focusWatch();
        }
    } catch (...) {
        if (!self || self->m_loadGeneration != generation)
            co_return;
        m_error = velunaris::errorMessage(std::current_exception());
        m_loading = false;
        m_detail.reset();
        refreshModels();
        notifyAll();
    }
}

void DetailPageState::storeNotified()
{
    refreshStoreFacts();
    emit factsChanged();
}

void DetailPageState::notifyAll()
{
    emit recordChanged();
    emit headerChanged();
    emit seasonChanged();
    emit factsChanged();
}

void DetailPageState::refreshStoreFacts()
{
    if (!m_store || !m_work.valid())
        return;
    refreshSaga();
    m_episodes->setProgress(m_store->lastProgress(*m_work.group()));
}

void DetailPageState::refreshSaga()
{
    const TitleGroup &shown = *m_work.group();
    const std::vector<TitleGroup> works = sagaTitles(m_store->titles(), shown);
    m_sagaVisible = works.size() >= 2;
    m_sagaHeading = m_sagaVisible ? QStringLiteral("Dans la même saga · ") + shown.sagaItem().sagaLabel() : QString();
    std::vector<SagaListModel::Tile> tiles;
    if (m_sagaVisible) {
        tiles.reserve(works.size());
        for (std::size_t i = 0; i < works.size(); ++i) {
            SagaListModel::Tile tile;
            tile.current = isCurrentSagaWork(works[i], shown);
            tile.caption = sagaCaption(int(i), works[i], tile.current);
            tile.favorite = m_store->isFavorite(works[i]);
            const std::optional<json::object> resume = m_store->lastProgress(works[i]);
            tile.accessibleName = posterAccessibleName(works[i], resume ? &*resume : nullptr, tile.favorite);
            tile.work = WorkRef(works[i]);
            tiles.push_back(std::move(tile));
        }
    }
    m_saga->setTiles(std::move(tiles));
}

void DetailPageState::refreshModels()
{
    refreshHeader();
    const json::array &list = seasonList();
    std::vector<SeasonListModel::Tile> tiles;
    tiles.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json::object &entry = list[i].get_object();
        SeasonListModel::Tile tile;
        tile.season = seasonNumberAt(entry, int(i));
        const int count = seasonEpisodeCount(entry);
        tile.label = seasonLabel(tile.season);
        tile.countText = seasonTileCount(count);
        tile.image = m_work.valid() ? seasonImage(entry, *m_work.group()) : QString();
        tile.accessibleName = seasonAccessibleName(tile.season, count);
        tile.key = QStringLiteral("season-") + textOf(entry, "season");
        tiles.push_back(std::move(tile));
    }
    m_seasons->setTiles(std::move(tiles), seasonIndex());

    std::vector<json::object> episodes;
    std::optional<json::value> seasonValue;
    if (const json::object *season = shownSeason()) {
        episodes = jsonObjects(season->if_contains("episodes"));
        if (const json::value *number = season->if_contains("season"))
            seasonValue = *number;
    }
    m_episodes->setEpisodes(std::move(episodes), std::move(seasonValue));
    if (m_store && m_work.valid())
        m_episodes->setProgress(m_store->lastProgress(*m_work.group()));
    m_cast->setPersons(castPersons(m_detail ? &*m_detail : nullptr));
}

QStringList DetailPageState::versionLabels() const
{
    QStringList labels;
    if (m_work.valid()) {
        for (const TitleItem &item : m_work.group()->items())
            labels.append(item.versionLabel());
    }
    return labels;
}

QString DetailPageState::kicker() const
{
    return heroKicker(m_selected);
}

void DetailPageState::refreshHeader()
{
    const json::object merged = mergedRecord(m_selected, m_detail ? &*m_detail : nullptr);
    m_originalTitle = heroOriginalTitle(m_selected, merged);
    m_badges = heroBadges(m_selected, merged);
    m_synopsis = heroSynopsis(merged);
}

QString DetailPageState::heroImage() const
{
    return velunaris::heroImage(m_selected);
}

QVariantList DetailPageState::informationTiles() const
{
    QVariantList tiles;
    if (!m_work.valid())
        return tiles;
    for (const auto &[label, value] : velunaris::informationTiles(m_selected, *m_work.group()))
        tiles.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
    return tiles;
}

const json::array &DetailPageState::seasonList() const
{
    if (m_detail) {
        if (const json::value *list = m_detail->if_contains("seasons"); list && list->is_array())
            return list->get_array();
    }
    return emptyArray();
}

int DetailPageState::seasonIndex() const
{
    const int count = int(seasonList().size());
    if (count == 0)
        return -1;
    return std::clamp(m_seasonIndex, 0, count - 1);
}

const json::object *DetailPageState::shownSeason() const
{
    const int index = seasonIndex();
    return index < 0 ? nullptr : &seasonList()[std::size_t(index)].get_object();
}

int DetailPageState::shownSeasonNumber() const
{
    const json::object *season = shownSeason();
    return season ? seasonNumberAt(*season, seasonIndex()) : 0;
}

QString DetailPageState::seasonLine() const
{
    const json::object *season = shownSeason();
    return season ? velunaris::seasonLine(*season, seasonIndex()) : QString();
}

bool DetailPageState::canPlay() const
{
    return !m_loading && !m_error && m_detail && textOf(*m_detail, "id") == m_selected.id() && m_store
        && !m_store->launchingPlayback();
}

bool DetailPageState::resumable() const
{
    if (!m_store || !m_work.valid())
        return false;
    const auto progress = m_store->lastProgress(*m_work.group());
    if (!progress)
        return false;
    if (!series())
        return true;
    const json::object *season = shownSeason();
    const json::value *progressSeason = progress->if_contains("season");
    if (!season || !progressSeason || progressSeason->is_null())
        return false;
    const json::value *shown = season->if_contains("season");
    if (!shown || shown->is_null())
        return false;
    const auto a = jsonNumber(*progressSeason);
    const auto b = jsonNumber(*shown);
    return a && b ? *a == *b : jsonText(*progressSeason) == jsonText(*shown);
}

QString DetailPageState::watchLabel() const
{
    return resumable() ? QStringLiteral("Reprendre") : QStringLiteral("Regarder");
}

bool DetailPageState::favorite() const
{
    return m_store && m_work.valid() && m_store->isFavorite(*m_work.group());
}

bool DetailPageState::followed() const
{
    return m_store && m_work.valid() && m_store->isFollowed(*m_work.group());
}

// ---- actions ----

void DetailPageState::retry()
{
    load();
}

void DetailPageState::chooseVersion(int index)
{
    if (!m_work.valid() || index < 0 || index >= int(m_work.group()->items().size()))
        return;
    m_selected = m_work.group()->items()[std::size_t(index)];
    m_selectedIndex = index;
    load();
}

void DetailPageState::chooseSeason(int index)
{
    const json::array &list = seasonList();
    if (index < 0 || index >= int(list.size()))
        return;
    const json::object &entry = list[std::size_t(index)].get_object();
    m_seasonIndex = index;
    const json::value *season = entry.if_contains("season");
    m_selectedSeason = season && !season->is_null() ? std::optional<int>(int(jsonWhole(*season).value_or(0)))
                                                    : std::nullopt;
    m_seasons->setChosen(index);
    std::optional<json::value> seasonValue;
    if (season)
        seasonValue = *season;
    m_episodes->setEpisodes(jsonObjects(entry.if_contains("episodes")), std::move(seasonValue));
    emit seasonChanged();
    emit factsChanged(); // what resumes follows the season shown
}

void DetailPageState::playSelected()
{
    startTask(this, play());
}

void DetailPageState::playEpisode(int index)
{
    const json::object *season = shownSeason();
    if (!season || index < 0 || index >= m_episodes->count())
        return;
    std::optional<int> number;
    if (const json::value *value = season->if_contains("season"); value && !value->is_null())
        if (const auto whole = jsonWhole(*value))
            number = int(*whole);
    startTask(this, play(m_episodes->episodes()[std::size_t(index)], number));
}

QCoro::Task<> DetailPageState::play(std::optional<json::object> episode, std::optional<int> season)
{
    if (!m_store || !m_work.valid())
        co_return;
    PlayFlowPage page;
    page.owner = this;
    page.store = m_store;
    page.group = *m_work.group();
    page.selected = [this] { return m_selected; };
    page.detail = [this] { return m_detail; };
    page.seasonIndex = [this] { return m_seasonIndex; };
    page.canPlay = [this] { return canPlay(); };
    page.select = [this](TitleItem item) {
        const std::vector<TitleItem> &items = m_work.group()->items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].id() == item.id())
                m_selectedIndex = int(i);
        }
        m_selected = std::move(item);
        notifyAll();
        return load();
    };
    page.showSaga = [this] { showSaga(); };
    page.rebuild = [this] { notifyAll(); };
    co_await runPlayFlow(std::move(page), std::move(episode), season);
}

QCoro::Task<> DetailPageState::reportFailure(QCoro::Task<> operation)
{
    QPointer<DetailPageState> self(this);
    try {
        co_await std::move(operation);
    } catch (...) {
        if (self)
            showError(self, std::current_exception());
    }
}

void DetailPageState::toggleFavorite()
{
    if (m_store && m_work.valid())
        reportFailure(m_store->toggleFavorite(*m_work.group()));
}

void DetailPageState::toggleFollow()
{
    if (m_store && m_work.valid())
        reportFailure(m_store->toggleFollow(*m_work.group()));
}

void DetailPageState::markWatched()
{
    if (m_store)
        reportFailure(m_store->markWatched(m_selected));
}

void DetailPageState::markEpisodeWatched(int index)
{
    const json::object *season = shownSeason();
    if (!m_store || !season || index < 0 || index >= m_episodes->count())
        return;
    std::optional<int> number;
    if (const json::value *value = season->if_contains("season"); value && !value->is_null())
        if (const auto whole = jsonWhole(*value))
            number = int(*whole);
    reportFailure(m_store->markWatched(m_selected, m_episodes->episodes()[std::size_t(index)], number));
}

void DetailPageState::reportProblem()
{
    if (!m_store)
        return;
    m_store->setReportedVersion(m_selected.id());
    startTask(this, sendDiagnostic(this, *m_store));
}

// ---- saga and cast ----

void DetailPageState::openSagaWork(int index)
{
    if (index < 0 || index >= m_saga->count())
        return;
    const SagaListModel::Tile &tile = m_saga->tiles()[std::size_t(index)];
    if (tile.current)
        focusWatch();
    else
        emit openRequested(tile.work);
}

void DetailPageState::showPerson(int index)
{
    if (index < 0 || index >= m_cast->count())
        return;
    startTask(this, showPersonTask(m_cast->persons()[std::size_t(index)]));
}

QCoro::Task<> DetailPageState::showPersonTask(CastPerson person)
{
    DialogHost *dialogs = DialogHost::forContext(this);
    if (!dialogs)
        co_return;
    QVariantMap properties;
    properties.insert(QStringLiteral("name"), person.name);
    properties.insert(QStringLiteral("role"), person.cardRole);
    co_await dialogs->ask(QStringLiteral("DistributionPersonDialog"), properties);
}

// ---- remote-control focus ----

DetailFocusFacts DetailPageState::focusFacts() const
{
    DetailFocusFacts facts;
    facts.television = television();
    facts.hasSeasons = seasonsVisible();
    facts.episodeCount = facts.hasSeasons ? m_episodes->count() : 0;
    facts.hasSaga = m_sagaVisible;
    const int versions = m_work.valid() ? int(m_work.group()->items().size()) : 0;
    facts.versionCount = versions >= 2 ? versions : 0;
    facts.castEmpty = m_cast->count() == 0;
    return facts;
}

void DetailPageState::focusWatch()
{
    moveFocus({DetailFocusTarget::Watch});
}

void DetailPageState::focusSeasons()
{
    perform(DetailOperation::FocusSeasons);
}

void DetailPageState::focusEpisodes(int index)
{
    moveFocus({DetailFocusTarget::Episode, index});
}

void DetailPageState::focusCast()
{
    perform(DetailOperation::FocusCast);
}

void DetailPageState::showSaga()
{
    perform(DetailOperation::ShowSaga);
}

void DetailPageState::focusRelatedOrCast()
{
    perform(DetailOperation::FocusRelatedOrCast);
}

void DetailPageState::focusRelatedOrCastBeforeCast()
{
    perform(DetailOperation::FocusRelatedOrCastBeforeCast);
}

void DetailPageState::focusBeforeRelated()
{
    perform(DetailOperation::FocusBeforeRelated);
}

void DetailPageState::focusAfterVersions()
{
    perform(DetailOperation::FocusAfterVersions);
}

void DetailPageState::focusAfterJumps()
{
    perform(DetailOperation::FocusAfterJumps);
}

void DetailPageState::leaveRow(Row row, Exit exit)
{
    perform(rowExit(DetailRow(row), DetailExit(exit)));
}

void DetailPageState::jump(Jump jump)
{
    perform(jumpOperation(DetailJump(jump), television()));
}

void DetailPageState::leaveSection(DetailSection section, bool up)
{
    perform(sectionExit(section, up));
}

bool DetailPageState::pageKey(int key)
{
    QQuickWindow *window = m_screen ? m_screen->window() : nullptr;
    QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
    const auto holds = [focused](QQuickItem *node) {
        return node && focused && (focused == node || node->isAncestorOf(focused));
    };
    if (television() && key == Qt::Key_Down && holds(m_backFocus)) {
        focusWatch();
        return true;
    }
    if (key == Qt::Key_Up && holds(m_firstEpisodeFocus)) {
        m_seasonsController->requestFocus(std::max(0, seasonIndex()));
        return true;
    }
    // Arrows nothing else took: the nearest element in that direction.
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (television() && arrow)
        return moveFocusInDirection(m_screen, key);
    return false;
}

void DetailPageState::perform(DetailOperation operation)
{
    moveFocus(resolveFocus(operation, focusFacts()));
}

void DetailPageState::moveFocus(DetailFocusTarget target)
{
    using T = DetailFocusTarget;
    switch (target.kind) {
    case T::None:
        return;
    case T::Back:
        give(m_backFocus);
        return;
    case T::Sections:
        give(m_sectionsFocus);
        return;
    case T::Watch:
        startTask(this, focusWatchTask(), TaskFailures::Ignore);
        return;
    case T::Version:
        give(versionNode(target.index));
        return;
    case T::Season:
        startTask(this, focusSectionTask(m_seasonsAnchor, [this] { m_seasonsController->requestFocus(std::max(0, seasonIndex())); }), TaskFailures::Ignore);
        return;
    case T::Episode:
        startTask(this, focusSectionTask(m_episodesAnchor, [this, index = target.index] { m_episodesController->requestFocus(index); }), TaskFailures::Ignore);
        return;
    case T::PlainEpisode:
        give(plainEpisodeNode(target.index), true);
        return;
    case T::SagaPoster:
        startTask(this, focusSectionTask(m_sagaAnchor, [this] { m_sagaController->requestFocus(0); }), TaskFailures::Ignore);
        return;
    case T::SagaHeading:
        if (laidOut(m_sagaAnchor)) {
            QQuickItem *content = FlickableView(m_scrollView).content();
            const qreal top = m_sagaAnchor->mapToItem(content, QPointF(0, 0)).y();
            scrollFlickableTo(m_scrollView, true, top - 0.05 * m_scrollView->height(),
                              Motion::instance().enabled() ? 250 : 0);
        }
        return;
    case T::CastCard:
        startTask(this, focusSectionTask(m_castAnchor, [this] { m_castController->requestFocus(0); }), TaskFailures::Ignore);
        return;
    case T::CastSection:
        startTask(this, focusSectionTask(m_castAnchor, [this] { give(m_distributionFocus); }), TaskFailures::Ignore);
        return;
    case T::SeasonsRow:
        startTask(this, focusSectionTask(m_seasonsAnchor, {}), TaskFailures::Ignore);
        return;
    case T::CastHeading:
        startTask(this, focusSectionTask(m_castAnchor, {}), TaskFailures::Ignore);
        return;
    }
}

void DetailPageState::give(QQuickItem *node, bool keepVisible)
{
    if (!node || !node->window() || !node->isVisible())
        return;
    node->forceActiveFocus(Qt::OtherFocusReason);
    if (keepVisible)
        keepVisibleAtEnd(node, Motion::instance().scroll());
}

void DetailPageState::registerVersionChip(int index, QQuickItem *chip)
{
    if (index >= 0 && chip)
        m_versionNodes.insert(index, chip);
}

void DetailPageState::registerEpisode(int index, QQuickItem *tile)
{
    if (index >= 0 && tile)
        m_episodeNodes.insert(index, tile);
}

QQuickItem *DetailPageState::versionNode(int index) const
{
    return m_versionNodes.value(index);
}

QQuickItem *DetailPageState::plainEpisodeNode(int index) const
{
    if (index == 0)
        return m_firstEpisodeFocus;
    return m_episodeNodes.value(index);
}

bool DetailPageState::laidOut(QQuickItem *anchor) const
{
    return anchor && m_scrollView && anchor->window() && anchor->isVisible() && m_scrollView->isAncestorOf(anchor)
        && FlickableView(m_scrollView).content();
}

bool DetailPageState::isTopmost() const
{
    QQuickItem *screen = m_screen;
    if (!screen)
        return true;
    if (DialogHost *dialogs = DialogHost::forContext(screen);
        dialogs && dialogs->window() == screen->window() && dialogs->isOpen())
        return false;
    // A page shown outside any screen stack counts as the topmost screen.
    QQuickItem *child = screen;
    for (QQuickItem *p = screen->parentItem(); p; child = p, p = p->parentItem()) {
        if (p->inherits("QQuickStackView"))
            return p->property("currentItem").value<QQuickItem *>() == child;
    }
    return true;
}

QCoro::Task<> DetailPageState::focusSectionTask(QPointer<QQuickItem> anchor, std::function<void()> action)
{
    QPointer<DetailPageState> self(this);
    if (!laidOut(anchor))
        co_return;
    QQuickItem *content = FlickableView(m_scrollView).content();
    const qreal top = anchor->mapToItem(content, QPointF(0, 0)).y();
    co_await scrollPageTo(m_scrollView, top - 0.12 * m_scrollView->height(), Motion::instance().scroll());
    if (!self || !self->isTopmost())
        co_return;
    if (action)
        action();
}

QCoro::Task<> DetailPageState::focusWatchTask()
{
    QPointer<DetailPageState> self(this);
    if (m_scrollView)
        co_await scrollPageTo(m_scrollView, 0, Motion::instance().page());
    if (!self)
        co_return;
    QPointer<QQuickWindow> window = m_watchFocus ? m_watchFocus->window() : nullptr;
    if (window) {
        window->update();
        co_await qCoro(window.data(), &QQuickWindow::afterFrameEnd, std::chrono::milliseconds(100));
    }
    // Like the section moves, this one leaves the focus in a dialog (or a
    // screen) that opened over the page meanwhile.
    if (!self || !self->m_watchFocus || !self->isTopmost())
        co_return;
    self->m_watchFocus->forceActiveFocus(Qt::OtherFocusReason);
}

} // namespace velunaris
