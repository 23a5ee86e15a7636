/*
 * Builds the discover page from the store's catalog and moves remote-control focus between its
 * rows. discoverContent picks the featured work and fills the resume, fresh, films, series and
 * recommendation shelves, plus saga shelves off television. DiscoverPageState::rebuild runs it
 * whenever the home state reports new content or layout, keeps the row flags, and hands the
 * shelves to DiscoverShelfModel, which patches its rows in place when their order allows.
 * discoverArrowUp and discoverArrowDown read those flags to choose a DiscoverFocus, which apply
 * turns into focus on the search button, the banner or a row's TvPosterController.
 */
#include "discover_page.h"

#include "discovery.h"
#include "home.h"

#include <QHash>
#include <string>
#include <unordered_set>

namespace velunaris {

namespace {

// The films, series and fresh shelves each stop at 20 works; at most 3 saga shelves are built.
constexpr std::size_t kShelfLimit = 20;
constexpr std::size_t kSagaShelfLimit = 3;

// Copies at most `limit` leading works, fewer when the list is shorter: 7 works give all 7.
std::vector<TitleGroup> firstOf(const std::vector<TitleGroup> &works, std::size_t limit)
{
    return {works.begin(), works.begin() + std::ptrdiff_t(std::min(limit, works.size()))};
}

// True when any of the group's ids is in the set; used only when catalog ids are not known to be
// unique.
bool anyIdIn(const TitleGroup &group, const std::unordered_set<std::string_view> &ids)
{
    for (const std::string &id : group.facts().ids)
        if (ids.count(id))
            return true;
    return false;
}

// The default-built focus, returned where a key leads nowhere.
DiscoverFocus stay()
{
    return {};
}

// An empty index makes apply call requestFocus() with no tile.
DiscoverFocus toRow(int row, std::optional<int> index)
{
    return {DiscoverFocus::Row, row, index};
}

// Row -1 and no index, since the target is not a row.
DiscoverFocus toTarget(DiscoverFocus::Target target)
{
    return {target, -1, std::nullopt};
}

} // namespace

// Walks the saga index in its stored order until three shelves exist; sagas with fewer than two
// places are skipped, and each shelf's label comes from the work at the saga's first place.
std::vector<DiscoverShelf> sagaShelves(const Catalog &catalog)
{
    const SagaIndex &sagas = catalog.sagas();
    std::vector<DiscoverShelf> shelves;
    for (const QString &key : sagas.order) {
        if (shelves.size() == kSagaShelfLimit)
            break;
        const std::vector<std::size_t> &places = *sagas.places.constFind(key);
        if (places.size() < 2)
            continue;
        const TitleGroup &work = catalog[places.front()];
        // A saga for which sagaTitles returns nothing adds no shelf and does not count toward the
        // limit.
        std::vector<TitleGroup> saga = sagaTitles(catalog, work);
        if (!saga.empty())
            shelves.push_back({work.sagaItem().sagaLabel(), kSagaShelf, QString(), std::move(saga)});
    }
    return shelves;
}

DiscoverContent discoverContent(const AppData &store, bool television)
{
    const Catalog &catalog = store.titles();
    DiscoverContent page;
    page.notice = store.catalogError().value_or(QString());
    // With an empty catalog the page carries only the catalog error notice: no featured work, no
    // row flags, no shelves.
    if (catalog.empty())
        return page;

    // The featured work is the first with a backdrop, otherwise the first of the catalog.
    const auto withBackdrop = std::find_if(catalog.begin(), catalog.end(),
                                           [](const TitleGroup &group) { return !group.backdrop().isEmpty(); });
    page.featured = withBackdrop != catalog.end() ? *withBackdrop : catalog.front();

    // Works with a resume record (what lastProgress finds), by their ids.
    std::vector<std::string> resumableTexts;
    for (const QString &id : store.resumableIds())
        resumableTexts.push_back(id.toStdString());
    // The string_views point into resumableTexts, which must outlive the set; both live until the
    // function returns.
    const std::unordered_set<std::string_view> resumable(resumableTexts.begin(), resumableTexts.end());
    std::vector<TitleGroup> continuing;
    std::vector<TitleGroup> films;
    std::vector<TitleGroup> series;
    const CatalogFacts &flat = catalog.facts();
    // Two ways to find resumable works: with unique ids, a direct id-to-work lookup; otherwise
    // every work's ids are tested during the scan below.
    const bool indexedIds = flat.idsUnique;
    if (indexedIds && !resumable.empty()) {
        // Each id names one work: the works of the few resumable ids are
        // looked up, and kept in catalog order.
        std::vector<std::size_t> places;
        for (const std::string_view id : resumable)
            if (const auto found = flat.workOfId.find(id); found != flat.workOfId.end())
                places.push_back(found->second);
        // Sorting the places restores catalog order, and unique drops a work reached through two
        // of its ids.
        std::sort(places.begin(), places.end());
        places.erase(std::unique(places.begin(), places.end()), places.end());
        for (const std::size_t at : places)
            continuing.push_back(catalog[at]);
    }
    // Films and series each keep their first 20 works in catalog order, while page.rows records
    // whether either kind exists at all, even past the cap.
    for (std::size_t i = 0; i < catalog.size(); ++i) {
        const TitleGroup &group = catalog[i];
        // Without unique ids the continuing shelf is filled in this loop, which is why the early
        // break below needs indexed ids.
        if (!indexedIds && !resumable.empty() && anyIdIn(group, resumable))
            continuing.push_back(group);
        const bool isSeries = flat.series[i] != 0;
        std::vector<TitleGroup> &kind = isSeries ? series : films;
        (isSeries ? page.rows.series : page.rows.films) = true;
        if (kind.size() < kShelfLimit)
            kind.push_back(group);
        // Both shelves full: the rest of the catalog adds nothing.
        if (indexedIds && films.size() == kShelfLimit && series.size() == kShelfLimit)
            break;
    }
    std::vector<TitleGroup> recommendations = personalRecommendations(store);
    page.rows.continuing = !continuing.empty();
    page.rows.recommendations = !recommendations.empty();

    // Empty lists add no shelf; the order of the calls below is the order of the shelves on the
    // page.
    auto add = [&](const QString &heading, int row, const QString &key, std::vector<TitleGroup> works) {
        if (!works.empty())
            page.shelves.push_back({heading, row, key, std::move(works)});
    };
    add(QStringLiteral("Reprendre votre soirée"), ContinuingRow, {}, std::move(continuing));
    // The fresh shelf is simply the catalog's first 20 works, and it alone gets a fixed shelf key.
    add(QStringLiteral("Fraîchement ajoutés"), FreshRow, QStringLiteral("freshly-added-shelf"),
        firstOf(catalog, kShelfLimit));
    add(QStringLiteral("Une soirée cinéma"), FilmsRow, {}, std::move(films));
    add(QStringLiteral("Un épisode de plus"), SeriesRow, {}, std::move(series));
    add(QStringLiteral("Pour vous"), ForYouRow, {}, std::move(recommendations));
    // Saga shelves come only off television, after the five rows.
    if (!television) {
        for (DiscoverShelf &shelf : sagaShelves(catalog))
            page.shelves.push_back(std::move(shelf));
    }
    return page;
}

// Each row goes up to the nearest row above that is known to exist, keeping the tile index, e.g.
// from FreshRow with no continuing row to the banner, or from SeriesRow with no films to FreshRow;
// the banner goes up to search.
DiscoverFocus discoverArrowUp(const DiscoverRows &rows, int from, int index)
{
    switch (from) {
    case kDiscoverBanner:
        return toTarget(DiscoverFocus::Search);
    case ContinuingRow:
        return toTarget(DiscoverFocus::Feature);
    case FreshRow:
        return rows.continuing ? toRow(ContinuingRow, index) : toTarget(DiscoverFocus::Feature);
    case FilmsRow:
        return toRow(FreshRow, index);
    case SeriesRow:
        return toRow(rows.films ? FilmsRow : FreshRow, index);
    case ForYouRow:
        return toRow(rows.series ? SeriesRow : FilmsRow, index);
    default:
        return stay();
    }
}

// Down mirrors it, e.g. from FreshRow with no films to SeriesRow at the same index; where nothing
// lies below, and from ForYouRow, focus stays.
DiscoverFocus discoverArrowDown(const DiscoverRows &rows, int from, int index)
{
    switch (from) {
    case kDiscoverBanner:
        // Each row's last focused tile.
        return toRow(rows.continuing ? ContinuingRow : FreshRow, std::nullopt);
    case ContinuingRow:
        return toRow(FreshRow, index);
    case FreshRow:
        return toRow(rows.films ? FilmsRow : SeriesRow, index);
    case FilmsRow:
        if (rows.series)
            return toRow(SeriesRow, index);
        return rows.recommendations ? toRow(ForYouRow, index) : stay();
    case SeriesRow:
        return rows.recommendations ? toRow(ForYouRow, index) : stay();
    default:
        return stay();
    }
}

// ---- DiscoverShelfModel ----

namespace {

// Fixed rows are identified by row number and saga shelves by the first work's saga key, so a
// shelf keeps its identity while its works change.
QString shelfIdentity(const DiscoverShelf &shelf)
{
    if (shelf.row != kSagaShelf)
        return QStringLiteral("row:") + QString::number(shelf.row);
    return QStringLiteral("saga:") + (shelf.works.empty() ? QString() : shelf.works.front().sagaKey());
}

} // namespace

DiscoverShelfModel::DiscoverShelfModel(QObject *parent) : TileList({"heading", "row", "shelfKey", "works"}, parent) {}

// Each shelf gets its own TitleListModel child; only the continuing row turns resume on.
DiscoverShelfModel::Entry DiscoverShelfModel::makeEntry(DiscoverShelf shelf, const QString &identity)
{
    auto *works = new TitleListModel(this);
    works->setStore(m_store);
    works->setResume(shelf.row == ContinuingRow);
    works->setWorks(std::move(shelf.works));
    return {identity, shelf.heading, shelf.row, shelf.key, works};
}

// Matches rows by identity so that surviving shelves keep their works models and only their
// contents are replaced.
void DiscoverShelfModel::setShelves(std::vector<DiscoverShelf> shelves)
{
    const int before = count();
    QStringList identities;
    for (const auto &shelf : shelves)
        identities.append(shelfIdentity(shelf));

    // Shelves that left the page.
    for (int i = count() - 1; i >= 0; --i) {
        if (identities.contains(m_tiles[std::size_t(i)].identity))
            continue;
        beginRemoveRows({}, i, i);
        m_tiles[std::size_t(i)].works->deleteLater();
        m_tiles.erase(m_tiles.begin() + i);
        endRemoveRows();
    }
    // The remaining shelves must keep their order; otherwise start afresh.
    qsizetype last = -1;
    bool ordered = true;
    for (const auto &entry : m_tiles) {
        const qsizetype at = identities.indexOf(entry.identity);
        ordered = ordered && at > last;
        last = at;
    }
    if (!ordered) {
        beginResetModel();
        for (auto &entry : m_tiles)
            entry.works->deleteLater();
        m_tiles.clear();
        for (std::size_t i = 0; i < shelves.size(); ++i)
            m_tiles.push_back(makeEntry(std::move(shelves[i]), identities[qsizetype(i)]));
        endResetModel();
    } else {
        // Position by position: a row already at i with the same identity gets its new works and,
        // if they changed, its heading and key; otherwise the new shelf is inserted at i, pushing
        // later survivors down to their new positions.
        for (std::size_t i = 0; i < shelves.size(); ++i) {
            const int row = int(i);
            if (i < m_tiles.size() && m_tiles[i].identity == identities[qsizetype(i)]) {
                Entry &entry = m_tiles[i];
                entry.works->setWorks(std::move(shelves[i].works));
                if (entry.heading != shelves[i].heading || entry.key != shelves[i].key) {
                    entry.heading = shelves[i].heading;
                    entry.key = shelves[i].key;
                    emit dataChanged(index(row), index(row), {HeadingRole, ShelfKeyRole});
                }
                continue;
            }
            beginInsertRows({}, row, row);
            m_tiles.insert(m_tiles.begin() + row, makeEntry(std::move(shelves[i]), identities[qsizetype(i)]));
            endInsertRows();
        }
    }
    // countChanged fires only when the number of rows differs, so removing one shelf and inserting
    // another emits none.
    if (before != count())
        emit countChanged();
}

QString DiscoverShelfModel::headingAt(int index) const
{
    // An index outside the rows gives an empty heading; worksAt gives null the same way.
    return index >= 0 && index < count() ? m_tiles[std::size_t(index)].heading : QString();
}

TitleListModel *DiscoverShelfModel::worksAt(int index) const
{
    return index >= 0 && index < count() ? m_tiles[std::size_t(index)].works : nullptr;
}

QVariant DiscoverShelfModel::tileData(const Entry &entry, int, int role) const
{
    switch (role) {
    case HeadingRole:
        return entry.heading;
    case RowRole:
        return entry.row;
    case ShelfKeyRole:
        return entry.key;
    case WorksRole:
        return QVariant::fromValue(entry.works);
    default:
        return {};
    }
}

// ---- DiscoverPageState ----

DiscoverPageState::DiscoverPageState(QObject *parent) : QObject(parent), m_shelves(new DiscoverShelfModel(this))
{
    // One controller per discover row, made up front and owned by the page, so rowController
    // always returns the same object for a row.
    for (auto &controller : m_rowControllers)
        controller = new TvPosterController(this);
}

TvPosterController *DiscoverPageState::rowController(int row) const
{
    if (row < 0 || row >= kDiscoverRowCount)
        return nullptr;
    return m_rowControllers[std::size_t(row)];
}

void DiscoverPageState::setHomeState(VelunarisHomeState *home)
{
    if (m_home == home)
        return;
    // Both old connections are dropped before rebinding; with a home, rebuild runs now and again
    // on each later contentChanged and layoutChanged.
    disconnect(m_contentConnection);
    disconnect(m_layoutConnection);
    m_home = home;
    if (home) {
        // The home state rebuilds on every store change and on its own
        // changes, then tells its content: the page follows it.
        m_contentConnection = connect(home, &VelunarisHomeState::contentChanged, this, &DiscoverPageState::rebuild);
        m_layoutConnection = connect(home, &VelunarisHomeState::layoutChanged, this, &DiscoverPageState::rebuild);
    }
    emit homeStateChanged();
    rebuild();
}

void DiscoverPageState::rebuild()
{
    AppData *store = m_home ? m_home->data() : nullptr;
    // Without a store the shelves are emptied and nothing else is touched.
    if (!store) {
        m_shelves->setShelves({});
        return;
    }
    // The store reaches the shelf model before setShelves, so the works models created by
    // makeEntry get it.
    m_shelves->setStore(store);
    // The television flag decides whether saga shelves are added.
    DiscoverContent page = discoverContent(*store, m_home->television());
    m_notice = page.notice;
    m_featured = page.featured ? WorkRef(*page.featured) : WorkRef();
    m_rows = page.rows;
    m_shelves->setShelves(std::move(page.shelves));
    emit contentChanged();
}

void DiscoverPageState::apply(const DiscoverFocus &focus)
{
    if (!m_home)
        return;
    switch (focus.target) {
    case DiscoverFocus::Stay:
        return;
    case DiscoverFocus::Search:
        m_home->navigation()->focusSearch();
        return;
    case DiscoverFocus::Feature:
        if (QQuickItem *banner = m_home->navigation()->featureFocus())
            banner->forceActiveFocus(Qt::OtherFocusReason);
        return;
    case DiscoverFocus::Row:
        // rowController gives null for a row outside the range, so a stray row number moves
        // nothing.
        if (TvPosterController *controller = rowController(focus.row)) {
            if (focus.index)
                controller->requestFocus(*focus.index);
            else
                controller->requestFocus();
        }
        return;
    }
}

// Reports the key as consumed even when the move is a stay.
bool DiscoverPageState::arrowUp(int from, int index)
{
    apply(discoverArrowUp(m_rows, from, index));
    return true;
}

bool DiscoverPageState::arrowDown(int from, int index)
{
    apply(discoverArrowDown(m_rows, from, index));
    return true;
}

// Up goes to search, down into the first row, left to the side menu; other keys return false for
// other handlers.
bool DiscoverPageState::bannerKey(int key)
{
    switch (key) {
    case Qt::Key_Up:
        return arrowUp(kDiscoverBanner);
    case Qt::Key_Down:
        return arrowDown(kDiscoverBanner);
    case Qt::Key_Left:
        if (m_home)
            m_home->navigation()->focusMenu();
        return true;
    default:
        return false;
    }
}

} // namespace velunaris
