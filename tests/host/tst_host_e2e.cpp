// The whole client against the reference service, offscreen: the store and
// the screens over the real desktop host, then the real program.

#include "account_page.h"
#include "app_data.h"
#include "art_provider.h"
#include "detail_page.h"
#include "home.h"
#include "qml_test_util.h"
#include "dialog_host.h"
#include "mpv_player.h"
#include "play_flow.h"
#include "service_fixture.h"
#include "service_paths.h"

#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>


using namespace velunaris;
using namespace velunaris::testing;

namespace {

// The desktop host, with the "ui.ready" calls written down.
class RecordingHost : public NativeChannel {
public:
    // Builds the wrapped desktop host from the options; the recording lists start empty.
    explicit RecordingHost(host::HostOptions options) : host(std::move(options)) {}

    // Records the arguments of "ui.ready" and "play" calls before forwarding every call unchanged
    // to the real host, so an entry exists even if the host then fails. A call without arguments
    // is recorded as a null JSON value. Tests wait for exactly one "ready" entry as the sign that
    // startup has finished, and count "play" entries to see how many launches reached the host.
    QCoro::Task<json::value> invoke(QString method, std::optional<json::value> arguments) override
    {
        if (method == QLatin1String("ui.ready"))
            ready.push_back(arguments.value_or(json::value()));
        if (method == QLatin1String("play"))
            plays.push_back(arguments.value_or(json::value()));
        co_return co_await host.invoke(method, std::move(arguments));
    }

    host::DesktopHost host;
    // Arguments of each "ui.ready" call, in arrival order.
    std::vector<json::value> ready;
    // Arguments of each "play" call, in arrival order; tests clear it between scenarios.
    std::vector<json::value> plays;
};

// What the play flow needs of a detail page, over the real store: the
// version's full record loaded from the service.
class PageOfWork : public QObject {
public:
    // Starts on the group's primary version with no detail, so canPlay stays false until load()
    // has finished.
    PageOfWork(AppData *store, TitleGroup group) : store(store), group(group), selected(group.primary()) {}

    // Clears the detail first, so canPlay is false while the request is in flight. The QPointer
    // guards the co_await: if the page is destroyed before the service answers, the record is
    // dropped instead of being written into freed memory.
    QCoro::Task<> load()
    {
        QPointer<PageOfWork> self(this);
        detail.reset();
        // Fetches the catalog entry of the version selected at call time; a later select() starts
        // its own load.
        json::object record = co_await store->bridge().request(paths::catalogEntry(selected.id()));
        if (self)
            detail = std::move(record);
    }

    // Wires the play flow to this object through callbacks that read the fields when called, not
    // when built. Every lambda captures this, so the PageOfWork must outlive the returned task.
    // The season index is fixed at 0, the saga view does nothing, and errors become message
    // strings in notices, which the tests compare.
    QCoro::Task<> play()
    {
        PlayFlowPage page;
        page.owner = this;
        page.store = store;
        page.group = group;
        page.selected = [this] { return selected; };
        page.detail = [this] { return detail; };
        page.seasonIndex = [] { return 0; };
        // Playable only when the loaded detail belongs to the selected version and the store is
        // not already launching a playback.
        page.canPlay = [this] { return detail && textOf(*detail, "id") == selected.id() && !store->launchingPlayback(); };
        // Switching version replaces the selection and returns the reload task, so the flow can
        // await the new record.
        page.select = [this](TitleItem item) {
            selected = item;
            return load();
        };
        page.showSaga = [] {};
        page.showError = [this](std::exception_ptr e) { notices << errorMessage(e); };
        return runPlayFlow(std::move(page));
    }

    AppData *store;
    TitleGroup group;
    TitleItem selected;
    // Empty until load() completes, and again while a reload is pending.
    std::optional<json::object> detail;
    // Error texts reported by the play flow, in order; empty means the flow raised nothing.
    QStringList notices;
};

// One run of the client: host, store and main window, started.
struct ClientRun {
    // The recorder is registered under the channel name before the store and the QML are created,
    // so anything made afterwards that looks the channel up by that name gets this recorder.
    // appData is set as an initial property before load(), because initial properties apply only
    // at load. The store starts last, once the window exists to show it.
    explicit ClientRun(const host::HostOptions &options)
    {
        channel = std::make_shared<RecordingHost>(options);
        provideNativeChannel(QString::fromLatin1(kNativeChannelName), channel);
        store = std::make_unique<AppData>();
        engine = std::make_unique<QQmlApplicationEngine>();
        installArtProvider(*engine);
        // Gives the art loader the host's extra certificate authorities, so artwork from the
        // service's TLS endpoint can be fetched.
        ArtLoader::instance().setExtraCaCertificates(channel->host.authorities());
        engine->setInitialProperties({{QStringLiteral("appData"), QVariant::fromValue(store.get())}});
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->load(QUrl(QStringLiteral("qrc:/Velunaris/VelunarisApp.qml")));
        store->start();
    }
    // Tears down in reverse: the QML engine first, so nothing in the scene still points at the
    // store, then the store, then the channel registration. The next ClientRun can then register
    // its own recorder under the same name.
    ~ClientRun()
    {
        engine.reset();
        store.reset();
        provideNativeChannel(QString::fromLatin1(kNativeChannelName), nullptr);
    }

    // Null when loading failed or produced no root; otherwise the first root object, if it is a
    // window.
    QQuickWindow *window() const
    {
        return engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    }

    // Shared so the registry and this run can both hold the recorder; the tests reach the host and
    // its recordings through it.
    std::shared_ptr<RecordingHost> channel;
    std::unique_ptr<AppData> store;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

// Adds a work to the signed-out list: through the store's own operation when
// it has one, else as the store would, with the host's "favorites.save".
template <typename Store>
void addFavorite(Store &store, const TitleGroup &group)
{
    // Chosen at compile time: if the store type has toggleFavorite, that operation is used and
    // awaited.
    if constexpr (requires { store.toggleFavorite(group); }) {
        testing::waitFor(store.toggleFavorite(group));
    } else {
        // Otherwise the full list is rebuilt (current ids plus the new primary id), saved through
        // the host's "favorites.save", and the new id is then added to the store's in-memory set.
        json::array ids;
        for (const auto &id : store.favorites().values())
            ids.push_back(toJson(id));
        ids.push_back(toJson(group.primary().id()));
        testing::waitFor(store.bridge().call(QStringLiteral("favorites.save"), json::value(json::object{{"ids", ids}})));
        StoreBuilder(store).addFavorite(group.primary().id());
    }
}

} // namespace

// The test slots run in declared order against one reference service. m_works carries the catalog
// size seen by the first test into programStartsAgainstTheService.
class TestHostEndToEnd : public QObject {
    Q_OBJECT

private:
    ReferenceService m_service;
    int m_works = 0;

private slots:
    // Skips the whole suite when the server binary is missing; otherwise starts the service once,
    // and why receives the failure reason.
    void initTestCase()
    {
        if (serverProgram().isEmpty())
            QSKIP("velunaris-server is not built");
        QString why;
        QVERIFY2(m_service.start(&why), qPrintable(why));
    }

    // Two client runs share one data folder. The first checks startup and adds a favorite while
    // signed out; the second checks that the favorite and the catalog size come back.
    void startupShowsTheCatalogAndKeepsFavorites()
    {
        QTemporaryDir data;
        QString favorite;
        {
            ClientRun client(m_service.hostOptions(data.path()));
            QVERIFY(client.window());
            QTRY_COMPARE_WITH_TIMEOUT(client.channel->ready.size(), std::size_t(1), 30000);
            AppData &store = *client.store;
            QVERIFY2(store.catalogError().value_or(QString()).isEmpty(), qPrintable(store.catalogError().value_or("")));
            QVERIFY(!store.loading());
            QVERIFY(store.titleCount() > 0);
            // The "ready" payload carries the title count, for example {"titles":12} when the
            // store holds 12 titles.
            QCOMPARE(jsonText(client.channel->ready.front()),
                     QStringLiteral(R"({"titles":%1})").arg(store.titleCount()));
            m_works = store.titleCount();
            QVERIFY(!store.user());
            QVERIFY(!client.window()->grabWindow().isNull());

            // Signed out, the list lives with the host.
            const TitleGroup group = store.titles().front();
            favorite = group.primary().id();
            QVERIFY(!store.favorites().contains(favorite));
            addFavorite(store, group);
            QVERIFY(store.favorites().contains(favorite));
        }
        {
            ClientRun again(m_service.hostOptions(data.path()));
            QTRY_COMPARE_WITH_TIMEOUT(again.channel->ready.size(), std::size_t(1), 30000);
            QVERIFY(again.store->favorites().contains(favorite));
            QCOMPARE(again.store->titleCount(), m_works);
        }
    }

    // Opens the showcase series from the home screen, then checks season order, switching season
    // and version, and going back.
    void detailPageOfASeries()
    {
        QTemporaryDir data;
        ClientRun client(m_service.hostOptions(data.path()));
        QQuickWindow *window = client.window();
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(client.channel->ready.size(), std::size_t(1), 30000);
        AppData &store = *client.store;
        const TitleGroup *work = nullptr;
        // No break, so the last matching group wins. The filter's two-item minimum guarantees that
        // a second version exists for the chip switch below.
        for (const TitleGroup &group : store.titles()) {
            if (group.primary().series() && group.items().size() >= 2
                && group.primary().id().startsWith(QLatin1String("les-veilleurs-de-l-aubrac")))
                work = &group;
        }
        QVERIFY2(work, "the demo catalog lacks its showcase series");
        auto *home = findObject<VelunarisHomeState>(window->contentItem());
        QVERIFY(home);

        // Opened from the home screen, with the record of the chosen version.
        home->open(WorkRef(*work));
        DetailPageState *page = nullptr;
        // The assignment sits inside the retried condition, so page is set as soon as the detail
        // page appears.
        QTRY_VERIFY((page = findObject<DetailPageState>(window->contentItem())));
        // Tracks the page's lifetime, so going back can be checked by the pointer turning null.
        QPointer<DetailPageState> alive(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->record()->hasDetail(), 15000);
        QVERIFY(!page->record()->failed());
        QVERIFY(page->canPlay());
        // The service lists the seasons out of order; the page shows them sorted.
        QStringList labels;
        for (const auto &tile : page->season()->seasons()->tiles())
            labels.append(tile.label);
        QCOMPARE(labels, (QStringList{"Épisodes spéciaux", "Saison 1", "Saison 2", "Saison 3", "Saison 4"}));

        // Another season, by its tile: a long one, in the remote list.
        QQuickItem *tile = nullptr;
        QTRY_VERIFY((tile = findItem(window, QStringLiteral("season-1"))));
        QVERIFY(QMetaObject::invokeMethod(tile, "tapped"));
        QCOMPARE(page->season()->shownSeasonNumber(), 1);
        QCOMPARE(page->season()->seasonLine(), QStringLiteral("Saison 1 · 14 épisodes"));
        QTRY_VERIFY(shown(findItem(window, QStringLiteral("detail-episodes-1"))));

        // Another version, by its chip: the same season once its record is in.
        const int other = page->record()->selectedIndex() == 0 ? 1 : 0;
        QQuickItem *chip = findItem(window, QStringLiteral("detail-quality-%1").arg(other));
        QVERIFY(shown(chip));
        QVERIFY(QMetaObject::invokeMethod(chip, "clicked"));
        QCOMPARE(page->record()->selectedIndex(), other);
        QTRY_VERIFY_WITH_TIMEOUT(page->record()->hasDetail(), 15000);
        QCOMPARE(page->record()->selectedId(), work->items()[std::size_t(other)].id());
        QCOMPARE(textOf(*page->record()->detail(), "id"), page->record()->selectedId());
        // The shown season survives the version switch.
        QCOMPARE(page->season()->shownSeasonNumber(), 1);

        // Back to the home screen.
        QQuickItem *back = findItem(window, QStringLiteral("detail-back"));
        QVERIFY(QMetaObject::invokeMethod(back, "clicked"));
        QTRY_VERIFY(!alive);
        QVERIFY(!findItem(window, QStringLiteral("detailTitle")));
    }

    // A film played from its page, left part-way, then resumed; a series
    // episode played to its end chains to the next one after the countdown.
    void playsFromThePageWithTheRealPlayer()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty())
            QSKIP("mpv is not installed");
        QVERIFY2(m_service.hasVideo(), "no test video (ffmpeg)");
        // Sets the dialog's static tick interval to 0 before any countdown opens; this test then
        // advances the countdown with tick() calls.
        NextEpisodeDialogState::tickInterval = 0;
        QTemporaryDir data;
        host::HostOptions options = m_service.hostOptions(data.path());
        // Standard mpv options: no video or audio output, no window, and no user configuration, so
        // the real player runs headless and predictably.
        options.player.extraArguments = {QStringLiteral("--vo=null"), QStringLiteral("--ao=null"),
                                         QStringLiteral("--force-window=no"), QStringLiteral("--config=no")};
        ClientRun client(options);
        QTRY_COMPARE_WITH_TIMEOUT(client.channel->ready.size(), std::size_t(1), 30000);
        AppData &store = *client.store;
        QCOMPARE(store.serviceHost(), QStringLiteral("127.0.0.1"));
        // Returns a copy of the group whose primary id matches, or nullopt.
        const auto workOf = [&](const QString &id) -> std::optional<TitleGroup> {
            for (const auto &g : store.titles())
                if (g.primary().id() == id)
                    return g;
            return std::nullopt;
        };

        // The player is left once a second has played, or plays to its end.
        bool quitEarly = true;
        QLocalSocket remote;
        QByteArray heard;
        host::MpvPlayer *player = client.channel->host.player();
        // On each player connection, drops any earlier socket and its half-read buffer, connects
        // to the player's IPC socket and observes "time-pos" under observer id 1.
        connect(player, &host::MpvPlayer::connected, this, [&] {
            if (!quitEarly)
                return;
            remote.abort();
            heard.clear();
            remote.connectToServer(player->socketPath());
            remote.waitForConnected(2000);
            remote.write(jsonBytes(json::object{{"command", json::array{"observe_property", 1, "time-pos"}}}) + '\n');
            remote.flush();
        });
        // The socket carries newline-separated JSON messages. Complete lines are parsed and
        // removed from the buffer, and a trailing partial line waits for the next read. Malformed
        // lines and other events are skipped. Once time-pos reaches 1.0 or more, "quit" is sent.
        connect(&remote, &QLocalSocket::readyRead, this, [&] {
            heard += remote.readAll();
            qsizetype newline;
            while ((newline = heard.indexOf('\n')) >= 0) {
                const QByteArray line = heard.left(newline);
                heard.remove(0, newline + 1);
                boost::system::error_code ec;
                const json::value message = json::parse(toJsonView(line), ec);
                if (ec || !message.is_object() || textOf(message.get_object(), "name") != QLatin1String("time-pos"))
                    continue;
                const json::value *at = message.get_object().if_contains("data");
                if (at && jsonNumber(*at).value_or(0) >= 1.0) {
                    remote.write(jsonBytes(json::object{{"command", json::array{"quit"}}}) + '\n');
                    remote.flush();
                }
            }
        });

        // A film whose stream is on another host is refused.
        const auto refused = workOf(QStringLiteral("le-cri-du-hibou-720p"));
        QVERIFY(refused);
        PageOfWork refusedPage(&store, *refused);
        testing::waitFor(refusedPage.load());
        testing::waitFor(refusedPage.play());
        // The refusal is reported through showError, and no "play" call reaches the host.
        QCOMPARE(refusedPage.notices, QStringList{QStringLiteral("Ce titre ne possède pas de flux disponible.")});
        QVERIFY(client.channel->plays.empty());

        const auto film = workOf(QStringLiteral("sous-la-glace-1080p"));
        QVERIFY(film);
        PageOfWork filmPage(&store, *film);
        testing::waitFor(filmPage.load());
        // No progress exists before the first play, so the later resume point must come from this
        // playback.
        QVERIFY(!store.lastProgress(*film));
        testing::waitFor(filmPage.play());
        QVERIFY2(filmPage.notices.isEmpty(), qPrintable(filmPage.notices.join(QLatin1Char('\n'))));
        QCOMPARE(client.channel->plays.size(), std::size_t(1));
        // Two versions offered to the player.
        QCOMPARE(client.channel->plays.front().at("versions").as_array().size(), std::size_t(2));
        // "Reprendre" and the evening shelf see the new progress.
        const auto resume = store.lastProgress(*film);
        QVERIFY(resume);
        // The player ran for at least a second before quitting, so the saved position must be
        // above zero.
        const double left = jsonNumber(resume->at("currentTime")).value_or(0);
        QVERIFY2(left > 0, qPrintable(jsonText(json::value(*resume))));
        QVERIFY(store.resumableIds().contains(QStringLiteral("sous-la-glace-1080p")));
        QCOMPARE(store.launchingPlayback(), false);

        // The second time it starts where it was left.
        testing::waitFor(filmPage.play());
        QCOMPARE(client.channel->plays.size(), std::size_t(2));
        // The second launch starts at exactly the saved position. The store's startPosition only
        // has to fall within one second of it.
        QCOMPARE(jsonNumber(client.channel->plays.back().at("startAt")).value_or(-1), left);
        QVERIFY(store.lastPlayback() && store.lastPlayback()->contains("startPosition"));
        QVERIFY(std::abs(jsonNumber(store.lastPlayback()->at("startPosition")).value_or(0) - left) < 1.0);

        // A series: the first episode to its end, the countdown, the second.
        client.channel->plays.clear();
        const auto series = workOf(QStringLiteral("chroniques-de-la-vallee-1080p"));
        QVERIFY(series);
        PageOfWork seriesPage(&store, *series);
        testing::waitFor(seriesPage.load());
        // Lets the first episode play to its end, so the next-episode countdown appears.
        quitEarly = false;
        bool done = false;
        // An immediately invoked coroutine reports completion through the done flag. running keeps
        // the task alive while the event loop drives it.
        auto running = [](PageOfWork *page, bool &finished) -> QCoro::Task<> {
            co_await page->play();
            finished = true;
        }(&seriesPage, done);
        DialogHost *dialogs = DialogHost::forContext(client.window());
        QVERIFY(dialogs);
        // The dialog opens after the first episode ends, while play() is still pending.
        QTRY_VERIFY_WITH_TIMEOUT(dialogs->isOpen(), 30000);
        QCOMPARE(client.channel->plays.size(), std::size_t(1));
        auto *countdown = dialogs->currentDialog()->findChild<NextEpisodeDialogState *>();
        QVERIFY(countdown);
        // The expected label joins "Saison 1 · Épisode 2 — " with the title of the second episode
        // of the first season in the loaded record.
        QCOMPARE(countdown->label(), QStringLiteral("Saison 1 · Épisode 2 — ") +
                                         textOf(seriesPage.detail->at("seasons").as_array()[0].at("episodes")
                                                    .as_array()[1].as_object(), "title"));
        // Re-armed before the countdown ends, so the second episode is quit after a second instead
        // of playing through.
        quitEarly = true;
        // Advances the countdown by hand; the flow then launches episode 2, and done turns true
        // once play() returns.
        for (int i = 0; i < 5; ++i)
            countdown->tick();
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QCOMPARE(client.channel->plays.size(), std::size_t(2));
        // The second launch is episode 2, which still has a following episode.
        QCOMPARE(client.channel->plays.back().at("episode"), json::value(2));
        QCOMPARE(client.channel->plays.back().at("hasNext"), json::value(true));
        QVERIFY2(seriesPage.notices.isEmpty(), qPrintable(seriesPage.notices.join(QLatin1Char('\n'))));
        const auto episodeLeft = store.lastProgress(*series);
        QVERIFY(episodeLeft);
        QCOMPARE(episodeLeft->at("episode"), json::value(2));
    }

    // Runs the built client as a separate process with the offscreen platform and the software
    // Quick backend. It waits up to 30 s for the ready line and compares its work count with the
    // count the first test saw.
    void programStartsAgainstTheService()
    {
        if (m_works == 0)
            QSKIP("needs the catalog seen by the previous test");
        QTemporaryDir data;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(VELUNARIS_CLIENT_BIN),
                      {QStringLiteral("--service"), m_service.url.toString(), QStringLiteral("--ca"),
                       m_service.caFile, QStringLiteral("--data"), data.path()});
        QVERIFY(program.waitForStarted(10000));
        static const QRegularExpression ready(QStringLiteral("Velunaris prêt : (\\d+) œuvres\\."));
        QString output;
        QElapsedTimer timer;
        timer.start();
        QRegularExpressionMatch match;
        // Polls in 200 ms steps and matches against all output gathered so far, since the ready
        // line may arrive split across reads. The loop also ends if the process exits.
        while (timer.elapsed() < 30000 && program.state() == QProcess::Running) {
            program.waitForReadyRead(200);
            output += QString::fromUtf8(program.readAll());
            match = ready.match(output);
            if (match.hasMatch())
                break;
        }
        // Stopped before the checks, which return early on failure; the process is killed if it
        // has not exited within 5 s.
        program.terminate();
        if (!program.waitForFinished(5000))
            program.kill();
        // On failure, shows only the last 2000 characters of the output.
        QVERIFY2(match.hasMatch(), qPrintable(output.right(2000)));
        QCOMPARE(match.captured(1).toInt(), m_works);
        // The catalog and the session folder are where the option said.
        QVERIFY(QFile::exists(data.filePath(QStringLiteral("catalog.json"))));
    }

    // Register in the form, create a profile, switch to it, change a
    // preference; after a restart the account, the profile and the
    // preference are back; signing out brings back the device's own.
    void accountSurvivesARestart()
    {
        QTemporaryDir data;
        // The process id makes the account name differ between test processes that register on a
        // service.
        const QString username = QStringLiteral("e2e-%1").arg(QCoreApplication::applicationPid());
        QString profileId;
        {
            ClientRun client(m_service.hostOptions(data.path()));
            QVERIFY(client.window());
            QTRY_COMPARE_WITH_TIMEOUT(client.channel->ready.size(), std::size_t(1), 30000);
            AppData &store = *client.store;
            QVERIFY(!store.user());
            auto *home = findObject<VelunarisHomeState>(client.window()->contentItem());
            QVERIFY(home);
            home->navigation()->navigate(Section::Account);
            AccountPageState *page = nullptr;
            QTRY_VERIFY((page = findObject<AccountPageState>(client.window()->contentItem())));

            page->toggleRegisterMode();
            // Leading spaces are typed on purpose; the check below expects the stored name without
            // them.
            page->setUsername(QStringLiteral("  ") + username);
            page->setPassword(QStringLiteral("un mot de passe"));
            page->submit();
            QTRY_VERIFY_WITH_TIMEOUT(store.user().has_value(), 30000);
            QTRY_VERIFY(!page->submitting());
            QCOMPARE(textOf(*store.user(), "username"), username);
            // The password field is emptied after a successful submit.
            QCOMPARE(page->password(), QString());
            QCOMPARE(store.profileId(), QStringLiteral("main"));

            testing::waitFor(store.createProfile(QStringLiteral("Salon")));
            // If several profiles are named "Salon", the last one listed wins.
            for (const auto &profile : store.profiles())
                if (textOf(profile, "name") == QLatin1String("Salon"))
                    profileId = textOf(profile, "id");
            QVERIFY(!profileId.isEmpty());
            testing::waitFor(store.selectProfile(profileId));
            QCOMPARE(store.profileId(), profileId);

            page->choosePreference(5, 2); // "1,5×"
            // The preference is saved asynchronously, so its JSON text is polled until it reads
            // "1.5".
            QTRY_COMPARE_WITH_TIMEOUT(jsonText(store.preferences().at("playbackSpeed")), QStringLiteral("1.5"), 10000);
        }
        {
            // A fresh client over the same folder must restore the account, the selected profile
            // and its preference.
            ClientRun again(m_service.hostOptions(data.path()));
            QTRY_COMPARE_WITH_TIMEOUT(again.channel->ready.size(), std::size_t(1), 30000);
            AppData &store = *again.store;
            QVERIFY(store.user());
            QCOMPARE(textOf(*store.user(), "username"), username);
            QCOMPARE(store.profileId(), profileId);
            QCOMPARE(jsonText(store.preferences().at("playbackSpeed")), QStringLiteral("1.5"));

            testing::waitFor(store.logout());
            QVERIFY(!store.user());
            // Signing out drops the profile's speed and brings back the device's own, whose text
            // is "1".
            QCOMPARE(jsonText(store.preferences().at("playbackSpeed")), QStringLiteral("1"));
        }
        {
            // A third run confirms the signed-out state was kept.
            ClientRun third(m_service.hostOptions(data.path()));
            QTRY_COMPARE_WITH_TIMEOUT(third.channel->ready.size(), std::size_t(1), 30000);
            QVERIFY(!third.store->user());
        }
    }
};

int main(int argc, char **argv)
{
    // The application object must exist before any window or QML engine. The Material style is set
    // before any QML loads, since the style is fixed at load.
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    TestHostEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_e2e.moc"
