// Update offers and problem reports: the confirmation's text, the home
// header's and the account page's update flows, the report body and the
// report dialog.

#include "app_data.h"
#include "app_shell.h"
#include "dialog_host.h"
#include "experience_widgets.h"
#include "fake_channel.h"
#include "home.h"
#include "qml_test_util.h"
#include "service_paths.h"
#include "test_util.h"

#include <QTest>


using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Request key of the report call, in the same "request <path>" form as the other scripted keys.
const QString kReport = QStringLiteral("request ") + paths::report;
// Closing paragraph that every update confirmation ends with, in all the updateText rows.
const QString kWarning =
    QStringLiteral("\n\nL’installation peut fermer l’application. Tes comptes et historiques sont conservés.");

} // namespace

class TestExperience : public QObject, private ScreenFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void updateText_data();
    void updateText();
    void homeUpdateButton_data();
    void homeUpdateButton();
    void noDialogDuringPlayback();
    void accountUpdateButton_data();
    void accountUpdateButton();

    void reportBody_data();
    void reportBody();
    void reportReference_data();
    void reportReference();
    void reportDialog_data();
    void reportDialog();
    void dialogsLoadAheadOnceContentShows();

private:
    void show();
    QQuickItem *item(const QString &name) const { return findItem(m_window, name); }
    // Counts as closed when the window has no DialogHost at all.
    bool dialogOpen() const { return DialogHost::forContext(m_window) && DialogHost::forContext(m_window)->isOpen(); }
    // Sends a real mouse click at the item's centre mapped to scene coordinates, so hit testing
    // and overlapping popups take part.
    void clickItem(QQuickItem *target);
    // An empty string means no notice; tests compare against QString() for that.
    QString notice() const { return NoticeHub::forContext(m_window)->message(); }
};

void TestExperience::init()
{
    setUpScreen();
    // The version and platform set here are the values that reportBody expects in every sent body.
    StoreBuilder(*m_store).loading(false).platform(QStringLiteral("linux")).version(QStringLiteral("0.6.0-beta"));
}

void TestExperience::cleanup()
{
    tearDownScreen();
}

void TestExperience::dialogsLoadAheadOnceContentShows()
{
    // Every dialog's component is loaded once the content shows, so that no
    // first opening loads QML; a dialog opened afterwards works as before.
    show();
    DialogHost *host = DialogHost::forContext(m_window);
    QVERIFY(host);
    // prepare() starts loading every dialog component; the count must reach the full list of
    // dialogs, not just the one opened later.
    QVERIFY(host->prepare());
    QTRY_COMPARE(host->preparedCount(), int(DialogHost::preparedDialogs().size()));
    // The returned value is kept for the rest of the test while the dialog is open.
    auto asking = host->ask(QStringLiteral("ReportDialog"));
    QTRY_VERIFY(dialogOpen());
    host->dismissAll();
    QTRY_VERIFY(!dialogOpen());
}

void TestExperience::show()
{
    openWindow(1280, 800);
    if (!m_window)
        return;
    // Activation lets key events such as Escape reach the window.
    m_window->requestActivate();
}

void TestExperience::clickItem(QQuickItem *target)
{
    QVERIFY(target);
    // width/2 and height/2 give the centre in item coordinates; toPoint rounds it to whole pixels.
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestExperience::updateText_data()
{
    // versionName wins over version. With neither, the line reads "Version " with nothing after
    // it. Missing or null notes are replaced by a default sentence.
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("text");
    QTest::newRow("versionName first") << R"({"versionName":"0.7 « Aurore »","version":"0.7.0","notes":"Lecteur plus rapide."})"
                                       << "Version 0.7 « Aurore »\n\nLecteur plus rapide." + kWarning;
    QTest::newRow("version only") << R"({"version":"0.7.0","notes":"Lecteur plus rapide."})"
                                  << "Version 0.7.0\n\nLecteur plus rapide." + kWarning;
    QTest::newRow("neither, no notes") << R"({"label":"Mettre à jour"})"
                                       << "Version \n\nCorrections et améliorations de l’application." + kWarning;
    QTest::newRow("null notes") << R"({"version":"0.7.0","notes":null})"
                                << "Version 0.7.0\n\nCorrections et améliorations de l’application." + kWarning;
}

void TestExperience::updateText()
{
    QFETCH(QString, info);
    QFETCH(QString, text);
    QCOMPARE(updateDialogText(json::parse(info.toStdString()).as_object()), text);
}

void TestExperience::homeUpdateButton_data()
{
    // An empty press means Escape. actions is the expected number of update.action calls. When the
    // host fails, a fixed notice is shown.
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("actionFails");
    QTest::addColumn<int>("actions");
    QTest::addColumn<QString>("notice");
    QTest::newRow("continue") << "updateContinue" << false << 1 << "";
    QTest::newRow("later") << "updateLater" << false << 0 << "";
    QTest::newRow("escape") << "" << false << 0 << "";
    QTest::newRow("host fails") << "updateContinue" << true << 1 << "Action indisponible.";
}

void TestExperience::homeUpdateButton()
{
    QFETCH(QString, press);
    QFETCH(bool, actionFails);
    QFETCH(int, actions);
    QFETCH(QString, notice);
    // A known update makes the home header show updateButton. update.check answers null, meaning
    // no update is offered after the recheck.
    StoreBuilder(*m_store).updateInfo(O(R"({"label":"Mettre à jour en 0.7.0","version":"0.7.0","notes":"Lecteur plus rapide."})"));
    m_host->script(QStringLiteral("update.check"), J("null"));
    if (actionFails)
        m_host->fail(QStringLiteral("update.action"));
    else
        m_host->script(QStringLiteral("update.action"), J("null"));
    show();
    if (QTest::currentTestFailed())
        return;
    QQuickItem *button = item(QStringLiteral("updateButton"));
    QVERIFY(shown(button));
    clickItem(button);
    QTRY_VERIFY(shown(item(QStringLiteral("updateText"))));
    QCOMPARE(item(QStringLiteral("updateText"))->property("text").toString(),
             QStringLiteral("Version 0.7.0\n\nLecteur plus rapide.") + kWarning);
    if (press.isEmpty())
        QTest::keyClick(m_window, Qt::Key_Escape);
    else
        clickItem(item(press));
    QTRY_VERIFY(!dialogOpen());
    // Retried because the action call follows the dialog closing asynchronously: one call for
    // continue, none for later or Escape.
    QTRY_COMPARE(m_host->count(QStringLiteral("update.action")), actions);
    // After a successful action the update is checked once more; the null answer clears
    // updateInfo.
    if (actions && !actionFails) {
        // Checked again afterwards: the host no longer offers it.
        QTRY_COMPARE(m_host->count(QStringLiteral("update.check")), 1);
        QTRY_VERIFY(!m_store->updateInfo());
    }
    if (!notice.isEmpty())
        QTRY_COMPARE(this->notice(), notice);
    else
        QCOMPARE(this->notice(), QString());
}

void TestExperience::noDialogDuringPlayback()
{
    // An update is known but a playback launch is under way, so neither confirmUpdate nor the
    // header button may open a dialog.
    StoreBuilder(*m_store).updateInfo(O(R"({"version":"0.7.0"})")).launchingPlayback(true);
    show();
    if (QTest::currentTestFailed())
        return;
    // confirmUpdate resolves to false at once instead of asking.
    QVERIFY(!testing::waitFor(confirmUpdate(m_window->contentItem(), *m_store)));
    QVERIFY(!dialogOpen());
    clickItem(item(QStringLiteral("updateButton")));
    // Lets frames pass so that a dialog that would open has had the time to.
    QVERIFY(waitForFrames(m_window));
    QVERIFY(!dialogOpen());
    QCOMPARE(m_host->count(QStringLiteral("update.action")), 0);
}

void TestExperience::accountUpdateButton_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("known");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<int>("actions");
    QTest::addColumn<QString>("notice");
    // Up to date: the check answers null and only a notice follows. Found: the check's answer
    // opens the dialog. Already known: the label comes from the known info and the dialog opens
    // without relying on the check. On ios: a fixed label, and the action runs with no dialog.
    QTest::newRow("up to date") << "linux" << "" << "null" << "Vérifier les mises à jour" << false << 0
                                << "Votre application est à jour.";
    QTest::newRow("found by the check") << "linux" << "" << R"({"version":"0.7.0","label":"Installer 0.7.0"})"
                                        << "Vérifier les mises à jour" << true << 1 << "";
    QTest::newRow("already known") << "linux" << R"({"version":"0.7.0","label":"Installer 0.7.0"})" << "null"
                                   << "Installer 0.7.0" << true << 1 << "";
    QTest::newRow("ios installs at once") << "ios" << "" << "null" << "Installation et mises à jour · AltStore"
                                          << false << 1 << "";
}

void TestExperience::accountUpdateButton()
{
    QFETCH(QString, platform);
    QFETCH(QString, known);
    QFETCH(QString, checked);
    QFETCH(QString, label);
    QFETCH(bool, dialog);
    QFETCH(int, actions);
    QFETCH(QString, notice);
    StoreBuilder(*m_store).platform(platform);
    if (!known.isEmpty())
        StoreBuilder(*m_store).updateInfo(json::parse(known.toStdString()).as_object());
    // Each row's check answer is parsed from its text, so "null" scripts a JSON null.
    m_host->script(QStringLiteral("update.check"), json::parse(checked.toStdString()));
    m_host->script(QStringLiteral("update.action"), J("null"));
    show();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(accountUpdateLabel(*m_store), label);
    bool done = false;
    // The coroutine takes its inputs as parameters instead of captures. Captures live in the
    // lambda object, which dies at the end of this statement, while parameters are copied into the
    // coroutine frame. done is a reference, so it must outlive the task; it is a local of this
    // test.
    auto running = [](QObject *context, AppData &store, bool &done) -> QCoro::Task<> {
        co_await checkAndOfferUpdate(context, store);
        done = true;
    }(m_window->contentItem(), *m_store, done);
    if (dialog) {
        QTRY_VERIFY(shown(item(QStringLiteral("updateContinue"))));
        clickItem(item(QStringLiteral("updateContinue")));
    }
    // done turns true only after checkAndOfferUpdate has returned, so the counts below are final.
    QTRY_VERIFY(done);
    QCOMPARE(m_host->count(QStringLiteral("update.action")), actions);
    QVERIFY(!dialogOpen());
    QCOMPARE(this->notice(), notice);
}

void TestExperience::reportBody_data()
{
    QTest::addColumn<QString>("lastPlayback");
    QTest::addColumn<QString>("body");
    // The body starts from the last launch's fields in their own order, with the store's platform
    // and version taking their place or appended if absent, and issue last. Row 2 gives catalogId,
    // platform, version, issue.
    QTest::newRow("no launch yet") << "" << R"({"platform":"linux","version":"0.6.0-beta","issue":"audio"})";
    QTest::newRow("detail page's title only")
        << R"({"catalogId":"aube"})" << R"({"catalogId":"aube","platform":"linux","version":"0.6.0-beta","issue":"audio"})";
    // The launch's own "platform" and "version", and measurements carrying
    // the same names, give way to the store's current values.
    QTest::newRow("after an episode")
        << R"({"platform":"tv","version":"0.5.0","catalogId":"brume","season":1,"episode":3,"droppedFrames":12,"bufferingMs":830})"
        << R"({"platform":"linux","version":"0.6.0-beta","catalogId":"brume","season":1,"episode":3,"droppedFrames":12,"bufferingMs":830,"issue":"audio"})";
}

void TestExperience::reportBody()
{
    QFETCH(QString, lastPlayback);
    QFETCH(QString, body);
    if (!lastPlayback.isEmpty())
        StoreBuilder(*m_store).lastPlayback(json::parse(lastPlayback.toStdString()).as_object());
    m_host->script(kReport, J(R"({"reference":"VEL-20261215-ABC123"})"));
    // report() resolves to the reference from the service answer.
    QCOMPARE(testing::waitFor(m_store->report(QStringLiteral("audio"))), QStringLiteral("VEL-20261215-ABC123"));
    const auto sent = m_host->callsTo(kReport);
    QCOMPARE(int(sent.size()), 1);
    // Same keys in the same order.
    QCOMPARE(QString::fromUtf8(jsonBytes(sent.front().body())), QString::fromUtf8(jsonBytes(J(body.toUtf8().constData()))));
    // Sending leaves the context as it was.
    if (lastPlayback.isEmpty())
        QVERIFY(!m_store->lastPlayback());
    else
        QCOMPARE(jsonBytes(*m_store->lastPlayback()), jsonBytes(J(lastPlayback.toUtf8().constData())));
}

void TestExperience::reportReference_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("reference");
    // A text reference is kept, a number becomes its decimal text, and a missing reference yields
    // the text "null".
    QTest::newRow("text") << R"({"reference":"VEL-1"})" << "VEL-1";
    QTest::newRow("number") << R"({"reference":42})" << "42";
    QTest::newRow("absent") << R"({})" << "null";
}

void TestExperience::reportReference()
{
    QFETCH(QString, answer);
    QFETCH(QString, reference);
    m_host->script(kReport, json::parse(answer.toStdString()));
    QCOMPARE(testing::waitFor(m_store->report(QStringLiteral("other"))), reference);
}

void TestExperience::reportDialog_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("notice");
    // Each choice names the button reportKind-<choice>, and an empty choice cancels. On failure
    // the notice is a fixed sentence, not the service's own message.
    QTest::newRow("sent") << "buffering" << false << "Rapport envoyé · VEL-20261215-ABC123";
    QTest::newRow("service fails") << "subtitles" << true << "Envoi indisponible. Réessaie plus tard.";
    QTest::newRow("cancelled") << "" << false << "";
}

void TestExperience::reportDialog()
{
    QFETCH(QString, choice);
    QFETCH(bool, fails);
    QFETCH(QString, notice);
    if (fails)
        m_host->fail(kReport, QStringLiteral("Service injoignable."));
    else
        m_host->script(kReport, J(R"({"reference":"VEL-20261215-ABC123"})"));
    show();
    if (QTest::currentTestFailed())
        return;
    bool done = false;
    // Same parameter-passing coroutine as in accountUpdateButton, for the same reason.
    auto running = [](QObject *context, AppData &store, bool &done) -> QCoro::Task<> {
        co_await sendDiagnostic(context, store);
        done = true;
    }(m_window->contentItem(), *m_store, done);
    QTRY_VERIFY(shown(item(QStringLiteral("reportKind-other"))));
    QCOMPARE(item(QStringLiteral("reportExplanation"))->property("text").toString(),
             QStringLiteral("Envoi volontaire : version, titre concerné et mesures du lecteur disponibles. Aucun lien "
                            "vidéo, mot de passe ni jeton de connexion."));
    QStringList kinds;
    // The kinds' texts in issueKinds() order, which must match the six listed below one for one.
    for (const IssueKind &kind : issueKinds())
        kinds << kind.text;
    QCOMPARE(kinds, QStringList({"Démarrage de la vidéo", "Coupures / chargement", "Piste audio", "Sous-titres",
                                 "Navigation", "Autre"}));
    if (choice == QLatin1String("buffering")) {
        // Only in this row: once the popup is open, a screenshot is saved when
        // VELUNARIS_SCREENSHOT_DIR is set.
        QVERIFY(waitForPopupOpened(m_window, QStringLiteral("reportDialog")));
        if (const QString dir = qEnvironmentVariable("VELUNARIS_SCREENSHOT_DIR"); !dir.isEmpty())
            m_window->grabWindow().save(dir + QStringLiteral("/report.png"));
    }
    clickItem(item(choice.isEmpty() ? QStringLiteral("reportCancel") : QStringLiteral("reportKind-") + choice));
    QTRY_VERIFY(done);
    QVERIFY(!dialogOpen());
    QCOMPARE(m_host->count(kReport), choice.isEmpty() ? 0 : 1);
    // The sent issue is the kind's key, e.g. "buffering", not its displayed text.
    if (!choice.isEmpty())
        QCOMPARE(textOf(m_host->callsTo(kReport).front().body().as_object(), "issue"), choice);
    QCOMPARE(this->notice(), notice);
}

QTEST_MAIN(TestExperience)
#include "tst_experience.moc"
