// The store's account operations against the scripted host: sign-in and
// registration, sign-out, profiles and preferences.

#include "account_page.h"
#include "app_data.h"
#include "fake_channel.h"
#include "service_paths.h"
#include "test_util.h"

#include <QSignalSpy>
#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Each expected call is named "request " followed by the service path, the same form the fake
// channel's script keys and callNames() use, so these strings serve both to script replies and to
// check the calls made.
const QString kLogin = QStringLiteral("request /api/auth.php?action=login");
const QString kRegister = QStringLiteral("request /api/auth.php?action=register");
const QString kLogout = QStringLiteral("request /api/auth.php?action=logout");
const QString kProfiles = QStringLiteral("request /api/experience.php?action=profiles");
const QString kProfileCreate = QStringLiteral("request /api/experience.php?action=profile_create");
const QString kUpdatePreferences = QStringLiteral("request /api/user_sync.php?action=update_preferences");

// The per-profile call names come from the paths helpers, so the expected names follow whatever
// those helpers build for a profile id.
QString getData(const char *profile) { return QStringLiteral("request ") + paths::getData(QString::fromLatin1(profile)); }
QString discovery(const char *profile) { return QStringLiteral("request ") + paths::discoveryList(QString::fromLatin1(profile)); }

// The two accounts differ in their id's type: 42 is a number and "u-43" is text. The
// remembered-profile key checked below, "profile:42", is built from the numeric one.
const char *kLea = R"({"authenticated":true,"user":{"id":42,"username":"lea","role":"user"}})";
const char *kMax = R"({"authenticated":true,"user":{"id":"u-43","username":"max","role":"admin"}})";

// The message a failed task carries for the user.
template <typename Task>
QString failureText(Task &&task)
{
    // The task is run to its end. The user-facing message of whatever it throws is returned; when
    // it succeeds, the result is an empty string, which is how callers tell success from failure.
    try {
        waitFor(std::forward<Task>(task));
    } catch (...) {
        // current_exception() is taken inside the catch-all, so any thrown type reaches
        // errorMessage and not just one exception class.
        return errorMessage(std::current_exception());
    }
    return {};
}

// A signed-out device with its own list, progress and saved preferences.
void prepareDevice(AppData &store)
{
    // The device data is chosen to differ from the account's: favorite "dev-1" and progress titled
    // "Local", against "acc-1" and "Compte". The settings carry a foreign "profile:7" key so that
    // a save can be shown to keep the whole settings object.
    StoreBuilder(store).favorites(OrderedTextSet({QStringLiteral("dev-1")}))
        .progress({O(R"({"key":"film:dev-1","title":"Local"})")})
        .settings(O(R"({"preferences":{"standardAudio":"original"},"profile:7":"x"})"))
        .preferences(store.devicePreferences());
}

// The service side of a signed-in account: profiles and their data.
void scriptAccount(FakeChannel &host)
{
    // Sign-in and registration get the same reply for lea, so one set of expectations covers both
    // paths.
    host.script(kLogin, J(kLea));
    host.script(kRegister, J(kLea));
    host.script(kProfiles, J(R"({"profiles":[{"id":"main","name":"Léa"},{"id":"7","name":"Enfants"},{"id":"k2","name":"Max"}]})"));
    // Every profile returns the same data with playbackSpeed 1.5. The tests therefore tell account
    // data from device data, not one profile from another.
    for (const char *profile : {"main", "7", "k2"}) {
        host.script(getData(profile), J(R"({"favorites":["acc-1"],"progress":[{"key":"film:acc-1","title":"Compte"}],)"
                                        R"("preferences":{"playbackSpeed":1.5}})"));
        host.script(discovery(profile), J(R"({"follows":[],"notifications":[]})"));
    }
    host.script(kLogout, J(R"({"ok":true})"));
    // "bootstrap" returns the device's own list and progress; a logout reads it to bring the
    // device back.
    host.script(QStringLiteral("bootstrap"), J(R"({"favorites":["dev-1"],"progress":[{"key":"film:dev-1","title":"Local"}]})"));
    host.script(QStringLiteral("settings.save"), J("null"));
    host.script(kUpdatePreferences, J(R"({"ok":true})"));
    host.script(kProfileCreate, J(R"({"ok":true})"));
}

} // namespace

// Each test builds its own AppData; only the fake channel is shared through the fixture.
class TestAccountStore : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Before each test, a channel is installed and given the full account script. Tests then
        // narrow it with clear() and fail() for the calls they want to break.
        m_host = installFakeChannel();
        scriptAccount(*m_host);
    }

    void signInSendsTrimmedNameAndPasswordAsTyped_data();
    void signInSendsTrimmedNameAndPasswordAsTyped();
    void refusalChangesNothing_data();
    void refusalChangesNothing();
    void profilesOrSyncFailuresAfterSignInAreIgnored_data();
    void profilesOrSyncFailuresAfterSignInAreIgnored();
    void logoutBringsBackTheDevice();
    void logoutFailures();
    void eachAccountGetsItsRememberedProfileBack();
    void profileCreation();
    void selectProfileGuards();
    void failedSwitchRollsBack();
    void setPreferenceSignedOutSavesSettings();
    void setPreferenceSignedInGoesToTheServiceOnly();
    void failedPreferenceSaveChangesNothing();
    void speedChosenThenBackShowsOneTimes();

private:
    std::shared_ptr<FakeChannel> m_host;
};

void TestAccountStore::signInSendsTrimmedNameAndPasswordAsTyped_data()
{
    QTest::addColumn<bool>("registerAccount");
    QTest::addColumn<QString>("path");
    QTest::newRow("sign in") << false << kLogin;
    // Both rows expect the same follow-up calls; only the first, authenticating path changes.
    QTest::newRow("register") << true << kRegister;
}

void TestAccountStore::signInSendsTrimmedNameAndPasswordAsTyped()
{
    QFETCH(bool, registerAccount);
    QFETCH(QString, path);
    AppData store;
    prepareDevice(store);
    QSignalSpy changes(&store, &AppData::changed);
    // The name has spaces and a tab around it and the password has spaces. Only the name is
    // trimmed: the body at the next check carries "lea" and " mot de passe " unchanged.
    waitFor(store.authenticate(QStringLiteral("  lea \t"), QStringLiteral(" mot de passe "), registerAccount));

    // Order of calls after authenticating: the profile list, then the data and the discovery list
    // of "main". With nothing remembered for this account, the first profile synced is "main".
    QCOMPARE(m_host->callNames(), (QStringList{path, kProfiles, getData("main"), discovery("main")}));
    QCOMPARE(jsonText(m_host->calls().front().body()),
             QStringLiteral(R"({"username":"lea","password":" mot de passe "})"));
    QVERIFY(store.user());
    QCOMPARE(textOf(*store.user(), "username"), QStringLiteral("lea"));
    QCOMPARE(store.profiles().size(), std::size_t(3));
    QCOMPARE(store.profileId(), QStringLiteral("main"));
    QCOMPARE(store.favorites().values(), QStringList{"acc-1"});
    QCOMPARE(jsonText(store.preferences().at("playbackSpeed")), QStringLiteral("1.5"));
    QVERIFY(changes.count() >= 1);
}

void TestAccountStore::refusalChangesNothing_data()
{
    // An empty reply stands for a host failure; that row's message is then the failure text
    // itself.
    QTest::addColumn<QString>("reply"); // JSON, or "" for a host failure
    QTest::addColumn<QString>("message");
    QTest::newRow("refused") << R"({"authenticated":false,"error":"Mot de passe incorrect."})" << "Connexion refusée.";
    QTest::newRow("no answer") << "{}" << "Connexion refusée.";
    // "true" as a string is refused like false: only a JSON boolean counts as authenticated.
    QTest::newRow("authenticated as text") << R"({"authenticated":"true","user":{"id":1}})" << "Connexion refusée.";
    QTest::newRow("no user") << R"({"authenticated":true})" << "Réponse invalide : « user ».";
    QTest::newRow("user of the wrong shape") << R"({"authenticated":true,"user":[42]})" << "Réponse invalide : « user ».";
    QTest::newRow("host failure") << "" << "Service injoignable.";
}

void TestAccountStore::refusalChangesNothing()
{
    QFETCH(QString, reply);
    QFETCH(QString, message);
    // The existing kLea reply is cleared first, so that only this row's reply or failure answers
    // the login.
    m_host->clear(kLogin);
    if (reply.isEmpty())
        m_host->fail(kLogin, message);
    else
        m_host->script(kLogin, J(reply.toUtf8().constData()));
    AppData store;
    prepareDevice(store);
    // The preferences are kept as bytes so that any change, even to key order or number format,
    // fails the comparison.
    const QByteArray preferencesBefore = jsonBytes(store.preferences());
    QSignalSpy changes(&store, &AppData::changed);

    QCOMPARE(failureText(store.authenticate(QStringLiteral("lea"), QStringLiteral("faux"), false)), message);
    QVERIFY(!store.user());
    QVERIFY(store.profiles().empty());
    QCOMPARE(store.profileId(), QStringLiteral("main"));
    QCOMPARE(store.favorites().values(), QStringList{"dev-1"});
    QCOMPARE(jsonBytes(store.preferences()), preferencesBefore);
    QCOMPARE(m_host->callNames(), QStringList{kLogin});
    QCOMPARE(changes.count(), 0);
}

void TestAccountStore::profilesOrSyncFailuresAfterSignInAreIgnored_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("profiles");
    // When the profile list fails, no sync follows and there are no profiles. When the sync of
    // "main" fails, its discovery call is skipped but the three profiles stay. Either way the
    // sign-in itself succeeds.
    QTest::newRow("profiles") << kProfiles << QStringList{kLogin, kProfiles} << 0;
    QTest::newRow("sync") << getData("main") << QStringList{kLogin, kProfiles, getData("main")} << 3;
}

void TestAccountStore::profilesOrSyncFailuresAfterSignInAreIgnored()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, calls);
    QFETCH(int, profiles);
    m_host->clear(failing);
    m_host->fail(failing, QStringLiteral("Service injoignable."));
    AppData store;
    prepareDevice(store);
    QSignalSpy changes(&store, &AppData::changed);
    waitFor(store.authenticate(QStringLiteral("lea"), QStringLiteral("secret"), false));
    QVERIFY(store.user());
    QCOMPARE(int(store.profiles().size()), profiles);
    QCOMPARE(m_host->callNames(), calls);
    // Exactly one change is announced, whichever later step failed.
    QCOMPARE(changes.count(), 1);
}

void TestAccountStore::logoutBringsBackTheDevice()
{
    AppData store;
    prepareDevice(store);
    waitFor(store.authenticate(QStringLiteral("lea"), QStringLiteral("secret"), false));
    waitFor(store.selectProfile(QStringLiteral("7")));
    QCOMPARE(jsonText(store.preferences().at("playbackSpeed")), QStringLiteral("1.5"));
    // Calls from signing in and switching are dropped so that only the logout's calls are
    // compared.
    m_host->resetCalls();
    QSignalSpy changes(&store, &AppData::changed);

    waitFor(store.logout());
    // The logout call carries an empty object, and "bootstrap" then reloads the device's own data.
    QCOMPARE(m_host->callNames(), (QStringList{kLogout, QStringLiteral("bootstrap")}));
    QCOMPARE(jsonText(m_host->calls().front().body()), QStringLiteral("{}"));
    QVERIFY(!store.user());
    QVERIFY(store.profiles().empty());
    QCOMPARE(store.profileId(), QStringLiteral("main"));
    QCOMPARE(store.favorites().values(), QStringList{"dev-1"});
    QCOMPARE(textOf(store.progress().at(0), "title"), QStringLiteral("Local"));
    // The defaults with the device's saved preferences, not the account's.
    json::object expected = AppData::defaultPreferences();
    expected["standardAudio"] = "original";
    QCOMPARE(jsonBytes(store.preferences()), jsonBytes(expected));
    // Each account's remembered profile stays on the device.
    QCOMPARE(textOf(store.settings(), "profile:42"), QStringLiteral("7"));
    QCOMPARE(changes.count(), 1);
}

void TestAccountStore::logoutFailures()
{
    AppData store;
    prepareDevice(store);
    waitFor(store.authenticate(QStringLiteral("lea"), QStringLiteral("secret"), false));
    waitFor(store.selectProfile(QStringLiteral("7")));

    // The service does not sign out: still signed in, nothing changed.
    m_host->clear(kLogout);
    m_host->fail(kLogout, QStringLiteral("Service injoignable."));
    QCOMPARE(failureText(store.logout()), QStringLiteral("Service injoignable."));
    QVERIFY(store.user());
    QCOMPARE(store.profileId(), QStringLiteral("7"));
    QCOMPARE(store.profiles().size(), std::size_t(3));

    // Signed out on the service, but the device's data cannot be read: the
    // account is gone, its list, progress and preferences stay until the
    // next sign-out or start; the screens are told.
    m_host->clear(kLogout);
    m_host->script(kLogout, J("{}"));
    m_host->clear(QStringLiteral("bootstrap"));
    m_host->fail(QStringLiteral("bootstrap"), QStringLiteral("Hôte en panne"));
    QSignalSpy changes(&store, &AppData::changed);
    QCOMPARE(failureText(store.logout()), QStringLiteral("Hôte en panne"));
    QVERIFY(!store.user());
    QVERIFY(store.profiles().empty());
    QCOMPARE(store.profileId(), QStringLiteral("main"));
    QCOMPARE(store.favorites().values(), QStringList{"acc-1"});
    QCOMPARE(textOf(store.progress().at(0), "title"), QStringLiteral("Compte"));
    QCOMPARE(jsonText(store.preferences().at("playbackSpeed")), QStringLiteral("1.5"));
    // A single change is announced even though the logout fails.
    QCOMPARE(changes.count(), 1);
}

void TestAccountStore::eachAccountGetsItsRememberedProfileBack()
{
    // Lea and max are scripted alternately, in the order of the four sign-ins that follow.
    m_host->clear(kLogin);
    for (const char *reply : {kLea, kMax, kLea, kMax})
        m_host->script(kLogin, J(reply));
    AppData store;
    waitFor(store.authenticate(QStringLiteral("lea"), QStringLiteral("a"), false));
    waitFor(store.selectProfile(QStringLiteral("7")));
    // Selecting "7" saves the settings once, with "profile:42" set to "7", keyed by lea's id.
    const auto saves = m_host->callsTo(QStringLiteral("settings.save"));
    QCOMPARE(saves.size(), std::size_t(1));
    QCOMPARE(textOf(saves.front().arguments->at("value").as_object(), "profile:42"), QStringLiteral("7"));
    waitFor(store.logout());

    waitFor(store.authenticate(QStringLiteral("max"), QStringLiteral("b"), false));
    // Max's id "u-43" has no entry yet, so his first sign-in falls back to "main".
    QCOMPARE(store.profileId(), QStringLiteral("main")); // nothing remembered for this account yet
    waitFor(store.selectProfile(QStringLiteral("k2")));
    waitFor(store.logout());

    waitFor(store.authenticate(QStringLiteral("lea"), QStringLiteral("a"), false));
    QCOMPARE(store.profileId(), QStringLiteral("7"));
    // The remembered "7" is used from the first sync on: the last call is its discovery list, with
    // no pass through "main".
    QCOMPARE(m_host->callNames().last(), discovery("7")); // the first sync already uses it
    waitFor(store.logout());
    waitFor(store.authenticate(QStringLiteral("max"), QStringLiteral("b"), false));
    QCOMPARE(store.profileId(), QStringLiteral("k2"));
}

void TestAccountStore::profileCreation()
{
    AppData store;
    waitFor(store.authenticate(QStringLiteral("lea"), QStringLiteral("a"), false));
    m_host->resetCalls();

    // Empty and whitespace-only names make no call at all.
    for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral("\t\n")})
        waitFor(store.createProfile(blank));
    QVERIFY(m_host->calls().empty());

    QSignalSpy changes(&store, &AppData::changed);
    waitFor(store.createProfile(QStringLiteral("  Zoé ")));
    // A created profile is followed by a fresh profile list, and the name is sent trimmed, as
    // "Zoé".
    QCOMPARE(m_host->callNames(), (QStringList{kProfileCreate, kProfiles}));
    QCOMPARE(jsonText(m_host->calls().front().body()), QStringLiteral(R"({"name":"Zoé"})"));
    QCOMPARE(store.profileId(), QStringLiteral("main")); // not selected
    QCOMPARE(changes.count(), 1);

    m_host->clear(kProfileCreate);
    m_host->fail(kProfileCreate, QStringLiteral("Le nom du profil doit contenir de 1 à 40 caractères."));
    // A service refusal reaches the caller as a message and leaves the profile count at three.
    QVERIFY(!failureText(store.createProfile(QStringLiteral("Zoé"))).isEmpty());
    QCOMPARE(store.profiles().size(), std::size_t(3));
}

void TestAccountStore::selectProfileGuards()
{
    AppData store;
    waitFor(store.authenticate(QStringLiteral("lea"), QStringLiteral("a"), false));
    m_host->resetCalls();
    QSignalSpy changes(&store, &AppData::changed);

    // While playback is being launched, a profile switch is ignored without any call.
    StoreBuilder(store).launchingPlayback(true);
    waitFor(store.selectProfile(QStringLiteral("7")));
    StoreBuilder(store).launchingPlayback(false);
    waitFor(store.selectProfile(QStringLiteral("absent")));
    // "7 " with a trailing space matches no profile, so no call is made and the profile stays
    // "main".
    waitFor(store.selectProfile(QStringLiteral("7 "))); // ids are compared exactly
    QVERIFY(m_host->calls().empty());
    QCOMPARE(store.profileId(), QStringLiteral("main"));
    QCOMPARE(changes.count(), 0);

    // The selected profile again: a fresh sync and a save.
    waitFor(store.selectProfile(QStringLiteral("main")));
    QCOMPARE(m_host->callNames(), (QStringList{getData("main"), discovery("main"), QStringLiteral("settings.save")}));
}

void TestAccountStore::failedSwitchRollsBack()
{
    AppData store;
    waitFor(store.authenticate(QStringLiteral("lea"), QStringLiteral("a"), false));
    // The sync of "7" is made to fail before the switch.
    m_host->clear(getData("7"));
    m_host->fail(getData("7"), QStringLiteral("Service injoignable."));
    m_host->resetCalls();
    QSignalSpy changes(&store, &AppData::changed);

    // On a failed switch the profile, list and settings stay as before. The save, which comes only
    // after a good sync, is never sent, and no change is announced.
    QCOMPARE(failureText(store.selectProfile(QStringLiteral("7"))), QStringLiteral("Service injoignable."));
    QCOMPARE(store.profileId(), QStringLiteral("main"));
    QCOMPARE(store.favorites().values(), QStringList{"acc-1"});
    QVERIFY(!store.settings().contains("profile:42"));
    QCOMPARE(m_host->count(QStringLiteral("settings.save")), 0);
    QCOMPARE(changes.count(), 0);
}

void TestAccountStore::setPreferenceSignedOutSavesSettings()
{
    AppData store;
    prepareDevice(store);
    QSignalSpy changes(&store, &AppData::changed);
    waitFor(store.setPreference(QStringLiteral("subtitleDelayMs"), json::value(-500)));

    // Signed out, a preference goes to the local settings save, which carries the whole settings
    // object, foreign "profile:7" key included.
    QCOMPARE(m_host->callNames(), QStringList{"settings.save"});
    const json::object saved = m_host->calls().front().arguments->at("value").as_object();
    QCOMPARE(textOf(saved, "profile:7"), QStringLiteral("x")); // the whole settings object
    QCOMPARE(jsonText(saved.at("preferences").at("subtitleDelayMs")), QStringLiteral("-500"));
    QCOMPARE(jsonText(saved.at("preferences").at("standardAudio")), QStringLiteral("original"));
    // The saved settings' preferences and the store's preferences end up identical.
    QCOMPARE(jsonBytes(store.settings().at("preferences")), jsonBytes(store.preferences()));
    QCOMPARE(jsonText(store.preferences().at("subtitleDelayMs")), QStringLiteral("-500"));
    QCOMPARE(changes.count(), 1);
}

void TestAccountStore::setPreferenceSignedInGoesToTheServiceOnly()
{
    AppData store;
    prepareDevice(store);
    waitFor(store.authenticate(QStringLiteral("lea"), QStringLiteral("a"), false));
    waitFor(store.selectProfile(QStringLiteral("7")));
    const QByteArray settingsBefore = jsonBytes(store.settings());
    m_host->resetCalls();

    waitFor(store.setPreference(QStringLiteral("reduceMotion"), json::value(true)));
    // Signed in, only the service is called, with the profile id and the full preference set;
    // playbackSpeed 1.5 rides along. The device settings stay byte for byte as they were.
    QCOMPARE(m_host->callNames(), QStringList{kUpdatePreferences});
    const json::object body = m_host->calls().front().body().as_object();
    QCOMPARE(textOf(body, "profileId"), QStringLiteral("7"));
    QCOMPARE(jsonText(body.at("preferences").at("reduceMotion")), QStringLiteral("true"));
    QCOMPARE(jsonText(body.at("preferences").at("playbackSpeed")), QStringLiteral("1.5"));
    QCOMPARE(jsonBytes(store.settings()), settingsBefore);
    QVERIFY(store.reduceMotionPreference());

    // Signing out brings back the device's own preferences.
    waitFor(store.logout());
    QVERIFY(!store.reduceMotionPreference());
    QCOMPARE(jsonText(store.preferences().at("standardAudio")), QStringLiteral("original"));
    // After logout the speed is back to the default, shown as "1", and the device's standardAudio
    // returns.
    QCOMPARE(jsonText(store.preferences().at("playbackSpeed")), QStringLiteral("1"));
}

void TestAccountStore::failedPreferenceSaveChangesNothing()
{
    // With saves failing and no device prepared, the preference keeps its default "fr" and no
    // change is announced.
    m_host->clear(QStringLiteral("settings.save"));
    m_host->fail(QStringLiteral("settings.save"), QStringLiteral("Disque plein"));
    AppData store;
    QSignalSpy changes(&store, &AppData::changed);
    QCOMPARE(failureText(store.setPreference(QStringLiteral("standardAudio"), toJson(QStringLiteral("auto")))),
             QStringLiteral("Disque plein"));
    QCOMPARE(textOf(store.preferences(), "standardAudio"), QStringLiteral("fr"));
    QCOMPARE(changes.count(), 0);
}

void TestAccountStore::speedChosenThenBackShowsOneTimes()
{
    AppData store;
    const PreferenceRow &speed = preferenceRows().at(5);
    QCOMPARE(speed.key, QStringLiteral("playbackSpeed"));

    // The text "1.25" is turned into a double, and the choice found for it is labelled "1,25×".
    waitFor(store.setPreference(speed.key, preferenceValue(speed.key, QStringLiteral("1.25"))));
    QVERIFY(store.preferences().at("playbackSpeed").is_double());
    QCOMPARE(store.preferences().at("playbackSpeed").as_double(), 1.25);
    QCOMPARE(speed.choices[preferenceChoiceIndex(speed, store.preferences())].label, QStringLiteral("1,25×"));

    // "1" is also stored as a double, written "1.0", and still finds the single "1×" choice rather
    // than none.
    waitFor(store.setPreference(speed.key, preferenceValue(speed.key, QStringLiteral("1"))));
    QVERIFY(store.preferences().at("playbackSpeed").is_double());
    QCOMPARE(jsonText(store.preferences().at("playbackSpeed")), QStringLiteral("1.0"));
    QCOMPARE(speed.choices[preferenceChoiceIndex(speed, store.preferences())].label, QStringLiteral("1×"));
}

// No GUI application is needed: the store is tested without any window.
QTEST_GUILESS_MAIN(TestAccountStore)
#include "tst_account_store.moc"
