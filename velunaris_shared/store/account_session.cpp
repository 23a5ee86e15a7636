/*
 * Holds and changes the account state: the signed-in user, the profiles, the selected profile, its
 * preferences and the device settings. Each operation is a coroutine that talks to the service
 * through the bridge, checks its QPointer after every await so a destroyed session is not touched,
 * and reports through the hooks. loadProfiles needs the user set first, since the
 * remembered-profile key is built from the user id.
 */
#include "account_session.h"
#include "reply_fields.h"

#include "errors.h"
#include "service_paths.h"

#include <QPointer>
#include <algorithm>

namespace velunaris {

using namespace replies;

namespace {

// Thrown by authenticate when the reply is not authenticated.
const QString kRefused = QStringLiteral("Connexion refusée.");

} // namespace

AccountSession::AccountSession(NativeBridge bridge, Hooks hooks, QObject *parent)
    : QObject(parent), m_bridge(std::move(bridge)), m_hooks(std::move(hooks))
{
}

json::object AccountSession::defaultPreferences()
{
    // The fallback for every preference key; devicePreferences lays the saved values over a copy
    // of these.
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

QString AccountSession::userIdText() const
{
    // Signed out, or a user without an id, gives "null", so the remembered-profile key is then
    // "profile:null".
    if (m_user) {
        if (const json::value *id = m_user->if_contains("id"))
            return jsonText(*id);
    }
    return QStringLiteral("null");
}

QString AccountSession::currentDiscoveryOwner() const
{
    // Changes whenever the user or the selected profile changes; setPreference compares it before
    // and after its await.
    return userIdText() + QLatin1Char(':') + m_profileId;
}

QString AccountSession::rememberedProfileKey() const
{
    return QStringLiteral("profile:") + userIdText();
}

bool AccountSession::reduceMotionPreference() const
{
    const json::value *v = m_preferences.if_contains("reduceMotion");
    return v && v->is_bool() && v->get_bool();
}

json::object AccountSession::devicePreferences() const
{
    json::object out = defaultPreferences();
    // Only an object under "preferences" is merged; anything else leaves the defaults.
    if (const json::value *saved = m_settings.if_contains("preferences"); saved && saved->is_object())
        mergeInto(out, saved->get_object());
    return out;
}

void AccountSession::mergePreferences(const json::object &saved)
{
    mergeInto(m_preferences, saved);
}

QCoro::Task<> AccountSession::restoreAccount()
{
    QPointer<AccountSession> self(this);
    // Any failure, in the request, the profile load or the sync, ends in the catch below, keeping
    // whatever was set up to that point.
    try {
        const json::object session = co_await m_bridge.request(paths::checkSession);
        if (!self)
            co_return;
        const json::value *authenticated = session.if_contains("authenticated");
        const json::value *account = session.if_contains("user");
        // Any reply that is not authenticated with a user object signs the session out here.
        if (authenticated && authenticated->is_bool() && authenticated->get_bool() && account && account->is_object())
            m_user = account->get_object();
        else
            m_user.reset();
        if (m_user) {
            co_await loadProfiles();
            if (!self)
                co_return;
            co_await m_hooks.syncData();
        }
    } catch (...) {
        // Restoring the session is best effort; what was set stays.
    }
}

QCoro::Task<> AccountSession::loadProfiles()
{
    QPointer<AccountSession> self(this);
    // A failed request propagates to the caller, leaving the profiles and the selection as they
    // were.
    const json::object reply = co_await m_bridge.request(paths::profiles);
    if (!self)
        co_return;
    m_profiles = objectList(reply, "profiles");
    // A missing or null remembered entry, or one naming a profile no longer listed, falls back to
    // "main".
    QString remembered = QStringLiteral("main");
    if (const json::value *v = m_settings.if_contains(json::string_view(rememberedProfileKey().toStdString()));
        v && !v->is_null())
        remembered = jsonText(*v);
    const bool listed = std::any_of(m_profiles.begin(), m_profiles.end(),
                                    [&](const json::object &p) { return textOf(p, "id") == remembered; });
    m_profileId = listed ? remembered : QStringLiteral("main");
}

QCoro::Task<> AccountSession::authenticate(QString username, QString password, bool registerAccount)
{
    json::object body;
    body["username"] = toJson(username.trimmed());
    body["password"] = toJson(password);
    QPointer<AccountSession> self(this);
    json::object reply = co_await m_bridge.request(registerAccount ? paths::registration : paths::login,
                                                 json::value(std::move(body)));
    if (!self)
        co_return;
    if (!isTrue(reply.if_contains("authenticated")))
        throw AppError(kRefused);
    const json::value *account = reply.if_contains("user");
    if (!account || !account->is_object())
        malformed("user");
    m_user = account->get_object();
    // From here the user is signed in; a failed profile load or sync is swallowed, so the caller
    // sees success and notify still runs.
    try {
        co_await loadProfiles();
        if (!self)
            co_return;
        co_await m_hooks.syncData();
    } catch (...) {
        // Signed in all the same, with whatever was loaded.
    }
    if (!self)
        co_return;
    m_hooks.notify();
}

QCoro::Task<> AccountSession::logout()
{
    QPointer<AccountSession> self(this);
    co_await m_bridge.request(paths::logout, json::value(json::object()));
    if (!self)
        co_return;
    // The account's state is cleared first, so the screens can show signed out even if the
    // bootstrap call below fails.
    m_user.reset();
    m_profiles.clear();
    m_profileId = QStringLiteral("main");
    try {
        const json::value booted = co_await m_bridge.call(QStringLiteral("bootstrap"));
        if (!self)
            co_return;
        m_hooks.adoptDeviceData(requireObject(booted, "bootstrap"));
    } catch (...) {
        // Signed out all the same: the screens must show it. The list,
        // progress and preferences stay until the next sign-out or start.
        if (self)
            m_hooks.notify();
        throw;
    }
    m_preferences = devicePreferences();
    m_hooks.notify();
}

QCoro::Task<> AccountSession::selectProfile(QString id)
{
    // An unknown id does nothing, not even notify.
    const bool listed =
        std::any_of(m_profiles.begin(), m_profiles.end(), [&](const json::object &p) { return textOf(p, "id") == id; });
    if (!listed)
        co_return;
    // Set before syncing, since syncData loads the current profile's data.
    const QString previous = m_profileId;
    m_profileId = id;
    QPointer<AccountSession> self(this);
    try {
        co_await m_hooks.syncData();
    } catch (...) {
        // Put back only if no other selection has replaced the id meanwhile.
        if (self && m_profileId == id)
            m_profileId = previous;
        throw;
    }
    if (!self)
        co_return;
    // The whole settings object is saved; if that save fails, the profile has already switched and
    // synced but notify is not called.
    m_settings[json::string_view(rememberedProfileKey().toStdString())] = toJson(id);
    json::object save;
    save["value"] = m_settings;
    co_await m_bridge.call(QStringLiteral("settings.save"), json::value(std::move(save)));
    if (!self)
        co_return;
    m_hooks.notify();
}

QCoro::Task<> AccountSession::createProfile(QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return;
    json::object body;
    body["name"] = toJson(trimmed);
    QPointer<AccountSession> self(this);
    // The list is reloaded from the service, and loadProfiles sets the selection again from the
    // remembered profile or "main".
    co_await m_bridge.request(paths::profileCreate, json::value(std::move(body)));
    if (!self)
        co_return;
    co_await loadProfiles();
    if (!self)
        co_return;
    m_hooks.notify();
}

QCoro::Task<> AccountSession::setPreference(QString key, json::value value)
{
    QPointer<AccountSession> self(this);
    // Taken before any await, so the check below can tell whether the user or profile changed
    // meanwhile.
    const QString owner = currentDiscoveryOwner();
    // The change goes into a copy; m_preferences takes it only once it is saved.
    json::object next = m_preferences;
    next[json::string_view(key.toStdString())] = std::move(value);
    // Signed out, m_settings takes the new preferences before the save and keeps them even if the
    // save fails.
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
    m_hooks.notify();
}

} // namespace velunaris
