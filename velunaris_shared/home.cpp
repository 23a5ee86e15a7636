#include "home.h"

#include "app_shell.h"
#include "dialog_host.h"
#include "discovery.h"
#include "experience_widgets.h"
#include "notifications_sheet.h"

#include <QCoroSignal>
#include <QGuiApplication>
#include <QQuickWindow>
#include <chrono>

namespace velunaris {

namespace {

constexpr int kUpdateInterval = 1800 * 1000;
constexpr int kRefreshInterval = 600 * 1000;
constexpr int kCastInterval = 2 * 1000;

QQuickItem *findByName(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findByName(child, name))
            return found;
    }
    return nullptr;
}

bool isBackKey(int key)
{
    return key == Qt::Key_Back || key == Qt::Key_Escape;
}

} // namespace

VelunarisHomeState::VelunarisHomeState(QObject *parent)
    : QObject(parent), m_matches(new TitleListModel(this)), m_fresh(new TitleListModel(this))
{
    for (auto &controller : m_rowControllers)
        controller = new TvPosterController(this);
    m_updateTimer.setInterval(kUpdateInterval);
    m_refreshTimer.setInterval(kRefreshInterval);
    m_castTimer.setInterval(kCastInterval);
    connect(&m_updateTimer, &QTimer::timeout, this, &VelunarisHomeState::onUpdateTimer);
    connect(&m_refreshTimer, &QTimer::timeout, this, &VelunarisHomeState::onRefreshTimer);
    connect(&m_castTimer, &QTimer::timeout, this, &VelunarisHomeState::onCastTimer);
}

VelunarisHomeState::~VelunarisHomeState()
{
    m_updateTimer.stop();
    m_refreshTimer.stop();
    m_castTimer.stop();
    disconnect(m_lifecycle);
    disconnect(m_storeConnection);
}

void VelunarisHomeState::setStore(AppData *store)
{
    if (m_store == store)
        return;
    disconnect(m_storeConnection);
    m_store = store;
    m_matches->setStore(store);
    m_fresh->setStore(store);
    if (store) {
        m_storeConnection = connect(store, &AppData::changed, this, &VelunarisHomeState::storeNotified);
        startTimers();
    }
    m_television = television();
    emit storeChanged();
    emit layoutChanged();
    storeNotified();
}

void VelunarisHomeState::startTimers()
{
    if (m_updateTimer.isActive())
        return;
    m_updateTimer.start();
    m_refreshTimer.start();
    m_castTimer.start();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_appState = QGuiApplication::applicationState();
        m_lifecycle = connect(app, &QGuiApplication::applicationStateChanged, this,
                              &VelunarisHomeState::onApplicationStateChanged);
    }
}

void VelunarisHomeState::storeNotified()
{
    if (const bool tv = television(); tv != m_television) {
        m_television = tv;
        emit layoutChanged();
    }
    emit storeStateChanged();
    rebuild();
}

void VelunarisHomeState::setWindowWidth(qreal width)
{
    if (qFuzzyCompare(m_windowWidth, width))
        return;
    m_windowWidth = width;
    emit layoutChanged();
}

void VelunarisHomeState::rebuild()
{
    if (!m_store)
        return;
    const AppData &store = *m_store;
    switch (chooseContent(store, m_section, m_query, m_filters)) {
    case ContentKind::Loading:
        m_contentView = Loading;
        break;
    case ContentKind::Account:
        m_contentView = Account;
        break;
    case ContentKind::Discover:
        m_contentView = Discover;
        break;
    case ContentKind::CatalogGrid:
        m_contentView = CatalogGrid;
        break;
    case ContentKind::Failure:
        m_contentView = Failure;
        break;
    }
    m_matches->setWorks(m_contentView == CatalogGrid ? matchingWorks(store, m_section, m_query, m_filters)
                                                     : std::vector<TitleGroup>());

    // The discover page's featured work and newest works.
    WorkRef featured;
    for (const TitleGroup &group : store.titles()) {
        if (!group.backdrop().isEmpty()) {
            featured = WorkRef(group);
            break;
        }
    }
    if (!featured.valid() && !store.titles().empty())
        featured = WorkRef(store.titles().front());
    m_featured = featured;
    std::vector<TitleGroup> fresh(store.titles().begin(),
                                  store.titles().begin() + std::min<std::size_t>(20, store.titles().size()));
    m_fresh->setWorks(std::move(fresh));
    emit contentChanged();
}

// ---- search and filters ----

void VelunarisHomeState::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
    rebuild();
}

void VelunarisHomeState::setSearchText(const QString &text)
{
    if (m_searchText != text) {
        m_searchText = text;
        emit searchTextChanged();
    }
    setQuery(text);
}

void VelunarisHomeState::clearSearch()
{
    setSearchText(QString());
}

void VelunarisHomeState::setFilter(QString BrowseFilters::*field, const QString &value)
{
    if (m_filters.*field == value)
        return;
    m_filters.*field = value;
    emit filtersChanged();
    rebuild();
}

void VelunarisHomeState::resetFilters()
{
    if (m_filters.empty())
        return;
    m_filters = BrowseFilters();
    emit filtersChanged();
    rebuild();
}

void VelunarisHomeState::setMenuExpanded(bool expanded)
{
    if (m_menuExpanded == expanded)
        return;
    m_menuExpanded = expanded;
    emit menuExpandedChanged();
}

// ---- focus nodes ----

void VelunarisHomeState::setSearchFocus(QQuickItem *item)
{
    if (m_searchFocus == item)
        return;
    m_searchFocus = item;
    emit focusNodesChanged();
}

void VelunarisHomeState::setCatalogScope(QQuickItem *item)
{
    if (m_catalogScope == item)
        return;
    m_catalogScope = item;
    emit focusNodesChanged();
}

void VelunarisHomeState::setFeatureFocus(QQuickItem *item)
{
    if (m_featureFocus == item)
        return;
    m_featureFocus = item;
    emit focusNodesChanged();
}

void VelunarisHomeState::setMenu(QQuickItem *item)
{
    if (m_menu == item)
        return;
    m_menu = item;
    emit focusNodesChanged();
}

QQuickItem *VelunarisHomeState::menuFocus(int index) const
{
    if (index < 0 || index > 4)
        return nullptr;
    return findByName(m_menu, QStringLiteral("menu-") + QString::number(index));
}

TvPosterController *VelunarisHomeState::rowController(int row) const
{
    if (row < 0 || row >= int(m_rowControllers.size()))
        return nullptr;
    return m_rowControllers[std::size_t(row)];
}

void VelunarisHomeState::give(QQuickItem *item)
{
    if (item)
        item->forceActiveFocus(Qt::OtherFocusReason);
}

bool VelunarisHomeState::focusWithin(QQuickItem *scope) const
{
    if (!scope || !scope->window())
        return false;
    QQuickItem *focused = scope->window()->activeFocusItem();
    return focused && (focused == scope || scope->isAncestorOf(focused));
}

// ---- header ----

bool VelunarisHomeState::updateVisible() const
{
    return m_store && m_store->updateInfo().has_value();
}

QString VelunarisHomeState::updateTooltip() const
{
    if (m_store && m_store->updateInfo()) {
        const json::value *label = m_store->updateInfo()->if_contains("label");
        if (label && !label->is_null())
            return jsonText(*label);
    }
    return QStringLiteral("Mise à jour");
}

bool VelunarisHomeState::castVisible() const
{
    return m_store && m_store->supportsCast();
}

bool VelunarisHomeState::bellVisible() const
{
    return m_store && m_store->user().has_value();
}

bool VelunarisHomeState::bellRinging() const
{
    if (!m_store)
        return false;
    for (const json::object &record : currentNotifications(*m_store)) {
        const json::value *read = record.if_contains("readAt");
        if (!read || read->is_null())
            return true;
    }
    return false;
}

QString VelunarisHomeState::searchButtonLabel() const
{
    return m_query.isEmpty() ? QStringLiteral("Rechercher un film ou une série…") : m_query;
}

QString VelunarisHomeState::failureText() const
{
    if (m_store && m_store->catalogError())
        return *m_store->catalogError();
    return QStringLiteral("Le catalogue est momentanément indisponible.");
}

QString VelunarisHomeState::catalogNotice() const
{
    return m_store ? m_store->catalogError().value_or(QString()) : QString();
}

// ---- navigation ----

void VelunarisHomeState::navigate(int index)
{
    if (index < 0 || index > 4)
        return;
    const bool sectionChanges = m_section != index;
    m_section = index;
    const bool queryChanges = !m_query.isEmpty();
    m_query.clear();
    const bool textChanges = !m_searchText.isEmpty();
    m_searchText.clear();
    const bool filtersChange = !m_filters.empty();
    m_filters = BrowseFilters();
    if (sectionChanges)
        emit sectionChanged();
    if (queryChanges)
        emit queryChanged();
    if (textChanges)
        emit searchTextChanged();
    if (filtersChange)
        emit filtersChanged();
    rebuild();
    if (television())
        enterContentAfterFrame();
}

QCoro::Task<> VelunarisHomeState::enterContentAfterFrame()
{
    QPointer<VelunarisHomeState> self(this);
    QPointer<QQuickWindow> window(m_catalogScope ? m_catalogScope->window() : nullptr);
    if (window) {
        window->update();
        co_await qCoro(window.data(), &QQuickWindow::frameSwapped, std::chrono::milliseconds(100));
    }
    if (!self || !self->m_catalogScope)
        co_return;
    self->enterContent();
}

void VelunarisHomeState::enterContent()
{
    if (QQuickItem *first = firstFocusableIn(m_catalogScope))
        first->forceActiveFocus(Qt::OtherFocusReason);
}

void VelunarisHomeState::focusSearch()
{
    give(m_searchFocus);
}

void VelunarisHomeState::focusMenu()
{
    give(menuFocus(m_section));
}

void VelunarisHomeState::back()
{
    if (focusWithin(m_catalogScope) || focusWithin(m_searchFocus)) {
        focusMenu();
        return;
    }
    emit closeApplicationRequested();
}

bool VelunarisHomeState::menuKey(int index, int key)
{
    switch (key) {
    case Qt::Key_Right:
        enterContent();
        return true;
    case Qt::Key_Up:
        give(index == 0 ? m_searchFocus.data() : menuFocus(index - 1));
        return true;
    case Qt::Key_Down:
        give(menuFocus(std::min(index + 1, 4)));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Space:
        navigate(index);
        return true;
    default:
        return false;
    }
}

bool VelunarisHomeState::searchKey(int key)
{
    switch (key) {
    case Qt::Key_Down:
        enterContent();
        return true;
    case Qt::Key_Left:
        focusMenu();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Space:
        tvSearch();
        return true;
    default:
        return false;
    }
}

bool VelunarisHomeState::directionalKey(QQuickItem *root, int key)
{
    if (isBackKey(key)) {
        if (!television())
            return false;
        back();
        return true;
    }
    if (!television())
        return false;
    return moveFocusInDirection(root, key);
}

void VelunarisHomeState::featureFocused()
{
    QQuickItem *item = m_featureFocus;
    if (!item || !item->window())
        return;
    for (QQuickItem *p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        auto *content = p->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        const QRectF rect = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        scrollFlickableTo(p, true, rect.top(), Motion::instance().scroll());
    }
}

// ---- opening a work ----

void VelunarisHomeState::open(const WorkRef &work)
{
    if (!work.valid() || m_detailOpen)
        return;
    startTask(this, openTask(work), TaskFailures::Ignore);
}

QCoro::Task<> VelunarisHomeState::openTask(WorkRef work)
{
    QPointer<VelunarisHomeState> self(this);
    m_detailOpen = true;
    emit detailRequested(work);
    co_await qCoro(this, &VelunarisHomeState::detailPageClosed);
    if (!self)
        co_return;
    m_detailOpen = false;
    if (m_store && m_store->user()) {
        QPointer<AppData> store(m_store);
        try {
            co_await store->syncData();
        } catch (...) {
            // Ignored: the screen keeps what it shows.
        }
    }
}

void VelunarisHomeState::detailClosed()
{
    emit detailPageClosed();
}

// ---- search ----

void VelunarisHomeState::tvSearch()
{
    startTask(this, searchTask());
}

QCoro::Task<> VelunarisHomeState::searchTask()
{
    QPointer<VelunarisHomeState> self(this);
    DialogHost *dialogs = DialogHost::forContext(this);
    if (!dialogs || dialogs->isOpen())
        co_return;
    QVariantMap properties;
    properties.insert(QStringLiteral("initialQuery"), m_query);
    const std::optional<QVariant> answer = co_await dialogs->ask(QStringLiteral("TvSearchDialog"), properties);
    if (!self)
        co_return;
    if (answer)
        applySearch(answer->toString());
    else
        searchClosed();
}

void VelunarisHomeState::applySearch(const QString &result)
{
    const QString trimmed = result.trimmed();
    const bool textChanges = m_searchText != trimmed;
    m_searchText = trimmed;
    if (textChanges)
        emit searchTextChanged();
    if (m_query != trimmed) {
        m_query = trimmed;
        emit queryChanged();
        rebuild();
    }
    focusSearch();
}

void VelunarisHomeState::searchClosed()
{
    focusSearch();
}

void VelunarisHomeState::showNotifications()
{
    startTask(this, notificationsTask());
}

QCoro::Task<> VelunarisHomeState::notificationsTask()
{
    if (!m_store || m_notificationsOpen)
        co_return;
    QPointer<VelunarisHomeState> self(this);
    QPointer<AppData> store(m_store);
    m_notificationsOpen = true;
    // Its failures leave the records already loaded.
    co_await store->refreshDiscovery();
    if (!self)
        co_return;
    std::optional<QVariant> answer;
    try {
        DialogHost *dialogs = DialogHost::forContext(this);
        if (dialogs && store) {
            QVariantMap properties;
            properties.insert(QStringLiteral("store"), QVariant::fromValue(store.data()));
            answer = co_await dialogs->ask(QStringLiteral("NotificationsSheet"), properties);
        }
    } catch (...) {
        if (self)
            self->m_notificationsOpen = false;
        throw;
    }
    if (!self)
        co_return;
    m_notificationsOpen = false;
    // The sheet has closed: the work opens over the home screen.
    if (answer && store) {
        if (std::optional<TitleGroup> work = workOfEntry(*store, answer->toString()))
            open(WorkRef(std::move(*work)));
    }
}

void VelunarisHomeState::refresh()
{
    if (m_store)
        m_store->startRefresh();
}

// ---- update ----

void VelunarisHomeState::requestUpdate()
{
    if (m_store)
        startTask(this, installOfferedUpdate(this, *m_store));
}

// ---- timers and lifecycle ----

void VelunarisHomeState::onUpdateTimer()
{
    if (m_store)
        m_store->startCheckUpdate();
}

void VelunarisHomeState::onRefreshTimer()
{
    if (!m_store)
        return;
    if (!m_store->launchingPlayback())
        m_store->startRefresh();
    startTask(m_store, m_store->refreshDiscovery(), TaskFailures::Ignore);
}

void VelunarisHomeState::onCastTimer()
{
    if (m_store)
        m_store->startPollCast();
}

void VelunarisHomeState::onApplicationStateChanged(Qt::ApplicationState state)
{
    const Qt::ApplicationState previous = m_appState;
    m_appState = state;
    if (!m_store)
        return;
    const auto away = [](Qt::ApplicationState s) {
        return s == Qt::ApplicationSuspended || s == Qt::ApplicationHidden;
    };
    if (state == Qt::ApplicationActive && away(previous)) {
        m_store->startPollCast();
        m_store->startCheckUpdate();
        if (!m_store->launchingPlayback())
            m_store->startRefresh();
    } else if (away(state) && !away(previous)) {
        m_store->startPollCast();
    }
}

} // namespace velunaris
