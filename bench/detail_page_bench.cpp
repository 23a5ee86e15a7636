// Opening the detail page of a large series, measured in a window of its
// own (offscreen): the page state, the load of the record from a channel
// that answers on the next turn of the event loop, and the first frame
// drawn with the record. Also counts the tiles that the remote episode
// list creates while it is scrolled from top to bottom.

#include "app_data.h"
#include "art_provider.h"
#include "detail_page.h"
#include "native_bridge.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>


using namespace velunaris;
using namespace std::chrono_literals;

namespace {

constexpr int kSeasons = 20;
constexpr int kEpisodes = 50;

// Builds the record the channel answers with: seasons are pushed from 20 down to 1, each with
// episodes 1 to 50, and episodes 7, 14, … 49 get no title, so seven of every season's fifty have
// none.
json::object seriesRecord()
{
    json::object record;
    record["id"] = "bench-serie";
    record["kind"] = "serie";
    record["title"] = "Série de mesure";
    record["description"] = "Une série de vingt saisons de cinquante épisodes.";
    record["seasonCount"] = kSeasons;
    record["episodeCount"] = kSeasons * kEpisodes;
    json::array seasons;
    for (int s = kSeasons; s >= 1; --s) { // out of order, as a service may send them
        json::array episodes;
        for (int e = 1; e <= kEpisodes; ++e) {
            json::object episode{{"season", s}, {"episode", e}};
            if (e % 7 != 0)
                episode["title"] = "Épisode au titre assez long pour tenir deux lignes " + std::to_string(e);
            // Each episode gets its own stream address from its season and number, for example
            // ".../stream/3-12".
            episode["streamUrl"] = "https://service.test/stream/" + std::to_string(s) + "-" + std::to_string(e);
            episodes.push_back(std::move(episode));
        }
        json::object season{{"season", s}};
        season["episodes"] = std::move(episodes);
        seasons.push_back(std::move(season));
    }
    record["seasons"] = std::move(seasons);
    return record;
}

// Answers the record request on the next turn of the event loop; any other
// call fails at once.
class RecordChannel : public NativeChannel {
public:
    // Built once with the channel and sent back for every accepted request.
    json::object record = seriesRecord();

    QCoro::Task<json::value> invoke(QString method, std::optional<json::value> arguments) override
    {
        if (method != QLatin1String("request") || !arguments || !arguments->is_object())
            throw HostError(QStringLiteral("unavailable"), QString());
        const QString path = textOf(arguments->get_object(), "path");
        if (!path.startsWith(QLatin1String("/api/catalog/")))
            throw HostError(QStringLiteral("unavailable"), QString());
        // The zero sleep suspends the coroutine, so the record arrives on a later turn of the
        // event loop rather than inside the caller's call, and the page first shows its loading
        // state.
        co_await QCoro::sleepFor(0ms);
        co_return json::value(record);
    }
};

// Walks the whole item tree below `item` and collects the names starting with "tv-poster-"; their
// count is read as the number of episode tiles alive at that moment.
void collectTiles(QQuickItem *item, QStringList &names)
{
    if (item->objectName().startsWith(QLatin1String("tv-poster-")))
        names.append(item->objectName());
    for (QQuickItem *child : item->childItems())
        collectTiles(child, names);
}

// Depth-first search: the item itself is checked before its children, and the first match wins;
// null when nothing under `item` has that name.
QQuickItem *findNamed(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findNamed(child, name))
            return found;
    return nullptr;
}

// Asks for a repaint and resumes only when the window has finished that frame, so a time taken
// afterwards includes the drawing.
QCoro::Task<> nextFrame(QQuickWindow *window)
{
    window->update();
    co_await qCoro(window, &QQuickWindow::afterFrameEnd);
}

// -1 marks a figure not measured: the page failed to load, or the run did not scroll.
struct Run {
    double firstFrameMs = -1;
    int maxTiles = -1;
    int episodes = 0;
};

QCoro::Task<Run> openOnce(QQmlEngine &engine, QQuickWindow &window, AppData &store, bool scroll)
{
    Run run;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Velunaris/Detail/DetailPage.qml")));
    QElapsedTimer timer;
    // Time runs from the page's creation to the end of the first frame drawn once the record has
    // loaded or failed.
    timer.start();
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("appData"), QVariant::fromValue(&store)},
         {QStringLiteral("work"), QVariant::fromValue(WorkRef(store.titles().front()))}});
    auto *page = qobject_cast<QQuickItem *>(object);
    if (!page) {
        std::fprintf(stderr, "detail page: %s\n", qPrintable(component.errorString()));
        delete object;
        co_return run;
    }
    page->setParentItem(window.contentItem());
    page->setSize(window.size());
    auto *state = page->findChild<DetailPageState *>();
    // Waits through every recordChanged until the record has its detail or has failed; with no
    // state object it goes straight to the frame.
    while (state && !state->record()->hasDetail() && !state->record()->failed())
        co_await qCoro(state, &DetailPageState::recordChanged);
    co_await nextFrame(&window);
    run.firstFrameMs = double(timer.nsecsElapsed()) / 1e6;
    run.episodes = state ? state->season()->episodes()->count() : 0;

    if (scroll) {
        QQuickItem *list = findNamed(page, QStringLiteral("detail-episodes-1"));
        QQuickItem *view = nullptr;
        // The vertical view of the list is its GridView (the visible child).
        for (QQuickItem *child : list ? list->childItems() : QList<QQuickItem *>()) {
            if (child->isVisible() && child->inherits("QQuickFlickable"))
                view = child;
        }
        if (view) {
            const qreal end = view->property("contentHeight").toReal() - view->height();
            // Steps of 46, half of a 92 tile, each followed by a frame; the last step is clamped
            // to the end, so the bottom is drawn once before the loop stops. If the content fits
            // (end ≤ 0), the first pass sets contentY to end and breaks.
            for (qreal y = 0;; y += 46) {
                view->setProperty("contentY", std::min(y, end));
                co_await nextFrame(&window);
                QStringList tiles;
                collectTiles(list, tiles);
                run.maxTiles = std::max(run.maxTiles, int(tiles.size()));
                if (y >= end)
                    break;
            }
        }
    }
    // Deleting the page and drawing one more frame leaves the window empty for the next opening.
    delete page;
    co_await nextFrame(&window);
    co_return run;
}

QCoro::Task<> measure(QQmlEngine &engine, QQuickWindow &window, AppData &store)
{
    std::vector<double> times;
    Run first;
    int maxTiles = -1;
    int episodes = 0;
    // Eight openings: only the first scrolls, and it is reported apart as the opening that loads
    // the QML types; the median of the other seven, times[3], is the detail figure.
    for (int i = 0; i < 8; ++i) {
        const Run run = co_await openOnce(engine, window, store, i == 0);
        if (i == 0) {
            first = run;
            maxTiles = run.maxTiles;
            episodes = run.episodes;
        } else {
            times.push_back(run.firstFrameMs);
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("detail_first_ms=%.1f detail_ms=%.1f tiles_max=%d episodes=%d\n", first.firstFrameMs,
                times[times.size() / 2], maxTiles, episodes);
    std::fflush(stdout);
    // Ends app.exec in runDetailPageBench, so the process returns 0 once the line is printed and
    // flushed.
    QCoreApplication::exit(0);
}

} // namespace

int runDetailPageBench(int argc, char *argv[])
{
    // Set before QGuiApplication exists, so that it picks the offscreen platform and the software
    // backend.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Provided before any page exists, so the detail page's request reaches RecordChanged's answer
    // instead of a real host.
    provideNativeChannel(QString::fromLatin1(kNativeChannelName), std::make_shared<RecordChannel>());
    AppData store;
    json::object catalog;
    // A one-work catalog whose id matches the record, so store.titles().front() in openOnce is
    // this series.
    json::object item{{"id", "bench-serie"}, {"kind", "serie"}, {"title", "Série de mesure"}, {"quality", "1080p"}};
    catalog["items"] = json::array{item};
    store.loadCatalog(json::value(std::move(catalog)));
    store.finishLoading();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    installArtProvider(engine);
    QQuickWindow window;
    window.resize(1280, 800);
    window.show();
    // The task runs until its first wait and returns; app.exec then runs the event loop that
    // resumes it until measure calls exit.
    measure(engine, window, store);
    return app.exec();
}
