// The notifications sheet: row texts, and the bell's whole flow on the home
// screen (refresh, sheet, marking read, closing, opening the work).

#include "app_data.h"
#include "app_shell.h"
#include "dialog_host.h"
#include "fake_channel.h"
#include "home.h"
#include "notifications_sheet.h"
#include "qml_test_util.h"
#include "service_paths.h"
#include "test_util.h"

#include <QSignalSpy>
#include <QTest>


using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Tests the notification row helpers on single records, then drives the bell flow of the home
// screen against scripted host replies. `init` scripts the notifications list with
// `kNotifications` and marking read with an ok reply before any window exists, so a test that
// needs other replies clears and rescripts them before calling `show()`. Each screen test opens
// the sheet, either with the bell button or through `showNotifications`. It then checks which
// calls reached the host, in what order and with what body, and whether `detailRequested` fired.
const QByteArray kCatalog = fixture("catalog_followed_series.json");

// Two records: id 11 is unread, with two episodes and 4K, and becomes row 0. Id 12 is already
// read, with no episodes or qualities, and becomes row 1, the one
// `goneWorkIsMarkedReadAndOpensNothing` expects to open no page.
const char *kNotifications = R"({"follows":["brume-1080p"],"notifications":[
    {"id":11,"catalogId":"brume-4k","title":"Brume","episodes":2,"qualities":["4K"],"readAt":null},
    {"id":12,"catalogId":"disparu","title":"Disparu","episodes":1,"qualities":[],"readAt":"2026-01-01T10:00:00Z"}
]})";

// Call keys as the host records them, "request " plus the service path; the tests count and
// inspect calls by these exact strings.
const QString kList = QStringLiteral("request ") + paths::discoveryList(QStringLiteral("main"));
const QString kRead = QStringLiteral("request ") + paths::discoveryRead;

} // namespace

class TestNotifications : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowTexts_data();
    void rowTexts();

    void emptySheetInvites();
    void pickingOpensTheWorkAfterTheSheetClosed();
    void goneWorkIsMarkedReadAndOpensNothing();
    void failedMarkingStillOpens();
    void sheetOnScreen();

private:
    void show();
    QQuickItem *item(const QString &name) const { return findItem(m_window, name); }
    // False until the window has a dialog host, so this can be asked before anything was ever
    // opened.
    bool sheetOpen() const { return DialogHost::forContext(m_window) && DialogHost::forContext(m_window)->isOpen(); }
    void clickItem(QQuickItem *target);

    // Set by `show()` and cleared in `cleanup`, so no test reaches the state of an earlier test's
    // window.
    VelunarisHomeState *m_state = nullptr;
};

void TestNotifications::init()
{
    setUpScreen();
    // The startup update check gets a null answer, and the profile data has no favorites or
    // progress, so the home screen has a reply for each call it makes here.
    m_host->script(QStringLiteral("update.check"), J("null"));
    m_host->script(kList, J(kNotifications));
    m_host->script(kRead, J(R"({"ok":true})"));
    m_host->script(QStringLiteral("request ") + paths::getData(QStringLiteral("main")),
                   J(R"({"favorites":[],"progress":[]})"));
    m_store->loadCatalog(O(kCatalog));
    // A signed-in user with loading finished, so the home screen shows its normal content.
    StoreBuilder(*m_store).loading(false).user(O(R"({"id":42,"username":"demo"})"));
}

void TestNotifications::cleanup()
{
    m_state = nullptr;
    tearDownScreen();
}

void TestNotifications::show()
{
    openWindow(1280, 800);
    // A `QVERIFY` failing inside a helper returns only from the helper, which is why every test
    // checks `QTest::currentTestFailed()` right after `show()`.
    if (!m_window)
        return;
    m_state = findObject<VelunarisHomeState>(m_window->contentItem());
    QVERIFY(m_state);
    // Activated so that key clicks such as Return and Escape go to this window.
    m_window->requestActivate();
}

void TestNotifications::clickItem(QQuickItem *target)
{
    QVERIFY(target);
    // The centre of the target in scene coordinates, which `mouseClick` takes as a window
    // position.
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestNotifications::rowTexts_data()
{
    // The subtitle joins the episode part and the quality part with " · ". Zero or null episodes
    // give no episode part. A missing title falls back to "Titre". A numeric title is shown as
    // text, and 1.0 episodes uses the singular wording. Unread is true when `readAt` is absent or
    // null, and false when it holds a string.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<bool>("unread");
    QTest::newRow("episodes only") << R"({"title":"Brume","episodes":3,"qualities":[]})" << "Brume"
                                   << "3 nouveaux épisodes" << true;
    QTest::newRow("4K only") << R"({"title":"Brume","episodes":0,"qualities":["4K"],"readAt":null})" << "Brume"
                             << "Qualité : 4K" << true;
    QTest::newRow("both") << R"({"title":"Brume","episodes":2,"qualities":["4K","1080p"]})" << "Brume"
                          << "2 nouveaux épisodes · Qualité : 4K, 1080p" << true;
    QTest::newRow("neither, read, no title") << R"({"episodes":null,"readAt":"2026-01-01"})" << "Titre" << "" << false;
    QTest::newRow("numeric title") << R"({"title":1917,"episodes":1.0})" << "1917" << "1 nouvel épisode" << true;
}

void TestNotifications::rowTexts()
{
    QFETCH(QString, record);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QFETCH(bool, unread);
    // Each record is parsed on its own, as a row of the sheet would receive it.
    const json::object o = json::parse(record.toStdString()).as_object();
    QCOMPARE(notificationTitle(o), title);
    QCOMPARE(notificationSubtitle(o), subtitle);
    QCOMPARE(notificationUnread(o), unread);
}

void TestNotifications::emptySheetInvites()
{
    // The default list reply is replaced by one with no follows and no notifications, before the
    // window opens.
    m_host->clear(kList);
    m_host->script(kList, J(R"({"follows":[],"notifications":[]})"));
    show();
    if (QTest::currentTestFailed())
        return;
    clickItem(item(QStringLiteral("bellButton")));
    QTRY_VERIFY(shown(item(QStringLiteral("notificationsEmpty"))));
    QCOMPARE(item(QStringLiteral("notificationsEmpty"))->property("text").toString(),
             QStringLiteral("Suivez vos titres depuis leur fiche pour être averti des épisodes et qualités ajoutés."));
    QVERIFY(!item(QStringLiteral("notification-0")));
    // One list call in the whole test: opening the window made none, and the bell made this one.
    QCOMPARE(m_host->count(kList), 1); // refreshed before showing
    clickItem(item(QStringLiteral("notificationsClose")));
    QTRY_VERIFY(!sheetOpen());
    // Closing without picking a row marks nothing read.
    QCOMPARE(m_host->count(kRead), 0);
}

void TestNotifications::pickingOpensTheWorkAfterTheSheetClosed()
{
    show();
    if (QTest::currentTestFailed())
        return;
    // Starts true, so the final check fails unless the slot ran and found the sheet shut.
    bool sheetOpenWhenPageAsked = true;
    connect(m_state, &VelunarisHomeState::detailRequested, this,
            [&] {
                QObject *popup = m_window->findChild<QObject *>(QStringLiteral("notificationsSheet"));
                // Both the host's flag and the popup's own `opened` property are checked, so a
                // sheet still on screen counts as open.
                sheetOpenWhenPageAsked = sheetOpen() || (popup && popup->property("opened").toBool());
            });
    QSignalSpy pages(m_state, &VelunarisHomeState::detailRequested);
    m_state->actions()->showNotifications();
    QTRY_VERIFY(shown(item(QStringLiteral("notification-1"))));
    // Row 0 is record 11: two episodes and 4K, with the active icon for unread; row 1 is read and
    // gets the empty bell icon.
    QCOMPARE(findItem(item(QStringLiteral("notification-0")), QStringLiteral("notificationSubtitle"))->property("text").toString(),
             QStringLiteral("2 nouveaux épisodes · Qualité : 4K"));
    QCOMPARE(findItem(item(QStringLiteral("notification-0")), QStringLiteral("notificationIcon"))->property("name").toString(),
             QStringLiteral("notifications_active"));
    QCOMPARE(findItem(item(QStringLiteral("notification-1")), QStringLiteral("notificationIcon"))->property("name").toString(),
             QStringLiteral("notifications_none"));

    // The remote: the first row has the focus, select picks it.
    QTRY_COMPARE(focusedName(m_window, QStringLiteral("notification-")), QStringLiteral("notification-0"));
    QObject *popup = m_window->findChild<QObject *>(QStringLiteral("notificationsSheet"));
    QVERIFY(popup);
    // Return is sent only once the popup reports itself opened, so it reaches the focused row.
    QTRY_VERIFY(popup->property("opened").toBool());
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_COMPARE(pages.count(), 1);
    QVERIFY(!sheetOpenWhenPageAsked);
    QCOMPARE(pages.front().front().value<WorkRef>().title(), QStringLiteral("Brume"));
    const auto reads = m_host->callsTo(kRead);
    QCOMPARE(int(reads.size()), 1);
    // The id goes out as the string "11", although the record holds the number 11, together with
    // the profile "main".
    QCOMPARE(reads.front().body(), J(R"({"id":"11","profileId":"main"})"));
    // Reading refreshed the records before the sheet closed.
    QCOMPARE(m_host->callNames().indexOf(kRead) < m_host->callNames().lastIndexOf(kList), true);
}

void TestNotifications::goneWorkIsMarkedReadAndOpensNothing()
{
    show();
    if (QTest::currentTestFailed())
        return;
    QSignalSpy pages(m_state, &VelunarisHomeState::detailRequested);
    m_state->actions()->showNotifications();
    QTRY_VERIFY(shown(item(QStringLiteral("notification-1"))));
    // Row 1 is record 12, already read.
    clickItem(item(QStringLiteral("notification-1")));
    // Closed: its answer has reached the home screen, which opens nothing.
    QTRY_VERIFY(!sheetOpen());
    QCOMPARE(m_host->count(kRead), 1);
    // Marked read again even though it was read already and its work opens nothing.
    QCOMPARE(m_host->callsTo(kRead).front().body(), J(R"({"id":"12","profileId":"main"})"));
    QCOMPARE(pages.count(), 0);
}

void TestNotifications::failedMarkingStillOpens()
{
    m_host->clear(kRead);
    // Every read call now fails with this message, before the window opens.
    m_host->fail(kRead, QStringLiteral("Notification introuvable."));
    show();
    if (QTest::currentTestFailed())
        return;
    NoticeHub *notices = NoticeHub::forContext(m_window);
    QVERIFY(notices);
    QSignalSpy pages(m_state, &VelunarisHomeState::detailRequested);
    m_state->actions()->showNotifications();
    QTRY_VERIFY(shown(item(QStringLiteral("notification-0"))));
    clickItem(item(QStringLiteral("notification-0")));
    // The page still opens after the failed mark, and the failure message reaches the notice hub.
    QTRY_COMPARE(pages.count(), 1);
    QCOMPARE(notices->message(), QStringLiteral("Notification introuvable."));
}

void TestNotifications::sheetOnScreen()
{
    show();
    if (QTest::currentTestFailed())
        return;
    m_state->actions()->showNotifications();
    QTRY_VERIFY(shown(item(QStringLiteral("notification-1"))));
    QQuickItem *list = item(QStringLiteral("notificationsList"));
    // Fixed list size at a 1280 by 800 window.
    QCOMPARE(list->width(), 420.0);
    QCOMPARE(list->height(), 340.0);
    // The screenshot waits for the popup to finish opening, so it never shows the sheet
    // mid-animation.
    QVERIFY(waitForPopupOpened(m_window, QStringLiteral("notificationsSheet")));
    // Saved only when the screenshot directory variable is set and not empty.
    if (const QString dir = qEnvironmentVariable("VELUNARIS_SCREENSHOT_DIR"); !dir.isEmpty())
        m_window->grabWindow().save(dir + QStringLiteral("/notifications.png"));
    QTest::keyClick(m_window, Qt::Key_Escape);
    QTRY_VERIFY(!sheetOpen());
    // Escape closes the sheet without marking anything read.
    QCOMPARE(m_host->count(kRead), 0);
}

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
