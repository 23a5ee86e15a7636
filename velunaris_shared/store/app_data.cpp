#include "app_data.h"
#include "reply_fields.h"
#include "series_tracks.h"
#include "track_choice.h"

#include "cast_protocol.h"
#include "discovery.h"
#include "service_paths.h"
#include "tasks.h"
#include "worker.h"

#include <QCoroTimer>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QUrl>
#include <cmath>
#include <iterator>

namespace velunaris {

namespace {
// How long the first content frame of a warm start waits for the session.
constexpr std::chrono::milliseconds kFirstFrameAccountWait{2000};
} // namespace


using namespace replies;

namespace {

const QString kLocalCatalogShown = QStringLiteral("Catalogue local affiché. Actualisation indisponible.");

} // namespace

AppData::AppData(QObject *parent)
    : QObject(parent), castChanges(new ChangeNotifier(this)),
      m_account(m_bridge, AccountSession::Hooks{[this] { notify(); }, [this] { return m_personal.syncData(); },
                                                [this](const json::object &boot) { m_personal.adoptDeviceData(boot); }}),
      m_personal(m_bridge, m_account, [this] { notify(); }),
      m_cast(m_bridge, m_platform, m_titles, m_account, castChanges),
      m_launch(m_bridge, PlaybackLaunch::Context{m_titles, m_platform, m_version, m_serviceHost, m_servicePort}, m_account,
               m_personal, m_cast, [this] { notify(); })
{
}

void AppData::loadCatalog(json::value catalog)
{
    m_titles = groupCatalog(std::move(catalog));
}

void AppData::adoptCatalog(Catalog catalog)
{
    m_titles = std::move(catalog);
}

void AppData::finishLoading()
{
    // While start-up holds the first content for the session, the content
    // stays hidden; start-up shows it.
    if (!m_holdingFirstContent)
        m_loading = false;
    notify();
}

void AppData::adoptHostFacts(const json::object &boot)
{
    std::optional<QString> bootPlatform = optionalText(boot, "platform");
    std::optional<QString> bootVersion = optionalText(boot, "version");
    if (bootPlatform)
        m_platform = std::move(*bootPlatform);
    if (bootVersion)
        m_version = std::move(*bootVersion);
    // Stream addresses are checked against the service host the host
    // names; anything else than a text leaves it unknown.
    if (const json::value *host = boot.if_contains("serviceHost"); host && host->is_string())
        m_serviceHost = jsonText(*host);
    // The system's bottom inset: a whole number of logical pixels, up
    // to a fifth of a phone's height; anything else counts as none.
    if (const json::value *inset = boot.if_contains("safeAreaBottom"); inset && inset->is_int64()
        && inset->get_int64() >= 0 && inset->get_int64() <= 200)
        m_safeAreaBottom = int(inset->get_int64());
    if (const json::value *port = boot.if_contains("servicePort"); port && port->is_int64()
        && port->get_int64() > 0 && port->get_int64() < 65536)
        m_servicePort = int(port->get_int64());
}

void AppData::adoptStoredSettings(json::value stored)
{
    if (stored.is_object())
        m_settings = std::move(stored.get_object());
    if (const json::value *saved = m_settings.if_contains("preferences"); saved && saved->is_object())
        mergeInto(m_preferences, saved->get_object());
}

void AppData::loadCatalog(std::shared_ptr<const json::value> catalog)
{
    m_titles = groupCatalog(std::move(catalog));
}

QCoro::Task<> AppData::installCatalog(std::shared_ptr<const json::value> catalog)
{
    QPointer<AppData> self(this);
    QCoro::Task<Catalog> grouping = onWorker([catalog]() {
        Catalog grouped = groupCatalog(catalog);
        // The indexes the first screens read are worked out here too, not
        // on the interface's thread.
        (void)grouped.facts();
        releaseFreedMemory();
        return grouped;
    });
    Catalog grouped = co_await std::move(grouping);
    if (!self)
        co_return;
    Catalog previous = std::exchange(m_titles, std::move(grouped));
    // The search's words are worked out next, on a worker, while the
    // catalog shows: the first keystroke finds them ready (or waits for
    // the rest of them), instead of working them out itself.
    (void)QtConcurrent::run([catalog = m_titles]() mutable {
        catalog.prepareSearch();
        catalog = Catalog();
        releaseFreedMemory();
    });
    if (!previous.empty())
        (void)QtConcurrent::run([previous = std::move(previous)]() mutable {
            previous = Catalog();
            releaseFreedMemory();
        });
}

QCoro::Task<> AppData::start()
{
    QPointer<AppData> self(this);
    try {
        const json::value booted = co_await m_bridge.call(QStringLiteral("bootstrap"));
        if (!self)
            co_return;
        const json::object &boot = requireObject(booted, "bootstrap");
        adoptHostFacts(boot);

        co_await pollCast();
        if (!self)
            co_return;

        try {
            json::value stored = co_await m_bridge.call(QStringLiteral("settings.read"));
            if (!self)
                co_return;
            adoptStoredSettings(std::move(stored));
        } catch (...) {
            // Stored settings are optional: defaults stay.
        }
        if (!self)
            co_return;

        OrderedTextSet bootFavorites(textList(boot, "favorites"));
        std::vector<json::object> bootProgress = objectList(boot, "progress");
        adoptListAndProgress(std::move(bootFavorites), std::move(bootProgress));

        json::value cached = co_await m_bridge.call(QStringLiteral("cache.read"));
        if (!self)
            co_return;
        if (cached.is_object()) {
            co_await installCatalog(std::make_shared<const json::value>(std::move(cached)));
            if (!self)
                co_return;
        }

        // With a cached catalog, the first content frame waits a moment for
        // the session, so that the signed-in rows and the header's icons are
        // there from the start instead of moving in under the user's eyes.
        m_holdingFirstContent = !m_titles.empty();
        QCoro::Task<> refreshing = refresh();
        QCoro::Task<> restoring = restoreAccount();
        QCoro::Task<> checking = checkUpdate();
        if (m_holdingFirstContent && !m_accountRestored) {
            co_await signalOrLimit(this, &AppData::accountRestored, kFirstFrameAccountWait);
            if (!self)
                co_return;
        }
        m_holdingFirstContent = false;
        m_loading = m_titles.empty();
        notify();

        co_await refreshing;
        if (!self)
            co_return;
        co_await restoring;
        if (!self)
            co_return;
        co_await checking;
    } catch (...) {
        if (self)
            m_catalogError = errorMessage(std::current_exception());
    }
    if (!self)
        co_return;

    finishLoading();
    try {
        json::object ready;
        ready["titles"] = std::int64_t(m_titles.size());
        co_await m_bridge.call(QStringLiteral("ui.ready"), json::value(std::move(ready)));
    } catch (...) {
    }
}

QCoro::Task<> AppData::refresh()
{
    // One catalog request at a time: a refresh asked for while one runs
    // (the button during a timed refresh) waits for it, then ends as every
    // refresh does, loading cleared and listeners notified.
    QPointer<AppData> self(this);
    if (m_refreshing) {
        co_await untilSignal(m_refreshEnded, &ChangeNotifier::changed);
        if (!self)
            co_return;
        finishLoading();
        co_return;
    }
    m_refreshing = true;
    const auto done = qScopeGuard([&] {
        if (self) {
            m_refreshing = false;
            m_refreshEnded->notify();
        }
    });
    try {
        auto catalog = std::make_shared<const json::value>(co_await m_bridge.request(paths::catalog));
        if (!self)
            co_return;
        co_await installCatalog(catalog);
        if (!self)
            co_return;
        // The cache shares the document the catalog reads (it never
        // changes): no copy of the whole catalog.
        co_await m_bridge.writeCatalog(catalog);
        if (!self)
            co_return;
        m_catalogError.reset();
    } catch (...) {
        if (self)
            m_catalogError = m_titles.empty() ? errorMessage(std::current_exception()) : kLocalCatalogShown;
    }
    if (!self)
        co_return;
    finishLoading();
}

QCoro::Task<> AppData::restoreAccount()
{
    QPointer<AppData> self(this);
    co_await m_account.restoreAccount();
    if (!self)
        co_return;
    notify();
    if (!m_accountRestored) {
        m_accountRestored = true;
        emit accountRestored();
    }
}

QCoro::Task<> AppData::checkUpdate()
{
    QPointer<AppData> self(this);
    try {
        json::value offer = co_await m_bridge.call(QStringLiteral("update.check"));
        if (!self)
            co_return;
        if (offer.is_object())
            m_updateInfo = std::move(offer.get_object());
        else
            m_updateInfo.reset();
    } catch (...) {
        // No answer: keep what was known.
    }
    if (!self)
        co_return;
    notify();
}

void AppData::startRefresh()
{
    startTask(this, refresh(), TaskFailures::Ignore);
}

void AppData::startCheckUpdate()
{
    startTask(this, checkUpdate(), TaskFailures::Ignore);
}

void AppData::startPollCast()
{
    startTask(this, pollCast(), TaskFailures::Ignore);
}

bool AppData::isFavoriteAt(int groupIndex) const
{
    return groupIndex >= 0 && std::size_t(groupIndex) < m_titles.size() && isFavorite(m_titles[std::size_t(groupIndex)]);
}

bool AppData::isFollowedAt(int groupIndex) const
{
    return groupIndex >= 0 && std::size_t(groupIndex) < m_titles.size() && isFollowed(m_titles[std::size_t(groupIndex)]);
}

bool AppData::hasProgressAt(int groupIndex) const
{
    return groupIndex >= 0 && std::size_t(groupIndex) < m_titles.size()
           && lastProgress(m_titles[std::size_t(groupIndex)]).has_value();
}

QCoro::Task<> AppData::selectProfile(QString id)
{
    if (m_launch.launchingPlayback())
        co_return;
    co_await m_account.selectProfile(std::move(id));
}

// ---- Problem reports ----

json::object AppData::reportBody(const QString &issue) const
{
    json::object body;
    if (lastPlayback())
        body = *lastPlayback();
    body["platform"] = toJson(m_platform);
    body["version"] = toJson(m_version);
    body["issue"] = toJson(issue);
    return body;
}

QCoro::Task<QString> AppData::report(QString issue)
{
    const json::object answer = co_await m_bridge.request(paths::report, json::value(reportBody(issue)));
    const json::value *reference = answer.if_contains("reference");
    co_return reference ? jsonText(*reference) : QStringLiteral("null");
}

std::vector<TitleGroup> personalRecommendations(const AppData &store)
{
    return personalRecommendations(store.titles(), store.progress(), store.favorites().values());
}

} // namespace velunaris
