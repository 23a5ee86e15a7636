#pragma once

#include "native_bridge.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <optional>
#include <vector>

namespace velunaris {

class AppData;

// The account: who is signed in, their profiles, the profile in use and
// its preferences, with the device's stored settings. Its operations are
// the only writers of that state.
class AccountSession : public QObject {
public:
    // What the session asks of the rest of the store.
    struct Hooks {
        // The store's one change notification.
        std::function<void()> notify;
        // Loads the list, progress and preferences of the current profile.
        std::function<QCoro::Task<>()> syncData;
        // Takes the device's own list and progress from a "bootstrap" reply.
        std::function<void(const json::object &boot)> adoptDeviceData;
    };

    AccountSession(NativeBridge bridge, Hooks hooks, QObject *parent = nullptr);

    static json::object defaultPreferences();

    const std::optional<json::object> &user() const { return m_user; }
    bool signedIn() const { return m_user.has_value(); }
    const std::vector<json::object> &profiles() const { return m_profiles; }
    const QString &profileId() const { return m_profileId; }
    const json::object &preferences() const { return m_preferences; }
    const json::object &settings() const { return m_settings; }
    bool reduceMotionPreference() const;
    // The device's preferences: the defaults with the saved ones over them.
    json::object devicePreferences() const;

    // Text form of the signed-in user's id; "null" when there is none.
    QString userIdText() const;
    // The owner key of follows and notifications: user id, colon, profile.
    QString currentDiscoveryOwner() const;
    // Settings key of the remembered profile of the current user.
    QString rememberedProfileKey() const;

    // Takes preferences the service keeps for the profile over the current ones.
    void mergePreferences(const json::object &saved);

    // Asks the service whether a session is open; when one is, loads its
    // profiles and data. Best effort: a failure keeps what was set.
    QCoro::Task<> restoreAccount();
    // Loads the profiles and selects the one remembered for this account
    // when it is listed, "main" otherwise.
    QCoro::Task<> loadProfiles();
    // Signs in (or registers) with the trimmed username and the password as
    // typed; fails with "Connexion refusée." and changes nothing when the
    // service does not authenticate. Profiles and data are then loaded; their
    // failures leave the user signed in with what was loaded.
    QCoro::Task<> authenticate(QString username, QString password, bool registerAccount);
    // Signs out, then takes back the device's own list, progress and
    // preferences.
    QCoro::Task<> logout();
    // Switches to a listed profile and remembers it for this account; a
    // failed sync puts the previous profile back.
    QCoro::Task<> selectProfile(QString id);
    // Creates a profile (the name trimmed; a blank name sends nothing) and
    // reloads the list. The new profile is not selected.
    QCoro::Task<> createProfile(QString name);
    // Saves one preference: on the device signed out, for the profile on the
    // service signed in.
    QCoro::Task<> setPreference(QString key, json::value value);

private:
    // Start-up reads the device's settings and preferences in place.
    friend class AppData;

    NativeBridge m_bridge;
    Hooks m_hooks;
    std::optional<json::object> m_user;
    json::object m_preferences = defaultPreferences();
    std::vector<json::object> m_profiles;
    QString m_profileId = QStringLiteral("main");
    json::object m_settings;
};

} // namespace velunaris
