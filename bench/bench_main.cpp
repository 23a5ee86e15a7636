// Benchmarks of the catalog pipeline: prints one table with each figure,
// its target and whether it holds. Not part of the test run.

#include "app_data.h"
#include "data.h"
#include "discover_page.h"
#include "discovery.h"
#include "home_content.h"
#include "first_picture_bench.h"
#include "fixtures.h"
#include "json_document.h"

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
#include <malloc.h>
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
void memoryRows(int works, double peak);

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
        // Then, once the catalog shows, the search's words, on a worker.
        QElapsedTimer words;
        words.start();
        titles.prepareSearch();
        addRow(QStringLiteral("  mots de la recherche (fil de travail, après la première image)") + size,
               double(words.nsecsElapsed()) / 1e6, 0);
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
        // The first keystroke after a load must not cost a frame: what it
        // reads was worked out with the catalog's indexes, above.
        if (query == kQueries.front())
            addRow(QStringLiteral("Première recherche après chargement (fil de l’interface)") + size,
                   double(first.nsecsElapsed()) / 1e6, works >= 20000 ? 16.0 : 0);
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
    addRow(QStringLiteral("Démarrage, première image du catalogue (%1)").arg(works), t, works >= 20000 ? 500.0 : 0);
    addRow(QStringLiteral("Démarrage, mémoire maximale (%1)").arg(works), m,
           works == 20000 ? 300.0 : works == 100000 ? 400.0 : 0, QStringLiteral(" Mio"));
    if (works >= 20000)
        memoryRows(works, m);
}

// Resident memory of this process now, in MiB.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// `--memory N`, in a fresh process: what the catalog of N works takes once
// loaded as start-up loads it (the cache file parsed piece by piece, the
// works grouped, the indexes worked out), part by part.
int memoryBreakdown(int works)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("catalog.json"));
    qint64 textBytes = 0;
    {
        const std::string text = bench::makeCatalogJson(works);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
            return 1;
        textBytes = qint64(text.size());
    }
    malloc_trim(0);
    const double before = residentMiB();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    auto document = std::make_shared<const json::value>(parseDocumentPieces(
        std::size_t(textBytes), [&file](char *buffer, std::int64_t capacity) { return std::int64_t(file.read(buffer, capacity)); }));
    const double parsed = residentMiB();
    const Catalog catalog = groupCatalog(document);
    const double grouped = residentMiB();
    (void)catalog.facts();
    catalog.prepareSearch();
    const double indexed = residentMiB();
    std::printf("text_mib=%.1f document_mib=%.1f works_mib=%.1f index_mib=%.1f\n", double(textBytes) / 1048576.0,
                parsed - before, grouped - parsed, indexed - grouped);
    return catalog.empty() ? 1 : 0;
}

// Where the memory of a start-up on `works` works goes: the catalog's parts,
// measured in a process of their own, and the rest of the program (Qt, QML,
// the window, the worker's parse buffer), out of the start-up's peak.
void memoryRows(int works, double peak)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), QString::number(works)});
    process.waitForFinished(120000);
    static const QRegularExpression re(
        QStringLiteral("text_mib=([0-9.]+) document_mib=(-?[0-9.]+) works_mib=(-?[0-9.]+) index_mib=(-?[0-9.]+)"));
    const auto match = re.match(QString::fromUtf8(process.readAllStandardOutput()));
    const QString size = QStringLiteral(" (%1)").arg(works);
    if (!match.hasMatch()) {
        rows.push_back({QStringLiteral("  mémoire du catalogue") + size, QStringLiteral("échec"), QString(), QStringLiteral("non")});
        return;
    }
    const double document = match.captured(2).toDouble();
    const double grouped = match.captured(3).toDouble();
    const double index = match.captured(4).toDouble();
    const QString mib = QStringLiteral(" Mio");
    addRow(QStringLiteral("  mémoire : texte du cache, lu par morceaux (jamais entier)") + size, match.captured(1).toDouble(), 0, mib);
    addRow(QStringLiteral("  mémoire : document JSON du catalogue") + size, document, 0, mib);
    addRow(QStringLiteral("  mémoire : œuvres regroupées") + size, grouped, 0, mib);
    addRow(QStringLiteral("  mémoire : index (identifiants, genres, sagas, mots de la recherche)") + size, index, 0, mib);
    if (peak > 0)
        addRow(QStringLiteral("  mémoire : le reste (programme, Qt, QML, fenêtre, images)") + size,
               peak - document - grouped - index, 0, mib);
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

// The scripted session of the whole interface (see session_bench.cpp): the
// longest stall of the interface's thread and the five longest, each with
// the step it happened in.
void sessionStalls()
{
    const QString name = QStringLiteral("Séance scriptée (20000) : plus long blocage du fil de l’interface");
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--session")});
    process.waitForFinished(180000);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    static const QRegularExpression longest(QStringLiteral("session_longest_ms=([0-9.]+) session_drawing_ms=([0-9.]+)"));
    const auto match = longest.match(out);
    if (!match.hasMatch() || process.exitCode() != 0) {
        rows.push_back({name, QStringLiteral("échec"), QString(), QStringLiteral("non")});
        return;
    }
    addRow(name, match.captured(1).toDouble(), 16.0);
    static const QRegularExpression stall(QStringLiteral("session_stall ms=([0-9.]+) step=([^\n]*)"));
    int rank = 0;
    for (auto it = stall.globalMatch(out); it.hasNext();) {
        const auto one = it.next();
        addRow(QStringLiteral("  blocage n° %1 : %2").arg(++rank).arg(one.captured(2)), one.captured(1).toDouble(), 16.0);
    }
    // Drawn by this thread with the software backend only; a desktop draws
    // on its render thread.
    addRow(QStringLiteral("  dessin logiciel de l’image la plus longue (à part)"), match.captured(2).toDouble(), 0);
}

// The first picture of a film with the real mpv (see first_picture_bench.cpp).
void firstPicture()
{
    const bench::FirstPicture figures = bench::measureFirstPicture(5);
    const QString play = QStringLiteral("Film : lecture demandée → première image (mpv, film de démonstration)");
    const QString change = QStringLiteral("Film : changement de version → première image à la nouvelle position");
    if (!figures.error.isEmpty()) {
        rows.push_back({play, QStringLiteral("échec"), figures.error, QStringLiteral("non")});
        rows.push_back({change, QStringLiteral("échec"), QString(), QStringLiteral("non")});
        return;
    }
    addRow(play + QStringLiteral(", sortie vidéo ") + figures.video, figures.playMs, 1000.0);
    addRow(change + QStringLiteral(", sortie vidéo ") + figures.video, figures.switchMs, 1000.0);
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
int runSessionBench(int argc, char *argv[]);

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--detail-page") == 0)
            return runDetailPageBench(argc, argv);
        if (qstrcmp(argv[i], "--stalls") == 0)
            return runStallBench(argc, argv);
        if (qstrcmp(argv[i], "--session") == 0)
            return runSessionBench(argc, argv);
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
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--memory")); at >= 0)
        return memoryBreakdown(app.arguments().value(at + 1).toInt());
    // `--size N` measures one catalog size only (its rows and its start-up),
    // to look at one figure without the whole table.
    if (const qsizetype at = app.arguments().indexOf(QStringLiteral("--size")); at >= 0) {
        measure(app.arguments().value(at + 1).toInt());
        printTable();
        return 0;
    }
    if (app.arguments().contains(QStringLiteral("--first-picture"))) {
        firstPicture();
        printTable();
        return 0;
    }
    measure(2000);
    detailPage();
    stalls();
    sessionStalls();
    firstPicture();
    if (!quick) {
        const Figures mid = measure(20000);
        const Figures large = measure(100000);
        growth(mid, large);
    }
    printTable();
    const bool allHold = std::none_of(rows.begin(), rows.end(), [](const Row &r) { return r.holds == QLatin1String("non"); });
    return allHold ? 0 : 1;
}
