#include "app_data.h"
#include "series_tracks.h"
#include "track_choice.h"

#include "cast_protocol.h"
#include "discovery.h"
#include "service_paths.h"
#include "tasks.h"
#include "worker.h"

#include <QCoroSignal>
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


namespace {

const QString kLocalCatalogShown = QStringLiteral("Catalogue local affiché. Actualisation indisponible.");

[[noreturn]] void malformed(std::string_view what)
{
    throw AppError(QStringLiteral("Réponse invalide : « %1 ».").arg(QString::fromUtf8(what.data(), qsizetype(what.size()))));
}

const json::object &requireObject(const json::value &value, std::string_view what)
{
    if (!value.is_object())
        malformed(what);
    return value.get_object();
}

// The texts of obj[key]; missing or null gives none, another type fails.
QStringList textList(const json::object &obj, std::string_view key)
{
    const json::value *v = obj.if_contains(key);
    if (!v || v->is_null())
        return {};
    if (!v->is_array())
        malformed(key);
    return jsonTexts(v);
}

// The text of obj[key]; missing or null gives none, another type fails.
std::optional<QString> optionalText(const json::object &obj, std::string_view key)
{
    const json::value *v = obj.if_contains(key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        malformed(key);
    return jsonText(*v);
}

// Copies of the objects in obj[key]; missing or null gives none, anything
// else than a list of objects fails.
std::vector<json::object> objectList(const json::object &obj, std::string_view key)
{
    const json::value *v = obj.if_contains(key);
    if (!v || v->is_null())
        return {};
    if (!v->is_array())
        malformed(key);
    std::vector<json::object> out;
    out.reserve(v->get_array().size());
    for (const auto &element : v->get_array()) {
        if (!element.is_object())
            malformed(key);
        out.push_back(element.get_object());
    }
    return out;
}

void mergeInto(json::object &target, const json::object &source)
{
    for (const auto &entry : source)
        target[entry.key()] = entry.value();
}

} // namespace

// ---- OrderedTextSet ----

OrderedTextSet::OrderedTextSet(const QStringList &texts)
{
    for (const auto &t : texts)
        insert(t);
}

void OrderedTextSet::insert(const QString &text)
{
    if (m_index.contains(text))
        return;
    m_index.insert(text);
    m_values.append(text);
}

void OrderedTextSet::remove(const QString &text)
{
    if (m_index.remove(text))
        m_values.removeOne(text);
}

// ---- AppData ----

AppData::AppData(QObject *parent) : QObject(parent), castChanges(new ChangeNotifier(this)) {}

json::object AppData::defaultPreferences()
{
    json::object p;
    p["animeAudio"] = "ja";
    p["animeSubtitles"] = "off";
    p["standardAudio"] = "fr";
    p["standardSubtitles"] = "off";
    p["preferredQuality"] = "auto";
    p["playbackSpeed"] = 1;
    p["autoplayNext"] = true;
    p["reduceMotion"] = false;
    p["subtitleSize"] = 1.0;
    p["subtitlePosition"] = "bottom";
    p["subtitleOutline"] = 2;
    p["subtitleDelayMs"] = 0;
    // Intro, recap and credits: "ask" shows a prompt, "auto" skips, "never" neither.
    p["skipSegments"] = "ask";
    return p;
}

// Text form of the signed-in user's id; "null" when there is none.
QString AppData::userIdText() const
{
    if (m_user) {
        if (const json::value *id = m_user->if_contains("id"))
            return jsonText(*id);
    }
    return QStringLiteral("null");
}

QString AppData::currentDiscoveryOwner() const
{
    return userIdText() + QLatin1Char(':') + m_profileId;
}

QString AppData::rememberedProfileKey() const
{
    return QStringLiteral("profile:") + userIdText();
}

bool AppData::reduceMotionPreference() const
{
    const json::value *v = m_preferences.if_contains("reduceMotion");
    return v && v->is_bool() && v->get_bool();
}

void AppData::loadCatalog(json::value catalog)
{
    m_titles = groupCatalog(std::move(catalog));
}

void AppData::adoptCatalog(Catalog catalog)
{
    m_titles = std::move(catalog);
}

void AppData::adoptListAndProgress(OrderedTextSet favorites, std::vector<json::object> progress)
{
    m_favorites = std::move(favorites);
    m_progress = std::move(progress);
}

void AppData::finishLoading()
{
    // While start-up holds the first content for the session, the content
    // stays hidden; start-up shows it.
    if (!m_holdingFirstContent)
        m_loading = false;
    notify();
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
    });
    if (!previous.empty())
        (void)QtConcurrent::run([previous = std::move(previous)]() mutable { previous = Catalog(); });
}

QCoro::Task<> AppData::start()
{
    QPointer<AppData> self(this);
    try {
        const json::value booted = co_await m_bridge.call(QStringLiteral("bootstrap"));
        if (!self)
            co_return;
        const json::object &boot = requireObject(booted, "bootstrap");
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

        co_await pollCast();
        if (!self)
            co_return;

        try {
            json::value stored = co_await m_bridge.call(QStringLiteral("settings.read"));
            if (!self)
                co_return;
            if (stored.is_object())
                m_settings = std::move(stored.get_object());
            if (const json::value *saved = m_settings.if_contains("preferences"); saved && saved->is_object())
                mergeInto(m_preferences, saved->get_object());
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
            co_await qCoro(this, &AppData::accountRestored, kFirstFrameAccountWait);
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
        co_await qCoro(m_refreshEnded, &ChangeNotifier::changed);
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
    try {
        const json::object session = co_await m_bridge.request(paths::checkSession);
        if (!self)
            co_return;
        const json::value *authenticated = session.if_contains("authenticated");
        const json::value *account = session.if_contains("user");
        if (authenticated && authenticated->is_bool() && authenticated->get_bool() && account && account->is_object())
            m_user = account->get_object();
        else
            m_user.reset();
        if (m_user) {
            co_await loadProfiles();
            if (!self)
                co_return;
            co_await syncData();
        }
    } catch (...) {
        // Restoring the session is best effort; what was set stays.
    }
    if (!self)
        co_return;
    notify();
    if (!m_accountRestored) {
        m_accountRestored = true;
        emit accountRestored();
    }
}

QCoro::Task<> AppData::loadProfiles()
{
    QPointer<AppData> self(this);
    const json::object reply = co_await m_bridge.request(paths::profiles);
    if (!self)
        co_return;
    m_profiles = objectList(reply, "profiles");
    QString remembered = QStringLiteral("main");
    if (const json::value *v = m_settings.if_contains(json::string_view(rememberedProfileKey().toStdString()));
        v && !v->is_null())
        remembered = jsonText(*v);
    const bool listed = std::any_of(m_profiles.begin(), m_profiles.end(),
                                    [&](const json::object &p) { return textOf(p, "id") == remembered; });
    m_profileId = listed ? remembered : QStringLiteral("main");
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

QCoro::Task<> AppData::syncData()
{
    QPointer<AppData> self(this);
    const QString owner = currentDiscoveryOwner();
    const json::object reply = co_await m_bridge.request(paths::getData(m_profileId));
    // The user or profile changed meanwhile: this answer is someone else's.
    if (!self || currentDiscoveryOwner() != owner)
        co_return;
    OrderedTextSet newFavorites(textList(reply, "favorites"));
    std::vector<json::object> newProgress = objectList(reply, "progress");
    adoptListAndProgress(std::move(newFavorites), std::move(newProgress));
    if (const json::value *prefs = reply.if_contains("preferences"); prefs && prefs->is_object())
        mergeInto(m_preferences, prefs->get_object());
    notify();
    co_await refreshDiscovery();
}

QCoro::Task<> AppData::refreshDiscovery()
{
    if (!m_user)
        co_return;
    QPointer<AppData> self(this);
    const QString owner = currentDiscoveryOwner();
    try {
        const json::object reply = co_await m_bridge.request(paths::discoveryList(m_profileId));
        // The user or profile changed meanwhile: this answer is someone else's.
        if (!self || currentDiscoveryOwner() != owner)
            co_return;
        OrderedTextSet newFollows(textList(reply, "follows"));
        std::vector<json::object> newNotifications = objectList(reply, "notifications");
        m_follows = std::move(newFollows);
        m_discoveryNotifications = std::move(newNotifications);
        m_discoveryOwner = owner;
        notify();
    } catch (...) {
        // Background refresh: nothing changes on failure.
    }
}

namespace {

bool castFlag(const json::object &status, std::string_view key)
{
    const json::value *v = status.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

} // namespace

bool AppData::supportsCast() const
{
    return m_platform == QLatin1String("mobile") || m_platform == QLatin1String("ios");
}

QCoro::Task<> AppData::pollCast()
{
    if (!supportsCast() || m_castBusy)
        co_return;
    if (m_castPollRunning) {
        m_castPollPending = true;
        co_return;
    }
    const int generation = m_castGeneration;
    m_castPollRunning = true;
    QPointer<AppData> self(this);
    try {
        const json::value status = co_await m_bridge.call(QStringLiteral("cast.status"));
        if (!self)
            co_return;
        acceptCastStatus(status, generation);
    } catch (...) {
    }
    if (!self)
        co_return;
    m_castPollRunning = false;
    if (m_castPollPending) {
        m_castPollPending = false;
        co_await pollCast();
    }
}

void AppData::acceptCastStatus(const json::value &status, int generation)
{
    if (!status.is_object() || m_castBusy || m_castGeneration != generation)
        return;
    if (jsonBytes(status) == jsonBytes(m_castStatus))
        return;
    m_castStatus = status.get_object();
    m_castStatusAt = std::chrono::steady_clock::now();
    castChanges->notify();
    // A host that numbers its statuses passes them on as the TV pushes them.
    const json::value *revision = m_castStatus.if_contains("revision");
    if (revision && revision->is_int64() && !m_castWatching && !m_castWatchRefused && castVisible())
        startTask(this, watchCast(), TaskFailures::Ignore);
}

QCoro::Task<> AppData::watchCast()
{
    QPointer<AppData> self(this);
    m_castWatching = true;
    while (supportsCast() && castVisible()) {
        const json::value *revision = m_castStatus.if_contains("revision");
        if (!revision || !revision->is_int64())
            break;
        json::object arguments;
        arguments["since"] = revision->get_int64();
        const int generation = m_castGeneration;
        json::value answer;
        std::optional<json::value> request = json::value(std::move(arguments));
        const QString method = QStringLiteral("cast.watch");
        try {
            answer = co_await m_bridge.call(method, std::move(request));
        } catch (...) {
            if (self)
                m_castWatchRefused = true;
        }
        if (!self)
            co_return;
        const json::value *status = answer.is_object() ? answer.get_object().if_contains("status") : nullptr;
        if (!status || !status->is_object()) {
            // Not a host that passes statuses on: the polls go on alone.
            m_castWatchRefused = true;
            break;
        }
        if (m_castBusy || m_castGeneration != generation) {
            // A command runs: its own poll brings the state that follows it.
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
            if (!self)
                co_return;
            continue;
        }
        acceptCastStatus(*status, generation);
    }
    m_castWatching = false;
}

bool AppData::castConnected() const
{
    const json::value *connected = m_castStatus.if_contains("connected");
    return connected && connected->is_bool() && connected->get_bool();
}

bool AppData::castVisible() const
{
    const json::value *suspended = m_castStatus.if_contains("suspended");
    return supportsCast() && (castConnected() || (suspended && suspended->is_bool() && suspended->get_bool()));
}

json::object AppData::castData() const
{
    const json::value *data = m_castStatus.if_contains("data");
    return data && data->is_object() ? data->get_object() : json::object();
}

double AppData::castTime() const
{
    double position = castPosition(m_castStatus);
    // (A status put in place without coming from the host has no time.)
    if (castPlaying() && m_castStatusAt != std::chrono::steady_clock::time_point()) {
        const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_castStatusAt).count();
        position += std::clamp(since, 0.0, kCastClockReach);
        const double duration = castNumber(castData().if_contains("duration"));
        if (duration > 0)
            position = std::min(position, duration);
    }
    return position;
}

bool AppData::castPlaying() const
{
    return castConnected() && castFlag(m_castStatus, "hasMedia") && !castFlag(m_castStatus, "paused")
           && !castFlag(m_castStatus, "buffering") && !castFlag(m_castStatus, "loading");
}

json::object AppData::castResumeOffer() const
{
    const json::value *offer = m_castStatus.if_contains("resume");
    if (!supportsCast() || !castConnected() || !offer || !offer->is_object() || offer->get_object().empty())
        return {};
    if (jsonBytes(*offer) == m_castResumeDismissed)
        return {};
    return offer->get_object();
}

void AppData::dismissCastResume()
{
    const json::value *offer = m_castStatus.if_contains("resume");
    if (!offer || !offer->is_object())
        return;
    m_castResumeDismissed = jsonBytes(*offer);
    castChanges->notify();
}

QCoro::Task<> AppData::castResume()
{
    json::object offer = castResumeOffer();
    if (offer.empty())
        throw AppError(QStringLiteral("Aucune reprise n’est proposée."));
    co_await castLoad(std::move(offer), true);
}

namespace {

// The same media on the TV: same file, title, season and episode.
bool sameCastMedia(const json::object &a, const json::object &b)
{
    for (const char *key : {"fileId", "mediaId", "season", "episode"}) {
        const json::value *x = a.if_contains(key);
        const json::value *y = b.if_contains(key);
        if ((x || y) && !sameRecordValue(x, y))
            return false;
    }
    return true;
}

} // namespace

QCoro::Task<bool> AppData::castCompletion(json::object data)
{
    QPointer<AppData> self(this);
    if (data.empty())
        co_return false;
    // A title launched on the TV after this one ends the wait, even the same one.
    const int launches = m_castLaunches;
    while (true) {
        if (m_castLaunches != launches)
            co_return false;
        const json::value *completed = m_castStatus.if_contains("completed");
        if (completed && completed->is_object() && sameCastMedia(completed->get_object(), data))
            co_return true;
        if (!castVisible())
            co_return false;
        // While the link is down the TV may well go on: wait for it.
        if (castConnected() && !m_castBusy) {
            if (castFlag(m_castStatus, "hasMedia")) {
                if (!sameCastMedia(castData(), data))
                    co_return false;
            } else if (!castFlag(m_castStatus, "loading")) {
                co_return false;
            }
        }
        // The next change, or a look again a minute later. (A timer woken by
        // the notifier rather than a queued wait on it: several changes in
        // one turn wake this once.)
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(60000);
        QObject::connect(castChanges, &ChangeNotifier::changed, &wake, [&wake] { wake.start(0); });
        co_await wake;
        if (!self)
            co_return false;
    }
}

QCoro::Task<> AppData::castCommand(QString action)
{
    json::object arguments;
    arguments["action"] = toJson(action);
    co_await castRun(QStringLiteral("cast.control"), std::move(arguments));
}

QCoro::Task<> AppData::castLoad(json::object payload, bool autoplay, std::optional<json::object> localArgs)
{
    json::object arguments;
    arguments["data"] = std::move(payload);
    arguments["autoplay"] = autoplay;
    if (localArgs)
        arguments["localArgs"] = std::move(*localArgs);
    co_await castRun(QStringLiteral("cast.load"), std::move(arguments));
}

QCoro::Task<> AppData::castSeek(double position, std::optional<int> audio, std::optional<int> subtitle)
{
    json::object payload = castReload(castData(), audio, subtitle, position);
    const json::value *paused = m_castStatus.if_contains("paused");
    const bool autoplay = !(paused && paused->is_bool() && paused->get_bool());
    const json::object loaded = payload;
    QPointer<AppData> self(this);
    const seriesTracks::Owner trackOwner = seriesTracks::ownerOf(*this);
    co_await castLoad(std::move(payload), autoplay);
    // A track picked on the TV is kept for the series' next episodes.
    if (!self || (!audio && !subtitle) || textOf(loaded, "kind") != QLatin1String("serie"))
        co_return;
    const QString mediaId = textOf(loaded, "mediaId");
    QString seriesKey;
    for (const auto &group : m_titles)
        for (const auto &item : group.items())
            if (item.id() == mediaId)
                seriesKey = seriesTracks::keyOf(item);
    if (seriesKey.isEmpty())
        co_return;
    try {
        co_await seriesTracks::remember(trackOwner, seriesKey, castPayloadTracks(loaded));
    } catch (...) {
        // The TV plays the track; only the next episodes miss it.
    }
}

QCoro::Task<> AppData::castRun(QString method, json::object arguments)
{
    if (m_castBusy)
        throw AppError(QStringLiteral("Une commande Chromecast est déjà en cours."));
    // Any status asked before this command is stale from now on.
    ++m_castGeneration;
    m_castBusy = true;
    m_castError.reset();
    castChanges->notify();

    QPointer<AppData> self(this);
    std::exception_ptr failure;
    try {
        co_await m_bridge.call(method, json::value(std::move(arguments)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    m_castBusy = false;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const HostError &e) {
            m_castError = e.message().isEmpty() ? std::nullopt : std::optional<QString>(e.message());
        } catch (...) {
            m_castError = errorMessage(failure);
        }
        castChanges->notify();
        std::rethrow_exception(failure);
    }
    castChanges->notify();
    co_await pollCast();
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

// ---- Personal list, follows, notifications and watch progress ----

namespace {

const QString kFollowNeedsAccount = QStringLiteral("Connectez-vous pour suivre les nouveautés.");
const QString kMarkNeedsAccount = QStringLiteral("Connecte-toi pour marquer un titre comme vu.");

double numberOr0(const json::object &record, std::string_view key)
{
    const json::value *v = record.if_contains(key);
    return v ? jsonNumber(*v).value_or(0.0) : 0.0;
}

bool isTrue(const json::object &record, std::string_view key)
{
    const json::value *v = record.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

// A record still worth resuming: started, not finished, below 95 %.
bool resumable(const json::object &record)
{
    return numberOr0(record, "currentTime") > 0 && !isTrue(record, "isCompleted")
           && numberOr0(record, "percentage") < 95;
}

json::value valueOrNull(const json::object &record, std::string_view key)
{
    const json::value *v = record.if_contains(key);
    return v ? *v : json::value(nullptr);
}

json::object catalogAndProfile(const QString &catalogId, const QString &profileId)
{
    json::object body;
    body["catalogId"] = toJson(catalogId);
    body["profileId"] = toJson(profileId);
    return body;
}

} // namespace

bool AppData::isFavorite(const TitleGroup &group) const
{
    return std::any_of(group.items().begin(), group.items().end(),
                       [&](const TitleItem &item) { return m_favorites.contains(item.id()); });
}

QCoro::Task<> AppData::toggleFavorite(TitleGroup group)
{
    QPointer<AppData> self(this);
    const QString id = group.primary().id();
    if (!m_user) {
        const OrderedTextSet before = m_favorites;
        if (isFavorite(group)) {
            for (const auto &item : group.items())
                m_favorites.remove(item.id());
        } else {
            m_favorites.insert(id);
        }
        const OrderedTextSet saving = m_favorites;
        json::array ids;
        ids.reserve(std::size_t(saving.size()));
        for (const auto &value : saving.values())
            ids.push_back(toJson(value));
        json::object arguments;
        arguments["ids"] = std::move(ids);
        try {
            co_await m_bridge.call(QStringLiteral("favorites.save"), json::value(std::move(arguments)));
        } catch (...) {
            // The device kept the old list: so does the screen, unless
            // another change came in meanwhile.
            if (self && m_favorites == saving)
                m_favorites = before;
            throw;
        }
        if (!self)
            co_return;
        notify();
        co_return;
    }
    co_await m_bridge.request(paths::toggleFavorite, json::value(catalogAndProfile(id, m_profileId)));
    if (!self)
        co_return;
    co_await syncData();
}

const OrderedTextSet &AppData::followed() const
{
    static const OrderedTextSet none;
    return m_discoveryOwner == currentDiscoveryOwner() ? m_follows : none;
}

const std::vector<json::object> &AppData::notifications() const
{
    static const std::vector<json::object> none;
    return m_discoveryOwner == currentDiscoveryOwner() ? m_discoveryNotifications : none;
}

bool AppData::isFollowed(const TitleGroup &group) const
{
    const OrderedTextSet &current = followed();
    return std::any_of(group.items().begin(), group.items().end(),
                       [&](const TitleItem &item) { return current.contains(item.id()); });
}

QCoro::Task<> AppData::toggleFollow(TitleGroup group)
{
    if (!m_user)
        throw AppError(kFollowNeedsAccount);
    const OrderedTextSet &current = followed();
    const auto found = std::find_if(group.items().begin(), group.items().end(),
                                    [&](const TitleItem &item) { return current.contains(item.id()); });
    const bool following = found != group.items().end();
    const QString id = following ? found->id() : group.primary().id();
    QPointer<AppData> self(this);
    co_await m_bridge.request(following ? paths::unfollow : paths::follow, json::value(catalogAndProfile(id, m_profileId)));
    if (!self)
        co_return;
    co_await refreshDiscovery();
}

QCoro::Task<> AppData::readNotification(QString id)
{
    json::object body;
    body["id"] = toJson(id);
    body["profileId"] = toJson(m_profileId);
    QPointer<AppData> self(this);
    co_await m_bridge.request(paths::discoveryRead, json::value(std::move(body)));
    if (!self)
        co_return;
    co_await refreshDiscovery();
}

std::optional<json::object> AppData::lastProgress(const TitleGroup &group) const
{
    QSet<QString> ids;
    for (const auto &item : group.items())
        ids.insert(item.id());
    const json::object *newest = newestProgress(
        [&](const json::object &record) { return ids.contains(textOf(record, "catalogId")) && resumable(record); });
    if (!newest)
        return std::nullopt;
    return *newest;
}

QSet<QString> AppData::resumableIds() const
{
    QSet<QString> ids;
    for (const auto &record : m_progress)
        if (resumable(record))
            ids.insert(textOf(record, "catalogId"));
    return ids;
}

QCoro::Task<> AppData::markWatched(TitleItem item, std::optional<json::object> episode, std::optional<int> season)
{
    if (!m_user)
        throw AppError(kMarkNeedsAccount);
    const json::object &raw = item.raw();
    json::object entry;
    entry["catalogId"] = valueOrNull(raw, "id");
    entry["title"] = valueOrNull(raw, "title");
    entry["cover"] = valueOrNull(raw, "cover");
    entry["type"] = valueOrNull(raw, "kind");
    if (item.series()) {
        entry["season"] = season ? json::value(*season) : json::value(nullptr);
        entry["episode"] = episode ? valueOrNull(*episode, "episode") : json::value(nullptr);
    }
    entry["episodeTitle"] = toJson(episode ? textOf(*episode, "title") : QString());
    json::object body;
    body["profileId"] = toJson(m_profileId);
    body["item"] = std::move(entry);
    QPointer<AppData> self(this);
    co_await m_bridge.request(paths::markWatched, json::value(std::move(body)));
    if (!self)
        co_return;
    co_await syncData();
}

QCoro::Task<> AppData::removeProgress(QString key)
{
    json::object body;
    body["key"] = toJson(key);
    body["profileId"] = toJson(m_profileId);
    QPointer<AppData> self(this);
    co_await m_bridge.request(paths::removeProgress, json::value(std::move(body)));
    if (!self)
        co_return;
    co_await syncData();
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

bool AppData::hasUnreadNotifications() const
{
    const auto &list = notifications();
    return std::any_of(list.begin(), list.end(), [](const json::object &n) {
        const json::value *readAt = n.if_contains("readAt");
        return !readAt || readAt->is_null();
    });
}

// ---- Account, profiles and preferences ----

namespace {

const QString kRefused = QStringLiteral("Connexion refusée.");

bool isTrueValue(const json::value *v)
{
    return v && v->is_bool() && v->get_bool();
}

} // namespace

QCoro::Task<> AppData::authenticate(QString username, QString password, bool registerAccount)
{
    json::object body;
    body["username"] = toJson(username.trimmed());
    body["password"] = toJson(password);
    QPointer<AppData> self(this);
    json::object reply = co_await m_bridge.request(registerAccount ? paths::registration : paths::login,
                                                 json::value(std::move(body)));
    if (!self)
        co_return;
    if (!isTrueValue(reply.if_contains("authenticated")))
        throw AppError(kRefused);
    const json::value *account = reply.if_contains("user");
    if (!account || !account->is_object())
        malformed("user");
    m_user = account->get_object();
    try {
        co_await loadProfiles();
        if (!self)
            co_return;
        co_await syncData();
    } catch (...) {
        // Signed in all the same, with whatever was loaded.
    }
    if (!self)
        co_return;
    notify();
}

json::object AppData::devicePreferences() const
{
    json::object out = defaultPreferences();
    if (const json::value *saved = m_settings.if_contains("preferences"); saved && saved->is_object())
        mergeInto(out, saved->get_object());
    return out;
}

QCoro::Task<> AppData::logout()
{
    QPointer<AppData> self(this);
    co_await m_bridge.request(paths::logout, json::value(json::object()));
    if (!self)
        co_return;
    m_user.reset();
    m_profiles.clear();
    m_profileId = QStringLiteral("main");
    try {
        const json::value booted = co_await m_bridge.call(QStringLiteral("bootstrap"));
        if (!self)
            co_return;
        const json::object &boot = requireObject(booted, "bootstrap");
        OrderedTextSet deviceFavorites(textList(boot, "favorites"));
        std::vector<json::object> deviceProgress = objectList(boot, "progress");
        adoptListAndProgress(std::move(deviceFavorites), std::move(deviceProgress));
    } catch (...) {
        // Signed out all the same: the screens must show it. The list,
        // progress and preferences stay until the next sign-out or start.
        if (self)
            notify();
        throw;
    }
    m_preferences = devicePreferences();
    notify();
}

QCoro::Task<> AppData::selectProfile(QString id)
{
    if (m_launchingPlayback)
        co_return;
    const bool listed =
        std::any_of(m_profiles.begin(), m_profiles.end(), [&](const json::object &p) { return textOf(p, "id") == id; });
    if (!listed)
        co_return;
    const QString previous = m_profileId;
    m_profileId = id;
    QPointer<AppData> self(this);
    try {
        co_await syncData();
    } catch (...) {
        if (self && m_profileId == id)
            m_profileId = previous;
        throw;
    }
    if (!self)
        co_return;
    m_settings[json::string_view(rememberedProfileKey().toStdString())] = toJson(id);
    json::object save;
    save["value"] = m_settings;
    co_await m_bridge.call(QStringLiteral("settings.save"), json::value(std::move(save)));
    if (!self)
        co_return;
    notify();
}

QCoro::Task<> AppData::createProfile(QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return;
    json::object body;
    body["name"] = toJson(trimmed);
    QPointer<AppData> self(this);
    co_await m_bridge.request(paths::profileCreate, json::value(std::move(body)));
    if (!self)
        co_return;
    co_await loadProfiles();
    if (!self)
        co_return;
    notify();
}

QCoro::Task<> AppData::setPreference(QString key, json::value value)
{
    QPointer<AppData> self(this);
    const QString owner = currentDiscoveryOwner();
    json::object next = m_preferences;
    next[json::string_view(key.toStdString())] = std::move(value);
    if (!m_user) {
        m_settings["preferences"] = next;
        json::object save;
        save["value"] = m_settings;
        co_await m_bridge.call(QStringLiteral("settings.save"), json::value(std::move(save)));
    } else {
        json::object body;
        body["preferences"] = next;
        body["profileId"] = toJson(m_profileId);
        co_await m_bridge.request(paths::updatePreferences, json::value(std::move(body)));
    }
    // Saved for the account and profile it was chosen for; another one
    // selected meanwhile keeps its own preferences.
    if (!self || currentDiscoveryOwner() != owner)
        co_return;
    m_preferences = std::move(next);
    notify();
}

// ---- Playback ----

namespace {

const QString kNoStream = QStringLiteral("Ce titre ne possède pas de flux disponible.");
const QString kTvReconnecting =
    QStringLiteral("Reconnexion à la TV en cours. Aucun lecteur local ne sera lancé en parallèle.");
constexpr double kLongestPosition = 604800; // seven days, in seconds

// The path with its "." and ".." segments resolved, as a server reads it.
QString withoutDotSegments(const QString &path)
{
    QStringList out;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &segment = segments.at(i);
        const bool last = i == segments.size() - 1;
        if (segment == QLatin1String(".")) {
            if (last)
                out.append(QString());
        } else if (segment == QLatin1String("..")) {
            if (out.size() > 1)
                out.removeLast();
            if (last)
                out.append(QString());
        } else {
            out.append(segment);
        }
    }
    QString resolved = out.join(QLatin1Char('/'));
    if (!resolved.startsWith(QLatin1Char('/')))
        resolved.prepend(QLatin1Char('/'));
    return resolved;
}

bool sameInt(const json::value *value, int number)
{
    const json::value n(number);
    return sameRecordValue(value, &n);
}

const json::value *episodeOf(const json::object &source)
{
    return source.if_contains("episode");
}

struct Variant {
    TitleItem item;
    json::object source;
};

// Results of the fetches of the other versions, filled as they answer,
// until all have answered or the time is up.
struct VariantFetches {
    std::vector<std::optional<json::object>> sources;
    std::size_t remaining = 0;
    bool over = false;
    std::coroutine_handle<> waiter;

    void finish()
    {
        if (over)
            return;
        over = true;
        // The launch goes on from the event loop, never inside a fetch.
        if (std::coroutine_handle<> h = std::exchange(waiter, {}))
            QTimer::singleShot(0, [h] { h.resume(); });
    }

    auto operator co_await()
    {
        struct Awaiter {
            VariantFetches *fetches;
            bool await_ready() const noexcept { return fetches->over; }
            void await_suspend(std::coroutine_handle<> h) noexcept { fetches->waiter = h; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
};

// One other version's play source for the same episode, or none.
QCoro::Task<> fetchVariant(NativeBridge bridge, std::shared_ptr<VariantFetches> fetches, std::size_t index,
                           TitleItem item, bool series, int season, json::value episode, QString serviceHost)
{
    try {
        const json::object record = co_await bridge.request(paths::catalogEntry(item.id()));
        const json::value *id = record.if_contains("id");
        if (id && jsonText(*id) == item.id()) {
            std::optional<json::object> source;
            if (!series) {
                source = record;
            } else {
                const std::vector<json::object> seasons = jsonObjects(record.if_contains("seasons"));
                const auto inSeason = std::find_if(seasons.begin(), seasons.end(), [&](const json::object &s) {
                    return sameInt(s.if_contains("season"), season);
                });
                if (inSeason != seasons.end()) {
                    const std::vector<json::object> episodes = jsonObjects(inSeason->if_contains("episodes"));
                    const auto found = std::find_if(episodes.begin(), episodes.end(), [&](const json::object &e) {
                        return sameRecordValue(e.if_contains("episode"), &episode);
                    });
                    if (found != episodes.end())
                        source = *found;
                }
            }
            if (source && !fetches->over && streamAddressValid(TitleItem::stream(*source), serviceHost))
                fetches->sources[index] = std::move(source);
        }
    } catch (...) {
        // A version that cannot be fetched is left out.
    }
    if (--fetches->remaining == 0)
        fetches->finish();
}

} // namespace

bool streamAddressValid(const QString &address, const QString &serviceHost)
{
    if (serviceHost.isEmpty() || address.isEmpty())
        return false;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return false;
    if (url.host().isEmpty() || url.host().compare(serviceHost, Qt::CaseInsensitive) != 0)
        return false;
    // Read as the server will: percent-decoded, dot segments resolved, so
    // that "/stream/../api/…" and "/stream/%2e%2e/api/…" are not taken for
    // streams.
    const QString path = withoutDotSegments(url.path(QUrl::FullyDecoded));
    return path.startsWith(QLatin1String("/stream/")) || path.startsWith(QLatin1String("/hls/"));
}

QString progressKeyOf(const TitleItem &item, int season, const json::object &source)
{
    if (!item.series())
        return QStringLiteral("film:") + item.id();
    const json::value *episode = episodeOf(source);
    return QStringLiteral("series:%1:s%2:e%3")
        .arg(item.id(), QString::number(season), episode ? jsonText(*episode) : QStringLiteral("null"));
}

namespace {

// The other versions of `group` that can play the same episode as
// `selected`, all asked at once; those that answer within `limit` with a
// stream of the service, in the work's order.
QCoro::Task<std::vector<Variant>> otherVersions(NativeBridge bridge, TitleGroup group, TitleItem selected,
                                                json::object source, int season, QString serviceHost,
                                                std::chrono::milliseconds limit)
{
    std::vector<TitleItem> others;
    for (const auto &item : group.items())
        if (item.id() != selected.id())
            others.push_back(item);
    std::vector<Variant> found;
    if (others.empty())
        co_return found;
    auto fetches = std::make_shared<VariantFetches>();
    fetches->sources.resize(others.size());
    fetches->remaining = others.size();
    const json::value *episodeValue = episodeOf(source);
    const json::value episode = episodeValue ? *episodeValue : json::value();
    for (std::size_t i = 0; i < others.size(); ++i)
        startTask(nullptr, fetchVariant(bridge, fetches, i, others[i], selected.series(), season, episode, serviceHost),
                  TaskFailures::Ignore);
    QTimer::singleShot(limit, [fetches] { fetches->finish(); });
    co_await *fetches;
    for (std::size_t i = 0; i < others.size(); ++i)
        if (fetches->sources[i])
            found.push_back({others[i], *fetches->sources[i]});
    co_return found;
}

// Where the playback starts: the position of a version switch, else where
// the record left it, as the record has it (754 stays 754), unless the work
// was finished there (completed, or 95 % seen); else the start.
json::value startPosition(const json::object *resume, std::optional<double> switchPosition)
{
    if (switchPosition)
        return *switchPosition;
    if (resume && !isTrue(*resume, "isCompleted") && numberOr0(*resume, "percentage") < 95) {
        const json::value *position = resume->if_contains("currentTime");
        if (position && jsonNumber(*position))
            return *position;
    }
    return 0.0;
}

// The player stopped to play another version from where it was.
struct VersionSwitch {
    Variant variant;
    double position;
    bool paused;
    std::optional<double> speed; // what played goes on in the other version
    json::object tracks;
};

// The switch the player's reply asks for, when it names another known
// version and a plausible position.
std::optional<VersionSwitch> versionSwitch(const json::value &result, const std::vector<Variant> &variants,
                                           const QString &playing)
{
    if (!result.is_object())
        return std::nullopt;
    const json::object &reply = result.get_object();
    const json::value *requested = reply.if_contains("versionRequested");
    if (!requested || !requested->is_string())
        return std::nullopt;
    const QString wanted = jsonText(*requested);
    if (wanted == playing)
        return std::nullopt;
    const auto next = std::find_if(variants.begin(), variants.end(), [&](const Variant &v) { return v.item.id() == wanted; });
    const json::value *positionValue = reply.if_contains("position");
    const std::optional<double> position = positionValue ? jsonNumber(*positionValue) : std::nullopt;
    if (next == variants.end() || !position || !std::isfinite(*position) || *position < 0 || *position > kLongestPosition)
        return std::nullopt;
    const json::value *speedValue = reply.if_contains("speed");
    std::optional<double> speed = speedValue ? jsonNumber(*speedValue) : std::nullopt;
    if (speed && !(*speed >= 0.25 && *speed <= 4))
        speed.reset();
    const json::value *tracks = reply.if_contains("tracks");
    return VersionSwitch{*next, *position, isTrue(reply, "paused"), speed,
                         tracks && tracks->is_object() ? tracks->get_object() : json::object()};
}

} // namespace

std::optional<TitleGroup> AppData::workOf(const TitleItem &item) const
{
    for (const auto &group : m_titles) {
        if (std::any_of(group.items().begin(), group.items().end(), [&](const TitleItem &i) { return i.id() == item.id(); }))
            return group;
    }
    return std::nullopt;
}

const json::object *AppData::resumeRecord(const TitleItem &selected, int season, const json::object &source,
                                          const QSet<QString> &workIds) const
{
    // Where this episode or film was left, in any version of the work.
    const QString key = progressKeyOf(selected, season, source);
    const json::value *episode = episodeOf(source);
    return newestProgress([&](const json::object &record) {
        return textOf(record, "key") == key
            || (workIds.contains(textOf(record, "catalogId"))
                && (!selected.series()
                    || (sameInt(record.if_contains("season"), season)
                        && sameRecordValue(record.if_contains("episode"), episode))));
    });
}

json::object AppData::playRequest(const PlayStep &step) const
{
    const TitleItem &selected = step.selected;
    const json::value *episode = episodeOf(step.source);
    json::array versions;
    for (const auto &version : step.versions) {
        json::object entry;
        entry["id"] = toJson(version.id());
        entry["label"] = toJson(version.versionLabel());
        versions.push_back(std::move(entry));
    }
    const json::value *anime = selected.raw().if_contains("isAnime");
    json::object request;
    request["url"] = toJson(TitleItem::stream(step.source));
    request["mediaId"] = toJson(selected.id());
    request["title"] = toJson(selected.title());
    request["versionLabel"] = toJson(selected.versionLabel());
    request["paused"] = step.paused;
    request["versions"] = std::move(versions);
    request["profileId"] = toJson(m_profileId);
    request["hasNext"] = step.hasNext;
    request["hasSaga"] = step.hasSaga;
    request["kind"] = toJson(selected.kind());
    request["anime"] = anime && anime->is_bool() && anime->get_bool();
    request["cover"] = toJson(selected.cover());
    request["season"] = step.season;
    request["episode"] = selected.series() && episode ? *episode : json::value(0);
    request["episodeTitle"] = toJson(selected.series() ? textOf(step.source, "title") : QString());
    request["preferences"] = m_preferences;
    request["startAt"] = step.startAt;
    if (!step.tracks.empty())
        request["tracks"] = step.tracks;
    if (step.speed)
        request["speed"] = *step.speed;
    return request;
}

QCoro::Task<json::value> AppData::launchPlayback(json::object request, QString address)
{
    QPointer<AppData> self(this);
    const auto gone = [] { return AppError(QStringLiteral("Lecture interrompue.")); };
    co_await pollCast();
    if (!self)
        throw gone();
    const bool suspended = isTrue(m_castStatus, "suspended");
    const bool connected = isTrue(m_castStatus, "connected");
    if (supportsCast() && suspended && !connected)
        throw AppError(kTvReconnecting);
    if (connected) {
        json::object loaded = co_await castPlayback(std::move(request), std::move(address));
        if (!self)
            throw gone();
        json::object casted;
        casted["casted"] = true;
        // What the TV plays, for a caller that follows it to its end.
        casted["castData"] = std::move(loaded);
        co_return json::value(std::move(casted));
    }
    json::value result = co_await m_bridge.call(QStringLiteral("play"), json::value(request));
    if (!self)
        throw gone();
    co_await pollCast();
    if (!self)
        throw gone();
    co_return result;
}

QCoro::Task<> AppData::progressAfterPlayback()
{
    QPointer<AppData> self(this);
    if (!m_user) {
        const json::value booted = co_await m_bridge.call(QStringLiteral("bootstrap"));
        if (!self)
            throw AppError(QStringLiteral("Lecture interrompue."));
        if (!booted.is_object())
            malformed("bootstrap");
        m_progress = jsonObjects(booted.get_object().if_contains("progress"));
        co_return;
    }
    try {
        co_await syncData();
    } catch (...) {
        // The playback itself went well; the list catches up later.
    }
    if (!self)
        throw AppError(QStringLiteral("Lecture interrompue."));
}

QCoro::Task<json::object> AppData::play(TitleItem selected, json::object source, int season, bool hasNext)
{
    if (!streamAddressValid(TitleItem::stream(source), m_serviceHost))
        throw AppError(kNoStream);

    // Sets launchingPlayback back and notifies however the launch ends.
    struct LaunchGuard {
        QPointer<AppData> store;
        ~LaunchGuard()
        {
            if (!store)
                return;
            store->m_launchingPlayback = false;
            store->notify();
        }
    };

    QPointer<AppData> self(this);
    m_launchingPlayback = true;
    notify();
    LaunchGuard guard{self};
    const auto gone = [] { return AppError(QStringLiteral("Lecture interrompue.")); };

    // The selected version first, then the other versions of its work that
    // can play the same episode.
    const std::optional<TitleGroup> group = workOf(selected);
    std::vector<Variant> variants{{selected, source}};
    if (group && group->items().size() > 1) {
        std::vector<Variant> others =
            co_await otherVersions(m_bridge, *group, selected, source, season, m_serviceHost, m_variantFetchLimit);
        if (!self)
            throw gone();
        std::move(others.begin(), others.end(), std::back_inserter(variants));
    }
    QSet<QString> workIds;
    for (const auto &item : group ? group->items() : std::vector<TitleItem>{selected})
        workIds.insert(item.id());

    PlayStep step;
    step.selected = selected;
    step.source = source;
    step.season = season;
    step.hasNext = hasNext;
    step.hasSaga = group && !sagaTitles(m_titles, *group).empty();
    for (const auto &variant : variants)
        step.versions.push_back(variant.item);
    // An episode starts with the tracks picked earlier in its series.
    const seriesTracks::Owner trackOwner = seriesTracks::ownerOf(*this);
    if (selected.series()) {
        step.tracks = co_await seriesTracks::recall(trackOwner, seriesTracks::keyOf(selected));
        if (!self)
            throw gone();
    }
    json::object pickedTracks;
    std::optional<double> switchPosition;
    json::value result;
    for (;;) {
        const json::value *episode = episodeOf(step.source);
        json::object context;
        context["platform"] = toJson(m_platform);
        context["version"] = toJson(m_version);
        context["catalogId"] = toJson(step.selected.id());
        context["season"] = season;
        context["episode"] = episode ? *episode : json::value(0);
        m_lastPlayback = std::move(context);

        step.startAt = startPosition(resumeRecord(step.selected, season, step.source, workIds), switchPosition);
        json::object request = playRequest(step);
        QString address = TitleItem::stream(step.source);
        result = co_await launchPlayback(std::move(request), std::move(address));
        if (!self)
            throw gone();

        // The player asked for another version, to resume where it stopped.
        const std::optional<VersionSwitch> next = versionSwitch(result, variants, step.selected.id());
        if (json::object picked = seriesTracks::pickedIn(result); !picked.empty())
            pickedTracks = std::move(picked);
        if (!next)
            break;
        step.selected = next->variant.item;
        step.source = next->variant.source;
        step.paused = next->paused;
        step.speed = next->speed;
        if (!next->tracks.empty())
            step.tracks = next->tracks;
        switchPosition = next->position;
    }
    // Tracks picked during an episode are kept for the series' next ones.
    if (selected.series() && !pickedTracks.empty()) {
        try {
            co_await seriesTracks::remember(trackOwner, seriesTracks::keyOf(selected), std::move(pickedTracks));
        } catch (...) {
            // The playback went well; the next episode starts with the preferences.
        }
        if (!self)
            throw gone();
    }

    co_await progressAfterPlayback();
    if (!self)
        throw gone();

    if (!result.is_object())
        co_return json::object();
    json::object outcome = result.get_object();
    outcome["activeVersionId"] = toJson(step.selected.id());
    if (const json::value *diagnostic = outcome.if_contains("diagnostic"); diagnostic && diagnostic->is_object()) {
        json::object context = m_lastPlayback.value_or(json::object());
        mergeInto(context, diagnostic->get_object());
        m_lastPlayback = std::move(context);
    }
    co_return outcome;
}

QCoro::Task<json::object> AppData::castPlayback(json::object playRequest, QString address)
{
    QPointer<AppData> self(this);
    const QString fileId = castFileId(address, m_serviceHost, m_servicePort);
    const json::object tracks = co_await m_bridge.request(paths::mediaTracks(fileId));
    if (!self)
        throw AppError(QStringLiteral("Lecture interrompue."));
    json::object payload = castMedia(playRequest, tracks, m_serviceHost, m_servicePort);
    if (const json::value *chosen = playRequest.if_contains("tracks"); chosen && chosen->is_object())
        payload = castPayloadWithTracks(std::move(payload), chosen->get_object());
    ++m_castLaunches;
    castChanges->notify();
    co_await castLoad(payload, true, std::move(playRequest));
    co_return payload;
}

// ---- Problem reports ----

json::object AppData::reportBody(const QString &issue) const
{
    json::object body;
    if (m_lastPlayback)
        body = *m_lastPlayback;
    body["platform"] = toJson(m_platform);
    body["version"] = toJson(m_version);
    body["issue"] = toJson(issue);
    return body;
}

void AppData::setReportedVersion(const QString &catalogId)
{
    if (m_lastPlayback && textOf(*m_lastPlayback, "catalogId") == catalogId)
        return;
    json::object context;
    context["catalogId"] = toJson(catalogId);
    m_lastPlayback = std::move(context);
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
