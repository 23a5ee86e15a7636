// A scripted session of the whole interface on a catalog of 20,000 works,
// in a process of its own (it needs a window, narrow desktop): start-up from the cached
// catalog, the first frame, a five-letter search typed key by key, the
// detail page of a series opened and its 50 episodes scrolled, back, the
// account page, a dialog opened and closed. Prints the longest stalls of the
// interface's thread with the step they happened in.
//
// The window renders with the software backend on this thread, which a
// desktop's render thread does elsewhere: the time spent drawing is kept
// apart (and printed on its own), the rest of a gap is the stall.

#include "app_data.h"
#include "art_provider.h"
#include "detail_page.h"
#include "dialog_host.h"
#include "fixtures.h"
#include "home.h"
#include "home_navigation.h"
#include "home_search.h"
#include "incubation.h"
#include "native_bridge.h"
#include "tasks.h"
#include "worker.h"
#include "work_ref.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace velunaris;
using namespace std::chrono_literals;

namespace {

constexpr int kWorks = 20000;
constexpr int kSeasonEpisodes = 50;

// A series record of two seasons of 50 episodes, as "/api/catalog/" gives it.
json::object seriesRecord(const QString &id)
{
    json::object record;
    record["id"] = toJson(id);
    record["kind"] = "serie";
    record["title"] = "Série de la séance";
    record["description"] = "Deux saisons de cinquante épisodes.";
    json::array seasons;
    for (int s = 1; s <= 2; ++s) {
        json::array episodes;
        for (int e = 1; e <= kSeasonEpisodes; ++e) {
            json::object episode{{"season", s}, {"episode", e}};
            episode["title"] = "Épisode au titre assez long pour tenir deux lignes " + std::to_string(e);
            episode["streamUrl"] = "https://service.example/stream/" + std::to_string(s) + "-" + std::to_string(e);
            episodes.push_back(std::move(episode));
        }
        json::object season{{"season", s}};
        season["episodes"] = std::move(episodes);
        seasons.push_back(std::move(season));
    }
    record["seasons"] = std::move(seasons);
    return record;
}

// The host of the session: the cached catalog (parsed on a worker, as the
// desktop host does), a series record for any work; the service is
// unreachable otherwise, as on a train.
class SessionChannel : public NativeChannel {
public:
    explicit SessionChannel(std::string catalog) : m_catalog(std::move(catalog)) {}

    QCoro::Task<json::value> invoke(QString method, std::optional<json::value> arguments) override
    {
        if (method == QLatin1String("bootstrap")) {
            json::object boot;
            boot["platform"] = "linux";
            boot["version"] = "1.0.0";
            boot["serviceHost"] = "service.example";
            boot["favorites"] = json::array();
            boot["progress"] = json::array();
            co_return boot;
        }
        if (method == QLatin1String("settings.read"))
            co_return json::object();
        if (method == QLatin1String("cache.read")) {
            QCoro::Task<json::value> parsing = onWorker([this] { return parseDocument(m_catalog); });
            co_return co_await std::move(parsing);
        }
        if (method == QLatin1String("ui.ready") || method == QLatin1String("settings.save"))
            co_return json::value();
        if (method == QLatin1String("request") && arguments && arguments->is_object()) {
            const QString path = textOf(arguments->get_object(), "path");
            if (path.startsWith(QLatin1String("/api/catalog/"))) {
                co_await QCoro::sleepFor(0ms);
                co_return seriesRecord(path.mid(13));
            }
        }
        throw HostError(QStringLiteral("unavailable"), QString());
    }

private:
    std::string m_catalog;
};

// Ticks every millisecond on the interface's thread and keeps every gap
// between two ticks above 2 ms, less the time the window spent drawing in
// it, with the step of the session it happened in.
class SessionMeter : public QObject {
public:
    struct Stall {
        double ms;
        double drawingMs;
        QString step;
        double endSeconds; // on the monotonic clock (perf record -k CLOCK_MONOTONIC), to look inside it
    };

    explicit SessionMeter(QQuickWindow *window)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        connect(window, &QQuickWindow::beforeRendering, this, [this] { m_drawStart = m_clock.nsecsElapsed(); },
                Qt::DirectConnection);
        connect(window, &QQuickWindow::afterRendering, this, [this] {
            if (m_drawStart < 0)
                return;
            const qint64 spent = m_clock.nsecsElapsed() - m_drawStart;
            m_drawing += spent;
            m_longestDrawing = std::max(m_longestDrawing, spent);
            m_drawStart = -1;
        }, Qt::DirectConnection);
        m_clock.start();
        m_origin = m_clock.msecsSinceReference() * 1000000;
    }

    void start(const QString &step)
    {
        m_step = step;
        m_last = m_clock.nsecsElapsed();
        m_drawing = 0;
        m_timer.start();
    }
    void step(const QString &step)
    {
        tick();
        m_step = step;
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    std::vector<Stall> stalls() const { return m_stalls; }
    double longestDrawingMs() const { return double(m_longestDrawing) / 1e6; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const double gap = double(now - m_last - m_drawing) / 1e6 - 1.0;
        if (gap > 2.0)
            m_stalls.push_back({gap, double(m_drawing) / 1e6, m_step, double(m_clock.nsecsElapsed() + m_origin) / 1e9});
        m_last = now;
        m_drawing = 0;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_origin = 0;
    qint64 m_last = 0;
    qint64 m_drawing = 0;
    qint64 m_drawStart = -1;
    qint64 m_longestDrawing = 0;
    QString m_step;
    std::vector<Stall> m_stalls;
};

template <typename T>
T *findIn(QQuickItem *item)
{
    if (auto *found = item->findChild<T *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    for (QQuickItem *child : item->childItems())
        if (T *found = findIn<T>(child))
            return found;
    return nullptr;
}

QQuickItem *findNamed(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findNamed(child, name))
            return found;
    return nullptr;
}

QCoro::Task<> frames(QQuickWindow *window, int count)
{
    QPointer<QQuickWindow> guard(window);
    for (int i = 0; i < count && guard; ++i) {
        window->update();
        co_await qCoro(window, &QQuickWindow::afterFrameEnd, 1000ms);
    }
}

// Waits until `ready` holds, a frame at a time, for at most `limit` frames.
template <typename Ready>
QCoro::Task<bool> until(QQuickWindow *window, Ready ready, int limit = 600)
{
    for (int i = 0; i < limit; ++i) {
        if (ready())
            co_return true;
        co_await frames(window, 1);
    }
    co_return ready();
}

void key(QQuickWindow *window, int code, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QGuiApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QGuiApplication::sendEvent(window, &release);
}

QCoro::Task<int> session(QQuickWindow *window, AppData *store)
{
    SessionMeter meter(window);
    meter.start(QStringLiteral("démarrage jusqu’à la première image du catalogue"));
    startTask(store, store->start(), TaskFailures::Ignore);
    // Until the catalog's page shows (it is made between frames).
    if (!co_await until(window, [store, window] {
            const VelunarisHomeState *home = findIn<VelunarisHomeState>(window->contentItem());
            return !store->loading() && !store->titles().empty() && home
                && home->contentView() != VelunarisHomeState::Loading && !home->navigation()->contentPending();
        })) {
        std::fprintf(stderr, "session: no catalog\n");
        co_return 1;
    }
    co_await frames(window, 2);
    meter.step(QStringLiteral("inactif après la première image"));
    co_await QCoro::sleepFor(1500ms);

    VelunarisHomeState *home = findIn<VelunarisHomeState>(window->contentItem());
    if (!home) {
        std::fprintf(stderr, "session: no home screen\n");
        co_return 1;
    }
    // The keys go where a person's would: to the search field, focused.
    window->requestActivate();
    home->navigation()->focusSearch();
    if (QQuickItem *field = findNamed(window->contentItem(), QStringLiteral("searchField")); field && !field->hasActiveFocus())
        field->forceActiveFocus();
    co_await frames(window, 2);
    const QString word = QStringLiteral("nuits");
    for (int i = 0; i < word.size(); ++i) {
        meter.step(QStringLiteral("recherche : frappe %1 (« %2 »)").arg(i + 1).arg(word.left(i + 1)));
        key(window, Qt::Key_A + (word[i].unicode() - u'a'), word.mid(i, 1));
        co_await frames(window, 3);
        co_await QCoro::sleepFor(120ms); // a person's pace
    }
    if (home->search()->searchText() != word)
        std::fprintf(stderr, "session: the typed text did not reach the search (%s)\n",
                     qPrintable(home->search()->searchText()));
    meter.step(QStringLiteral("recherche : résultats affichés"));
    co_await QCoro::sleepFor(500ms);
    meter.step(QStringLiteral("recherche effacée : retour à la page Découvrir"));
    home->search()->clearSearch();
    co_await frames(window, 3);

    const TitleGroup *series = nullptr;
    for (const TitleGroup &group : store->titles())
        if (group.primary().series()) {
            series = &group;
            break;
        }
    if (!series) {
        std::fprintf(stderr, "session: no series\n");
        co_return 1;
    }
    meter.step(QStringLiteral("ouverture de la fiche d’une série"));
    home->open(WorkRef(*series));
    DetailPageState *page = nullptr;
    co_await until(window, [&] {
        page = findIn<DetailPageState>(window->contentItem());
        return page && (page->record()->hasDetail() || page->record()->failed());
    });
    if (!page || !page->record()->hasDetail()) {
        std::fprintf(stderr, "session: the detail page did not open\n");
        co_return 1;
    }
    co_await frames(window, 3);
    QPointer<DetailPageState> pageGuard(page);
    meter.step(QStringLiteral("fiche : défilement de 50 épisodes"));
    QQuickItem *list = findNamed(window->contentItem(), QStringLiteral("detail-episodes-1"));
    QQuickItem *view = nullptr;
    for (QQuickItem *child : list ? list->childItems() : QList<QQuickItem *>())
        if (child->isVisible() && child->inherits("QQuickFlickable"))
            view = child;
    if (view) {
        const qreal end = view->property("contentHeight").toReal() - view->height();
        for (qreal y = 0;; y += 46) {
            view->setProperty("contentY", std::min(y, end));
            co_await frames(window, 1);
            if (y >= end)
                break;
        }
    } else {
        std::fprintf(stderr, "session: no episode list\n");
    }
    meter.step(QStringLiteral("retour à l’accueil"));
    key(window, Qt::Key_Escape);
    co_await until(window, [&] { return !pageGuard; });
    co_await frames(window, 20); // the page's exit transition

    meter.step(QStringLiteral("ouverture de la page du compte"));
    home->navigation()->navigate(NavigationEntries::Account);
    co_await until(window, [window] { return findNamed(window->contentItem(), QStringLiteral("accountView")) != nullptr; });
    co_await frames(window, 20);

    DialogHost *dialogs = DialogHost::forContext(window);
    if (dialogs) {
        meter.step(QStringLiteral("ouverture d’un dialogue (création de profil)"));
        QCoro::Task<std::optional<QVariant>> asking = dialogs->ask(QStringLiteral("ProfileCreateDialog"));
        co_await frames(window, 20);
        meter.step(QStringLiteral("fermeture du dialogue"));
        dialogs->dismissAll();
        co_await std::move(asking);
        co_await frames(window, 20);
    }
    meter.stop();

    std::vector<SessionMeter::Stall> stalls = meter.stalls();
    std::sort(stalls.begin(), stalls.end(), [](const auto &a, const auto &b) { return a.ms > b.ms; });
    std::printf("session_longest_ms=%.2f session_drawing_ms=%.2f\n", stalls.empty() ? 0.0 : stalls.front().ms,
                meter.longestDrawingMs());
    for (std::size_t i = 0; i < stalls.size() && i < 5; ++i)
        std::printf("session_stall ms=%.2f step=%s\n", stalls[i].ms, qPrintable(stalls[i].step));
    // Every stall of more than a frame, for a closer look (not in the table).
    for (const SessionMeter::Stall &stall : stalls)
        if (stall.ms > 16.0)
            std::fprintf(stderr, "session: %.1f ms (%.1f ms drawing apart) in « %s », ending at %.3f s\n", stall.ms,
                         stall.drawingMs, qPrintable(stall.step), stall.endSeconds);
    std::fflush(stdout);
    co_return 0;
}

} // namespace

int runSessionBench(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    provideNativeChannel(QString::fromLatin1(kNativeChannelName),
                         std::make_shared<SessionChannel>(bench::makeCatalogJson(kWorks)));
    AppData store;
    QQmlApplicationEngine engine;
    installArtProvider(engine);
    installPacedIncubation(engine);
    // A narrow desktop window: its header's search field filters at every
    // keystroke (the wide layout searches in a dialog).
    engine.setInitialProperties({{QStringLiteral("appData"), QVariant::fromValue(&store)},
                                 {QStringLiteral("width"), 840},
                                 {QStringLiteral("height"), 800}});
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Velunaris/VelunarisApp.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    int status = 1;
    QCoro::Task<> running;
    QTimer::singleShot(0, &app, [&] {
        running = [](QQuickWindow *window, AppData *store, int &status) -> QCoro::Task<> {
            status = co_await session(window, store);
            QCoreApplication::exit(status);
        }(window, &store, status);
    });
    app.exec();
    return status;
}
