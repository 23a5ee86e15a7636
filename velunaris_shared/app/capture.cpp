#include "capture.h"

#include "art_provider.h"
#include "detail_page.h"
#include "home.h"
#include "home_content.h"
#include "tasks.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdio>

namespace velunaris {

using namespace std::chrono_literals;

namespace {

// True when no image of the window is loading and the provider is idle.
bool imagesSettled(QQuickItem *item)
{
    if (item->inherits("QQuickImageBase") && item->property("status").toInt() == 2 /* Loading */)
        return false;
    for (QQuickItem *child : item->childItems()) {
        if (!imagesSettled(child))
            return false;
    }
    return true;
}

template <typename T>
T *stateIn(QQuickItem *item)
{
    if (auto *state = item->findChild<T *>(QString(), Qt::FindDirectChildrenOnly))
        return state;
    for (QQuickItem *child : item->childItems()) {
        if (T *state = stateIn<T>(child))
            return state;
    }
    return nullptr;
}

} // namespace

VelunarisHomeState *homeStateIn(QQuickItem *item)
{
    return stateIn<VelunarisHomeState>(item);
}

namespace {


// "--open ID": the detail page of the work holding version ID, pushed by
// the home screen once the catalog is in. Returns the page's state, or
// null (with a message) when there is no such work.
QCoro::Task<DetailPageState *> openWork(AppData *store, QQuickWindow *window, QString id)
{
    QPointer<QQuickWindow> guard(window);
    const TitleGroup *found = nullptr;
    for (const TitleGroup &group : store->titles()) {
        for (const TitleItem &item : group.items()) {
            if (item.id() == id)
                found = &group;
        }
        if (found)
            break;
    }
    VelunarisHomeState *home = guard ? homeStateIn(window->contentItem()) : nullptr;
    if (!found || !home) {
        std::fprintf(stderr, "--open: no work holds the version %s\n", qPrintable(id));
        co_return nullptr;
    }
    home->open(WorkRef(*found));
    // The page is pushed on the next turns of the event loop.
    for (int i = 0; i < 100 && guard; ++i) {
        if (DetailPageState *page = stateIn<DetailPageState>(window->contentItem()))
            co_return page;
        co_await QCoro::sleepFor(20ms);
    }
    co_return nullptr;
}

} // namespace

QCoro::Task<> startAndOpen(AppData *store, QQuickWindow *window, QString id)
{
    co_await store->start();
    co_await openWork(store, window, id);
}

namespace {

// "--focus NAME" with --open: the focus move of the detail page to make
// before the shot.
void focusDetail(DetailPageState *page, const QString &name)
{
    if (name == QLatin1String("watch"))
        page->focus()->focusWatch();
    else if (name == QLatin1String("seasons"))
        page->focus()->focusSeasons();
    else if (name == QLatin1String("episodes"))
        page->focus()->focusEpisodes(0);
    else if (name == QLatin1String("saga"))
        page->focus()->showSaga();
    else if (name == QLatin1String("cast"))
        page->focus()->focusCast();
    else
        std::fprintf(stderr, "--focus: expected watch, seasons, episodes, saga or cast, got %s\n", qPrintable(name));
}

} // namespace

QCoro::Task<> screenshot(AppData *store, QQuickWindow *window, ScreenshotOptions options, std::optional<Section> section)
{
    co_await store->start();
    if (section) {
        if (VelunarisHomeState *home = homeStateIn(window->contentItem()))
            home->navigation()->navigate(*section);
    }
    if (!options.openId.isEmpty()) {
        // The page is drawn once its record has come in (or failed).
        QPointer<DetailPageState> page = co_await openWork(store, window, options.openId);
        while (page && page->record()->loading())
            co_await untilSignal(page.data(), &DetailPageState::recordChanged);
        if (page && !options.focus.isEmpty()) {
            // After the page's own start focus (television) has landed.
            co_await QCoro::sleepFor(600ms);
            if (page)
                focusDetail(page, options.focus);
            co_await QCoro::sleepFor(600ms);
        }
    }
    // The content's page is made between frames: the shot waits for it.
    if (VelunarisHomeState *home = homeStateIn(window->contentItem())) {
        QPointer<HomeNavigation> navigation(home->navigation());
        for (int i = 0; i < 100 && navigation && navigation->contentPending(); ++i)
            co_await QCoro::sleepFor(20ms);
    }
    const QString file = options.file;
    QElapsedTimer clock;
    clock.start();
    int quiet = 0;
    while (clock.elapsed() < 20000 && quiet < 3) {
        co_await QCoro::sleepFor(150ms);
        const bool settled = ArtLoader::instance().pending() == 0 && imagesSettled(window->contentItem());
        quiet = settled ? quiet + 1 : 0;
    }
    if (quiet < 3)
        std::fprintf(stderr, "screenshot: images still loading, taking it anyway\n");
    co_await QCoro::sleepFor(250ms);
    const QImage image = window->grabWindow();
    const bool saved = !image.isNull() && image.save(file, "PNG");
    if (!saved)
        std::fprintf(stderr, "screenshot: could not write %s\n", qPrintable(file));
    QCoreApplication::exit(saved ? 0 : 1);
}

} // namespace velunaris
