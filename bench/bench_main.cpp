// Benchmarks of the catalog pipeline: prints one table with each figure,
// its target and whether it holds. Not part of the test run.

#include "app_data.h"
#include "data.h"
#include "discover_page.h"
#include "discovery.h"
#include "home_content.h"
#include "fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <simdjson.h>
#include <vector>

using namespace velunaris;

namespace {

struct Row {
    QString name;
    QString figure;
    QString target;
    QString holds; // "oui", "non" or "—" when there is no target
};

std::vector<Row> rows;

// Median wall time in milliseconds of one call, over `runs` samples or more. Quick
// calls are timed in batches of at least a millisecond, so that the timer
// and one-off stalls weigh little on small figures.
double medianMs(int runs, const std::function<void()> &work)
{
    QElapsedTimer probe;
    probe.start();
    work();
    const double once = double(probe.nsecsElapsed()) / 1e6;
    const int batch = once >= 1.0 ? 1 : std::min(1000, int(1.0 / std::max(once, 0.001)) + 1);
    // Quick calls get more samples too: they cost little and are the most
    // exposed to noise from the rest of the machine.
    const int samples = once < 10.0 ? std::max(runs, 25) : runs;
    std::vector<double> times;
    for (int i = 0; i < samples; ++i) {
        QElapsedTimer timer;
        timer.start();
        for (int j = 0; j < batch; ++j)
            work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6 / batch);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QString ms(double value) { return QString::number(value, 'f', value < 10 ? 3 : 1) + QStringLiteral(" ms"); }

void addRow(const QString &name, double value, double limit, const QString &unit = QStringLiteral("ms"))
{
    const QString figure = unit == QLatin1String("ms") ? ms(value) : QString::number(value, 'f', 2) + unit;
    if (limit <= 0) {
        rows.push_back({name, figure, QStringLiteral("—"), QStringLiteral("—")});
        return;
    }
    const QString target = QStringLiteral("≤ ") + (unit == QLatin1String("ms") ? ms(limit) : QString::number(limit, 'f', 2) + unit);
    rows.push_back({name, figure, target, value <= limit ? QStringLiteral("oui") : QStringLiteral("non")});
}

int runsFor(int works) { return works >= 100000 ? 5 : works >= 20000 ? 9 : 21; }

// What one catalog size measured: figures by name, and the quick
// operations themselves (with what they work on), for the growth check.
struct Figures {
    std::map<QString, double> values;
    std::map<QString, std::function<void()>> operations;
    std::shared_ptr<void> state;
};

struct State {
    Catalog titles;
    AppData store;
    TitleListModel grid;
    int keystroke = 0;
    const TitleGroup *sagaWork = nullptr;
};

const QStringList kQueries = {
    QStringLiteral("mem"),            // a prefix
    QStringLiteral("nuit etoile"),    // two words
    QStringLiteral("slience"),        // a typo in a 7-letter word
    QStringLiteral("detectvie"),      // a typo in a 9-letter word
    QStringLiteral("2012"),           // digits
};

void startup(int works, const std::string &catalogText, Figures &f);

Figures measure(int works)
{
    Figures f;
    const QString size = QStringLiteral(" (%1)").arg(works);
    const std::string text = bench::makeCatalogJson(works);
    const int runs = runsFor(works);

    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text);
    const double simd = medianMs(runs, [&] {
        simdjson::dom::element doc;
        if (parser.parse(padded).get(doc))
            std::abort();
    });

    const double boostParse = medianMs(runs, [&] { (void)json::parse(text); });
    addRow(QStringLiteral("  parse Boost.JSON seul") + size, boostParse, 0);

    // What start-up does with the cached catalog: the host parses the file
    // into a document, the store groups and orders it. The first load runs
    // on fresh memory; later ones (a refresh) reuse the previous document's.
    Catalog titles;
    QElapsedTimer firstTimer;
    firstTimer.start();
    titles = groupCatalog(parseDocument(text));
    addRow(QStringLiteral("  premier chargement, mémoire neuve") + size, double(firstTimer.nsecsElapsed()) / 1e6, 0);
    const double load = medianMs(runs, [&] {
        titles = groupCatalog(parseDocument(text));
    });
    f.values[QStringLiteral("load")] = load;
    addRow(QStringLiteral("Chargement du catalogue") + size, load, 0);
    // The part of it the store does: the host parses the cached catalog on
    // a worker thread while the screens load, the store groups it on another.
    {
        const auto document = std::make_shared<const json::value>(parseDocument(text));
        const double grouping = medianMs(runs, [&] { (void)groupCatalog(document); });
        addRow(QStringLiteral("  dont regroupement et ordre") + size, grouping, 0);
    }
    addRow(QStringLiteral("  parse simdjson") + size, simd, 0);
    addRow(QStringLiteral("  rapport chargement / simdjson") + size, load / simd, 0, QStringLiteral(" ×"));

    auto state = std::make_shared<State>();
    f.state = state;
    // The store works out the catalog's indexes on the worker that grouped
    // it, before the interface reads them.
    {
        QElapsedTimer indexing;
        indexing.start();
        (void)titles.facts();
        addRow(QStringLiteral("  index du catalogue (fil de travail)") + size, double(indexing.nsecsElapsed()) / 1e6, 0);
    }
    state->titles = std::move(titles);
    const Catalog &catalog = state->titles;
    AppData &store = state->store;
    // Runs a quick operation, keeps it for the growth check and adds its row.
    auto quick = [&](const QString &key, const QString &label, double target, std::function<void()> operation) {
        const double t = medianMs(runs, operation);
        f.values[key] = t;
        f.operations[key] = std::move(operation);
        addRow(label + size, t, works == 20000 ? target : 0);
    };

    // Each keystroke reads its text once, then tries every work.
    for (const QString &query : kQueries) {
        int hits = 0;
        QElapsedTimer first;
        first.start();
        const TitleQuery parsed(query);
        for (const auto &group : catalog)
            hits += parsed.matches(group) ? 1 : 0;
        if (query == kQueries.front())
            addRow(QStringLiteral("  première recherche après chargement") + size, double(first.nsecsElapsed()) / 1e6, 0);
        quick(QStringLiteral("search ") + query, QStringLiteral("Recherche « %1 » → %2").arg(query).arg(hits), 4.0,
              [&catalog, query] {
                  int n = 0;
                  const TitleQuery parsed(query);
                  for (const auto &group : catalog)
                      n += parsed.matches(group) ? 1 : 0;
                  (void)n;
              });
    }
    quick(QStringLiteral("browse"), QStringLiteral("Filtres (tous posés)"), 0, [&catalog] {
        int n = 0;
        BrowseFilters filters;
        filters.language = QStringLiteral("vf");
        filters.duration = QStringLiteral("120");
        filters.quality = QStringLiteral("1080p");
        filters.year = QStringLiteral("2012");
        const BrowseFilters::Test test(filters);
        for (const auto &group : catalog)
            n += test.matches(group) ? 1 : 0;
        (void)n;
    });

    store.adoptCatalog(catalog);
    const json::value progress = json::parse(bench::makeProgressJson(works, 60));
    std::vector<json::object> records;
    for (const auto &p : progress.as_array())
        records.push_back(p.as_object());
    const json::value favorites = json::parse(bench::makeFavoritesJson(works, 40));
    OrderedTextSet list;
    for (const auto &id : favorites.as_array())
        list.insert(jsonText(id));
    store.adoptListAndProgress(std::move(list), std::move(records));
    QElapsedTimer firstRecs;
    firstRecs.start();
    (void)personalRecommendations(store);
    addRow(QStringLiteral("  premières recommandations après chargement") + size, double(firstRecs.nsecsElapsed()) / 1e6, 0);
    quick(QStringLiteral("recommendations"), QStringLiteral("Recommandations"), 3.0,
          [&store] { (void)personalRecommendations(store); });
    quick(QStringLiteral("discover"), QStringLiteral("Rayons de la page Découvrir"), 5.0,
          [&store] { (void)discoverContent(store, false); });

    // A keystroke in the search: the grid's works are chosen again and
    // handed to its model (alternating queries, so the model really changes).
    state->grid.setStore(&store);
    quick(QStringLiteral("grid"), QStringLiteral("Grille reconstruite après une frappe"), 4.0, [s = state.get()] {
        const QString query = (s->keystroke++ % 2) ? QStringLiteral("nuit") : QStringLiteral("nuit e");
        s->grid.setWorks(matchingWorks(s->store, Section::Discover, query, BrowseFilters{}));
    });

    for (const auto &g : catalog)
        if (!g.sagaItem().sagaKey().isEmpty()) {
            state->sagaWork = &g;
            break;
        }
    if (state->sagaWork)
        quick(QStringLiteral("saga"), QStringLiteral("Saga d’une œuvre"), 0,
              [s = state.get()] { (void)sagaTitles(s->titles, *s->sagaWork); });
    startup(works, text, f);
    return f;
}

// Starts the real program on a warm cache of `works` works (the service
// unreachable, so only the cache can show content) and reads the time to
// its first content frame and its peak memory.
void startup(int works, const std::string &catalogText, Figures &f)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/velunaris");
    QTemporaryDir data;
    QFile cache(data.filePath(QStringLiteral("catalog.json")));
    if (!QFile::exists(program) || !cache.open(QIODevice::WriteOnly)) {
        rows.push_back({QStringLiteral("Démarrage (%1)").arg(works), QStringLiteral("indisponible"), QString(), QStringLiteral("non")});
        return;
    }
    cache.write(catalogText.data(), qint64(catalogText.size()));
    cache.close();
    std::vector<double> times, memory;
    for (int run = 0; run < 5; ++run) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        process.setProcessEnvironment(env);
        process.start(program, {QStringLiteral("--benchmark-startup"), QStringLiteral("--data"), data.path(),
                                QStringLiteral("--service"), QStringLiteral("https://127.0.0.1:9"),
                                QStringLiteral("--size"), QStringLiteral("1280x800")});
        process.waitForFinished(60000);
        static const QRegularExpression re(QStringLiteral("startup_ms=([0-9.]+) peak_mib=([0-9.]+)"));
        const auto match = re.match(QString::fromUtf8(process.readAllStandardOutput()));
        if (!match.hasMatch())
            continue;
        times.push_back(match.captured(1).toDouble());
        memory.push_back(match.captured(2).toDouble());
    }
    if (times.empty()) {
        rows.push_back({QStringLiteral("Démarrage (%1)").arg(works), QStringLiteral("échec"), QString(), QStringLiteral("non")});
        return;
    }
    std::sort(times.begin(), times.end());
    std::sort(memory.begin(), memory.end());
    const double t = times[times.size() / 2];
    const double m = memory[memory.size() / 2];
    f.values[QStringLiteral("startup")] = t;
    addRow(QStringLiteral("Démarrage, première image du catalogue (%1)").arg(works), t, works == 20000 ? 500.0 : 0);
    addRow(QStringLiteral("Démarrage, mémoire maximale (%1)").arg(works), m, works == 20000 ? 300.0 : 0,
           QStringLiteral(" Mio"));
}

// Opening the detail page of a series of 20 seasons of 50 episodes, in a
// process of its own (it needs a window): first frame with the record, and
// the tiles the remote episode list holds at most while it scrolls.
void detailPage()
{
    const QString name = QStringLiteral("Fiche d’une série 20 × 50, première image avec la fiche");
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--detail-page")});
    process.waitForFinished(60000);
    static const QRegularExpression re(
        QStringLiteral("detail_first_ms=([0-9.]+) detail_ms=([0-9.]+) tiles_max=(-?\\d+) episodes=(\\d+)"));
    const auto match = re.match(QString::fromUtf8(process.readAllStandardOutput()));
    if (!match.hasMatch()) {
        rows.push_back({name, QStringLiteral("échec"), QString(), QStringLiteral("non")});
        return;
    }
    addRow(QStringLiteral("  première ouverture (types QML chargés)"), match.captured(1).toDouble(), 0);
    addRow(name, match.captured(2).toDouble(), 50.0);
    // The list is 360 high with a tile every 92: five tiles show at most,
    // and the view keeps one more at each end while it scrolls.
    addRow(QStringLiteral("Liste d’épisodes (%1) : tuiles créées au plus en défilant").arg(match.captured(4)),
           match.captured(3).toDouble(), 7.0, QStringLiteral(" tuiles"));
}

// The interface thread's longest stalls, in a process of its own: while 40
// posters load, and while the store refreshes a catalog of 20,000 works.
void stalls()
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--stalls")});
    process.waitForFinished(120000);
    static const QRegularExpression re(QStringLiteral("poster_stall_ms=([0-9.]+) refresh_stall_ms=([0-9.]+)"));
    const auto match = re.match(QString::fromUtf8(process.readAllStandardOutput()));
    const QString posters = QStringLiteral("Grille de 40 affiches : plus long blocage du fil de l’interface");
    const QString refresh = QStringLiteral("Rafraîchissement du catalogue (20000) : plus long blocage du fil de l’interface");
    if (!match.hasMatch()) {
        rows.push_back({posters, QStringLiteral("échec"), QString(), QStringLiteral("non")});
        rows.push_back({refresh, QStringLiteral("échec"), QString(), QStringLiteral("non")});
        return;
    }
    addRow(posters, match.captured(1).toDouble(), 8.0);
    addRow(refresh, match.captured(2).toDouble(), 8.0);
}

void growth(const Figures &mid, const Figures &large)
{
    // Linear growth from 20,000 to 100,000 works is a factor of 5; allow a
    // margin for cache effects. Quick operations are timed again, the two
    // sizes in turn, so that the machine's ups and downs weigh on both.
    for (const auto &[name, value] : large.values) {
        auto found = mid.values.find(name);
        if (found == mid.values.end() || found->second <= 0)
            continue;
        double ratio = value / found->second;
        const auto midOperation = mid.operations.find(name);
        const auto largeOperation = large.operations.find(name);
        if (midOperation != mid.operations.end() && largeOperation != large.operations.end()) {
            std::vector<double> midTimes, largeTimes;
            for (int round = 0; round < 9; ++round) {
                midTimes.push_back(medianMs(3, midOperation->second));
                largeTimes.push_back(medianMs(3, largeOperation->second));
            }
            std::sort(midTimes.begin(), midTimes.end());
            std::sort(largeTimes.begin(), largeTimes.end());
            ratio = largeTimes[largeTimes.size() / 2] / midTimes[midTimes.size() / 2];
        }
        addRow(QStringLiteral("Croissance 20 000 → 100 000 : ") + name, ratio, 5.0 * 1.3, QStringLiteral(" ×"));
    }
}

void printTable()
{
    int width = 0;
    for (const auto &r : rows)
        width = std::max(width, int(r.name.size()));
    std::printf("%-*s  %14s  %14s  %s\n", width, "Mesure", "Valeur", "Cible", "Tenue");
    for (const auto &r : rows)
        std::printf("%-*s  %14s  %14s  %s\n", width + int(r.name.toUtf8().size() - r.name.size()), qPrintable(r.name),
                    qPrintable(r.figure), qPrintable(r.target), qPrintable(r.holds));
}

} // namespace

int runDetailPageBench(int argc, char *argv[]);
int runStallBench(int argc, char *argv[]);

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--detail-page") == 0)
            return runDetailPageBench(argc, argv);
        if (qstrcmp(argv[i], "--stalls") == 0)
            return runStallBench(argc, argv);
    }
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    // `--write-catalog N FILE` writes a fixture catalog (to profile start-up
    // on a warm cache by hand).
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--write-catalog")); at >= 0) {
        const std::string text = bench::makeCatalogJson(app.arguments().value(at + 1).toInt());
        QFile file(app.arguments().value(at + 2));
        return file.open(QIODevice::WriteOnly) && file.write(text.data(), qint64(text.size())) == qint64(text.size()) ? 0 : 1;
    }
    // For a profiler: `--profile-load N` loads a catalog of N works over and
    // over and prints nothing else.
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--profile-load")); at >= 0) {
        const std::string text = bench::makeCatalogJson(app.arguments().value(at + 1).toInt());
        Catalog titles;
        double parse = 0, group = 0, release = 0;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer t;
            t.start();
            json::value doc = parseDocument(text);
            parse += double(t.nsecsElapsed()) / 1e6;
            t.restart();
            Catalog next = groupCatalog(std::move(doc));
            group += double(t.nsecsElapsed()) / 1e6;
            t.restart();
            titles = std::move(next);
            release += double(t.nsecsElapsed()) / 1e6;
        }
        std::printf("parse %.1f ms, group %.1f ms, release %.1f ms (mean of 20)\n", parse / 20, group / 20, release / 20);
        return titles.empty() ? 1 : 0;
    }
    measure(2000);
    detailPage();
    stalls();
    if (!quick) {
        const Figures mid = measure(20000);
        const Figures large = measure(100000);
        growth(mid, large);
    }
    printTable();
    const bool allHold = std::none_of(rows.begin(), rows.end(), [](const Row &r) { return r.holds == QLatin1String("non"); });
    return allHold ? 0 : 1;
}
