// Journeys through the whole application window, driven only by the keys a
// person has: arrows, Return (the remote's OK), Escape (Back), Tab on the
// desktop and typed text. Each journey runs on the television layout and on
// the wide desktop. After every key the focused element must be in view
// (inside the window and, on a television, inside the overscan margins; not
// cut by a view around it), and each journey checks the effect a person is
// after: a page opened, the player asked to play, a request sent.

#include "app_data.h"
#include "fake_channel.h"
#include "qml_test_util.h"
#include "service_paths.h"
#include "test_util.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <functional>


using namespace velunaris;
using namespace velunaris::testing;

namespace {

// A film (the newest work, so the featured one), a series with specials
// and two seasons, and films enough for the grids and shelves.
const QByteArray kCatalog = fixture("catalog_journeys.json");

// "Brume": specials (season 0) sorted first, then seasons 1 and 2.
json::value brumeRecord()
{
    json::array seasons;
    for (const auto &[number, count] : {std::pair{0, 1}, std::pair{1, 3}, std::pair{2, 2}}) {
        json::array episodes;
        for (int e = 1; e <= count; ++e) {
            json::object episode{{"episode", e}};
            episode["title"] = toJson(QStringLiteral("Épisode %1.%2").arg(number).arg(e));
            episode["streamUrl"] = toJson(QStringLiteral("https://media.example/stream/brume-s%1e%2").arg(number).arg(e));
            episodes.push_back(std::move(episode));
        }
        json::object season{{"season", number}};
        season["episodes"] = std::move(episodes);
        seasons.push_back(std::move(season));
    }
    json::object record{{"id", "brume"}};
    record["seasons"] = std::move(seasons);
    return record;
}

json::value filmRecord(const QString &id)
{
    json::object record;
    record["id"] = toJson(id);
    record["streamUrl"] = toJson(QStringLiteral("https://media.example/stream/") + id);
    return record;
}

// The title shown on a poster tile, or "".
QString tileTitle(QQuickItem *tile)
{
    QQuickItem *title = tile ? findItem(tile, QStringLiteral("posterTitle")) : nullptr;
    return title ? title->property("text").toString() : QString();
}


// The element that holds the focus: the nearest item, from the focused one
// up, that takes focus by traversal.
QQuickItem *focusTarget(QQuickWindow *window)
{
    for (QQuickItem *i = window->activeFocusItem(); i; i = i->parentItem()) {
        if (i->activeFocusOnTab())
            return i;
    }
    return nullptr;
}

QString describe(QQuickItem *item)
{
    if (!item)
        return QStringLiteral("(nothing)");
    QStringList path;
    for (QQuickItem *i = item; i && path.size() < 6; i = i->parentItem())
        path << (i->objectName().isEmpty() ? QString::fromLatin1(i->metaObject()->className()) : i->objectName());
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return path.join(QStringLiteral(" < ")) + QStringLiteral(" at %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// QML warnings printed while a journey runs.
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        if (message.contains(QLatin1String(".qml")) || QLatin1String(context.category ? context.category : "") == QLatin1String("qml"))
            g_warnings << message;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

class TestJourneys : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void watchFromTheBanner_data();
    void watchFromTheBanner();
    void seriesFromAShelfToTheNextEpisode_data();
    void seriesFromAShelfToTheNextEpisode();
    void resetTheSeriesTracks_data();
    void resetTheSeriesTracks();
    void searchWithATypo_data();
    void searchWithATypo();
    void filters();
    void signInAndChangeEveryPreference_data();
    void signInAndChangeEveryPreference();
    void bellToANotificationsPage_data();
    void bellToANotificationsPage();
    void updateLater_data();
    void updateLater();
    void pairingClosedWithBack_data();
    void pairingClosedWithBack();
    void backNeverClosesOutsideTheMenu();
    void keyboardFocusStaysOnScreen_data();
    void keyboardFocusStaysOnScreen();

private:
    void addLayouts();
    void start(bool television);
    // Sends one key to the window as a person would, then waits until the
    // focused element is in view; fails the test when it does not come.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void type(const QString &text);
    // Presses `key` until `done` holds, at most `most` times.
    bool pressUntil(Qt::Key key, const std::function<bool()> &done, int most = 25);
    bool focusInView(QString *why = nullptr) const;
    QString focused(const QString &prefix) const { return focusedName(m_window, prefix); }
    bool focusedOn(const QString &name) const { return focused(name) == name; }
    QQuickItem *item(const QString &name) const { return findItem(m_window, name); }
    QObject *popup(const QString &name) const { return m_window->findChild<QObject *>(name); }
    bool popupOpen(const QString &name) const
    {
        const QObject *p = popup(name);
        return p && p->property("opened").toBool();
    }
    int pages() const { return item(QStringLiteral("screens"))->property("depth").toInt(); }
    // Whether the focus is on an element of a dialog, or of the page on top.
    bool focusInDialog() const
    {
        for (QQuickItem *i = m_window->activeFocusItem(); i; i = i->parentItem()) {
            if (i->inherits("QQuickPopupItem"))
                return focusInView();
        }
        return false;
    }
    bool focusOnTopPage() const
    {
        QQuickItem *top = item(QStringLiteral("screens"))->property("currentItem").value<QQuickItem *>();
        QQuickItem *focus = m_window->activeFocusItem();
        return top && focus && (focus == top || top->isAncestorOf(focus)) && focusInView();
    }
    // From the start of a journey to the featured banner's button.
    bool toTheBanner();
    // From the start of a journey to a button of the header: up to the
    // search button and right along the header on a television, Tab on the
    // desktop.
    bool toTheHeaderButton(const QString &name);
    // Back closes the page on top; the focus is on the home screen again.
    void backHome();
    // "Mon compte" by keys: the side menu's entry on a television, the
    // header's button on the desktop.
    bool toTheAccountPage();

    bool m_television = false;
};

#define KEY(k)                                                                                                         \
    do {                                                                                                               \
        press(k);                                                                                                      \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

void TestJourneys::initTestCase()
{
    g_previousHandler = qInstallMessageHandler(recordWarnings);
}

void TestJourneys::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
}

void TestJourneys::init()
{
    g_warnings.clear();
    setUpScreen();
}

void TestJourneys::cleanup()
{
    tearDownScreen();
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
}

void TestJourneys::addLayouts()
{
    QTest::addColumn<bool>("television");
    QTest::newRow("television") << true;
    QTest::newRow("desktop") << false;
}

void TestJourneys::start(bool television)
{
    m_television = television;
    m_host->script(QStringLiteral("bootstrap"),
                   json::object{{"platform", television ? "tv" : "windows"},
                                {"version", "0.6.0"},
                                {"serviceHost", "media.example"},
                                {"favorites", json::array{}},
                                {"progress", json::array{}}});
    m_host->script(QStringLiteral("cast.status"), J("{}"));
    m_host->script(QStringLiteral("settings.read"), J("{}"));
    m_host->script(QStringLiteral("settings.save"), J("null"));
    m_host->script(QStringLiteral("cache.read"), J("null"));
    m_host->script(QStringLiteral("cache.write"), J("null"));
    m_host->script(QStringLiteral("ui.ready"), J("null"));
    m_host->script(QStringLiteral("update.check"), J("null"));
    m_host->script(request(paths::catalog), J(kCatalog));
    m_host->script(request(paths::checkSession), J(R"({"authenticated":false})"));
    m_host->script(request(paths::catalogEntry(QStringLiteral("brume"))), brumeRecord());
    for (const char *film : {"aube", "cendres", "dune", "ecume", "falaise", "givre", "houle", "iris"})
        m_host->script(request(paths::catalogEntry(QString::fromLatin1(film))), filmRecord(QString::fromLatin1(film)));
    m_host->script(QStringLiteral("play"), J(R"({"completed":false})"));

    // A television lays out at 960 by 540 logical pixels.
    openWindow(television ? 960 : 1280, television ? 540 : 800);
    if (!m_window)
        return;
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    waitFor(m_store->start());
    QTRY_VERIFY(!m_store->loading());
    QTRY_VERIFY(shown(item(QStringLiteral("featureHero"))));
    waitForFrames(m_window);
}

bool TestJourneys::focusInView(QString *why) const
{
    QQuickItem *target = focusTarget(m_window);
    const auto fail = [&](const QString &reason) {
        if (why)
            *why = reason + QStringLiteral(": ") + describe(target);
        return false;
    };
    if (!target)
        return fail(QStringLiteral("no element has the focus"));
    if (!target->isVisible() || target->opacity() <= 0)
        return fail(QStringLiteral("the focused element is hidden"));
    const QRectF rect = target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
    QRectF area(0, 0, m_window->width(), m_window->height());
    if (m_television)
        area.adjust(0.05 * area.width(), 0.05 * area.height(), -0.05 * area.width(), -0.05 * area.height());
    if (!area.adjusted(-1, -1, 1, 1).contains(rect))
        return fail(m_television ? QStringLiteral("outside the overscan margins") : QStringLiteral("outside the window"));
    for (QQuickItem *p = target->parentItem(); p; p = p->parentItem()) {
        if (p->clip() && !p->mapRectToScene(QRectF(0, 0, p->width(), p->height())).adjusted(-1, -1, 1, 1).contains(rect))
            return fail(QStringLiteral("cut by ") + describe(p));
    }
    return true;
}

void TestJourneys::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(m_window, key, modifiers);
    // A person sees at least a frame between two keys, and the scroll that
    // a key started comes to rest before the focus is judged.
    waitForFrames(m_window, 1);
    const auto scrolling = [&] {
        const auto animations = m_window->contentItem()->findChildren<QPropertyAnimation *>();
        return std::any_of(animations.begin(), animations.end(), [](QPropertyAnimation *a) {
            return a->state() == QAbstractAnimation::Running
                && (a->propertyName() == "contentX" || a->propertyName() == "contentY");
        });
    };
    QString why;
    const bool inView = QTest::qWaitFor([&] { return !scrolling() && focusInView(&why); }, 3000);
    QVERIFY2(inView, qPrintable(QStringLiteral("after %1: %2").arg(QKeySequence(key).toString(), why)));
    if (qEnvironmentVariableIsSet("VELUNARIS_JOURNEY_TRACE"))
        qInfo().noquote() << QKeySequence(key).toString() << "->" << describe(focusTarget(m_window));
}

void TestJourneys::type(const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(m_window, c.toLatin1());
}

bool TestJourneys::pressUntil(Qt::Key key, const std::function<bool()> &done, int most)
{
    for (int i = 0; i < most; ++i) {
        if (done())
            return true;
        press(key);
        if (QTest::currentTestFailed())
            return false;
    }
    return done();
}

bool TestJourneys::toTheBanner()
{
    const QString button = m_television ? QStringLiteral("tv-feature") : QStringLiteral("heroButton");
    // A television starts in the side menu: Right enters the content. The
    // desktop is walked with Tab.
    return pressUntil(m_television ? Qt::Key_Right : Qt::Key_Tab, [&] { return focusedOn(button); });
}

bool TestJourneys::toTheHeaderButton(const QString &name)
{
    if (!m_television)
        return pressUntil(Qt::Key_Tab, [&] { return focusedOn(name); });
    return pressUntil(Qt::Key_Up, [&] { return focusedOn(QStringLiteral("tv-search")); })
        && pressUntil(Qt::Key_Right, [&] { return focusedOn(name); });
}

bool TestJourneys::toTheAccountPage()
{
    const QString entry = m_television ? QStringLiteral("menu-4") : QStringLiteral("accountButton");
    if (!pressUntil(m_television ? Qt::Key_Down : Qt::Key_Tab, [&] { return focusedOn(entry); }))
        return false;
    press(Qt::Key_Return);
    return !QTest::currentTestFailed() && QTest::qWaitFor([&] { return shown(item(QStringLiteral("accountView"))); }, 5000);
}

void TestJourneys::backHome()
{
    press(Qt::Key_Escape);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(pages(), 1);
    QTRY_VERIFY(focusOnTopPage());
}

// ---- journeys ----

void TestJourneys::watchFromTheBanner_data()
{
    addLayouts();
}

void TestJourneys::watchFromTheBanner()
{
    QFETCH(bool, television);
    start(television);
    if (QTest::currentTestFailed())
        return;

    QVERIFY2(toTheBanner(), qPrintable(describe(m_window->activeFocusItem())));
    // The whole banner stays in view with its button: its title too.
    QVERIFY(focusInView());
    QQuickItem *title = item(QStringLiteral("heroTitle"));
    QVERIFY(title);
    const QRectF titleRect = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
    QVERIFY2(titleRect.top() >= 0 && titleRect.bottom() <= m_window->height(), qPrintable(describe(title)));

    KEY(Qt::Key_Return);
    QTRY_COMPARE(pages(), 2);
    QTRY_VERIFY(focusOnTopPage());
    // The page's watch button, reached by keys, plays the film.
    QVERIFY(pressUntil(Qt::Key_Tab, [&] { return focusedOn(QStringLiteral("detail-watch")); }));
    KEY(Qt::Key_Return);
    QTRY_COMPARE(m_host->count(QStringLiteral("play")), 1);
    QVERIFY(m_host->callsTo(QStringLiteral("play")).front().arguments.has_value());
    const QString played = QString::fromStdString(json::serialize(*m_host->callsTo(QStringLiteral("play")).front().arguments));
    QVERIFY2(played.contains(QLatin1String("https://media.example/stream/aube")), qPrintable(played));

    // Once the player has closed, the focus is back on the watch button.
    QTRY_VERIFY(focusedOn(QStringLiteral("detail-watch")));
    QVERIFY(focusInView());
    // Back returns to the home screen, the focus on the banner again.
    backHome();
}

void TestJourneys::seriesFromAShelfToTheNextEpisode_data()
{
    addLayouts();
}

void TestJourneys::seriesFromAShelfToTheNextEpisode()
{
    QFETCH(bool, television);
    start(television);
    if (QTest::currentTestFailed())
        return;
    // The first episode completes; the second is refused by closing it.
    m_host->clear(QStringLiteral("play"));
    m_host->script(QStringLiteral("play"), J(R"({"completed":true})"));
    m_host->script(QStringLiteral("play"), J(R"({"completed":false})"));

    QVERIFY(toTheBanner());
    // Down into the shelves, then along one to the series.
    const auto onBrume = [&] { return tileTitle(focusTarget(m_window)) == QLatin1String("Brume"); };
    KEY(m_television ? Qt::Key_Down : Qt::Key_Tab);
    QVERIFY2(pressUntil(m_television ? Qt::Key_Right : Qt::Key_Tab, onBrume), qPrintable(describe(focusTarget(m_window))));
    KEY(Qt::Key_Return);
    QTRY_COMPARE(pages(), 2);
    QTRY_VERIFY(focusOnTopPage());
    // A new series opens on its first season, not on the specials.
    QTRY_VERIFY(shown(item(QStringLiteral("seasonLine"))));
    QTRY_COMPARE(item(QStringLiteral("seasonLine"))->property("text").toString(), QStringLiteral("Saison 1 · 3 épisodes"));

    // Down the whole page (versions, seasons, episodes, cast) and back up
    // to the watch button: every element stays in view.
    for (int i = 0; i < 10; ++i)
        KEY(m_television ? Qt::Key_Down : Qt::Key_Tab);
    QVERIFY(pressUntil(m_television ? Qt::Key_Up : Qt::Key_Tab, [&] { return focusedOn(QStringLiteral("detail-watch")); }, 60));
    KEY(Qt::Key_Return);
    QTRY_COMPARE(m_host->count(QStringLiteral("play")), 1);
    // The episode completed: the countdown to the next one, "Annuler"
    // focused and in view; Right reaches "Lancer maintenant", OK starts it.
    QTRY_VERIFY(popupOpen(QStringLiteral("nextEpisodeDialog")));
    QTRY_VERIFY(focusInDialog());
    QVERIFY(focusedOn(QStringLiteral("nextEpisodeCancel")));
    KEY(Qt::Key_Right);
    QVERIFY(focusedOn(QStringLiteral("nextEpisodeStart")));
    KEY(Qt::Key_Return);
    QTRY_COMPARE(m_host->count(QStringLiteral("play")), 2);
    const QString second = QString::fromStdString(json::serialize(*m_host->callsTo(QStringLiteral("play"))[1].arguments));
    QVERIFY2(second.contains(QLatin1String("brume-s1e2")), qPrintable(second));
    QTRY_VERIFY(focusInView());
}

void TestJourneys::resetTheSeriesTracks_data()
{
    addLayouts();
}

void TestJourneys::resetTheSeriesTracks()
{
    QFETCH(bool, television);
    start(television);
    if (QTest::currentTestFailed())
        return;
    // Tracks were picked earlier in "Brume" (signed out: kept by the host).
    m_host->script(QStringLiteral("tracks.read"), J(R"({"audio":{"lang":"en","title":"VO","forced":false}})"));
    m_host->script(QStringLiteral("tracks.forget"), J("null"));

    QVERIFY(toTheBanner());
    const auto onBrume = [&] { return tileTitle(focusTarget(m_window)) == QLatin1String("Brume"); };
    KEY(m_television ? Qt::Key_Down : Qt::Key_Tab);
    QVERIFY2(pressUntil(m_television ? Qt::Key_Right : Qt::Key_Tab, onBrume), qPrintable(describe(focusTarget(m_window))));
    KEY(Qt::Key_Return);
    QTRY_COMPARE(pages(), 2);
    QTRY_VERIFY(focusOnTopPage());
    QTRY_VERIFY(shown(item(QStringLiteral("actionResetTracks"))));
    QCOMPARE(item(QStringLiteral("actionResetTracks"))->property("text").toString(),
             QStringLiteral("Réinitialiser les pistes de la série"));

    // From the watch button along the action row to the reset, then OK.
    QVERIFY(pressUntil(m_television ? Qt::Key_Up : Qt::Key_Tab, [&] { return focusedOn(QStringLiteral("detail-watch")); }, 60));
    QVERIFY2(pressUntil(m_television ? Qt::Key_Right : Qt::Key_Tab,
                        [&] { return focusedOn(QStringLiteral("actionResetTracks")); }),
             qPrintable(describe(focusTarget(m_window))));
    KEY(Qt::Key_Return);
    QTRY_COMPARE(m_host->count(QStringLiteral("tracks.forget")), 1);
    const json::value forgotten = *m_host->callsTo(QStringLiteral("tracks.forget")).front().arguments;
    QCOMPARE(textOf(forgotten.as_object(), "profileId"), QStringLiteral("main"));
    QCOMPARE(textOf(forgotten.as_object(), "seriesKey"), QStringLiteral("serie|2023|brume"));
    // The button goes; the focus stays on the row, in view; a notice tells it.
    QTRY_VERIFY(!shown(item(QStringLiteral("actionResetTracks"))));
    QTRY_VERIFY(focusedOn(QStringLiteral("actionReport")));
    QVERIFY(focusInView());
    QTRY_VERIFY(item(QStringLiteral("snackBarText")));
    QTRY_COMPARE(item(QStringLiteral("snackBarText"))->property("text").toString(),
                 QStringLiteral("Les pistes de la série suivront de nouveau vos préférences."));
    // Back still leaves the page.
    backHome();
}

void TestJourneys::searchWithATypo_data()
{
    addLayouts();
}

void TestJourneys::searchWithATypo()
{
    QFETCH(bool, television);
    start(television);
    if (QTest::currentTestFailed())
        return;

    // The search button (above the side menu on a television, in the
    // header on the desktop) opens the search dialog.
    if (m_television)
        QVERIFY(pressUntil(Qt::Key_Up, [&] { return focusedOn(QStringLiteral("tv-search")); }));
    else
        QVERIFY(pressUntil(Qt::Key_Tab, [&] { return focusedOn(QStringLiteral("headerSearch")); }));
    KEY(Qt::Key_Return);
    QTRY_VERIFY(popupOpen(QStringLiteral("tvSearchDialog")));
    QTRY_VERIFY(focusInDialog());
    type(QStringLiteral("cendrs"));
    KEY(Qt::Key_Return);
    QTRY_VERIFY(!popupOpen(QStringLiteral("tvSearchDialog")));
    QTRY_COMPARE(item(m_television ? QStringLiteral("tvGridHeading") : QStringLiteral("gridTitle"))->property("text").toString().left(9),
                 QStringLiteral("Résultats"));
    // The grid of results holds the work despite the typo; the keys reach
    // it and open it.
    const auto onCendres = [&] { return tileTitle(focusTarget(m_window)) == QLatin1String("Cendres"); };
    QVERIFY2(pressUntil(m_television ? Qt::Key_Down : Qt::Key_Tab, onCendres), qPrintable(describe(focusTarget(m_window))));
    KEY(Qt::Key_Return);
    QTRY_COMPARE(pages(), 2);
    QTRY_VERIFY(focusOnTopPage());
    QTRY_VERIFY(focusInView());
}

void TestJourneys::filters()
{
    // The desktop's filter panel: its drop-down lists open with Return,
    // move with the arrows, choose with Return, and Escape closes one
    // without a change.
    start(false);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(pressUntil(Qt::Key_Tab, [&] { return focused(QStringLiteral("headerNav-")) == QLatin1String("headerNav-1"); }));
    KEY(Qt::Key_Return);
    // The collapsed panel opens with Return on its heading.
    QVERIFY(pressUntil(Qt::Key_Tab, [&] { return focusedOn(QStringLiteral("browseFiltersHeader")); }));
    KEY(Qt::Key_Return);
    QTRY_VERIFY(shown(item(QStringLiteral("browseFiltersRow"))));
    const auto inFilters = [&] {
        QQuickItem *row = item(QStringLiteral("browseFiltersRow"));
        QQuickItem *focus = m_window->activeFocusItem();
        return row && focus && row->isAncestorOf(focus) && focus->inherits("QQuickComboBox");
    };
    QVERIFY2(pressUntil(Qt::Key_Tab, inFilters), qPrintable(describe(focusTarget(m_window))));
    QQuickItem *box = m_window->activeFocusItem();
    const QString before = box->property("displayText").toString();

    // Escape: the list closes, nothing changes.
    KEY(Qt::Key_Return);
    QTRY_VERIFY(box->property("popup").value<QObject *>()->property("opened").toBool());
    KEY(Qt::Key_Down);
    KEY(Qt::Key_Escape);
    QTRY_VERIFY(!box->property("popup").value<QObject *>()->property("visible").toBool());
    QCOMPARE(box->property("displayText").toString(), before);
    QCOMPARE(pages(), 1);

    // Return, Down, Return: the next choice is taken.
    KEY(Qt::Key_Return);
    QTRY_VERIFY(box->property("popup").value<QObject *>()->property("opened").toBool());
    KEY(Qt::Key_Down);
    KEY(Qt::Key_Return);
    QTRY_VERIFY(!box->property("popup").value<QObject *>()->property("visible").toBool());
    QTRY_VERIFY(box->property("displayText").toString() != before);
}

void TestJourneys::signInAndChangeEveryPreference_data()
{
    addLayouts();
}

void TestJourneys::signInAndChangeEveryPreference()
{
    QFETCH(bool, television);
    start(television);
    if (QTest::currentTestFailed())
        return;
    m_host->script(request(paths::login),
                   J(R"({"authenticated":true,"user":{"id":7,"username":"alice"}})"));
    m_host->script(request(paths::profiles), J(R"({"profiles":[{"id":"main","name":"Alice"}]})"));
    m_host->script(request(paths::getData(QStringLiteral("main"))), J(R"({"favorites":[],"progress":[]})"));
    m_host->script(request(paths::discoveryList(QStringLiteral("main"))), J(R"({"items":[]})"));
    m_host->script(request(paths::updatePreferences), J(R"({"success":true})"));

    // To the account page by keys.
    QVERIFY(toTheAccountPage());
    QTRY_VERIFY(shown(item(QStringLiteral("accountForm"))));
    QVERIFY(pressUntil(m_television ? Qt::Key_Down : Qt::Key_Tab,
                       [&] { return focusedOn(QStringLiteral("usernameField")); }));
    type(QStringLiteral("alice"));
    QVERIFY(pressUntil(m_television ? Qt::Key_Down : Qt::Key_Tab,
                       [&] { return focusedOn(QStringLiteral("passwordField")); }));
    type(QStringLiteral("secret"));
    KEY(Qt::Key_Return);
    QTRY_COMPARE(m_host->count(request(paths::login)), 1);

    // Signed in: the form has gone and the focus is on a visible element.
    QTRY_VERIFY(shown(item(QStringLiteral("accountSignedIn"))));
    QString why;
    QVERIFY2(QTest::qWaitFor([&] { return focusInView(&why); }, 3000), qPrintable(why));

    // Every preference, changed with OK, Down, OK.
    QQuickItem *rows = item(QStringLiteral("preferenceRows"));
    QVERIFY(rows);
    QList<QQuickItem *> boxes;
    for (int i = 0;; ++i) {
        QQuickItem *box = findItem(rows, QStringLiteral("preference-%1").arg(i));
        if (!box)
            break;
        boxes << box;
    }
    QVERIFY(boxes.size() >= 5);
    for (int i = 0; i < boxes.size(); ++i) {
        const QString name = QStringLiteral("preference-%1").arg(i);
        QVERIFY2(pressUntil(m_television ? Qt::Key_Down : Qt::Key_Tab, [&] { return focusedOn(name); }, 40),
                 qPrintable(name + QStringLiteral(" not reached: ") + describe(focusTarget(m_window))));
        const int requests = m_host->count(request(paths::updatePreferences));
        const QString before = boxes[i]->property("displayText").toString();
        KEY(Qt::Key_Return);
        QTRY_VERIFY(boxes[i]->property("popup").value<QObject *>()->property("opened").toBool());
        KEY(Qt::Key_Down);
        KEY(Qt::Key_Return);
        QTRY_COMPARE(m_host->count(request(paths::updatePreferences)), requests + 1);
        QTRY_VERIFY2(boxes[i]->property("displayText").toString() != before, qPrintable(name));
        QVERIFY(focusedOn(name));
    }
}

void TestJourneys::bellToANotificationsPage_data()
{
    addLayouts();
}

void TestJourneys::bellToANotificationsPage()
{
    QFETCH(bool, television);
    start(television);
    if (QTest::currentTestFailed())
        return;
    // Signed in with one notification about "Brume".
    m_host->clear(request(paths::checkSession));
    m_host->script(request(paths::checkSession), J(R"({"authenticated":true,"user":{"id":7,"username":"alice"}})"));
    m_host->script(request(paths::profiles), J(R"({"profiles":[{"id":"main","name":"Alice"}]})"));
    m_host->script(request(paths::getData(QStringLiteral("main"))), J(R"({"favorites":[],"progress":[]})"));
    m_host->script(request(paths::discoveryList(QStringLiteral("main"))),
                   J(R"({"notifications":[{"id":1,"catalogId":"brume","title":"Brume","episodes":2}]})"));
    m_host->script(request(paths::discoveryRead), J(R"({"success":true})"));
    waitFor(m_store->restoreAccount());
    waitFor(m_store->refreshDiscovery());
    QTRY_VERIFY(shown(item(QStringLiteral("bellButton"))));
    waitForFrames(m_window);

    QVERIFY2(toTheHeaderButton(QStringLiteral("bellButton")), qPrintable(describe(focusTarget(m_window))));
    KEY(Qt::Key_Return);
    QTRY_VERIFY(popupOpen(QStringLiteral("notificationsSheet")));
    QTRY_VERIFY(focusInDialog());
    QVERIFY(pressUntil(m_television ? Qt::Key_Down : Qt::Key_Tab,
                       [&] { return focused(QStringLiteral("notification-")) == QLatin1String("notification-0"); }));
    KEY(Qt::Key_Return);
    QTRY_COMPARE(pages(), 2);
    QTRY_VERIFY(focusOnTopPage());
    QTRY_VERIFY(focusInView());
    backHome();
}

void TestJourneys::updateLater_data()
{
    addLayouts();
}

void TestJourneys::updateLater()
{
    QFETCH(bool, television);
    start(television);
    if (QTest::currentTestFailed())
        return;
    m_host->clear(QStringLiteral("update.check"));
    m_host->script(QStringLiteral("update.check"),
                   J(R"({"available":true,"version":"0.7.0","notes":"Plus rapide.","url":"https://media.example/app"})"));
    waitFor(m_store->checkUpdate());
    QTRY_VERIFY(shown(item(QStringLiteral("updateButton"))));
    waitForFrames(m_window);

    QVERIFY2(toTheHeaderButton(QStringLiteral("updateButton")), qPrintable(describe(focusTarget(m_window))));
    KEY(Qt::Key_Return);
    QTRY_VERIFY(popupOpen(QStringLiteral("updateDialog")));
    QTRY_VERIFY(focusInDialog());
    QTRY_VERIFY(focusedOn(QStringLiteral("updateContinue")));
    // Left reaches "Plus tard", Right comes back, Left again and OK.
    KEY(Qt::Key_Left);
    QVERIFY(focusedOn(QStringLiteral("updateLater")));
    KEY(Qt::Key_Right);
    QVERIFY(focusedOn(QStringLiteral("updateContinue")));
    KEY(Qt::Key_Left);
    KEY(Qt::Key_Return);
    QTRY_VERIFY(!popup(QStringLiteral("updateDialog")) || !popupOpen(QStringLiteral("updateDialog")));
    QCOMPARE(m_host->count(QStringLiteral("update.action")), 0);
    QTRY_VERIFY(focusedOn(QStringLiteral("updateButton")));
    // Back in a dialog dismisses it.
    KEY(Qt::Key_Return);
    QTRY_VERIFY(popupOpen(QStringLiteral("updateDialog")));
    QTRY_VERIFY(focusInDialog());
    KEY(Qt::Key_Escape);
    QTRY_VERIFY(!popup(QStringLiteral("updateDialog")) || !popupOpen(QStringLiteral("updateDialog")));
    QCOMPARE(m_host->count(QStringLiteral("update.action")), 0);
    QTRY_VERIFY(focusInView());
}

void TestJourneys::pairingClosedWithBack_data()
{
    addLayouts();
}

void TestJourneys::pairingClosedWithBack()
{
    QFETCH(bool, television);
    start(television);
    if (QTest::currentTestFailed())
        return;
    m_host->script(request(paths::pairCreate),
                   J(R"({"code":"ABCD12","url":"https://media.example/associer?code=ABCD12","expiresIn":300})"));
    m_host->script(request(paths::pairPoll), J(R"({"status":"pending"})"));
    QVERIFY(toTheAccountPage());
    QVERIFY(pressUntil(m_television ? Qt::Key_Down : Qt::Key_Tab, [&] { return focusedOn(QStringLiteral("pairButton")); }));
    KEY(Qt::Key_Return);
    QTRY_VERIFY(popupOpen(QStringLiteral("devicePairDialog")));
    QTRY_VERIFY(focusInDialog());
    KEY(Qt::Key_Escape);
    QTRY_VERIFY(!popup(QStringLiteral("devicePairDialog")) || !popupOpen(QStringLiteral("devicePairDialog")));
    QTRY_VERIFY(focusedOn(QStringLiteral("pairButton")));
}

void TestJourneys::backNeverClosesOutsideTheMenu()
{
    // On a television Back walks back to the side menu from every place of
    // the home screen and from a page, and only the side menu closes the
    // application.
    start(true);
    if (QTest::currentTestFailed())
        return;
    QObject *state = nullptr;
    for (QObject *o : m_window->findChildren<QObject *>()) {
        if (QLatin1String(o->metaObject()->className()) == QLatin1String("velunaris::VelunarisHomeState"))
            state = o;
    }
    QVERIFY(state);
    QSignalSpy close(state, SIGNAL(closeApplicationRequested()));
    const auto inMenu = [&] { return !focused(QStringLiteral("menu-")).isEmpty(); };
    QTRY_VERIFY(inMenu());

    // The search button, then each header button, then the content.
    KEY(Qt::Key_Up);
    QVERIFY(focusedOn(QStringLiteral("tv-search")));
    KEY(Qt::Key_Escape);
    QVERIFY(inMenu());
    for (const QString &button : {QStringLiteral("refreshButton"), QStringLiteral("accountButton")}) {
        KEY(Qt::Key_Up);
        QVERIFY(pressUntil(Qt::Key_Right, [&] { return focusedOn(button); }));
        KEY(Qt::Key_Escape);
        QVERIFY2(inMenu(), qPrintable(button));
    }
    KEY(Qt::Key_Right);
    QVERIFY(focusedOn(QStringLiteral("tv-feature")));
    KEY(Qt::Key_Down);
    KEY(Qt::Key_Escape);
    QVERIFY(inMenu());
    QCOMPARE(close.count(), 0);

    // A page: Back closes it and the focus comes back to the home screen.
    KEY(Qt::Key_Right);
    KEY(Qt::Key_Return);
    QTRY_COMPARE(pages(), 2);
    QTRY_VERIFY(focusOnTopPage());
    KEY(Qt::Key_Escape);
    QTRY_COMPARE(pages(), 1);
    QTRY_VERIFY(focusOnTopPage());
    QCOMPARE(close.count(), 0);

    // The side menu: Back closes the application.
    KEY(Qt::Key_Escape);
    QVERIFY(inMenu());
    KEY(Qt::Key_Escape);
    QCOMPARE(close.count(), 1);
}

void TestJourneys::keyboardFocusStaysOnScreen_data()
{
    addLayouts();
}

void TestJourneys::keyboardFocusStaysOnScreen()
{
    // Along a whole shelf and down through every shelf of the discover
    // page, the focused tile, its ring and its caption stay on screen; Page
    // Down and Page Up move the page and the focus with it.
    QFETCH(bool, television);
    start(television);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(toTheBanner());
    KEY(m_television ? Qt::Key_Down : Qt::Key_Tab);
    QVERIFY(!tileTitle(focusTarget(m_window)).isEmpty());
    // To the end of the first shelf and back.
    int steps = 0;
    for (int i = 0; i < 12; ++i) {
        QQuickItem *before = focusTarget(m_window);
        KEY(Qt::Key_Right);
        if (focusTarget(m_window) != before)
            ++steps;
        QVERIFY(!tileTitle(focusTarget(m_window)).isEmpty());
    }
    QVERIFY(steps >= 3);
    for (int i = 0; i < steps; ++i)
        KEY(Qt::Key_Left);
    QVERIFY(!tileTitle(focusTarget(m_window)).isEmpty());
    // Down through the shelves to the bottom of the page (Tab through every
    // tile on the desktop).
    QQuickItem *previous = nullptr;
    int moves = 0;
    for (int i = 0; i < (m_television ? 12 : 40); ++i) {
        KEY(m_television ? Qt::Key_Down : Qt::Key_Tab);
        if (focusTarget(m_window) != previous)
            ++moves;
        previous = focusTarget(m_window);
    }
    QVERIFY(moves >= 2);
    // On the desktop, a page up: the focus moves up with the page and
    // stays in view (a remote has no such key).
    if (m_television)
        return;
    const QRectF before = previous->mapRectToScene(QRectF(0, 0, previous->width(), previous->height()));
    KEY(Qt::Key_PageUp);
    QVERIFY(focusTarget(m_window) != previous || previous->mapRectToScene(QRectF(0, 0, 1, 1)).top() > before.top());
    KEY(Qt::Key_PageDown);
}

QTEST_MAIN(TestJourneys)
#include "tst_journeys.moc"
