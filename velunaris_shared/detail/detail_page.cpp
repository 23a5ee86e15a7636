/*
 * Implements the detail page state and its saga and cast list models, and wires the page's parts
 * together. setStore, setWork and componentComplete each try start, which runs only after the
 * component is complete and both a store and a valid work are set, and then runs only once. After
 * that the record part drives the page: replaced updates the header and cast, and arrived fills
 * the seasons. Store changes recompute the saga and progress, then emit factsChanged. Actions hand
 * store coroutines to reportFailure, which shows an error only while the page still exists.
 */
#include "detail_page.h"

#include "spoken_texts.h"

#include "experience_widgets.h"
#include "play_flow.h"

#include "app_shell.h"
#include "dialog_host.h"
#include "errors.h"
#include "title_detail_widgets.h"

#include <algorithm>

namespace velunaris {

// ---- saga posters ----

SagaListModel::SagaListModel(QObject *parent) : TileList({"work", "caption", "current", "favorite", "accessibleName"}, parent) {}

void SagaListModel::setTiles(std::vector<Tile> tiles)
{
    // Tiles are matched by work alone, so a poster keeps its row when only its caption, current or
    // favorite flag or spoken name changes; those four roles are the ones listed to refresh.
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
        // A blank or whitespace-only name still gets a spoken fallback, and any other name is used
        // untrimmed. For example, name "Ana" with role "Réalisatrice" gives "Ana, Réalisatrice",
        // while name "  " with an empty role gives only the fallback.
        const QString name = person.name.trimmed().isEmpty() ? QStringLiteral("Nom non renseigné") : person.name;
        return person.cardRole.isEmpty() ? name : name + QStringLiteral(", ") + person.cardRole;
    }
    default:
        return {};
    }
}

// ---- the page ----

DetailPageState::DetailPageState(QObject *parent)
    : QObject(parent), m_record(new DetailRecord(this)), m_header(new DetailHeader(this)),
      m_season(new DetailSeasons(this)), m_focus(new DetailFocus(this)), m_saga(new SagaListModel(this)),
      m_cast(new CastListModel(this))
{
    // The record part drives the page: replaced updates the header and cast, arrived fills the
    // seasons, and recordChanged is forwarded as is.
    connect(m_record, &DetailRecord::arrived, this, &DetailPageState::recordArrived);
    connect(m_record, &DetailRecord::replaced, this, &DetailPageState::recordReplaced);
    connect(m_record, &DetailRecord::recordChanged, this, &DetailPageState::recordChanged);
    // What resumes follows the season shown.
    connect(m_season, &DetailSeasons::chosen, this, &DetailPageState::factsChanged);
    // The focus part pulls the facts through this callback, so it always reads the current
    // seasons, saga and cast when it decides.
    m_focus->setFacts([this] { return focusFacts(); });
}

DetailPageState::~DetailPageState() = default;

void DetailPageState::setStore(AppData *store)
{
    // Setting the same store again keeps the existing connection and emits nothing.
    if (store == m_store)
        return;
    // The previous store's connection is dropped before the switch, so a replaced store can no
    // longer refresh this page.
    QObject::disconnect(m_storeConnection);
    m_store = store;
    if (m_store)
        m_storeConnection = connect(m_store, &AppData::changed, this, &DetailPageState::storeNotified);
    // Television mode comes from the store's platform, so the seasons part is told again even when
    // the store becomes null.
    m_season->setTelevision(television());
    emit inputsChanged();
    // Before componentComplete the start waits; after it, a store set late can still trigger the
    // single start.
    if (m_complete)
        start();
}

void DetailPageState::setWork(const WorkRef &work)
{
    // Once started, any other work is ignored instead of reloading the page.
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
    // QML sets properties before componentComplete. start still returns early if an input is
    // missing and then runs later from a setter.
    start();
}

void DetailPageState::start()
{
    // Needs a store and a valid work; m_started makes sure the record's first load happens only
    // once.
    if (m_started || !m_store || !m_work.valid())
        return;
    m_started = true;
    // Saga and progress are computed first, because record->start loads at once and that load's
    // replaced signal already emits factsChanged.
    refreshStoreFacts();
    m_record->start(m_store, m_work);
}

// The version, the record or its load changed: the header and the cast
// follow; without a record the seasons empty.
void DetailPageState::recordReplaced()
{
    // group() is dereferenced below, so an invalid work stops here.
    if (!m_work.valid())
        return;
    const std::optional<json::object> &detail = m_record->detail();
    m_header->show(m_record->selected(), *m_work.group(), detail ? &*detail : nullptr);
    // Only a missing record clears the seasons. When a record came in, recordArrived has already
    // filled them, since arrived is emitted before replaced.
    if (!detail)
        m_season->clear(m_record->series());
    m_cast->setPersons(castPersons(detail ? &*detail : nullptr));
    emit factsChanged();
    // On television, the watch button takes focus once, the first time a record is present; later
    // reloads or version changes leave focus alone.
    if (detail && television() && !m_initialFocusDone) {
        m_initialFocusDone = true;
        m_focus->focusWatch();
    }
}

// A record came in: its seasons, from the season chosen or the one the
// work resumes in.
void DetailPageState::recordArrived()
{
    if (!m_work.valid())
        return;
    std::optional<std::int64_t> resumeSeason;
    std::optional<json::object> progress;
    if (m_store)
        progress = m_store->lastProgress(*m_work.group());
    if (progress) {
        // A missing or null season in the progress leaves resumeSeason empty, so the seasons part
        // picks its own first season.
        if (const json::value *season = progress->if_contains("season"); season && !season->is_null())
            resumeSeason = jsonWhole(*season);
    }
    // detail() is dereferenced unchecked because load emits arrived only right after storing the
    // record.
    m_season->showRecord(*m_record->detail(), *m_work.group(), m_record->series(), resumeSeason);
    // Progress is applied after showRecord has rebuilt the episodes, so the in-progress roles are
    // refreshed against the new episode list.
    if (m_store)
        m_season->setProgress(std::move(progress));
}

void DetailPageState::storeNotified()
{
    refreshStoreFacts();
    // Only facts follow a store change; the header and cast, bound to the record, are not rebuilt
    // here.
    emit factsChanged();
}

void DetailPageState::refreshStoreFacts()
{
    if (!m_store || !m_work.valid())
        return;
    refreshSaga();
    m_season->setProgress(m_store->lastProgress(*m_work.group()));
}

void DetailPageState::refreshSaga()
{
    // refreshSaga is only called from refreshStoreFacts after its store and work checks, so both
    // dereferences hold.
    const TitleGroup &shown = *m_work.group();
    const std::vector<TitleGroup> works = sagaTitles(m_store->titles(), shown);
    // A saga holding just the shown work is hidden; at least two titles are needed.
    m_sagaVisible = works.size() >= 2;
    m_sagaHeading = m_sagaVisible ? QStringLiteral("Dans la même saga · ") + shown.sagaItem().sagaLabel() : QString();
    std::vector<SagaListModel::Tile> tiles;
    if (m_sagaVisible) {
        tiles.reserve(works.size());
        // Each caption uses the tile's position i in the saga list. The shown work's tile is
        // flagged current, so opening it returns focus to the watch button.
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
    // An empty list is still passed when the saga is hidden, so earlier posters go away.
    m_saga->setTiles(std::move(tiles));
}

bool DetailPageState::canPlay() const
{
    // Playback needs the selected version's record loaded without error, and no playback already
    // being launched.
    return m_record->current() && m_store && !m_store->launchingPlayback();
}

bool DetailPageState::resumable() const
{
    if (!m_store || !m_work.valid())
        return false;
    const auto progress = m_store->lastProgress(*m_work.group());
    if (!progress)
        return false;
    // For a film, any stored progress resumes. For a series, the progress must be in the season
    // shown.
    if (!m_record->series())
        return true;
    const json::object *season = m_season->shownSeason();
    const json::value *progressSeason = progress->if_contains("season");
    // A series resumes only when both the progress and the shown season carry a season number.
    if (!season || !progressSeason || progressSeason->is_null())
        return false;
    const json::value *shown = season->if_contains("season");
    if (!shown || shown->is_null())
        return false;
    const auto a = jsonNumber(*progressSeason);
    const auto b = jsonNumber(*shown);
    // Numbers compare as numbers when both parse; otherwise their text forms are compared. For
    // example, progress season 2 with season 3 shown gives false, so the label reads "Regarder".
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

void DetailPageState::playSelected()
{
    startTask(this, play());
}

void DetailPageState::playEpisode(int index)
{
    EpisodeListModel *episodes = m_season->episodes();
    // Indexes come from QML. Out-of-range indexes, and any index while no season is shown, are
    // ignored.
    if (!m_season->shownSeason() || index < 0 || index >= episodes->count())
        return;
    // The episode is copied into the by-value parameter, so the flow keeps it even if the episode
    // model changes meanwhile.
    startTask(this, play(episodes->episodes()[std::size_t(index)], m_season->shownSeasonValue()));
}

QCoro::Task<> DetailPageState::play(std::optional<json::object> episode, std::optional<int> season)
{
    if (!m_store || !m_work.valid())
        co_return;
    PlayFlowPage page;
    page.owner = this;
    page.store = m_store;
    page.group = *m_work.group();
    // The flow receives callbacks rather than values, so it reads the version, record and season
    // as they are at each step, including after a version change it makes itself.
    page.selected = [this] { return m_record->selected(); };
    page.detail = [this] { return m_record->detail(); };
    page.seasonIndex = [this] { return m_season->chosenIndex(); };
    page.canPlay = [this] { return canPlay(); };
    // Selecting a version returns the new load task, so the flow can wait for that version's
    // record.
    page.select = [this](TitleItem item) {
        m_record->select(std::move(item));
        return m_record->load();
    };
    page.showSaga = [this] { m_focus->showSaga(); };
    // rebuild re-runs the store refresh: saga and progress are recomputed and factsChanged is
    // emitted.
    page.rebuild = [this] { storeNotified(); };
    co_await runPlayFlow(std::move(page), std::move(episode), season);
}

QCoro::Task<> DetailPageState::reportFailure(QCoro::Task<> operation)
{
    // The page may be destroyed while the operation is awaited; the QPointer then skips the error
    // display.
    QPointer<DetailPageState> self(this);
    try {
        // Every exception from the store operation ends here, so the actions below do not handle
        // failures themselves.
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
        reportFailure(m_store->markWatched(m_record->selected()));
}

void DetailPageState::markEpisodeWatched(int index)
{
    EpisodeListModel *episodes = m_season->episodes();
    if (!m_store || !m_season->shownSeason() || index < 0 || index >= episodes->count())
        return;
    reportFailure(m_store->markWatched(m_record->selected(), episodes->episodes()[std::size_t(index)],
                                       m_season->shownSeasonValue()));
}

void DetailPageState::reportProblem()
{
    if (!m_store)
        return;
    // The selected version id is handed to the store before the diagnostic task starts, with the
    // page as its owner.
    m_store->setReportedVersion(m_record->selectedId());
    startTask(this, sendDiagnostic(this, *m_store));
}

// ---- saga and cast ----

void DetailPageState::openSagaWork(int index)
{
    if (index < 0 || index >= m_saga->count())
        return;
    const SagaListModel::Tile &tile = m_saga->tiles()[std::size_t(index)];
    // The shown work's own poster moves focus back to the watch button instead of opening a
    // duplicate page.
    if (tile.current)
        m_focus->focusWatch();
    else
        emit openRequested(tile.work);
}

void DetailPageState::showPerson(int index)
{
    if (index < 0 || index >= m_cast->count())
        return;
    // The person is copied into the task, so later cast changes don't affect the dialog.
    startTask(this, showPersonTask(m_cast->persons()[std::size_t(index)]));
}

QCoro::Task<> DetailPageState::showPersonTask(CastPerson person)
{
    DialogHost *dialogs = DialogHost::forContext(this);
    // Without a dialog host for this context, nothing is shown.
    if (!dialogs)
        co_return;
    QVariantMap properties;
    properties.insert(QStringLiteral("name"), person.name);
    properties.insert(QStringLiteral("role"), person.cardRole);
    // The dialog's answer is awaited and not used.
    co_await dialogs->ask(QStringLiteral("DistributionPersonDialog"), properties);
}

// ---- remote-control focus ----

DetailFocusFacts DetailPageState::focusFacts() const
{
    DetailFocusFacts facts;
    facts.television = television();
    facts.hasSeasons = m_season->seasonsVisible();
    // Episodes count only while seasons are shown; otherwise the count is 0.
    facts.episodeCount = facts.hasSeasons ? m_season->episodes()->count() : 0;
    facts.hasSaga = m_sagaVisible;
    const int versions = m_work.valid() ? int(m_work.group()->items().size()) : 0;
    // A single version offers no choice, so fewer than 2 versions report 0. For example, 3
    // versions give 3 and 1 version gives 0.
    facts.versionCount = versions >= 2 ? versions : 0;
    facts.castEmpty = m_cast->count() == 0;
    // seasonIndex is -1 when there are no seasons; clamping keeps the focus tile at 0.
    facts.seasonTile = std::max(0, m_season->seasonIndex());
    return facts;
}

} // namespace velunaris
