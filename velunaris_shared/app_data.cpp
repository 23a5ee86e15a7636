#include "app_data.h"

#include "service_paths.h"

#include <QGuiApplication>

namespace velunaris {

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
    return p;
}

QString AppData::currentDiscoveryOwner() const
{
    QString userPart = QStringLiteral("null");
    if (user) {
        if (const json::value *id = user->if_contains("id"))
            userPart = jsonText(*id);
    }
    return userPart + QLatin1Char(':') + profileId;
}

QString AppData::rememberedProfileKey() const
{
    QString userPart = QStringLiteral("null");
    if (user) {
        if (const json::value *id = user->if_contains("id"))
            userPart = jsonText(*id);
    }
    return QStringLiteral("profile:") + userPart;
}

bool AppData::reduceMotionPreference() const
{
    const json::value *v = preferences.if_contains("reduceMotion");
    return v && v->is_bool() && v->get_bool();
}

void AppData::loadCatalog(const json::object &catalog)
{
    titles = groupCatalog(catalog);
}

QCoro::Task<> AppData::start()
{
    try {
        const json::value booted = co_await bridge.call(QStringLiteral("bootstrap"));
        const json::object &boot = requireObject(booted, "bootstrap");
        if (const json::value *p = boot.if_contains("platform"); p && !p->is_null())
            platform = jsonText(*p);
        if (const json::value *v = boot.if_contains("version"); v && !v->is_null())
            version = jsonText(*v);

        co_await pollCast();

        try {
            json::value stored = co_await bridge.call(QStringLiteral("settings.read"));
            if (stored.is_object())
                settings = std::move(stored.get_object());
            if (const json::value *saved = settings.if_contains("preferences"); saved && saved->is_object())
                mergeInto(preferences, saved->get_object());
        } catch (...) {
            // Stored settings are optional: defaults stay.
        }

        OrderedTextSet bootFavorites(textList(boot, "favorites"));
        std::vector<json::object> bootProgress = objectList(boot, "progress");
        favorites = std::move(bootFavorites);
        progress = std::move(bootProgress);

        const json::value cached = co_await bridge.call(QStringLiteral("cache.read"));
        if (cached.is_object())
            loadCatalog(cached.get_object());

        loading = titles.empty();
        notify();

        QCoro::Task<> refreshing = refresh();
        QCoro::Task<> restoring = restoreAccount();
        QCoro::Task<> checking = checkUpdate();
        co_await refreshing;
        co_await restoring;
        co_await checking;
    } catch (...) {
        catalogError = errorText(std::current_exception());
    }

    loading = false;
    notify();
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
        json::object catalog = co_await bridge.request(paths::catalog);
        loadCatalog(catalog);
        json::object cache;
        cache["value"] = std::move(catalog);
        co_await bridge.call(QStringLiteral("cache.write"), json::value(std::move(cache)));
        catalogError.reset();
    } catch (...) {
        catalogError = titles.empty() ? errorText(std::current_exception()) : kLocalCatalogShown;
    }
    loading = false;
    notify();
}

QCoro::Task<> AppData::restoreAccount()
{
    try {
        const json::object session = co_await bridge.request(paths::checkSession);
        const json::value *authenticated = session.if_contains("authenticated");
        const json::value *account = session.if_contains("user");
        if (authenticated && authenticated->is_bool() && authenticated->get_bool() && account && account->is_object())
            user = account->get_object();
        else
            user.reset();
        if (user) {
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
    const QString owner = currentDiscoveryOwner();
    try {
        const json::object reply = co_await bridge.request(paths::discoveryList(profileId));
        if (currentDiscoveryOwner() != owner)
            co_return;
        OrderedTextSet newFollows(textList(reply, "follows"));
        std::vector<json::object> newNotifications = objectList(reply, "notifications");
        follows = std::move(newFollows);
        discoveryNotifications = std::move(newNotifications);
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
    if (!supportsCast() || castBusy)
        co_return;
    if (castPollRunning) {
        castPollPending = true;
        co_return;
    }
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
        co_await pollCast();
    }
}

void AppData::startRefresh()
{
    refresh();
}

void AppData::startCheckUpdate()
{
    checkUpdate();
}

void AppData::startPollCast()
{
    pollCast();
}

} // namespace velunaris
