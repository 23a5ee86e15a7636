/*
 * Holds the application's shared state and keeps it in step with the native host through bridge:
 * call reaches host features such as bootstrap, settings, cache, updates and cast, and request
 * reaches service paths. start is the entry point: it reads the bootstrap, stored settings and
 * cached catalog, notifies once, then runs the catalog refresh, session restore and update check
 * together. Account actions send a request, then reload the profile's data through syncData, which
 * in turn refreshes the discovery lists. JSON helpers treat a missing or null field as empty and
 * throw AppError for any other wrong type.
 */
#include "app_data.h"

#include "app_shell.h"
#include "service_paths.h"

#include <QGuiApplication>

namespace velunaris {

namespace {

// Becomes catalogError when a refresh fails while an earlier catalog is still loaded.
const QString kLocalCatalogShown = QStringLiteral("Catalogue local affiché. Actualisation indisponible.");

// Every parse failure ends here as an AppError naming the field or reply; start catches it and
// keeps its text as catalogError.
[[noreturn]] void malformed(std::string_view what)
{
    throw AppError(QStringLiteral("Réponse invalide : « %1 ».").arg(QString::fromUtf8(what.data(), qsizetype(what.size()))));
}

// Returns a reference into value, so value must outlive the result.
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

// Shallow merge: each key of source replaces the whole value in target, so nested objects are not
// combined; keys found only in target stay.
void mergeInto(json::object &target, const json::object &source)
{
    for (const auto &entry : source)
        target[entry.key()] = entry.value();
}

} // namespace

// ---- OrderedTextSet ----

OrderedTextSet::OrderedTextSet(const QStringList &texts)
{
    // A duplicate keeps its first position: {a, b, a} gives a, b.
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
    // m_values changes only when the text was in the index, so the list and the set keep the same
    // members.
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
    return p;
}

// Text form of the signed-in user's id; "null" when there is none.
QString AppData::userIdText() const
{
    if (user) {
        if (const json::value *id = user->if_contains("id"))
            return jsonText(*id);
    }
    return QStringLiteral("null");
}

QString AppData::currentDiscoveryOwner() const
{
    // The owner of discovery data, user and profile joined by a colon: for user id 42 and profile
    // main, "42:main".
    return userIdText() + QLatin1Char(':') + profileId;
}

QString AppData::rememberedProfileKey() const
{
    // The settings key under which this user's chosen profile is looked up, such as "profile:42".
    return QStringLiteral("profile:") + userIdText();
}

bool AppData::reduceMotionPreference() const
{
    const json::value *v = preferences.if_contains("reduceMotion");
    // Only a real true counts; a missing key, a string or a number gives false.
    return v && v->is_bool() && v->get_bool();
}

void AppData::loadCatalog(json::value catalog)
{
    titles = groupCatalog(std::move(catalog));
}

void AppData::loadCatalog(std::shared_ptr<const json::value> catalog)
{
    titles = groupCatalog(std::move(catalog));
}

QCoro::Task<> AppData::start()
{
    try {
        // A failed or malformed bootstrap throws to the outer catch, which skips everything up to
        // the final notify and ui.ready.
        const json::value booted = co_await bridge.call(QStringLiteral("bootstrap"));
        const json::object &boot = requireObject(booted, "bootstrap");
        std::optional<QString> bootPlatform = optionalText(boot, "platform");
        std::optional<QString> bootVersion = optionalText(boot, "version");
        // Each value replaces the current one only when present; a null or absent field leaves it
        // as it is.
        if (bootPlatform)
            platform = std::move(*bootPlatform);
        if (bootVersion)
            version = std::move(*bootVersion);
        // Unlike platform and version, a serviceHost of the wrong type is ignored rather than
        // failing the start.
        if (const json::value *host = boot.if_contains("serviceHost"); host && host->is_string())
            serviceHost = jsonText(*host);

        // Runs before settings and catalog; pollCast returns at once on platforms without cast.
        co_await pollCast();

        try {
            // Only an object replaces settings; stored preferences are merged over the current
            // ones, so keys they lack keep their value.
            json::value stored = co_await bridge.call(QStringLiteral("settings.read"));
            if (stored.is_object())
                settings = std::move(stored.get_object());
            if (const json::value *saved = settings.if_contains("preferences"); saved && saved->is_object())
                mergeInto(preferences, saved->get_object());
        } catch (...) {
            // Stored settings are optional: defaults stay.
        }

        // Both lists are parsed before either field is assigned, so a malformed progress list
        // leaves favorites untouched too.
        OrderedTextSet bootFavorites(textList(boot, "favorites"));
        std::vector<json::object> bootProgress = objectList(boot, "progress");
        favorites = std::move(bootFavorites);
        progress = std::move(bootProgress);

        json::value cached = co_await bridge.call(QStringLiteral("cache.read"));
        if (cached.is_object())
            loadCatalog(std::move(cached));

        // With a cached catalog the screen shows it at once and loading is false; only an empty
        // start shows loading until the refresh ends.
        loading = titles.empty();
        notify();

        // All three coroutines are created before the first await, and QCoro tasks start eagerly,
        // so the catalog fetch, session restore and update check run at the same time; each one
        // catches its own failures.
        QCoro::Task<> refreshing = refresh();
        QCoro::Task<> restoring = restoreAccount();
        QCoro::Task<> checking = checkUpdate();
        co_await refreshing;
        co_await restoring;
        co_await checking;
    } catch (...) {
        // Reached by a failed bootstrap or cache read or a malformed bootstrap field; the error is
        // kept for the screen, and loading still ends below.
        catalogError = errorText(std::current_exception());
    }

    loading = false;
    notify();
    // Tells the host how many titles are shown; a failure here is ignored.
    try {
        json::object ready;
        ready["titles"] = std::int64_t(titles.size());
        co_await bridge.call(QStringLiteral("ui.ready"), json::value(std::move(ready)));
    } catch (...) {
    }
}

QCoro::Task<> AppData::refresh()
{
    try {
        // A failed fetch leaves the titles as they are; since loadCatalog runs before the cache
        // write, a failing write still shows the new catalog but sets the local-catalog notice.
        auto catalog = std::make_shared<const json::value>(co_await bridge.request(paths::catalog));
        loadCatalog(catalog);
        json::object cache;
        cache["value"] = *catalog;
        co_await bridge.call(QStringLiteral("cache.write"), json::value(std::move(cache)));
        catalogError.reset();
    } catch (...) {
        // With titles already on screen, the error becomes the local-catalog notice instead of the
        // failure text.
        catalogError = titles.empty() ? errorText(std::current_exception()) : kLocalCatalogShown;
    }
    // Loading ends here even on failure, so an empty start does not also wait for the session
    // restore and update check.
    loading = false;
    notify();
}

QCoro::Task<> AppData::restoreAccount()
{
    try {
        const json::object session = co_await bridge.request(paths::checkSession);
        const json::value *authenticated = session.if_contains("authenticated");
        const json::value *account = session.if_contains("user");
        // A session counts only when authenticated is a real true and user is an object; any other
        // reply signs out locally.
        if (authenticated && authenticated->is_bool() && authenticated->get_bool() && account && account->is_object())
            user = account->get_object();
        else
            user.reset();
        if (user) {
            // A failure in either stops the rest and is swallowed by the catch, keeping the user
            // and whatever profiles were already loaded.
            co_await loadProfiles();
            co_await syncData();
        }
    } catch (...) {
        // Restoring the session is best effort; what was set stays.
    }
    notify();
}

QCoro::Task<> AppData::loadProfiles()
{
    const json::object reply = co_await bridge.request(paths::profiles);
    profiles = objectList(reply, "profiles");
    // Falls back to "main" when nothing is remembered or the remembered id is not among the loaded
    // profiles: remembered "kids" with profiles main and adult gives main.
    QString remembered = QStringLiteral("main");
    if (const json::value *v = settings.if_contains(json::string_view(rememberedProfileKey().toStdString()));
        v && !v->is_null())
        remembered = jsonText(*v);
    const bool listed = std::any_of(profiles.begin(), profiles.end(),
                                    [&](const json::object &p) { return textOf(p, "id") == remembered; });
    profileId = listed ? remembered : QStringLiteral("main");
}

QCoro::Task<> AppData::checkUpdate()
{
    try {
        json::value offer = co_await bridge.call(QStringLiteral("update.check"));
        if (offer.is_object())
            updateInfo = std::move(offer.get_object());
        else
            updateInfo.reset();
    } catch (...) {
        // No answer: keep what was known.
    }
    notify();
}

QCoro::Task<> AppData::syncData()
{
    // Throws on failure, unlike refreshDiscovery; toggleFavorite, markWatched and removeProgress
    // pass the error on, restoreAccount swallows it.
    const json::object reply = co_await bridge.request(paths::getData(profileId));
    OrderedTextSet newFavorites(textList(reply, "favorites"));
    std::vector<json::object> newProgress = objectList(reply, "progress");
    favorites = std::move(newFavorites);
    progress = std::move(newProgress);
    if (const json::value *prefs = reply.if_contains("preferences"); prefs && prefs->is_object())
        mergeInto(preferences, prefs->get_object());
    notify();
    co_await refreshDiscovery();
}

QCoro::Task<> AppData::refreshDiscovery()
{
    if (!user)
        co_return;
    // The owner is taken before the request; if the user or profile changed while it was out, the
    // reply belongs to someone else and is dropped.
    const QString owner = currentDiscoveryOwner();
    try {
        const json::object reply = co_await bridge.request(paths::discoveryList(profileId));
        if (currentDiscoveryOwner() != owner)
            co_return;
        OrderedTextSet newFollows(textList(reply, "follows"));
        std::vector<json::object> newNotifications = objectList(reply, "notifications");
        follows = std::move(newFollows);
        discoveryNotifications = std::move(newNotifications);
        // followed and notifications return these lists only while discoveryOwner matches the
        // current owner.
        discoveryOwner = owner;
        notify();
    } catch (...) {
        // Background refresh: nothing changes on failure.
    }
}

bool AppData::supportsCast() const
{
    return platform == QLatin1String("mobile") || platform == QLatin1String("ios");
}

QCoro::Task<> AppData::pollCast()
{
    // Skipped while a cast action is busy; a poll asked for during a running one is folded into a
    // single rerun after it.
    if (!supportsCast() || castBusy)
        co_return;
    if (castPollRunning) {
        castPollPending = true;
        co_return;
    }
    // The generation is compared after the call, so a status fetched before it moved on is
    // discarded; a status equal byte for byte to the current one does not notify.
    const int generation = castGeneration;
    castPollRunning = true;
    try {
        const json::value status = co_await bridge.call(QStringLiteral("cast.status"));
        if (status.is_object() && !castBusy && castGeneration == generation
            && jsonBytes(status) != jsonBytes(castStatus)) {
            castStatus = status.get_object();
            castChanges->notify();
        }
    } catch (...) {
    }
    castPollRunning = false;
    if (castPollPending) {
        castPollPending = false;
        // Several requests during one poll give a single rerun, since castPollPending is a flag
        // and not a count.
        co_await pollCast();
    }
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
    // currentTime 120 with percentage 40 is resumable; percentage 95 or isCompleted true is not; a
    // missing currentTime counts as 0.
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
    // A work is in the list when any of its versions is, not only the primary one.
    return std::any_of(group.items().begin(), group.items().end(),
                       [&](const TitleItem &item) { return favorites.contains(item.id()); });
}

QCoro::Task<> AppData::toggleFavorite(TitleGroup group)
{
    const QString id = group.primary().id();
    // Without an account the list lives on the device: the change shows at once and is saved
    // through the host.
    if (!user) {
        const OrderedTextSet before = favorites;
        // Removing drops every version of the work; adding puts in only the primary id.
        if (isFavorite(group)) {
            for (const auto &item : group.items())
                favorites.remove(item.id());
        } else {
            favorites.insert(id);
        }
        const OrderedTextSet saving = favorites;
        json::array ids;
        ids.reserve(std::size_t(saving.size()));
        for (const auto &value : saving.values())
            ids.push_back(toJson(value));
        json::object arguments;
        arguments["ids"] = std::move(ids);
        try {
            co_await bridge.call(QStringLiteral("favorites.save"), json::value(std::move(arguments)));
        } catch (...) {
            // The device kept the old list: so does the screen, unless
            // another change came in meanwhile.
            if (favorites == saving)
                favorites = before;
            // The failure still reaches the caller after the rollback.
            throw;
        }
        notify();
        co_return;
    }
    // Signed in, the service toggles the primary id, and the profile's data is reloaded rather
    // than changed locally.
    co_await bridge.request(paths::toggleFavorite, json::value(catalogAndProfile(id, profileId)));
    co_await syncData();
}

const OrderedTextSet &AppData::followed() const
{
    static const OrderedTextSet none;
    // Lists fetched for another user or profile read as empty until refreshDiscovery brings the
    // current ones.
    return discoveryOwner == currentDiscoveryOwner() ? follows : none;
}

const std::vector<json::object> &AppData::notifications() const
{
    static const std::vector<json::object> none;
    return discoveryOwner == currentDiscoveryOwner() ? discoveryNotifications : none;
}

bool AppData::isFollowed(const TitleGroup &group) const
{
    const OrderedTextSet &current = followed();
    return std::any_of(group.items().begin(), group.items().end(),
                       [&](const TitleItem &item) { return current.contains(item.id()); });
}

QCoro::Task<> AppData::toggleFollow(TitleGroup group)
{
    if (!user)
        throw AppError(kFollowNeedsAccount);
    const OrderedTextSet &current = followed();
    const auto found = std::find_if(group.items().begin(), group.items().end(),
                                    [&](const TitleItem &item) { return current.contains(item.id()); });
    const bool following = found != group.items().end();
    // Unfollows the version actually followed, which may not be the primary; otherwise follows the
    // primary.
    const QString id = following ? found->id() : group.primary().id();
    co_await bridge.request(following ? paths::unfollow : paths::follow, json::value(catalogAndProfile(id, profileId)));
    co_await refreshDiscovery();
}

QCoro::Task<> AppData::readNotification(QString id)
{
    json::object body;
    body["id"] = toJson(id);
    body["profileId"] = toJson(profileId);
    co_await bridge.request(paths::discoveryRead, json::value(std::move(body)));
    co_await refreshDiscovery();
}

std::optional<json::object> AppData::lastProgress(const TitleGroup &group) const
{
    QStringList ids;
    ids.reserve(qsizetype(group.items().size()));
    for (const auto &item : group.items())
        ids.append(item.id());
    const json::object *newest = nullptr;
    QString newestAt;
    // Keeps the resumable record of any version with the greatest updatedAt, compared as text; on
    // equal values the first record found stays.
    for (const auto &record : progress) {
        if (!ids.contains(textOf(record, "catalogId")) || !resumable(record))
            continue;
        const QString at = textOf(record, "updatedAt");
        if (!newest || at > newestAt) {
            newest = &record;
            newestAt = at;
        }
    }
    if (!newest)
        return std::nullopt;
    return *newest;
}

QSet<QString> AppData::resumableIds() const
{
    QSet<QString> ids;
    for (const auto &record : progress)
        if (resumable(record))
            ids.insert(textOf(record, "catalogId"));
    return ids;
}

QCoro::Task<> AppData::markWatched(TitleItem item, std::optional<json::object> episode, std::optional<int> season)
{
    if (!user)
        throw AppError(kMarkNeedsAccount);
    const json::object &raw = item.raw();
    json::object entry;
    entry["catalogId"] = valueOrNull(raw, "id");
    entry["title"] = valueOrNull(raw, "title");
    entry["cover"] = valueOrNull(raw, "cover");
    entry["type"] = valueOrNull(raw, "kind");
    // Season and episode, possibly null, are sent only for series; episodeTitle is always sent,
    // empty without an episode.
    if (item.series()) {
        entry["season"] = season ? json::value(*season) : json::value(nullptr);
        entry["episode"] = episode ? valueOrNull(*episode, "episode") : json::value(nullptr);
    }
    entry["episodeTitle"] = toJson(episode ? textOf(*episode, "title") : QString());
    json::object body;
    body["profileId"] = toJson(profileId);
    body["item"] = std::move(entry);
    co_await bridge.request(paths::markWatched, json::value(std::move(body)));
    co_await syncData();
}

QCoro::Task<> AppData::removeProgress(QString key)
{
    json::object body;
    body["key"] = toJson(key);
    body["profileId"] = toJson(profileId);
    co_await bridge.request(paths::removeProgress, json::value(std::move(body)));
    co_await syncData();
}

bool AppData::isFavoriteAt(int groupIndex) const
{
    // Out-of-range indexes, negative ones included, give false instead of failing.
    return groupIndex >= 0 && std::size_t(groupIndex) < titles.size() && isFavorite(titles[std::size_t(groupIndex)]);
}

bool AppData::isFollowedAt(int groupIndex) const
{
    return groupIndex >= 0 && std::size_t(groupIndex) < titles.size() && isFollowed(titles[std::size_t(groupIndex)]);
}

bool AppData::hasProgressAt(int groupIndex) const
{
    return groupIndex >= 0 && std::size_t(groupIndex) < titles.size()
           && lastProgress(titles[std::size_t(groupIndex)]).has_value();
}

bool AppData::hasUnreadNotifications() const
{
    const auto &list = notifications();
    return std::any_of(list.begin(), list.end(), [](const json::object &n) {
        const json::value *readAt = n.if_contains("readAt");
        // A notification is unread when readAt is missing or null; any other value counts as read.
        return !readAt || readAt->is_null();
    });
}

// ---- Problem reports ----

json::object AppData::reportBody(const QString &issue) const
{
    json::object body;
    // The body starts from the last playback's fields, then platform, version and issue override
    // any of the same name.
    if (lastPlayback)
        body = *lastPlayback;
    body["platform"] = toJson(platform);
    body["version"] = toJson(version);
    body["issue"] = toJson(issue);
    return body;
}

QCoro::Task<QString> AppData::report(QString issue)
{
    const json::object answer = co_await bridge.request(paths::report, json::value(reportBody(issue)));
    const json::value *reference = answer.if_contains("reference");
    // A reply without a reference gives the text "null".
    co_return reference ? jsonText(*reference) : QStringLiteral("null");
}

} // namespace velunaris
