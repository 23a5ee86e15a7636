// Casting on screen, offscreen on the phone layout: the cast button, the
// mini controller's lines, the remote screen while a command runs, its
// precise position dialog, its track selectors, stop with confirmation, and
// the cast error notice that keeps the full text.

#include "app_data.h"
#include "app_shell.h"
#include "cast_widgets.h"
#include "dialog_host.h"
#include "fake_channel.h"
#include "qml_test_util.h"
#include "test_util.h"

#include <QQuickStyle>
#include <QSignalSpy>
#include <QTest>


using namespace velunaris;
using namespace velunaris::testing;

namespace {


// Status mirrored from the host while a title plays on "Salon". The offset 1200 plus
// relativePosition 754 gives 1954 seconds, shown as 32:34, and the duration 5400 shows as 1:30:00.
// Audio 2 and subtitle 5 pick the French tracks, and subtitle index 6 has no label.
const char *kPlaying = R"({"connected":true,"device":"Salon","hasMedia":true,"paused":false,
    "data":{"schema":1,"fileId":"0123456789abcdef01234567","mediaId":"m1","title":"Les Veilleurs de l’Aubrac",
            "episodeTitle":"","duration":5400,"offset":1200,"audio":2,"subtitle":5,
            "audioTracks":[{"index":1,"language":"eng","label":"English"},{"index":2,"language":"fre","label":"Français"}],
            "subtitleTracks":[{"index":5,"language":"fre","forced":true,"label":"Français forcés"},
                              {"index":6,"language":"fre"}]},
    "relativePosition":754})";

} // namespace

// Qt Test case for the cast widgets on the phone layout. The private ScreenFixture supplies
// m_window, m_store and the scripted host m_host. init() resets them before each test, and each
// test opens its window through show().
class TestCastWidgets : public QObject, private ScreenFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void miniControllerLines_data();
    void miniControllerLines();
    void noCastWithoutSupport();
    void castButton_data();
    void castButton();
    void remoteWhileBusy();
    void preciseSeek();
    void trackSelectors_data();
    void trackSelectors();
    void trackChangeReloads();
    void dragSeeksOnce();
    void stopAsksFirst();
    void castErrorNoticeKeepsFullText_data();
    void castErrorNoticeKeepsFullText();
    void deliberateDisconnect();
    void lostLinkShowsReconnection();
    void resumeNotice();
    void clockRunsBetweenStatuses();
    void keepsClearOfTheBottomInset();
    void skipWhileTheTvIsInASegment();

private:
    // Mirrors `status` into the store and the host, then opens a 412 by 860 window, the phone
    // layout. The window is activated so that key clicks reach it.
    void show(const char *status);
    // Replaces the mirrored status (and what polls answer) with `status`.
    void setStatus(const json::object &status);
    // Starts the remote screen as a task whose failures are ignored. It waits until the title is
    // shown and the popup has finished opening, so later clicks land on laid-out controls.
    void openRemote();
    // Clicks the centre of `target`, mapped to scene coordinates because QTest clicks take window
    // positions. A null item fails the test at once.
    void clickItem(QQuickItem *target);
    QQuickItem *item(const QString &name) const { return findItem(m_window, name); }
    // Gives an empty string when the item is missing, so a comparison with expected text fails
    // instead of crashing.
    QString text(const QString &name) const { return item(name) ? item(name)->property("text").toString() : QString(); }
    bool dialogOpen() const { return DialogHost::forContext(m_window) && DialogHost::forContext(m_window)->isOpen(); }
    QString notice() const { return NoticeHub::forContext(m_window)->message(); }
    void saveShot(const QString &file);
    // Sends each character as its own key click to the window, so the text reaches whichever item
    // has active focus.
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(m_window, *c);
    }
    // The remote screen's state object, looked up among the dialog host's children.
    CastControllerState *remoteState() const
    {
        return DialogHost::forContext(m_window)->findChild<CastControllerState *>();
    }
};

void TestCastWidgets::initTestCase()
{
    // The style is set before any window is built, since Qt Quick Controls pick their style when
    // QML first loads them.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadApplicationFonts();
}

void TestCastWidgets::init()
{
    setUpScreen();
    // Each test starts from a loaded store on the mobile platform; noCastWithoutSupport overrides
    // the platform afterwards.
    StoreBuilder(*m_store).loading(false).platform(QStringLiteral("mobile"));
    // Control and load commands answer null by default, so commands succeed unless a test holds or
    // fails them.
    m_host->script(kCastControl, J("null"));
    m_host->script(kCastLoad, J("null"));
}

void TestCastWidgets::cleanup()
{
    // Closes any popup left open, for example by a failed check, before the screen is torn down.
    // m_window is null when no window was opened.
    if (DialogHost *dialogs = m_window ? DialogHost::forContext(m_window) : nullptr)
        dialogs->dismissAll();
    tearDownScreen();
}

void TestCastWidgets::show(const char *status)
{
    setStatus(O(status));
    openWindow(412, 860);
    // openWindow may leave no window, and then there is nothing to activate.
    if (!m_window)
        return;
    m_window->requestActivate();
}

void TestCastWidgets::setStatus(const json::object &status)
{
    // Drops the answers scripted earlier for the status call, so later polls get only the new
    // status.
    m_host->clear(kCastStatus);
    m_host->script(kCastStatus, json::value(status));
    // The store gets the same status directly, so widgets show it without waiting for a poll.
    // notify then tells cast listeners that it changed.
    StoreBuilder(*m_store).castStatus(status);
    m_store->castChanges->notify();
}

void TestCastWidgets::openRemote()
{
    startTask(m_window->contentItem(), showCastController(m_window->contentItem(), m_store.get()),
              TaskFailures::Ignore);
    QTRY_VERIFY(shown(item(QStringLiteral("castControllerTitle"))));
    QVERIFY(waitForPopupOpened(m_window, QStringLiteral("castController")));
}

void TestCastWidgets::clickItem(QQuickItem *target)
{
    QVERIFY(target);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestCastWidgets::saveShot(const QString &file)
{
    // Screenshots are written only when VELUNARIS_SCREENSHOT_DIR is set, so normal runs leave no
    // files.
    if (const QString dir = qEnvironmentVariable("VELUNARIS_SCREENSHOT_DIR"); !dir.isEmpty())
        m_window->grabWindow().save(dir + QLatin1Char('/') + file);
}

void TestCastWidgets::miniControllerLines_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("progress");
    // With no device name the line says "la TV". The offset 60 plus relativePosition 5 gives 65
    // seconds, shown as 01:05.
    QTest::newRow("playing, no device")
        << R"({"connected":true,"hasMedia":true,"data":{"title":"Orbite","offset":60,"duration":100},"relativePosition":5})"
        << true << "Orbite" << "Sur la TV · 01:05" << false;
    QTest::newRow("named device") << kPlaying << true << "Les Veilleurs de l’Aubrac" << "Sur Salon · 32:34" << false;
    // A suspended session still shows the bar, with the reconnection line in place of a clock.
    QTest::newRow("reconnecting") << R"({"suspended":true,"device":"Salon","data":{"title":"Orbite"}})" << true << "Orbite"
                                  << "Reconnexion à la TV…" << false;
    // Without a title the bar reads "TV". While buffering or loading, the progress indicator takes
    // the place of the play/pause button.
    QTest::newRow("buffering, no title") << R"({"connected":true,"hasMedia":true,"buffering":true})" << true << "TV"
                                         << "Sur la TV · 00:00" << true;
    QTest::newRow("loading") << R"({"connected":true,"loading":true})" << true << "TV" << "Sur la TV · 00:00" << true;
    QTest::newRow("no media yet: the TV's own name") << R"({"connected":true,"device":"Salon"})" << true << "Salon"
                                                      << "Sur Salon · 00:00" << false;
    // A session that is neither connected nor suspended hides the bar, even though a title is
    // known.
    QTest::newRow("no session") << R"({"connected":false,"data":{"title":"Orbite"}})" << false << "" << "" << false;
}

void TestCastWidgets::miniControllerLines()
{
    QFETCH(QString, status);
    QFETCH(bool, visible);
    QFETCH(QString, title);
    QFETCH(QString, line);
    QFETCH(bool, progress);
    show(status.toUtf8().constData());
    QQuickItem *mini = item(QStringLiteral("castMiniController"));
    QVERIFY(mini);
    // Rows with a hidden bar end here, since they have no lines to check.
    QCOMPARE(mini->isVisible(), visible);
    if (!visible)
        return;
    QCOMPARE(mini->height(), 68.0);
    QCOMPARE(text(QStringLiteral("castMiniTitle")), title);
    QCOMPARE(text(QStringLiteral("castMiniStatus")), line);
    QCOMPARE(shown(item(QStringLiteral("castMiniProgress"))), progress);
    QCOMPARE(shown(item(QStringLiteral("castMiniPlayPause"))), !progress);
    // The mini controller sits right above the bottom bar.
    QQuickItem *bar = item(QStringLiteral("bottomBar"));
    // The scene y of the mini controller's bottom edge equals that of the bottom bar's top edge.
    QCOMPARE(mini->mapToScene({0, mini->height()}).y(), bar->mapToScene({0, 0}).y());
    if (QTest::currentDataTag() == QLatin1String("named device"))
        saveShot(QStringLiteral("cast-mini.png"));
}

void TestCastWidgets::noCastWithoutSupport()
{
    // A platform other than mobile, set after init's mobile, hides both cast widgets.
    StoreBuilder(*m_store).platform(QStringLiteral("windows"));
    show(kPlaying);
    QVERIFY(!shown(item(QStringLiteral("castButton"))));
    QVERIFY(!shown(item(QStringLiteral("castMiniController"))));
}

void TestCastWidgets::castButton_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("remote"); // else the host's picker
    // With no media or no session, the button opens the host's device picker. Once a media is
    // known, even in a suspended session, it opens the remote instead.
    QTest::newRow("connected, no media yet") << R"({"connected":true,"device":"Salon"})" << false;
    QTest::newRow("no session") << R"({})" << false;
    QTest::newRow("suspended with a media") << R"({"suspended":true,"data":{"title":"Orbite","duration":60}})" << true;
    QTest::newRow("playing") << kPlaying << true;
}

void TestCastWidgets::castButton()
{
    QFETCH(QString, status);
    QFETCH(bool, remote);
    // The picker call answers null, so the picker flow can finish.
    m_host->script(QStringLiteral("cast"), J("null"));
    show(status.toUtf8().constData());
    QQuickItem *button = item(QStringLiteral("castButton"));
    QVERIFY(shown(button));
    clickItem(button);
    if (remote) {
        QTRY_VERIFY(shown(item(QStringLiteral("castControllerTitle"))));
        // Opening the remote never calls the host's picker.
        QCOMPARE(m_host->count(QStringLiteral("cast")), 0);
        QVERIFY(waitForPopupOpened(m_window, QStringLiteral("castController")));
        if (status.contains(QLatin1String("suspended")))
            QVERIFY(shown(item(QStringLiteral("castControllerReconnecting"))));
        clickItem(item(QStringLiteral("castControllerClose")));
        QTRY_VERIFY(!dialogOpen());
        QCOMPARE(m_host->count(kCastControl), 0); // closing leaves the TV alone
    } else {
        // Poll, the picker, poll again (the home screen's timer may poll
        // in between).
        QTRY_COMPARE(m_host->count(QStringLiteral("cast")), 1);
        QTRY_VERIFY(m_host->callNames().lastIndexOf(kCastStatus) > m_host->callNames().indexOf(QStringLiteral("cast")));
        // The very first recorded call is a status poll, made before the picker.
        QCOMPARE(m_host->callNames().first(), kCastStatus);
        QVERIFY(!dialogOpen());
    }
}

void TestCastWidgets::remoteWhileBusy()
{
    show(kPlaying);
    openRemote();
    QCOMPARE(text(QStringLiteral("castControllerDevice")), QStringLiteral("Salon"));
    // 1954 seconds gives 32:34, and the 5400-second duration is written with hours, 1:30:00. The
    // episode line stays hidden because episodeTitle is empty.
    QCOMPARE(text(QStringLiteral("castControllerPosition")), QStringLiteral("32:34"));
    QCOMPARE(text(QStringLiteral("castControllerDuration")), QStringLiteral("1:30:00"));
    QVERIFY(!shown(item(QStringLiteral("castControllerEpisode"))));
    QVERIFY(!shown(item(QStringLiteral("castControllerReconnecting"))));
    QVERIFY(!shown(item(QStringLiteral("castControllerProgress"))));
    if (!qEnvironmentVariableIsEmpty("VELUNARIS_SCREENSHOT_DIR")) {
        QVERIFY(waitForPopupOpened(m_window, QStringLiteral("castController")));
        saveShot(QStringLiteral("cast-remote.png"));
    }

    // Every control that sends a command or opens another screen. Each must be enabled while idle
    // and disabled while a command runs.
    const QStringList controls = {"castControllerSlider", "castControllerRewind", "castControllerPlayPause",
                                  "castControllerForward", "castControllerPrecise", "castControllerAudioBox",
                                  "castControllerSubtitlesBox", "castControllerDisconnect", "castControllerStop"};
    for (const QString &name : controls)
        QVERIFY2(item(name) && item(name)->isEnabled(), qPrintable(name));

    // Holding the control call leaves it unanswered, so castBusy stays true until release. The
    // status has paused false, so play/pause sends "pause".
    m_host->hold(kCastControl);
    clickItem(item(QStringLiteral("castControllerPlayPause")));
    QTRY_VERIFY(m_store->castBusy());
    QTRY_VERIFY(shown(item(QStringLiteral("castControllerProgress"))));
    QVERIFY(shown(item(QStringLiteral("castControllerPreparing"))));
    QCOMPARE(text(QStringLiteral("castControllerPreparing")), QStringLiteral("Préparation de la position sur la TV…"));
    for (const QString &name : controls)
        QVERIFY2(!item(name)->isEnabled(), qPrintable(name));
    QCOMPARE(jsonBytes(*m_host->callsTo(kCastControl).front().arguments), jsonBytes(J(R"({"action":"pause"})")));
    // Once released, the command completes and the store leaves its busy state, which re-enables
    // the controls.
    m_host->release(kCastControl);
    QTRY_VERIFY(!m_store->castBusy());
    QTRY_VERIFY(!shown(item(QStringLiteral("castControllerPreparing"))));
    QVERIFY(item(QStringLiteral("castControllerStop"))->isEnabled());
}

void TestCastWidgets::preciseSeek()
{
    // A 60-second title at position 0 + 12 = 12 seconds. The field starts at 00:12, and 1:30 (90
    // s) lies past the end.
    json::object status = O(kPlaying);
    status["data"].as_object()["duration"] = 60;
    status["data"].as_object()["offset"] = 0;
    status["relativePosition"] = 12;
    // The window opens on an empty status and the edited object is applied afterwards, since show
    // takes only JSON text.
    show("{}");
    setStatus(status);
    openRemote();
    clickItem(item(QStringLiteral("castControllerPrecise")));
    QTRY_VERIFY(shown(item(QStringLiteral("castPositionField"))));
    QQuickItem *field = item(QStringLiteral("castPositionField"));
    QCOMPARE(field->property("text").toString(), QStringLiteral("00:12"));
    QTRY_VERIFY(field->hasActiveFocus());

    // Selecting everything makes the typed text replace "00:12".
    QMetaObject::invokeMethod(field, "selectAll");
    type("1:30");
    clickItem(item(QStringLiteral("castPositionSubmit")));
    // 90 seconds exceeds the 60-second duration, so an error shows and no load is sent.
    QTRY_VERIFY(shown(item(QStringLiteral("castPositionError"))));
    QCOMPARE(text(QStringLiteral("castPositionError")), QStringLiteral("Indique une position comprise dans le film."));
    QCOMPARE(m_host->count(kCastLoad), 0);

    // The click on "Valider" does not leave the keys nowhere: the very next
    // key goes to the field.
    QVERIFY(field->hasActiveFocus());
    QTest::keyClick(m_window, Qt::Key_Backspace);
    QTest::keyClick(m_window, '5');
    // Backspace removes the 0 of 1:30 and 5 is appended, giving 1:35. This proves the field kept
    // focus through the click.
    QCOMPARE(field->property("text").toString(), QStringLiteral("1:35"));
    QMetaObject::invokeMethod(field, "selectAll");
    type("0:59");
    // 0:59 is 59 seconds, inside the title, and Return submits without the button.
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_COMPARE(m_host->count(kCastLoad), 1);
    QTRY_VERIFY(!item(QStringLiteral("castPositionField")));
    // A precise seek reloads the media at the chosen offset, with autoplay and without localArgs.
    // It closes only the position dialog.
    const json::object load = m_host->callsTo(kCastLoad).front().arguments->as_object();
    QCOMPARE(load.at("data").at("offset"), json::value(59));
    QCOMPARE(load.at("autoplay"), json::value(true));
    QVERIFY(!load.contains("localArgs"));
    QVERIFY(shown(item(QStringLiteral("castControllerTitle")))); // the remote stays
}

void TestCastWidgets::trackSelectors_data()
{
    QTest::addColumn<int>("audio");
    QTest::addColumn<int>("subtitle");
    QTest::addColumn<QString>("audioText");
    QTest::addColumn<QString>("subtitleText");
    // Indexes 1 and 5 have labels, which are shown as they are.
    QTest::newRow("known indexes") << 1 << 5 << "English" << "Français forcés";
    // Subtitle index 6 has no label, and the expected text is "Piste 7".
    QTest::newRow("no label") << 2 << 6 << "Français" << "Piste 7";
    // A subtitle of -1 means subtitles are off.
    QTest::newRow("subtitles off") << 2 << -1 << "Français" << "Désactivés";
    // Indexes absent from both track lists: the audio box shows nothing and the subtitle box shows
    // off.
    QTest::newRow("unknown indexes") << 9 << 9 << "" << "Désactivés";
}

void TestCastWidgets::trackSelectors()
{
    QFETCH(int, audio);
    QFETCH(int, subtitle);
    QFETCH(QString, audioText);
    QFETCH(QString, subtitleText);
    json::object status = O(kPlaying);
    status["data"].as_object()["audio"] = audio;
    status["data"].as_object()["subtitle"] = subtitle;
    show("{}");
    setStatus(status);
    openRemote();
    QQuickItem *audioBox = item(QStringLiteral("castControllerAudioBox"));
    QQuickItem *subtitleBox = item(QStringLiteral("castControllerSubtitlesBox"));
    QVERIFY(audioBox && subtitleBox);
    QCOMPARE(audioBox->property("displayText").toString(), audioText);
    QCOMPARE(subtitleBox->property("displayText").toString(), subtitleText);
    // Three entries: off, then the two subtitle tracks.
    QCOMPARE(subtitleBox->property("count").toInt(), 3);

    // A change made on the TV side shows at once: the field is made anew.
    status["data"].as_object()["subtitle"] = 6;
    setStatus(status);
    // The box is looked up again because the update builds a new one; the old pointer would still
    // show the former value.
    QTRY_COMPARE(item(QStringLiteral("castControllerSubtitlesBox"))->property("displayText").toString(),
                 QStringLiteral("Piste 7"));
}

void TestCastWidgets::trackChangeReloads()
{
    show(kPlaying);
    openRemote();
    CastControllerState *state = remoteState();
    QVERIFY(state);
    // Entry 0 is off, so the reload sends subtitle -1 and keeps audio 2, at offset 1200 + 754 =
    // 1954.
    state->chooseSubtitle(0); // "Désactivés"
    QTRY_COMPARE(m_host->count(kCastLoad), 1);
    const json::object data = m_host->callsTo(kCastLoad).front().arguments->as_object().at("data").as_object();
    QCOMPARE(data.at("subtitle"), json::value(-1));
    QCOMPARE(data.at("audio"), json::value(2));
    QCOMPARE(data.at("offset"), json::value(1954)); // where the TV was
}

void TestCastWidgets::dragSeeksOnce()
{
    show(kPlaying);
    openRemote();
    QQuickItem *slider = item(QStringLiteral("castControllerSlider"));
    QVERIFY(slider);
    // Drags along the slider's vertical middle from 10% to 90% of its width. It uses 8 moves so
    // the slider sees a drag rather than a jump.
    const qreal y = slider->height() / 2;
    const QPoint start = slider->mapToScene({slider->width() * 0.1, y}).toPoint();
    const QPoint end = slider->mapToScene({slider->width() * 0.9, y}).toPoint();
    QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, start);
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(m_window, start + (end - start) * step / 8);
    CastControllerState *state = remoteState();
    QVERIFY(state);
    QTRY_VERIFY(state->dragging());
    const QString dragged = text(QStringLiteral("castControllerPosition"));
    // Moving the handle only changes the shown position; no load goes out while dragging.
    QCOMPARE(m_host->count(kCastLoad), 0);
    QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, end);
    QTRY_COMPARE(m_host->count(kCastLoad), 1);
    QVERIFY(!state->dragging());
    const int offset = int(m_host->callsTo(kCastLoad).front().arguments->as_object().at("data").at("offset").as_int64());
    // 90% of 5400 is 4860, so the seek lands past 4000 and before the end. The position shown
    // during the drag is therefore over an hour, hence the "1:" prefix.
    QVERIFY2(offset > 4000 && offset < 5400, qPrintable(QString::number(offset)));
    QVERIFY(dragged.startsWith(QLatin1String("1:")));
    // The load and the poll after it answered, the screen redrawn: no
    // second seek.
    QTRY_VERIFY(!m_store->castBusy() && m_host->inFlight() == 0);
    // After busy clears and nothing is in flight, frames are rendered, so any late reaction to the
    // poll has run before the count is checked.
    QVERIFY(waitForFrames(m_window));
    QCOMPARE(m_host->count(kCastLoad), 1);
}

void TestCastWidgets::stopAsksFirst()
{
    show(kPlaying);
    openRemote();
    clickItem(item(QStringLiteral("castControllerStop")));
    QTRY_VERIFY(shown(item(QStringLiteral("castStopConfirm"))));
    QVERIFY(waitForPopupOpened(m_window, QStringLiteral("castStopDialog")));
    // Cancelling closes the confirmation, sends nothing and leaves the remote open.
    clickItem(item(QStringLiteral("castStopCancel")));
    QTRY_VERIFY(!item(QStringLiteral("castStopConfirm")));
    QCOMPARE(m_host->count(kCastControl), 0);
    QVERIFY(shown(item(QStringLiteral("castControllerTitle"))));

    clickItem(item(QStringLiteral("castControllerStop")));
    QTRY_VERIFY(shown(item(QStringLiteral("castStopConfirm"))));
    QVERIFY(waitForPopupOpened(m_window, QStringLiteral("castStopDialog")));
    // Confirming sends exactly one stop command and closes every dialog.
    clickItem(item(QStringLiteral("castStopConfirm")));
    QTRY_COMPARE(m_host->count(kCastControl), 1);
    QCOMPARE(jsonBytes(*m_host->callsTo(kCastControl).front().arguments), jsonBytes(J(R"({"action":"stop"})")));
    QTRY_VERIFY(!dialogOpen());
}

// "Déconnecter sans arrêter" is not a lost link: the remote screen closes,
// no reconnection shows, and the TV was named by its own name throughout.
void TestCastWidgets::deliberateDisconnect()
{
    show(kPlaying);
    // The button's tip names the connected TV.
    QCOMPARE(item(QStringLiteral("castButton"))->property("tip").toString(), QStringLiteral("Diffusion sur Salon"));
    openRemote();
    QCOMPARE(text(QStringLiteral("castControllerDevice")), QStringLiteral("Salon"));
    // The status poll that follows the disconnect command answers with neither connected nor
    // suspended.
    m_host->clear(kCastStatus);
    m_host->script(kCastStatus, J(R"({"connected":false,"suspended":false})"));
    bool reconnectionShown = false;
    QQuickItem *reconnecting = item(QStringLiteral("castControllerReconnecting"));
    // Records whether the reconnection line became visible at any moment, not only at the end.
    connect(reconnecting, &QQuickItem::visibleChanged, this, [&] { reconnectionShown |= reconnecting->isVisible(); });
    // Counts every change of the device label, which must keep "Salon" throughout.
    QSignalSpy renamed(item(QStringLiteral("castControllerDevice")), SIGNAL(textChanged(QString)));
    clickItem(item(QStringLiteral("castControllerDisconnect")));
    QTRY_VERIFY(!dialogOpen());
    QCOMPARE(jsonBytes(*m_host->callsTo(kCastControl).front().arguments), jsonBytes(J(R"({"action":"disconnect"})")));
    QVERIFY(!reconnectionShown);
    QCOMPARE(renamed.count(), 0); // never "Chromecast"
    QVERIFY(!shown(item(QStringLiteral("castMiniController"))));
    // With no session left, the tip falls back to the generic text.
    QCOMPARE(item(QStringLiteral("castButton"))->property("tip").toString(), QStringLiteral("Diffuser sur une TV"));
}

// A link that drops is a reconnection: the remote says so, under the TV's
// name, and closes only when the session is gone.
void TestCastWidgets::lostLinkShowsReconnection()
{
    show(kPlaying);
    openRemote();
    QVERIFY(!shown(item(QStringLiteral("castControllerReconnecting"))));
    // The suspended status carries no device, yet the label keeps "Salon". The remote stays open
    // with disconnect disabled.
    setStatus(O(R"({"connected":false,"suspended":true,"data":{"title":"Les Veilleurs de l’Aubrac","duration":5400}})"));
    QTRY_VERIFY(shown(item(QStringLiteral("castControllerReconnecting"))));
    QCOMPARE(text(QStringLiteral("castControllerDevice")), QStringLiteral("Salon"));
    QVERIFY(dialogOpen());
    QVERIFY(!item(QStringLiteral("castControllerDisconnect"))->isEnabled());
}

// The TV restarted during a title: a notice offers it again where it was;
// "Reprendre sur la TV" loads it, "Ignorer" sets it aside.
void TestCastWidgets::resumeNotice()
{
    // The TV reports no media but a resume entry at offset 1954, shown as 32:34.
    const char *offered = R"({"connected":true,"device":"Salon","hasMedia":false,
        "resume":{"schema":1,"fileId":"0123456789abcdef01234567","mediaId":"m1","title":"Les Veilleurs de l’Aubrac",
                  "duration":5400,"offset":1954,"audio":2,"subtitle":5}})";
    show(offered);
    QTRY_VERIFY(shown(item(QStringLiteral("castResumeNotice"))));
    QCOMPARE(text(QStringLiteral("castResumeText")),
             QStringLiteral("Salon a redémarré : « Les Veilleurs de l’Aubrac » était à 32:34."));
    // The notice sits right above the mini controller.
    QQuickItem *notice = item(QStringLiteral("castResumeNotice"));
    QQuickItem *mini = item(QStringLiteral("castMiniController"));
    // The notice's bottom edge meets the mini controller's top edge in scene coordinates.
    QCOMPARE(notice->mapToScene({0, notice->height()}).y(), mini->mapToScene({0, 0}).y());
    saveShot(QStringLiteral("cast-resume.png"));

    // The poll after the resume load reports playback, so the notice can go away.
    m_host->clear(kCastStatus);
    m_host->script(kCastStatus, J(kPlaying));
    clickItem(item(QStringLiteral("castResumeButton")));
    QTRY_COMPARE(m_host->count(kCastLoad), 1);
    const json::object load = m_host->callsTo(kCastLoad).front().arguments->as_object();
    // The load sends the resume object unchanged as its data.
    QCOMPARE(load.at("data"), O(offered).at("resume"));
    QCOMPARE(load.at("autoplay"), json::value(true));
    QTRY_VERIFY(!shown(item(QStringLiteral("castResumeNotice"))));

    // The same offer comes back, this time to test "Ignorer".
    setStatus(O(offered));
    QTRY_VERIFY(shown(item(QStringLiteral("castResumeNotice"))));
    // Clicked where the user sees it: once the notice is laid out above the
    // mini controller again.
    QTRY_COMPARE(notice->mapToScene({0, notice->height()}).y(), mini->mapToScene({0, 0}).y());
    // Waits for the button to have a height, so the click at its centre hits it.
    QTRY_VERIFY(item(QStringLiteral("castResumeDismiss"))->height() > 0);
    clickItem(item(QStringLiteral("castResumeDismiss")));
    QTRY_VERIFY(!shown(item(QStringLiteral("castResumeNotice"))));
    // "Ignorer" sends no load; the count is still the one from the resume.
    QCOMPARE(m_host->count(kCastLoad), 1);
}

// The mini controller's and the remote's clocks run on while the TV plays,
// between two statuses, and stand still once it pauses.
void TestCastWidgets::clockRunsBetweenStatuses()
{
    // Starts from an empty status, scripts kPlaying as the poll answer and waits for one poll to
    // finish.
    show("{}");
    m_host->clear(kCastStatus);
    m_host->script(kCastStatus, J(kPlaying));
    testing::waitFor(m_store->pollCast());
    QTRY_COMPARE(text(QStringLiteral("castMiniStatus")), QStringLiteral("Sur Salon · 32:34"));
    openRemote();
    // Polls are counted once the remote is open. Both clocks must reach 32:35 within 1.5 s with no
    // further poll, so they advance locally between statuses.
    const int polls = m_host->count(kCastStatus);
    QTRY_COMPARE_WITH_TIMEOUT(text(QStringLiteral("castMiniStatus")), QStringLiteral("Sur Salon · 32:35"), 1500);
    QTRY_COMPARE(text(QStringLiteral("castControllerPosition")), QStringLiteral("32:35"));
    QCOMPARE(m_host->count(kCastStatus), polls);

    json::object paused = O(kPlaying);
    // With a paused status, the next poll brings both clocks back to 32:34, and they stay there
    // for over a second.
    paused["paused"] = true;
    m_host->clear(kCastStatus);
    m_host->script(kCastStatus, json::value(paused));
    testing::waitFor(m_store->pollCast());
    QTRY_COMPARE(text(QStringLiteral("castMiniStatus")), QStringLiteral("Sur Salon · 32:34"));
    QTest::qWait(1100);
    QCOMPARE(text(QStringLiteral("castMiniStatus")), QStringLiteral("Sur Salon · 32:34"));
}

void TestCastWidgets::castErrorNoticeKeepsFullText_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("notice");
    // When idle, the host's failure message reaches the notice unchanged.
    QTest::newRow("host refusal") << false << "Le récepteur a refusé la commande.";
    // When busy, the toggle is refused with its own message because another command is running.
    QTest::newRow("command in flight") << true << "Une commande Chromecast est déjà en cours.";
}

void TestCastWidgets::castErrorNoticeKeepsFullText()
{
    QFETCH(bool, busy);
    QFETCH(QString, notice);
    m_host->clear(kCastControl);
    // Every control call fails with this text, including the held one started in the busy row.
    m_host->fail(kCastControl, QStringLiteral("Le récepteur a refusé la commande."));
    show(kPlaying);
    // Keeps the command started in the busy row so it can be released and awaited before the test
    // ends.
    std::optional<QCoro::Task<>> running;
    if (busy) {
        // Another command runs: the host has not answered it yet.
        m_host->hold(kCastControl);
        running.emplace(m_store->castCommand(QStringLiteral("pause")));
        QVERIFY(m_store->castBusy());
    }
    // The session view inside the mini controller, whose togglePlayback sends the play or pause
    // command.
    auto *session = item(QStringLiteral("castMiniController"))->findChild<CastSessionView *>();
    QVERIFY(session);
    session->togglePlayback();
    QTRY_COMPARE(this->notice(), notice);
    if (!busy) {
        // The remote screen shows the host's message too.
        openRemote();
        // The remote's error label shows the same text as the notice.
        QCOMPARE(text(QStringLiteral("castControllerError")), notice);
    }
    if (running) {
        // Once released, the held command fails with the scripted refusal, which failureOf must
        // observe.
        m_host->release(kCastControl);
        QVERIFY(failureOf(std::move(*running)));
    }
}

void TestCastWidgets::keepsClearOfTheBottomInset()
{
    // A phone with a gesture area of 34 at the bottom.
    StoreBuilder(*m_store).safeAreaBottom(34);
    // With the inset of 34, the bottom bar covers the inset and the mini controller keeps its 68
    // height above the bar.
    show(kPlaying);
    if (!m_window)
        return;
    const auto bottom = [](QQuickItem *i) { return i->mapToScene(QPointF(0, i->height())).y(); };
    QQuickItem *mini = item(QStringLiteral("castMiniController"));
    QQuickItem *bar = item(QStringLiteral("bottomBar"));
    QTRY_VERIFY(shown(mini));
    // Above the bottom bar, which covers the inset itself.
    QVERIFY(shown(bar));
    QCOMPARE(mini->height(), 68.0);
    QCOMPARE(bottom(mini), bar->mapToScene(QPointF(0, 0)).y());

    // Without a bottom bar (a wide window), the controller's colour covers
    // the inset and its button stays above it.
    m_window->resize(1000, 860);
    QTRY_VERIFY(!shown(bar));
    QTRY_COMPARE(mini->height(), 68.0 + 34.0);
    QCOMPARE(bottom(mini), 860.0);
    QQuickItem *playPause = item(QStringLiteral("castMiniPlayPause"));
    QVERIFY(shown(playPause));
    QVERIFY(bottom(playPause) <= 860.0 - 34.0);
    QQuickItem *status = item(QStringLiteral("castMiniStatus"));
    QVERIFY(bottom(status) <= 860.0 - 34.0);

    // The remote screen's last controls stay above the inset too.
    openRemote();
    QQuickItem *stop = item(QStringLiteral("castControllerStop"));
    QVERIFY(shown(stop));
    // The remote's stop button also ends at or above 826.
    QVERIFY2(bottom(stop) <= 860.0 - 34.0, qPrintable(QString::number(bottom(stop))));
}

// While the TV shows a segment's prompt, the remote screen offers "Passer",
// reached and pressed with the keys; it goes with the prompt.
void TestCastWidgets::skipWhileTheTvIsInASegment()
{
    show(kPlaying);
    openRemote();
    QQuickItem *skip = item(QStringLiteral("castControllerSkip"));
    QVERIFY(skip);
    QVERIFY(!shown(skip));
    json::object status = O(kPlaying);
    status["segment"] = json::object{{"kind", "intro"}, {"prompt", "Passer l’introduction"}};
    setStatus(status);
    QTRY_VERIFY(shown(skip));
    QCOMPARE(skip->property("text").toString(), QStringLiteral("Passer"));
    if (!qEnvironmentVariableIsEmpty("VELUNARIS_SCREENSHOT_DIR"))
        saveShot(QStringLiteral("cast-remote-skip.png"));
    // Tabs at most 30 times; the check after the loop fails if the skip button is never focused.
    for (int i = 0; i < 30 && !skip->hasActiveFocus(); ++i)
        QTest::keyClick(m_window, Qt::Key_Tab);
    QVERIFY2(skip->hasActiveFocus(), "Passer is not reached with the keys");
    // Return presses the focused button, which sends a single skip command.
    QTest::keyClick(m_window, Qt::Key_Return);
    QTRY_COMPARE(m_host->count(kCastControl), 1);
    QCOMPARE(jsonBytes(*m_host->callsTo(kCastControl).front().arguments), jsonBytes(J(R"({"action":"skip"})")));
    // A status without a segment hides the button again.
    setStatus(O(kPlaying));
    QTRY_VERIFY(!shown(skip));
}

QTEST_MAIN(TestCastWidgets)
#include "tst_cast_widgets.moc"
