// The account screen: its rows and texts computed in C++, the form's state,
// and the page itself on the home screen, offscreen.

#include "account_page.h"
#include "app_data.h"
#include "app_shell.h"
#include "dialog_host.h"
#include "fake_channel.h"
#include "home.h"
#include "profile_selector.h"
#include "qml_test_util.h"
#include "test_util.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>


using namespace velunaris;
using namespace velunaris::testing;

namespace {

// These are the exact call names the fake host records; tests count, hold, release, clear or fail
// calls by these strings, so each must match what the page sends character for character.
const QString kLogin = QStringLiteral("request /api/auth.php?action=login");
const QString kProfiles = QStringLiteral("request /api/experience.php?action=profiles");
const QString kProfileCreate = QStringLiteral("request /api/experience.php?action=profile_create");
const QString kRemoveProgress = QStringLiteral("request /api/user_sync.php?action=remove_progress");

// A one-item catalog is loaded in init so the home screen has content before the account section
// is opened.
const char *kCatalog = R"({"items":[{"id":"1","kind":"film","title":"Dune","year":2021,"addedAt":90}]})";

// These are the labels the thirteen preference rows display when no preference is stored, in table
// order. Both the C++ model check and the on-screen combo check compare against this list.
const QStringList kFreshInstall{"Français", "FR forcés uniquement", "Japonais", "FR forcés uniquement",
                                "Meilleure disponible (4K)", "1×", "Oui, avec décompte annulable", "Demander",
                                "Animations légères", "Normale", "En bas", "Normal", "Aucun"};

// The id and username are fixed so that only the role varies between cases; the signed-in heading
// reads the username "lea".
json::object userWithRole(const char *role)
{
    json::object user;
    user["id"] = 42;
    user["username"] = "lea";
    user["role"] = role;
    return user;
}

// `count` progress records: films, then a series episode every third.
std::vector<json::object> history(int count)
{
    std::vector<json::object> out;
    for (int i = 0; i < count; ++i) {
        json::object record;
        record["key"] = toJson(QStringLiteral("film:t%1").arg(i));
        record["title"] = toJson(QStringLiteral("Titre %1").arg(i));
        // i % 3 == 2 selects indices 2, 5, 8 and so on, and for those the episode number equals
        // the index, so record 2 reads "S1 · E2". Every key keeps the film:tN form even for
        // series, and the removal test expects that form in its request body.
        record["type"] = i % 3 == 2 ? "serie" : "film";
        if (i % 3 == 2) {
            record["season"] = 1;
            record["episode"] = i;
        }
        out.push_back(std::move(record));
    }
    return out;
}

// Reads one role of every row as text, in row order, so a whole column can be checked with a
// single QCOMPARE.
QStringList column(const RowsModel &model, const QString &role)
{
    QStringList out;
    for (int i = 0; i < model.count(); ++i)
        out.append(model.value(i, role).toString());
    return out;
}

// Each character becomes one key click through toLatin1; the texts typed here are plain ASCII,
// which maps one to one.
void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace

// The private ScreenFixture base provides the fake host, the store, the window and the screen
// set-up and tear-down. The C++ tests build a local AccountPageState without a window, while the
// on-screen tests open the home screen and reach the page through navigation.
class TestAccountPage : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Computed in C++.
    void preferenceTable();
    void preferenceValues_data();
    void preferenceValues();
    void valueOutsideTheChoices();
    void historyRows_data();
    void historyRows();
    void links_data();
    void links();
    void formSendsOnceAndForgetsThePassword_data();
    void formSendsOnceAndForgetsThePassword();
    void profileNameLimit_data();
    void profileNameLimit();

    // On screen.
    void signInFromTheForm();
    void signedInPage();
    void historyRemoval_data();
    void historyRemoval();
    void profileCreationDialog();
    void failedSwitchShowsNotice();
    void updateButtonWithoutOffer();
    void updateButtonOnIos();

private:
    // Opens an offscreen window, waits for the home item, navigates to the account section and
    // waits for its page state. If no window opened, it returns with m_page still null, so callers
    // QVERIFY(m_page) right after.
    void show(int width = 1280);
    QQuickItem *item(const QString &name) const { return findItem(m_window, name); }
    void key(Qt::Key k) { QTest::keyClick(m_window, k); }
    void signIn(const char *role);

    // show() sets this; it stays null in the C++ tests, which use a local page instead. cleanup
    // resets it so no later test sees the page of a torn-down window.
    AccountPageState *m_page = nullptr;
};

void TestAccountPage::initTestCase()
{
    // The style must be chosen before any QML loads the controls, so it is set once for the whole
    // run, before any window opens.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadApplicationFonts();
}

void TestAccountPage::init()
{
    // Every test starts from a fresh screen fixture. The scripts below are the default answers;
    // tests that need another answer clear these first and then script their own.
    setUpScreen();
    m_host->script(QStringLiteral("update.check"), J("null"));
    m_host->script(QStringLiteral("settings.save"), J("null"));
    // Once this login answer arrives, the store signs in as "lea", so the heading then reads
    // "Bonjour lea".
    m_host->script(kLogin, J(R"({"authenticated":true,"user":{"id":42,"username":"lea","role":"user"}})"));
    m_host->script(kProfiles, J(R"({"profiles":[{"id":"main","name":"Léa"},{"id":"7","name":"Enfants"}]})"));
    // After a sign-in the app asks for profile main's data and discovery list; both answers are
    // empty, so the page shows no history.
    m_host->script(QStringLiteral("request /api/user_sync.php?action=get_data&profileId=main"),
                   J(R"({"favorites":[],"progress":[],"preferences":{}})"));
    m_host->script(QStringLiteral("request /api/discovery.php?action=list&profileId=main"),
                   J(R"({"follows":[],"notifications":[]})"));
    m_host->script(kRemoveProgress, J(R"({"ok":true})"));
    m_host->script(kProfileCreate, J(R"({"ok":true})"));
    // The catalog is loaded and the store marked as done loading before any page is built.
    m_store->loadCatalog(O(kCatalog));
    StoreBuilder(*m_store).loading(false);
}

void TestAccountPage::cleanup()
{
    // Whatever the page started ends before the store goes.
    QTRY_COMPARE(m_host->inFlight() + m_host->pending(), 0);
    m_page = nullptr;
    tearDownScreen();
}

void TestAccountPage::show(int width)
{
    // openWindow can leave m_window null; then nothing else runs and m_page stays null.
    openWindow(width, 800);
    if (!m_window)
        return;
    QQuickItem *home = nullptr;
    // The extra parentheses make the assignment inside QTRY_VERIFY a plain condition, retried
    // until the home item exists.
    QTRY_VERIFY((home = findItem(m_window, QStringLiteral("home"))));
    auto *state = home->findChild<VelunarisHomeState *>();
    QVERIFY(state);
    // Navigation goes through the home state, so the account page is built by the real shell and
    // not by the test.
    state->navigation()->navigate(Section::Account);
    QTRY_VERIFY((m_page = findObject<AccountPageState>(m_window->contentItem())));
    // Activating the window lets key clicks reach the focused field.
    m_window->requestActivate();
}

void TestAccountPage::signIn(const char *role)
{
    // Writes the user and two profiles straight into the store without any request. notify() makes
    // bound pages re-read the store; without it, an open page would keep its old state.
    StoreBuilder(*m_store).user(userWithRole(role))
        .profiles({O(R"({"id":"main","name":"Léa"})"), O(R"({"id":"7","name":"Enfants"})")});
    m_store->notify();
}

// ---- computed in C++ ----

void TestAccountPage::preferenceTable()
{
    // The page model is built from this table. Index 12 is the subtitle delay row, so reordering
    // the table changes what the rows.at(12) checks below see.
    const QList<PreferenceRow> &rows = preferenceRows();
    QStringList labels;
    QStringList keys;
    for (const auto &row : rows) {
        labels.append(row.label);
        keys.append(row.key);
    }
    QCOMPARE(labels, (QStringList{"Voix des films et séries", "Sous-titres des films et séries", "Voix des animés",
                                  "Sous-titres des animés", "Qualité préférée", "Vitesse de lecture",
                                  "Épisode suivant automatique", "Passer les génériques", "Réduire les animations",
                                  "Taille des sous-titres",
                                  "Position des sous-titres", "Contour des sous-titres", "Décalage des sous-titres"}));
    // Every key of the store's preferences has its row, in the same order
    // of the table above.
    QStringList storeKeys;
    // Default preference keys are string views, so they are converted using their explicit size.
    for (const auto &entry : AppData::defaultPreferences())
        storeKeys.append(QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size())));
    // Sorting both sides compares only the sets of keys, since the order is already checked
    // through the labels. A key missing from either side, or present twice, makes the lists
    // differ.
    QStringList sortedKeys = keys;
    sortedKeys.sort();
    storeKeys.sort();
    QCOMPARE(sortedKeys, storeKeys);

    // Typographic minus signs in the labels, hyphen-minus in the stored texts.
    const PreferenceRow &delay = rows.at(12);
    // The label uses U+2212, while the stored text uses an ASCII hyphen so that it parses as a
    // number.
    QCOMPARE(delay.choices.at(0).label, QStringLiteral("\u22122 s"));
    QCOMPARE(delay.choices.at(2).label, QStringLiteral("\u22120,5 s"));
    QCOMPARE(delay.choices.at(0).stored, QStringLiteral("-2000"));

    // A fresh install, signed out.
    AppData store;
    // A page over an empty store, with no window, stands for a fresh install that is signed out.
    AccountPageState page;
    page.setStore(&store);
    QStringList shown;
    for (int i = 0; i < page.preferenceModel()->count(); ++i)
        shown.append(rows.at(i).choices.at(page.preferenceModel()->value(i, QStringLiteral("current")).toInt()).label);
    QCOMPARE(shown, kFreshInstall);
}

void TestAccountPage::preferenceValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("json");
    // Each row holds the key, the stored text of a choice, and the JSON that preferenceValue must
    // produce. Decimal keys come out in exponent form ("1" gives 1E0, "0.75" gives 7.5E-1), while
    // outline and delay stay integers and booleans and texts keep their JSON types.
    QTest::newRow("speed") << "playbackSpeed" << "1.25" << "1.25E0";
    QTest::newRow("speed, whole") << "playbackSpeed" << "1" << "1E0";
    QTest::newRow("size") << "subtitleSize" << "0.75" << "7.5E-1";
    QTest::newRow("outline") << "subtitleOutline" << "3" << "3";
    QTest::newRow("delay") << "subtitleDelayMs" << "-2000" << "-2000";
    QTest::newRow("autoplay off") << "autoplayNext" << "false" << "false";
    QTest::newRow("reduced motion") << "reduceMotion" << "true" << "true";
    QTest::newRow("text") << "standardAudio" << "original" << "\"original\"";
    QTest::newRow("quality") << "preferredQuality" << "1080p" << "\"1080p\"";
    QTest::newRow("skipping") << "skipSegments" << "auto" << "\"auto\"";
}

void TestAccountPage::preferenceValues()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, json);
    // The round trip goes from text to JSON value and back to text, so a saved value maps back to
    // the choice it came from.
    const json::value value = preferenceValue(key, stored);
    QCOMPARE(QString::fromUtf8(jsonBytes(value)), json);
    // What is saved is shown as the choice it came from.
    json::object preferences;
    preferences[json::string_view(key.toStdString())] = value;
    QCOMPARE(preferenceText(preferences, key), stored);
}

void TestAccountPage::valueOutsideTheChoices()
{
    AppData store;
    // A speed of 3 and a position of "left" match none of the choices, so the model reports index
    // 0 for rows 5 and 10.
    StoreBuilder(store).preference("playbackSpeed", 3).preference("subtitlePosition", "left");
    AccountPageState page;
    page.setStore(&store);
    QCOMPARE(page.preferenceModel()->value(5, QStringLiteral("current")).toInt(), 0);
    QCOMPARE(page.preferenceModel()->value(10, QStringLiteral("current")).toInt(), 0);
    QVERIFY(m_host->calls().empty()); // showing it saves nothing
    // The stored 3 is left as it is.
    QCOMPARE(jsonText(store.preferences().at("playbackSpeed")), QStringLiteral("3"));

    // Picking the choice shown replaces it.
    page.choosePreference(5, 0);
    // Choosing index 0 of row 5 saves through one settings.save call, and the store then holds the
    // choice's value in place of 3.
    QTRY_COMPARE(m_host->count(QStringLiteral("settings.save")), 1);
    QTRY_COMPARE(jsonText(store.preferences().at("playbackSpeed")), QStringLiteral("1.0"));
    // Picking what is stored already sends nothing more.
    page.choosePreference(5, 0);
    // processEvents lets any queued save run before counting, so an unchanged count shows that the
    // second pick sent nothing.
    QCoreApplication::processEvents();
    QCOMPARE(m_host->count(QStringLiteral("settings.save")), 1);
}

void TestAccountPage::historyRows_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    // Each row holds the record, the expected title and the expected subtitle. A missing title
    // falls back to "Titre", a missing type counts as a film, and a numeric title is shown as its
    // number.
    QTest::newRow("film") << R"({"title":"Dune","type":"film"})" << "Dune" << "Film";
    QTest::newRow("episode") << R"({"title":"Dark","type":"serie","season":2,"episode":3})" << "Dark" << "S2 · E3";
    QTest::newRow("no title, no type") << R"({"key":"x"})" << "Titre" << "Film";
    QTest::newRow("title of another type") << R"({"title":1984,"type":"film"})" << "1984" << "Film";
}

void TestAccountPage::historyRows()
{
    QFETCH(QString, record);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    const json::object parsed = O(record.toUtf8().constData());
    QCOMPARE(historyTitle(parsed), title);
    QCOMPARE(historySubtitle(parsed), subtitle);
}

void TestAccountPage::links_data()
{
    QTest::addColumn<QString>("role"); // "" when signed out
    QTest::addColumn<QStringList>("paths");
    // Every role gets these three paths. Only the exact lowercase role "admin" adds "/admin", so
    // "Admin" still gets three.
    const QStringList three{"/propositions", "/uploads", "/applications"};
    QTest::newRow("signed out") << "" << three;
    QTest::newRow("user") << "user" << three;
    QTest::newRow("role of another case") << "Admin" << three;
    QTest::newRow("administrator") << "admin" << (three + QStringList{"/admin"});
}

void TestAccountPage::links()
{
    QFETCH(QString, role);
    QFETCH(QStringList, paths);
    AppData store;
    // In the signed-out row the store has no user at all.
    if (!role.isEmpty())
        StoreBuilder(store).user(userWithRole(role.toUtf8().constData()));
    AccountPageState page;
    page.setStore(&store);
    QCOMPARE(column(*page.linkModel(), QStringLiteral("path")), paths);
    // The last caption depends on whether the admin link is present.
    QCOMPARE(column(*page.linkModel(), QStringLiteral("caption")).last(),
             paths.size() == 4 ? QStringLiteral("Administration") : QStringLiteral("Applications Velunaris"));

    // Opening one goes through the host.
    m_host->script(QStringLiteral("openLink"), J("null"));
    // Opens the last link; the host receives its path as {"path": ...}, for example "/admin" in
    // the administrator row.
    page.openLink(paths.size() - 1);
    QTRY_COMPARE(m_host->count(QStringLiteral("openLink")), 1);
    QCOMPARE(jsonText(*m_host->calls().back().arguments), QStringLiteral(R"({"path":"%1"})").arg(paths.last()));
}

void TestAccountPage::formSendsOnceAndForgetsThePassword_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accepted") << true;
    QTest::newRow("refused") << false;
}

void TestAccountPage::formSendsOnceAndForgetsThePassword()
{
    QFETCH(bool, accepted);
    if (!accepted) {
        // clear removes the accepting answer scripted in init, so the refusal is the answer given.
        m_host->clear(kLogin);
        m_host->script(kLogin, J(R"({"authenticated":false})"));
    }
    AccountPageState page;
    page.setStore(m_store.get());
    // Submit and switch labels follow register mode; toggling twice returns to sign-in mode.
    QCOMPARE(page.submitLabel(), QStringLiteral("Se connecter"));
    page.toggleRegisterMode();
    QCOMPARE(page.submitLabel(), QStringLiteral("Créer mon compte"));
    QCOMPARE(page.modeSwitchLabel(), QStringLiteral("J’ai déjà un compte"));
    page.toggleRegisterMode();
    QCOMPARE(page.modeSwitchLabel(), QStringLiteral("Créer un compte"));
    // The spaces check that both fields are kept exactly as typed after the reply.
    page.setUsername(QStringLiteral(" lea "));
    page.setPassword(QStringLiteral("s3cret "));

    // hold keeps the login pending, so the sending state can be observed; the second submit during
    // that time must not send another request.
    m_host->hold(kLogin);
    page.submit();
    page.submit();
    QVERIFY(page.submitting());
    QCOMPARE(page.submitLabel(), QStringLiteral("Connexion…"));
    page.toggleRegisterMode(); // disabled while sending
    QVERIFY(!page.registerMode());
    // QTRY because the request leaves asynchronously; the count must stay at 1 even after release.
    QTRY_COMPARE(m_host->count(kLogin), 1);
    m_host->release(kLogin);
    QTRY_VERIFY(!page.submitting());
    QCOMPARE(m_host->count(kLogin), 1);
    QCOMPARE(page.username(), QStringLiteral(" lea "));
    // The password is cleared only when the login is accepted; after a refusal it is kept as
    // typed.
    QCOMPARE(page.password(), accepted ? QString() : QStringLiteral("s3cret "));
    QCOMPARE(page.signedIn(), accepted);
    // The greeting uses the username from the server's reply, "lea", not the typed " lea ".
    QCOMPARE(page.heading(), accepted ? QStringLiteral("Bonjour lea") : QStringLiteral("Votre compte Velunaris"));
}

void TestAccountPage::profileNameLimit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("counter");
    const QString forty(40, QLatin1Char('a'));
    QTest::newRow("short") << "Zoé" << "Zoé" << "3/40";
    QTest::newRow("at the limit") << forty << forty << "40/40";
    // Typing 43 characters keeps only the first 40.
    QTest::newRow("over it") << forty + "bcd" << forty << "40/40";
    // A symbol outside the basic plane counts once and is never cut in two.
    const QString smile = QStringLiteral("\U0001F600");
    QTest::newRow("emoji") << QString(smile).repeated(41) << QString(smile).repeated(40) << "40/40";
    // 39 letters plus two emoji make 41 symbols, so the second emoji is dropped and the counter
    // reads 40/40.
    QTest::newRow("emoji at the edge") << QString(39, QLatin1Char('a')) + smile + smile
                                       << QString(39, QLatin1Char('a')) + smile << "40/40";
}

void TestAccountPage::profileNameLimit()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, counter);
    ProfileCreateDialogState dialog;
    // setText applies the limit as the text is written, so text() returns the shortened name and
    // counter() returns the kept count over 40.
    dialog.setText(typed);
    QCOMPARE(dialog.text(), kept);
    QCOMPARE(dialog.counter(), counter);
}

// ---- on screen ----

void TestAccountPage::signInFromTheForm()
{
    show();
    QVERIFY(m_page);
    // Signed out, the page shows the generic heading and the form, and hides the signed-in part.
    QCOMPARE(item(QStringLiteral("accountHeading"))->property("text").toString(), QStringLiteral("Votre compte Velunaris"));
    QVERIFY(shown(item(QStringLiteral("accountForm"))));
    QVERIFY(!shown(item(QStringLiteral("accountSignedIn"))));
    QCOMPARE(item(QStringLiteral("versionLine"))->property("text").toString(), QStringLiteral("Velunaris 0.6.0-beta"));

    QQuickItem *username = item(QStringLiteral("usernameField"));
    QQuickItem *password = item(QStringLiteral("passwordField"));
    // Focuses the username field so the typed keys land there.
    username->forceActiveFocus();
    typeText(m_window, QStringLiteral("lea"));
    key(Qt::Key_Return); // on to the password
    QTRY_VERIFY(password->hasActiveFocus());
    typeText(m_window, QStringLiteral("abc"));
    QCOMPARE(password->property("echoMode").toInt(), 2); // TextInput.Password
    // Invoking clicked runs the toggle's handler without needing its position on screen.
    QMetaObject::invokeMethod(item(QStringLiteral("passwordToggle")), "clicked");
    QTRY_COMPARE(password->property("echoMode").toInt(), 0); // shown on request
    QMetaObject::invokeMethod(item(QStringLiteral("passwordToggle")), "clicked");
    QTRY_COMPARE(password->property("echoMode").toInt(), 2);
    // Focus returns to the password field after the toggle, so Return submits the form.
    password->forceActiveFocus();

    // Two Returns while the login is held send one request only. Meanwhile the button shows the
    // sending label and is disabled.
    m_host->hold(kLogin);
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    QTRY_COMPARE(m_host->count(kLogin), 1);
    QTRY_COMPARE(item(QStringLiteral("submitButton"))->property("text").toString(), QStringLiteral("Connexion…"));
    QVERIFY(!item(QStringLiteral("submitButton"))->isEnabled());
    // The request body carries exactly the typed username and password.
    QCOMPARE(jsonText(m_host->callsTo(kLogin).front().body()), QStringLiteral(R"({"username":"lea","password":"abc"})"));
    m_host->release(kLogin);

    // After release, the store signs in, the heading greets the user and the button gets its label
    // back.
    QTRY_COMPARE(item(QStringLiteral("accountHeading"))->property("text").toString(), QStringLiteral("Bonjour lea"));
    QTRY_VERIFY(!m_page->submitting());
    QCOMPARE(item(QStringLiteral("submitButton"))->property("text").toString(), QStringLiteral("Se connecter"));
    QCOMPARE(m_host->count(kLogin), 1);
    QVERIFY(shown(item(QStringLiteral("accountSignedIn"))));
    // After a successful sign-in the password field is emptied and the username is kept.
    QCOMPARE(password->property("text").toString(), QString());
    QCOMPARE(username->property("text").toString(), QStringLiteral("lea"));
}

void TestAccountPage::signedInPage()
{
    // The user is signed in and 25 progress records are stored before the page opens, so it shows
    // its signed-in layout straight away.
    signIn("user");
    StoreBuilder(*m_store).progress(history(25));
    show();
    QVERIFY(m_page);
    QVERIFY(shown(item(QStringLiteral("accountSignedIn"))));
    QVERIFY(!shown(item(QStringLiteral("accountForm"))));
    QCOMPARE(item(QStringLiteral("accountIntro"))->property("text").toString(),
             QStringLiteral("Votre compte et votre progression vous suivent sur vos appareils."));

    // The fresh install's thirteen rows.
    QStringList shownChoices;
    // The combos are named preference-0 to preference-12; no preference-13 may exist.
    for (int i = 0; i < 13; ++i) {
        QQuickItem *combo = item(QStringLiteral("preference-%1").arg(i));
        QVERIFY(combo);
        shownChoices.append(combo->property("displayText").toString());
    }
    QCOMPARE(shownChoices, kFreshInstall);
    QVERIFY(!item(QStringLiteral("preference-13")));
    // A screenshot is written only when the environment variable names a directory.
    if (const QString dir = qEnvironmentVariable("VELUNARIS_SCREENSHOT_DIR"); !dir.isEmpty()) {
        // The row "Passer les génériques", focused and scrolled into view.
        item(QStringLiteral("preference-7"))->forceActiveFocus(Qt::TabFocusReason);
        // This is a fixed wait, because there is no property to poll for the end of the scroll.
        QTest::qWait(400); // the scroll into view
        m_window->grabWindow().save(dir + QStringLiteral("/account-skip-preference.png"));
    }

    // 25 records, 20 rows.
    QVERIFY(shown(item(QStringLiteral("history"))));
    // The list is capped at 20 rows: history-19 exists and history-20 does not, although 25
    // records are stored.
    QVERIFY(item(QStringLiteral("history-19")));
    QVERIFY(!item(QStringLiteral("history-20")));
    // Record 2 is the first series record: season 1, episode 2.
    QCOMPARE(m_page->historyModel()->value(2, QStringLiteral("subtitle")).toString(), QStringLiteral("S1 · E2"));

    // Profile chips: the selected one marked.
    QVERIFY(item(QStringLiteral("profile-0")));
    // profile-0 is main, the store's current profile.
    QVERIFY(item(QStringLiteral("profile-0"))->property("selected").toBool());
    QVERIFY(!item(QStringLiteral("profile-1"))->property("selected").toBool());

    // Three links for a user, four for an administrator.
    QVERIFY(item(QStringLiteral("link-2")));
    QVERIFY(!item(QStringLiteral("link-3")));
    // Changing the role to admin and notifying adds a fourth link without reopening the page.
    StoreBuilder(*m_store).user(userWithRole("admin"));
    m_store->notify();
    QTRY_VERIFY(item(QStringLiteral("link-3")));
    QCOMPARE(item(QStringLiteral("link-3"))->property("title").toString(), QStringLiteral("Administration"));

    // No history: no heading.
    StoreBuilder(*m_store).progress({});
    // With empty progress the whole history section is hidden.
    m_store->notify();
    QTRY_VERIFY(!shown(item(QStringLiteral("history"))));
}

void TestAccountPage::historyRemoval_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("removals");
    // Each row holds the objectName of the button to click, or "escape" for the Escape key, and
    // the expected number of removal requests. Only confirming sends one.
    QTest::newRow("Retirer") << "progressRemoveConfirm" << 1;
    QTest::newRow("Annuler") << "progressRemoveCancel" << 0;
    QTest::newRow("escape") << "escape" << 0;
}

void TestAccountPage::historyRemoval()
{
    QFETCH(QString, answer);
    QFETCH(int, removals);
    signIn("user");
    std::vector<json::object> records = history(3);
    // Record 1 loses its title, so the confirmation names it "Ce titre"; the request still sends
    // its key film:t1 with the current profile id.
    records[1].erase("title");
    StoreBuilder(*m_store).progress(std::move(records));
    show();
    QVERIFY(m_page);
    // historyRemove-1 is the removal button of the second row.
    QMetaObject::invokeMethod(item(QStringLiteral("historyRemove-1")), "clicked");
    QQuickItem *text = nullptr;
    QTRY_VERIFY(shown(text = item(QStringLiteral("progressRemoveText"))));
    QCOMPARE(text->property("text").toString(), QStringLiteral("Ce titre"));
    if (answer == QLatin1String("escape"))
        key(Qt::Key_Escape);
    else
        QMetaObject::invokeMethod(item(answer), "clicked");
    QTRY_VERIFY(!shown(item(QStringLiteral("progressRemoveText"))));
    QTRY_COMPARE(m_host->count(kRemoveProgress), removals);
    if (removals)
        QCOMPARE(jsonText(m_host->callsTo(kRemoveProgress).front().body()),
                 QStringLiteral(R"({"key":"film:t1","profileId":"main"})"));
}

void TestAccountPage::profileCreationDialog()
{
    signIn("user");
    show();
    QVERIFY(m_page);
    QMetaObject::invokeMethod(item(QStringLiteral("profileCreate")), "clicked");
    QQuickItem *field = nullptr;
    // The dialog focuses its name field when it opens, so typing goes straight into it.
    QTRY_VERIFY((field = item(QStringLiteral("profileNameField"))) && field->hasActiveFocus());
    // Two spaces and 45 letters: the limit keeps 40 characters, which are the two spaces and 38
    // letters, and the counter reads 40/40. The name sent has the leading spaces removed.
    typeText(m_window, QStringLiteral("  ") + QString(45, QLatin1Char('z')));
    QTRY_COMPARE(field->property("text").toString(), QStringLiteral("  ") + QString(38, QLatin1Char('z')));
    QCOMPARE(item(QStringLiteral("profileNameCounter"))->property("text").toString(), QStringLiteral("40/40"));
    QMetaObject::invokeMethod(item(QStringLiteral("profileCreateConfirm")), "clicked");
    QTRY_COMPARE(m_host->count(kProfileCreate), 1);
    QCOMPARE(jsonText(m_host->callsTo(kProfileCreate).front().body()),
             QStringLiteral(R"({"name":"%1"})").arg(QString(38, QLatin1Char('z'))));
    // The dialog closes once the creation succeeds.
    QTRY_VERIFY(!shown(item(QStringLiteral("profileNameField"))));

    // Blank: nothing is sent.
    QMetaObject::invokeMethod(item(QStringLiteral("profileCreate")), "clicked");
    QTRY_VERIFY((field = item(QStringLiteral("profileNameField"))) && field->hasActiveFocus());
    // For a name of spaces only, Return closes the dialog without any request.
    typeText(m_window, QStringLiteral("   "));
    key(Qt::Key_Return);
    QTRY_VERIFY(!shown(item(QStringLiteral("profileNameField"))));
    // Closed: the page has had the blank name.
    QTRY_VERIFY(!DialogHost::forContext(m_window)->isOpen());
    // Still only the one creation from before.
    QCOMPARE(m_host->count(kProfileCreate), 1);

    // A failed creation says so.
    m_host->clear(kProfileCreate);
    m_host->fail(kProfileCreate, QStringLiteral("Refusé"));
    QMetaObject::invokeMethod(item(QStringLiteral("profileCreate")), "clicked");
    QTRY_VERIFY((field = item(QStringLiteral("profileNameField"))) && field->hasActiveFocus());
    typeText(m_window, QStringLiteral("Max"));
    key(Qt::Key_Return);
    QTRY_COMPARE(item(QStringLiteral("snackBarText"))->property("text").toString(),
                 QStringLiteral("Création de profil indisponible."));
}

void TestAccountPage::failedSwitchShowsNotice()
{
    signIn("user");
    // Switching to profile 7 loads that profile's data, and that load fails. The store must stay
    // on main, and main's chip stays selected.
    m_host->fail(QStringLiteral("request /api/user_sync.php?action=get_data&profileId=7"), QStringLiteral("Panne"));
    show();
    QVERIFY(m_page);
    // profile-1 is the chip of the profile with id 7.
    QMetaObject::invokeMethod(item(QStringLiteral("profile-1")), "clicked");
    QTRY_COMPARE(item(QStringLiteral("snackBarText"))->property("text").toString(), QStringLiteral("Profil indisponible."));
    QCOMPARE(m_store->profileId(), QStringLiteral("main"));
    QVERIFY(item(QStringLiteral("profile-0"))->property("selected").toBool());

    // While a playback is being launched the chips cannot be chosen.
    StoreBuilder(*m_store).launchingPlayback(true);
    m_store->notify();
    QTRY_VERIFY(!item(QStringLiteral("profile-1"))->isEnabled());
}

void TestAccountPage::updateButtonWithoutOffer()
{
    show();
    QVERIFY(m_page);
    QCOMPARE(item(QStringLiteral("accountUpdateButton"))->property("text").toString(), QStringLiteral("Vérifier les mises à jour"));
    // Forgets the calls made while opening, so the names checked afterwards are only those the
    // button caused.
    m_host->resetCalls();
    QMetaObject::invokeMethod(item(QStringLiteral("accountUpdateButton")), "clicked");
    // update.check answers null, so no offer exists and the button reports that the app is up to
    // date.
    QTRY_COMPARE(item(QStringLiteral("snackBarText"))->property("text").toString(),
                 QStringLiteral("Votre application est à jour."));
    QCOMPARE(m_host->callNames(), QStringList{"update.check"});
}

void TestAccountPage::updateButtonOnIos()
{
    m_host->script(QStringLiteral("update.action"), J("null"));
    // On ios the label stays fixed even though an offer exists, and requestUpdate calls
    // update.action instead of update.check.
    StoreBuilder(*m_store).platform(QStringLiteral("ios")).updateInfo(O(R"({"label":"Mettre à jour vers 0.7.0"})"));
    AccountPageState page;
    page.setStore(m_store.get());
    QCOMPARE(page.updateLabel(), QStringLiteral("Installation et mises à jour · AltStore"));
    page.requestUpdate();
    QTRY_COMPARE(m_host->callNames(), QStringList{"update.action"});
    // Elsewhere the offer's label names the button.
    StoreBuilder(*m_store).platform(QStringLiteral("windows"));
    m_store->notify();
    QCOMPARE(page.updateLabel(), QStringLiteral("Mettre à jour vers 0.7.0"));
}

QTEST_MAIN(TestAccountPage)
#include "tst_account_page.moc"
