/*
 * Implements the desktop host behind the native channel: invoke dispatches named calls from the
 * interface to handlers that read and write JSON files in the data folder, send requests to the
 * service, start playback and drive TV casting. Requests share one network manager with a cookie
 * jar saved to disk, an SSL configuration that adds the service's authority, and checks on
 * redirects, size and time. The catalog is read early on a worker thread and written on worker
 * threads one after another. The signed-in state, taken from service replies, decides whether
 * watch progress goes to the service or to a local file. Free functions parse options, versions,
 * scale factors and page paths.
 */
#include "desktop_host.h"
#include "json_document.h"
#include "worker.h"

#include "cast_picker.h"
#include "cast_sender.h"
#include "mpris.h"
#include "mpv_player.h"
#include "platform_motion.h"
#include "service_paths.h"
#include "track_memory.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDateTime>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QSslCertificate>
#include <QSysInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velunaris::host {

namespace {

// Failures of the host's own checks carry the code "host".
HostError failure(const QString &message)
{
    return HostError(QStringLiteral("host"), message);
}

// The answer of a handler that has nothing to wait for.
QCoro::Task<json::value> answered(json::value value = {})
{
    co_return std::move(value);
}

// Missing or null arguments become an empty object; any other non-object is refused.
json::object argumentsObject(const std::optional<json::value> &arguments)
{
    if (!arguments || arguments->is_null())
        return {};
    if (!arguments->is_object())
        throw failure(QStringLiteral("Arguments invalides pour l’application hôte."));
    return arguments->get_object();
}

// The separate form "--name V" is looked for first, then "--name=V"; only the first occurrence
// counts. A name that is the last argument has no value and falls back to the "=" form, else
// empty.
QString optionValue(const QStringList &arguments, const QString &name)
{
    const int at = arguments.indexOf(name);
    if (at >= 0 && at + 1 < arguments.size())
        return arguments.at(at + 1);
    const QString prefix = name + QLatin1Char('=');
    for (const auto &a : arguments)
        if (a.startsWith(prefix))
            return a.mid(prefix.size());
    return {};
}

// Every value of an option that may be repeated ("--name V" or "--name=V").
QStringList optionValues(const QStringList &arguments, const QString &name)
{
    // Example: "--r a --r=b" gives ["a", "b"]; the value after a separate name is skipped over so
    // it is never read as an option.
    QStringList values;
    const QString prefix = name + QLatin1Char('=');
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == name && i + 1 < arguments.size())
            values << arguments.at(++i);
        else if (arguments.at(i).startsWith(prefix))
            values << arguments.at(i).mid(prefix.size());
    }
    return values;
}

} // namespace

// Cookies kept on disk, session cookies included, so that the service
// session outlives the program. The file is readable by its owner only.
class PersistentCookieJar : public QNetworkCookieJar {
public:
    // A missing or unreadable file starts an empty jar; each non-empty line is parsed as cookies
    // in raw form.
    PersistentCookieJar(QString path, QObject *parent) : QNetworkCookieJar(parent), m_path(std::move(path))
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        QList<QNetworkCookie> cookies;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const auto &line : lines)
            if (!line.isEmpty())
                cookies += QNetworkCookie::parseCookies(line);
        setAllCookies(cookies);
    }

    // Only cookies set from replies trigger a save, and only when the jar changed; the whole jar
    // is then rewritten.
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override
    {
        const bool changed = QNetworkCookieJar::setCookiesFromUrl(cookies, url);
        if (changed)
            save();
        return changed;
    }

private:
    // Expired persistent cookies are left out, session cookies kept. QSaveFile writes a temporary
    // file and replaces the old one on commit, so a failed write leaves the previous file; a file
    // that cannot be opened is simply not saved.
    void save()
    {
        QByteArray text;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const auto &cookie : allCookies()) {
            if (!cookie.isSessionCookie() && cookie.expirationDate() < now)
                continue;
            text += cookie.toRawForm(QNetworkCookie::Full) + '\n';
        }
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(text);
        file.commit();
    }

    QString m_path;
};

// Scales in quarter steps relative to a 540-line screen, never below 1. Examples: 1080 gives 8
// quarters, 2; 1440 gives 10.67 rounded to 11, 2.75; 720 gives 5.33 rounded to 5, 1.25; 480 gives
// 3.56 rounded to 4, 1. Zero or negative heights give 1.
qreal televisionScale(int screenHeight)
{
    if (screenHeight <= 0)
        return 1;
    const qreal quarters = std::round(screenHeight / 540.0 * 4);
    return std::max<qreal>(1, quarters / 4);
}

// Accepts one or two digits, then optionally a dot or comma with one to three decimals, a comma
// read as a dot. Examples: "1,5" gives 1.5; "0.3" matches the pattern but is below 0.5; "10"
// matches but is above 8; both give none.
std::optional<qreal> scaleFromText(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^\\d{1,2}([.,]\\d{1,3})?$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    QString plain = trimmed;
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const qreal value = plain.toDouble(&ok);
    if (!ok || value < 0.5 || value > 8)
        return std::nullopt;
    return value;
}

// The data folder comes from the command line, the environment or the standard app-data location,
// and must be known first because host.json is read from it. The other settings take the first
// non-empty of command line, environment and host.json; an unreadable host.json is moved aside by
// readJsonFile and ignored.
HostOptions hostOptionsFromArguments(const QStringList &arguments)
{
    HostOptions options;
    options.dataDir = optionValue(arguments, QStringLiteral("--data"));
    if (options.dataDir.isEmpty())
        options.dataDir = qEnvironmentVariable("VELUNARIS_DATA");
    if (options.dataDir.isEmpty())
        options.dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    json::object stored;
    {
        const json::value value = readJsonFile(QDir(options.dataDir).filePath(QStringLiteral("host.json")));
        if (value.is_object())
            stored = value.get_object();
    }
    auto setting = [&](const QString &option, const char *env, std::string_view key) {
        QString value = optionValue(arguments, option);
        if (value.isEmpty())
            value = qEnvironmentVariable(env);
        if (value.isEmpty())
            value = textOf(stored, key);
        return value;
    };
    QString service = setting(QStringLiteral("--service"), "VELUNARIS_SERVICE", "service");
    if (service.isEmpty())
        service = QStringLiteral("https://localhost:8443");
    while (service.endsWith(QLatin1Char('/')))
        service.chop(1);
    options.serviceUrl = QUrl(service);
    const QString ca = setting(QStringLiteral("--ca"), "VELUNARIS_CA", "ca");
    // Made absolute against the current folder, so the path stays valid wherever it is used later.
    if (!ca.isEmpty())
        options.caFile = QFileInfo(ca).absoluteFilePath();
    const QString platform = optionValue(arguments, QStringLiteral("--platform"));
    if (!platform.isEmpty())
        options.platform = platform;
    // The player program is set from the environment only; its extra arguments are split the way
    // QProcess splits a command line.
    const QString mpv = qEnvironmentVariable("VELUNARIS_MPV");
    if (!mpv.isEmpty())
        options.player.program = mpv;
    options.player.extraArguments = QProcess::splitCommand(qEnvironmentVariable("VELUNARIS_MPV_ARGS"));
    options.player.caFile = options.caFile;

    // TV receivers named directly: on the command line, then in host.json.
    QStringList receivers = optionValues(arguments, QStringLiteral("--cast-receiver"));
    if (const json::value *storedReceivers = stored.if_contains("castReceivers"); storedReceivers)
        receivers += jsonTexts(storedReceivers);
    // Bad addresses are reported on stderr and skipped. An address already listed is not added
    // again, so a command-line entry wins over the same address in host.json.
    for (const QString &text : receivers) {
        const std::optional<CastReceiver> receiver = parseReceiverAddress(text);
        if (!receiver) {
            std::fprintf(stderr, "--cast-receiver : adresse HOST:PORT attendue, reçu « %s » (ignorée).\n",
                         qPrintable(text));
            continue;
        }
        if (std::none_of(options.castReceivers.begin(), options.castReceivers.end(),
                         [&](const CastReceiver &r) { return r.sameAddress(*receiver); }))
            options.castReceivers << *receiver;
    }
    // The unattended choice comes from the command line, then the environment, never from
    // host.json.
    options.castPick = optionValue(arguments, QStringLiteral("--cast-pick"));
    if (options.castPick.isEmpty())
        options.castPick = qEnvironmentVariable("VELUNARIS_CAST_PICK");
    return options;
}

namespace {

// numbers holds the dot-separated core, preRelease the dot-separated identifiers after the first
// dash.
struct VersionParts {
    QList<qulonglong> numbers;
    QStringList preRelease;
};

// Example: "v1.2.3-beta.2+build" gives numbers [1, 2, 3] and pre-release ["beta", "2"]. A core
// piece that is empty or does not start with a digit, or an empty identifier as in "1.0-" or
// "1.0-a..b", makes the whole text unusable; an empty text fails the same way.
std::optional<VersionParts> versionParts(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('v')) || text.startsWith(QLatin1Char('V')))
        text.remove(0, 1);
    // Build metadata ("+abc") does not order versions.
    text = text.section(QLatin1Char('+'), 0, 0);
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    const QString core = dash < 0 ? text : text.left(dash);
    VersionParts parts;
    for (const QString &piece : core.split(QLatin1Char('.'))) {
        bool ok = false;
        const qulonglong n = piece.toULongLong(&ok);
        if (!ok || piece.isEmpty() || !piece.front().isDigit())
            return std::nullopt;
        parts.numbers << n;
    }
    if (dash >= 0) {
        parts.preRelease = text.mid(dash + 1).split(QLatin1Char('.'));
        if (parts.preRelease.contains(QString()))
            return std::nullopt;
    }
    return parts;
}

} // namespace

// Gives -1, 0 or 1, or none when either text does not parse. Missing core numbers count as 0, so
// "1.2" equals "1.2.0". A version without pre-release is newer: "1.0.0" is above "1.0.0-rc.1".
// Numeric identifiers sort below words, numbers by value and words by QString comparison; when one
// list begins the other, the longer is newer: "1.0-a" is below "1.0-a.1".
std::optional<int> compareVersions(const QString &a, const QString &b)
{
    const std::optional<VersionParts> x = versionParts(a);
    const std::optional<VersionParts> y = versionParts(b);
    if (!x || !y)
        return std::nullopt;
    for (qsizetype i = 0; i < std::max(x->numbers.size(), y->numbers.size()); ++i) {
        const qulonglong p = x->numbers.value(i, 0);
        const qulonglong q = y->numbers.value(i, 0);
        if (p != q)
            return p < q ? -1 : 1;
    }
    if (x->preRelease.isEmpty() != y->preRelease.isEmpty())
        return x->preRelease.isEmpty() ? 1 : -1;
    for (qsizetype i = 0; i < std::min(x->preRelease.size(), y->preRelease.size()); ++i) {
        bool pNumber = false;
        bool qNumber = false;
        const qulonglong p = x->preRelease[i].toULongLong(&pNumber);
        const qulonglong q = y->preRelease[i].toULongLong(&qNumber);
        if (pNumber && qNumber) {
            if (p != q)
                return p < q ? -1 : 1;
        } else if (pNumber != qNumber) {
            return pNumber ? -1 : 1;
        } else if (const int c = x->preRelease[i].compare(y->preRelease[i]); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    const qsizetype lengths = x->preRelease.size() - y->preRelease.size();
    return lengths == 0 ? 0 : (lengths < 0 ? -1 : 1);
}

// Gives a full address on the service, or an empty URL when refused: the path must start with one
// slash, be at most 2000 characters, hold no control character, DEL, backslash or fragment, and no
// "." or ".." segment before the query. Example: "/page?x=1" resolves on the service; "//other/x"
// and "/a/../b" are refused.
QUrl servicePage(const QUrl &service, const QString &path)
{
    if (path.isEmpty() || path.size() > 2000 || !path.startsWith(QLatin1Char('/'))
        || path.startsWith(QLatin1String("//")))
        return {};
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\') || c == QLatin1Char('#'))
            return {};
    }
    const QString pathPart = path.section(QLatin1Char('?'), 0, 0);
    const QStringList segments = pathPart.split(QLatin1Char('/'));
    if (segments.contains(QLatin1String("..")) || segments.contains(QLatin1String(".")))
        return {};
    const QUrl relative(path, QUrl::StrictMode);
    if (!relative.isValid() || !relative.scheme().isEmpty() || !relative.host().isEmpty())
        return {};
    const QUrl url = service.resolved(relative);
    // Checked again after resolution: the page must stay on the service's scheme, host and port.
    if (url.scheme() != service.scheme() || url.host() != service.host() || url.port() != service.port())
        return {};
    return url;
}

// From this size, a document (the catalog) goes into one arena.
constexpr qsizetype kLargeDocument = 1 << 20;

// Parses a file or a reply; large ones go into one arena.
std::optional<json::value> parsedJson(const QByteArray &bytes)
{
    try {
        const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
        // The arena form is chosen from 1 MiB (1 << 20 bytes) up; text that fails to parse either
        // way gives none.
        return bytes.size() >= kLargeDocument ? parseDocument(text) : parseJson(text);
    } catch (const AppError &) {
        return std::nullopt;
    }
}

// A missing file gives null quietly. A file that exists but cannot be opened or parsed is renamed
// aside, with a suffix holding the UTC time down to milliseconds, and also gives null, so the next
// write starts a new file.
json::value readJsonFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return nullptr;
    std::optional<json::value> value;
    if (file.open(QIODevice::ReadOnly)) {
        // Large files (the catalog) are parsed as they are read, a piece at
        // a time: their whole text never sits in memory beside its values.
        const qint64 size = file.size();
        if (size >= kLargeDocument) {
            try {
                // Read errors come back as QFile::read's -1.
                value = parseDocumentPieces(std::size_t(size), [&file](char *buffer, std::int64_t capacity) {
                    return std::int64_t(file.read(buffer, capacity));
                });
            } catch (const AppError &) {
            }
        } else {
            value = parsedJson(file.readAll());
        }
    }
    file.close();
    if (!value) {
        const QString aside = path + QStringLiteral(".corrupt-")
                              + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
        QFile::rename(path, aside);
        qWarning("Fichier illisible mis de côté : %s", qPrintable(aside));
        return nullptr;
    }
    return std::move(*value);
}

// Creates the parent folder when needed. The serializer fills a 64 KiB buffer at a time and each
// piece is written out; QSaveFile replaces the target only on a successful commit, so a failure
// leaves the previous file in place.
void writeJsonFile(const QString &path, const json::value &value)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failure(QStringLiteral("Impossible d’enregistrer les données sur cet appareil."));
    // Serialised a piece at a time: the text of a whole catalog is never
    // held in memory beside its values.
    json::serializer serializer;
    serializer.reset(&value);
    std::vector<char> buffer(std::size_t(1) << 16);
    while (!serializer.done()) {
        const std::string_view piece = serializer.read(buffer.data(), buffer.size());
        if (file.write(piece.data(), qint64(piece.size())) != qint64(piece.size()))
            break; // the commit below fails and says so
    }
    if (!file.commit())
        throw failure(QStringLiteral("Impossible d’enregistrer les données sur cet appareil."));
}

// Order matters: the data folder exists before the cookie jar and the early catalog read use it,
// and the SSL configuration is ready before the media publisher gets it. A CA file that yields no
// certificate is not fatal here; it is kept in m_caProblem and every later send fails with it.
DesktopHost::DesktopHost(HostOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    // A folder the host creates is private; an existing one is left as it is.
    if (!QFileInfo::exists(m_options.dataDir) && QDir().mkpath(m_options.dataDir))
        QFile::setPermissions(m_options.dataDir,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // setCookieJar makes the manager the jar's parent; the host is set as parent again right
    // after.
    m_cookies = new PersistentCookieJar(filePath(QStringLiteral("cookies.txt")), this);
    m_network.setCookieJar(m_cookies);
    m_cookies->setParent(this);
    // A transfer that makes no progress for this long is aborted by the manager.
    m_network.setTransferTimeout(int(m_options.requests.idle.count()));

    // The service's own authority is trusted on top of the system's; peers
    // are verified as usual.
    m_ssl = QSslConfiguration::defaultConfiguration();
    if (!m_options.caFile.isEmpty()) {
        m_authorities = QSslCertificate::fromPath(m_options.caFile, QSsl::Pem);
        if (m_authorities.isEmpty())
            m_caProblem = QStringLiteral("Le certificat d’autorité du service est introuvable ou illisible (%1).")
                              .arg(QFileInfo(m_options.caFile).fileName());
        else
            m_ssl.addCaCertificates(m_authorities);
    }
    PlayerConfig player = m_options.player;
    player.caFile = m_options.caFile;
    player.television = m_options.platform == QLatin1String("tv");
    m_player = new MpvPlayer(std::move(player), this);
    // The desktop's "now playing" and media keys follow the player.
    m_mpris = new MprisPublisher(m_player, m_ssl, filePath(QStringLiteral("posters")), this);
    m_receivers = new ReceiverDiscovery(m_options.castReceivers, this);
    // The sender introduces itself with this computer's host name.
    m_cast = new CastSender(QStringLiteral("Velunaris · %1").arg(QSysInfo::machineHostName()), this);
    // A receiver named by its address is shown under its own name once known.
    connect(m_cast, &CastSender::receiverNamed, m_receivers, &ReceiverDiscovery::nameReceiver);
    // A receiver that announces itself again (it restarted) is called back at once.
    connect(m_receivers, &ReceiverDiscovery::changed, m_cast, [this] {
        // Only a suspended session whose receiver is listed again is retried; the connection ends
        // with m_cast, its context object.
        const std::optional<CastReceiver> current = m_cast->receiver();
        if (!current || !m_cast->suspended())
            return;
        const QList<CastReceiver> listed = m_receivers->receivers();
        if (std::any_of(listed.begin(), listed.end(), [&](const CastReceiver &r) { return r.sameAddress(*current); }))
            m_cast->retryNow();
    });

    // The cached catalog is the first large thing the interface asks for:
    // it is read and parsed on a worker thread while the interface loads.
    m_catalogRead = QtConcurrent::run([path = filePath(QStringLiteral("catalog.json"))] {
        // The future holds a shared pointer, so the parsed catalog is moved out once rather than
        // copied.
        return std::make_shared<json::value>(readJsonFile(path));
    });
}

DesktopHost::~DesktopHost()
{
    // Either future may be empty, after a first read or a write, and waiting on it then returns at
    // once.
    m_catalogRead.waitForFinished();
    // The last catalog written reaches the disk before the host goes.
    m_catalogWrite.waitForFinished();
}

// The first call takes the early read's future and empties the member; later calls, and calls
// after a catalog write cleared it, read the file again on the calling thread.
QCoro::Task<json::value> DesktopHost::readCatalog()
{
    if (!m_catalogRead.isValid())
        co_return readStored(QStringLiteral("catalog.json"));
    // Only the first read is served from the early one.
    const QFuture<std::shared_ptr<json::value>> early = std::exchange(m_catalogRead, {});
    const std::shared_ptr<json::value> value = co_await early;
    co_return std::move(*value);
}

QString DesktopHost::filePath(const QString &name) const
{
    return QDir(m_options.dataDir).filePath(name);
}

json::value DesktopHost::readStored(const QString &name) const
{
    return readJsonFile(filePath(name));
}

void DesktopHost::writeStored(const QString &name, const json::value &value) const
{
    writeJsonFile(filePath(name), value);
}

QCoro::Task<json::value> DesktopHost::writeCatalog(std::shared_ptr<const json::value> catalog)
{
    // A catalog that is missing or not an object is refused before anything is written.
    if (!catalog || !catalog->is_object())
        throw failure(QStringLiteral("Données à enregistrer invalides."));
    // A newer catalog makes the early read of the old one pointless (see
    // cache.write in invoke).
    m_catalogRead = {};
    co_return co_await storeCatalog(std::move(catalog));
}

// Each write waits for the one before through the captured future, so writes land in call order
// even with several pool threads. Errors come back as text, an empty text meaning success.
QCoro::Task<json::value> DesktopHost::storeCatalog(std::shared_ptr<const json::value> value)
{
    // The catalog is tens of megabytes: it is written on a worker thread,
    // each write after the one before, so that an older catalog never lands
    // over a newer one.
    QFuture<QString> write = QtConcurrent::run(
        [previous = m_catalogWrite, path = filePath(QStringLiteral("catalog.json")), value = std::move(value)]() mutable {
            previous.waitForFinished();
            try {
                writeJsonFile(path, *value);
            } catch (const HostError &error) {
                return error.message();
            }
            return QString();
        });
    // Replaced before the await, so a call that comes while this one waits chains onto it.
    m_catalogWrite = write;
    // Its own statement: see onWorker about lambdas inside a co_await.
    const QString error = co_await write;
    if (!error.isEmpty())
        throw failure(error);
    co_return json::value();
}

// Unknown methods fail only after the arguments are checked, so a non-object argument is reported
// first.
QCoro::Task<json::value> DesktopHost::invoke(QString method, std::optional<json::value> arguments)
{
    // The methods by name, each handler getting the call's arguments as an
    // object; cache.write, below, takes the catalog out of its arguments
    // instead.
    using Handler = QCoro::Task<json::value> (*)(DesktopHost &, json::object);
    // A static table of plain function pointers, built on first use; captureless lambdas convert
    // to them.
    static const QHash<QString, Handler> handlers{
        {QStringLiteral("bootstrap"), [](DesktopHost &h, json::object a) { return h.bootstrap(std::move(a)); }},
        {QStringLiteral("request"), [](DesktopHost &h, json::object a) { return h.request(std::move(a)); }},
        {QStringLiteral("settings.read"),
         [](DesktopHost &h, json::object) { return answered(h.readStored(QStringLiteral("settings.json"))); }},
        {QStringLiteral("cache.read"), [](DesktopHost &h, json::object) { return h.readCatalog(); }},
        {QStringLiteral("settings.save"),
         [](DesktopHost &h, json::object a) {
             const json::value *value = a.if_contains("value");
             // Only an object is stored; the write happens on the calling thread and its failure
             // is thrown to the caller.
             if (!value || !value->is_object())
                 throw failure(QStringLiteral("Données à enregistrer invalides."));
             h.writeStored(QStringLiteral("settings.json"), *value);
             return answered();
         }},
        {QStringLiteral("favorites.save"),
         [](DesktopHost &h, json::object a) {
             const json::value *ids = a.if_contains("ids");
             if (!ids || !ids->is_array())
                 throw failure(QStringLiteral("Liste de favoris invalide."));
             json::array texts;
             // Each id, whatever its JSON type, is stored as the text jsonText gives for it.
             for (const auto &id : ids->get_array())
                 texts.push_back(toJson(jsonText(id)));
             h.writeStored(QStringLiteral("favorites.json"), texts);
             return answered();
         }},
        {QStringLiteral("ui.ready"),
         [](DesktopHost &, json::object a) {
             const json::value *titles = a.if_contains("titles");
             // Logs 0 when the interface sent no count.
             qInfo("Velunaris prêt : %s œuvres.", qPrintable(titles ? jsonText(*titles) : QStringLiteral("0")));
             return answered();
         }},
        {QStringLiteral("play"), [](DesktopHost &h, json::object a) { return h.play(std::move(a)); }},
        // The tracks chosen for a series, per profile, while signed out.
        {QStringLiteral("tracks.read"),
         [](DesktopHost &h, json::object a) {
             return answered(recallTrackChoice(h.readStored(QStringLiteral("series_tracks.json")), a));
         }},
        {QStringLiteral("tracks.save"),
         [](DesktopHost &h, json::object a) {
             const QString file = QStringLiteral("series_tracks.json");
             // The file is read, passed through keepTrackChoice with the current timestamp and
             // written back whole.
             h.writeStored(file, keepTrackChoice(h.readStored(file), a, progressTimestamp()));
             return answered();
         }},
        {QStringLiteral("tracks.forget"),
         [](DesktopHost &h, json::object a) {
             const QString file = QStringLiteral("series_tracks.json");
             // Read, changed by forgetTrackChoice and written back whole, like tracks.save.
             h.writeStored(file, forgetTrackChoice(h.readStored(file), a));
             return answered();
         }},
        {QStringLiteral("openLink"), [](DesktopHost &h, json::object a) { return answered(h.openLink(a)); }},
        {QStringLiteral("update.check"), [](DesktopHost &h, json::object) { return h.updateCheck(); }},
        {QStringLiteral("update.action"), [](DesktopHost &h, json::object) { return h.updateAction(); }},
        {QStringLiteral("cast.status"),
         [](DesktopHost &h, json::object) {
             // The interface asks for the status only where it offers
             // casting: from then on, receivers are looked for on the network.
             h.m_receivers->start();
             return answered(h.m_cast->status());
         }},
        {QStringLiteral("cast.watch"), [](DesktopHost &h, json::object a) { return h.castWatch(std::move(a)); }},
        {QStringLiteral("cast"), [](DesktopHost &h, json::object) { return h.castChoose(); }},
        {QStringLiteral("cast.control"), [](DesktopHost &h, json::object a) { return h.castControl(std::move(a)); }},
        {QStringLiteral("cast.load"), [](DesktopHost &h, json::object a) { return h.castLoad(std::move(a)); }},
    };

    // Handled before the general path so that the catalog is moved, not copied, into the arguments
    // object.
    if (method == QLatin1String("cache.write")) {
        // Taken out of the arguments rather than copied: it is the whole catalog.
        json::value *value = arguments && arguments->is_object() ? arguments->get_object().if_contains("value") : nullptr;
        // arguments is invoke's own value, so the catalog can be moved out of it into a shared
        // pointer and handed to the worker.
        if (!value || !value->is_object())
            throw failure(QStringLiteral("Données à enregistrer invalides."));
        // A newer catalog makes the early read of the old one pointless; the
        // write replaces the file atomically, so that read, if it still runs,
        // sees the old file whole.
        m_catalogRead = {};
        co_return co_await storeCatalog(std::make_shared<const json::value>(std::move(*value)));
    }
    // The other handlers get the arguments as an object, empty when none were given.
    json::object args = argumentsObject(arguments);
    const Handler handler = handlers.value(method);
    if (!handler)
        throw failure(QStringLiteral("Cette fonction n’est pas disponible sur cet appareil."));
    co_return co_await handler(*this, std::move(args));
}

// servicePort is 443 when the service address names no port; favorites that are missing or not an
// array become an empty array, and progress keeps only object records.
QCoro::Task<json::value> DesktopHost::bootstrap(json::object)
{
    json::object reply;
    reply["platform"] = toJson(m_options.platform);
    reply["version"] = toJson(m_options.version);
    reply["serviceHost"] = toJson(m_options.serviceUrl.host());
    reply["servicePort"] = m_options.serviceUrl.port(443);
    json::value favorites = readStored(QStringLiteral("favorites.json"));
    reply["favorites"] = favorites.is_array() ? favorites : json::array();
    json::value progress = readStored(QStringLiteral("progress.json"));
    json::array records;
    if (progress.is_array())
        for (const auto &record : progress.get_array())
            if (record.is_object())
                records.push_back(record);
    reply["progress"] = std::move(records);
    co_return reply;
}

QCoro::Task<json::value> DesktopHost::request(json::object arguments)
{
    const json::value *pathValue = arguments.if_contains("path");
    if (!pathValue || !pathValue->is_string())
        throw failure(QStringLiteral("Requête invalide."));
    const QString path = jsonText(*pathValue);
    std::optional<json::value> body;
    // A "body" of any JSON type, null included, makes the request a POST.
    if (const json::value *b = arguments.if_contains("body"))
        body = *b;
    QPointer<DesktopHost> self(this);
    json::value reply = co_await send(path, body);
    // noteSession writes a member, so it runs only if the host outlived the request.
    if (self)
        noteSession(path, reply);
    co_return reply;
}

QCoro::Task<json::value> DesktopHost::send(QString path, std::optional<json::value> body)
{
    // Only paths on the service: never a full address or a path that
    // escapes it.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")))
        throw failure(QStringLiteral("Requête invalide."));
    // The path is resolved against the service, then scheme, host and port are compared, the same
    // checks servicePage makes.
    QUrl url = m_options.serviceUrl.resolved(QUrl(path));
    if (url.scheme() != m_options.serviceUrl.scheme() || url.host() != m_options.serviceUrl.host()
        || url.port() != m_options.serviceUrl.port())
        throw failure(QStringLiteral("Requête invalide."));
    // Checked after the path, so a bad path is still reported as invalid.
    if (!m_caProblem.isEmpty())
        throw HostError(QStringLiteral("tls"), m_caProblem);

    QNetworkRequest req(url);
    req.setSslConfiguration(m_ssl);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    req.setRawHeader("Accept", "application/json");
    // Each redirect is checked before it is followed: the session never
    // travels to another origin.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // At most five redirects, each one checked by the redirected handler below.
    req.setMaximumRedirectsAllowed(5);
    QNetworkReply *reply = nullptr;
    if (body)
        reply = m_network.post(req, jsonBytes(*body));
    else
        reply = m_network.get(req);
    // The reply goes with its manager when the host goes first.
    const QPointer<QNetworkReply> alive(reply);
    const auto release = qScopeGuard([alive] {
        if (alive)
            alive->deleteLater();
    });

    // The reply is read as it comes, up to what it can legitimately be.
    const qint64 bound = url.path() == paths::catalog ? m_options.requests.catalogBytes : m_options.requests.replyBytes;
    const QUrl service = m_options.serviceUrl;
    QByteArray bytes;
    bool tooLarge = false;
    bool elsewhere = false;
    bool late = false;
    QTimer deadline;
    // Locals go in reverse order, so watch, and with it every lambda below, goes before the buffer
    // and flags those lambdas capture by reference.
    QObject watch; // declared last: its connections go first
    // Sets the reason and aborts; the abort finishes the reply, which ends the await.
    const auto refuse = [reply](bool &why) {
        why = true;
        reply->abort();
    };
    // The reply buffers at most 1 MiB itself; readyRead moves data out into bytes as it comes.
    reply->setReadBufferSize(1 << 20);
    QObject::connect(reply, &QNetworkReply::redirected, &watch, [&, reply](const QUrl &target) {
        const QUrl next = reply->url().resolved(target);
        if (next.scheme() == service.scheme() && next.host() == service.host()
            && next.port(next.scheme() == QLatin1String("http") ? 80 : 443)
                   == service.port(service.scheme() == QLatin1String("http") ? 80 : 443))
            emit reply->redirectAllowed();
        else
            refuse(elsewhere);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &watch, [&, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A Content-Length over the bound aborts before any body is read; otherwise that length is
        // reserved at once, and readyRead still enforces the bound whatever the header said.
        if (length.isValid() && length.toLongLong() > bound)
            refuse(tooLarge);
        else if (length.isValid() && length.toLongLong() > bytes.capacity())
            bytes.reserve(qsizetype(length.toLongLong()));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &watch, [&, reply] {
        // Checked before it is taken: the buffer never grows past the bound.
        const qint64 incoming = reply->bytesAvailable();
        // Example: with a 1 MiB bound, 900 KiB held and 200 KiB waiting, the reply is refused
        // before the 200 KiB is taken.
        if (bytes.size() + incoming > bound) {
            refuse(tooLarge);
            return;
        }
        if (bytes.size() + incoming > bytes.capacity())
            bytes.reserve(qsizetype(std::min(bound, std::max<qint64>(2 * qint64(bytes.capacity()), bytes.size() + incoming))));
        bytes += reply->readAll();
    });
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &watch, [&] { refuse(late); });
    // A limit on the whole request, apart from the manager's idle timeout.
    deadline.start(m_options.requests.total);
    // A reply already finished is not awaited, since its finished signal has passed.
    if (!reply->isFinished())
        co_await reply;
    deadline.stop();
    if (!alive)
        throw HostError(QStringLiteral("network"), QStringLiteral("Service injoignable. Vérifiez votre connexion."));
    // Takes what is left after the last readyRead; the size check below catches a final piece that
    // crosses the bound.
    if (!tooLarge && !elsewhere && !late && reply->isOpen())
        bytes += reply->readAll();
    // The reasons set by refuse are checked first, so their own messages win over the generic
    // error of the aborted reply.
    if (elsewhere)
        throw HostError(QStringLiteral("redirect"),
                        QStringLiteral("Le service a renvoyé vers une autre adresse : requête refusée."));
    if (tooLarge || bytes.size() > bound)
        throw HostError(QStringLiteral("too-large"), QStringLiteral("Réponse du service trop volumineuse."));
    if (late)
        throw HostError(QStringLiteral("timeout"), QStringLiteral("Le service ne répond pas. Réessayez plus tard."));

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0 means no HTTP answer came at all; the network error picks the message.
    if (status == 0) {
        switch (reply->error()) {
        case QNetworkReply::SslHandshakeFailedError:
            throw HostError(QStringLiteral("tls"),
                            QStringLiteral("Connexion sécurisée au service impossible : certificat non reconnu."));
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError:
            throw HostError(QStringLiteral("timeout"), QStringLiteral("Le service ne répond pas. Réessayez plus tard."));
        default:
            throw HostError(QStringLiteral("network"),
                            QStringLiteral("Service injoignable. Vérifiez votre connexion."));
        }
    }
    // A large reply (the catalog) is parsed on a worker thread.
    constexpr qsizetype kParseOnWorker = 256 * 1024;
    std::optional<json::value> value;
    // From 256 KiB the parse runs on a worker, with bytes captured by value; the task is held in a
    // variable and awaited in its own statement, as storeCatalog does.
    if (bytes.size() >= kParseOnWorker) {
        QCoro::Task<std::optional<json::value>> parsing = onWorker([bytes] { return parsedJson(bytes); });
        value = co_await std::move(parsing);
    } else {
        value = parsedJson(bytes);
    }
    // Example: a 404 fails with code "http-404" and the body's "error" or "message" text, or a
    // default naming the status; a body that did not parse just gives that default.
    if (status < 200 || status >= 300) {
        QString message;
        if (value && value->is_object()) {
            message = textOf(value->get_object(), "error");
            if (message.isEmpty())
                message = textOf(value->get_object(), "message");
        }
        if (message.isEmpty())
            message = QStringLiteral("Le service a répondu par une erreur (%1).").arg(status);
        throw HostError(QStringLiteral("http-%1").arg(status), message.left(500));
    }
    // A success status with a transport error means the body was cut short.
    if (reply->error() != QNetworkReply::NoError)
        throw HostError(QStringLiteral("network"), QStringLiteral("Réponse du service interrompue. Réessayez."));
    if (!value)
        throw HostError(QStringLiteral("format"), QStringLiteral("Réponse du service illisible."));
    co_return std::move(*value);
}

// The host keeps track of whether the session is signed in, from the
// service's own answers, to know where watch progress goes.
void DesktopHost::noteSession(const QString &path, const json::value &reply)
{
    // Logout signs out whatever the reply; check_session, login and register take the reply's
    // "authenticated" flag; pair_poll only ever signs in. Any other path or action leaves the
    // state as it was, unknown included.
    const QUrl url(path);
    const QString action = QUrlQuery(url.query()).queryItemValue(QStringLiteral("action"));
    const json::value *authenticated = reply.is_object() ? reply.get_object().if_contains("authenticated") : nullptr;
    const bool yes = authenticated && authenticated->is_bool() && authenticated->get_bool();
    if (url.path() == paths::authScript) {
        if (action == QLatin1String("logout"))
            m_signedIn = false;
        else if (action == QLatin1String("check_session") || action == QLatin1String("login")
                 || action == QLatin1String("register"))
            m_signedIn = yes;
    } else if (url.path() == paths::experienceScript && action == QLatin1String("pair_poll") && yes) {
        m_signedIn = true;
    }
}

QCoro::Task<json::value> DesktopHost::play(json::object arguments)
{
    const json::value *address = arguments.if_contains("url");
    // The stream address must pass streamAddressAllowed against the service before the player
    // starts.
    if (!address || !address->is_string()
        || !streamAddressAllowed(QUrl(jsonText(*address), QUrl::StrictMode), m_options.serviceUrl))
        throw HostError(QStringLiteral("player"), QStringLiteral("Ce titre ne possède pas de flux disponible."));
    QPointer<DesktopHost> self(this);
    auto playing = m_player->play(arguments);
    // Segments are fetched only when the player runs after the call, tagged with the playback id
    // it reports then; loadSegments is not awaited and runs on its own.
    if (m_player->running())
        loadSegments(QUrl(jsonText(*address)), m_player->playbackId());
    PlaybackOutcome outcome = co_await std::move(playing);
    if (!self)
        co_return json::value();
    // Progress is recorded, and awaited, only when the outcome carries a position, before the
    // result goes back.
    if (outcome.position)
        co_await recordProgress(arguments, outcome);
    co_return playResult(outcome);
}

// The parts of the video the viewer may skip, handed to the player while it
// plays; a service that has none, or fails, leaves the playback as it is.
QCoro::Task<> DesktopHost::loadSegments(QUrl address, quint64 playbackId)
{
    // An address without a file id asks for nothing; any HostError from send ends the lookup
    // quietly.
    const QString fileId = streamFileId(address);
    if (fileId.isEmpty())
        co_return;
    QPointer<DesktopHost> self(this);
    json::value reply;
    try {
        reply = co_await send(segmentsPath(fileId), std::nullopt);
    } catch (const HostError &) {
        co_return;
    }
    if (self)
        m_player->setSegments(playbackId, segmentsFromReply(reply));
}

QCoro::Task<> DesktopHost::recordProgress(json::object request, PlaybackOutcome outcome)
{
    QPointer<DesktopHost> self(this);
    // The service is asked only while the state is unknown; a known signed-out state goes straight
    // to the local file.
    if (!m_signedIn) {
        try {
            const json::value reply = co_await send(paths::checkSession, std::nullopt);
            if (!self)
                co_return;
            noteSession(paths::checkSession, reply);
        } catch (const HostError &e) {
            // Without knowing who watched, nothing is recorded.
            qWarning("Progression non enregistrée : %s", qPrintable(e.message()));
            co_return;
        }
    }
    if (!self)
        co_return;
    // Still unknown after the check counts as signed out. A failed save to the service is logged
    // and not written locally.
    if (m_signedIn.value_or(false)) {
        try {
            co_await send(paths::saveProgress, json::value(progressRequestBody(request, outcome)));
        } catch (const HostError &e) {
            qWarning("Progression non enregistrée sur le service : %s", qPrintable(e.message()));
        }
        co_return;
    }
    try {
        // The local list is read, merged with this record and written back; records that are not
        // in an array are dropped.
        const json::value stored = readStored(QStringLiteral("progress.json"));
        const json::array list = stored.is_array() ? stored.get_array() : json::array();
        writeStored(QStringLiteral("progress.json"),
                    mergeProgress(list, progressRecord(request, outcome, progressTimestamp())));
    } catch (const HostError &e) {
        qWarning("Progression non enregistrée : %s", qPrintable(e.message()));
    }
}

json::value DesktopHost::openLink(const json::object &arguments)
{
    const json::value *path = arguments.if_contains("path");
    const QUrl url = path && path->is_string() ? servicePage(m_options.serviceUrl, jsonText(*path)) : QUrl();
    // An empty URL is servicePage's refusal, or a path that is missing or not a string.
    if (url.isEmpty())
        throw failure(QStringLiteral("Adresse de page invalide."));
    if (!QDesktopServices::openUrl(url))
        throw failure(QStringLiteral("Impossible d’ouvrir le navigateur."));
    return json::value();
}

CastPicker *DesktopHost::castPicker()
{
    // Created on first use only; later calls reuse the same picker.
    if (!m_picker)
        m_picker = new CastPicker(m_receivers, m_cast, this);
    return m_picker;
}

QCoro::Task<json::value> DesktopHost::castChoose()
{
    QPointer<DesktopHost> self(this);
    m_receivers->start();
    std::optional<CastReceiver> choice;
    // A castPick option makes the choice unattended.
    if (!m_options.castPick.isEmpty())
        choice = co_await castAutoPick(m_options.castPick);
    else
        choice = co_await castPicker()->choose();
    // No choice, or a host gone during the wait, answers null.
    if (!self || !choice)
        co_return json::value();
    // Choosing the TV of the current session ends it.
    if (const std::optional<CastReceiver> current = m_cast->receiver(); current && current->sameAddress(*choice)) {
        co_await m_cast->disconnect();
        co_return json::value();
    }
    // A failed connection fails the call with the sender's message.
    co_await m_cast->connectTo(*choice);
    co_return json::value();
}

// The choice of an unattended run: the receiver of that name or address,
// waited for a few seconds while the network is browsed; an address that
// nothing lists is tried directly.
QCoro::Task<std::optional<CastReceiver>> DesktopHost::castAutoPick(QString wanted)
{
    wanted = wanted.trimmed();
    // "none", in any letter case, picks nothing.
    if (wanted.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        co_return std::nullopt;
    QPointer<DesktopHost> self(this);
    QPointer<ReceiverDiscovery> receivers(m_receivers);
    const std::optional<CastReceiver> address = parseReceiverAddress(wanted);
    // Listed receivers are searched first, by exact name or by same address, then the current
    // session's receiver, so a suspended one is still found.
    const auto find = [&]() -> std::optional<CastReceiver> {
        for (const CastReceiver &r : receivers->receivers())
            if (r.name == wanted || (address && r.sameAddress(*address)))
                return r;
        if (const std::optional<CastReceiver> current = m_cast->receiver();
            current && (current->name == wanted || (address && current->sameAddress(*address))))
            return current;
        return std::nullopt;
    };
    if (std::optional<CastReceiver> found = find())
        co_return found;
    // Receivers named by their address may bear that name: ask them.
    co_await receivers->askNames(m_cast->senderName(), m_cast->timeouts().name);
    if (!self || !receivers)
        co_return std::nullopt;
    if (std::optional<CastReceiver> found = find())
        co_return found;
    // A bare word is a receiver's name; only an address is called as such.
    if (address && (wanted.contains(QLatin1Char(':')) || wanted.contains(QLatin1Char('.'))))
        co_return address;
    QElapsedTimer waited;
    waited.start();
    constexpr qint64 kPatience = 10000;
    // Each change of the list reruns the search; after 10 s without a match the call fails with
    // the wanted text in its message.
    while (waited.elapsed() < kPatience) {
        // (A timer woken by the list's changes: several in a turn wake it once.)
        QTimer wake;
        wake.setSingleShot(true);
        // The timer is set to what is left of the patience, never below 0.
        wake.start(std::chrono::milliseconds(std::max<qint64>(0, kPatience - waited.elapsed())));
        connect(receivers.get(), &ReceiverDiscovery::changed, &wake, [&wake] { wake.start(0); });
        co_await wake;
        if (!self || !receivers)
            co_return std::nullopt;
        if (std::optional<CastReceiver> found = find())
            co_return found;
    }
    throw HostError(QStringLiteral("cast"), QStringLiteral("La TV « %1 » est introuvable sur le réseau.").arg(wanted));
}

// The status as soon as it changes after the revision "since" (at once
// when it already has), or as it is after a while: the receiver's pushes,
// passed on to an interface that waits for them.
QCoro::Task<json::value> DesktopHost::castWatch(json::object arguments)
{
    QPointer<CastSender> cast(m_cast);
    const json::value *since = arguments.if_contains("since");
    // since must be a whole number; anything else fails before waiting.
    const std::optional<std::int64_t> revision = since ? jsonWhole(*since) : std::nullopt;
    if (!revision)
        throw HostError(QStringLiteral("cast"), QStringLiteral("Révision de l’état de diffusion attendue."));
    // Waits up to 10 s; the answer may carry the same revision when nothing changed.
    co_await cast->waitForChange(*revision, std::chrono::seconds(10));
    if (!cast)
        throw HostError(QStringLiteral("cast"), QStringLiteral("La diffusion est terminée."));
    json::object out;
    out["status"] = cast->status();
    co_return out;
}

QCoro::Task<json::value> DesktopHost::castControl(json::object arguments)
{
    const json::value *action = arguments.if_contains("action");
    // A non-string action is refused here; unknown strings are refused by control.
    if (!action || !action->is_string())
        throw HostError(QStringLiteral("cast"), QStringLiteral("Commande de diffusion inconnue."));
    co_await m_cast->control(jsonText(*action));
    co_return json::value();
}

QCoro::Task<json::value> DesktopHost::castLoad(json::object arguments)
{
    // "localArgs" (the play request) stays here: the receiver needs only
    // the payload, and never an address.
    const json::value *data = arguments.if_contains("data");
    const json::value *autoplay = arguments.if_contains("autoplay");
    // autoplay defaults to true when missing or null: false stays false, null gives true, and a
    // string such as "yes" is refused.
    if (!data || !data->is_object() || (autoplay && !autoplay->is_bool() && !autoplay->is_null()))
        throw HostError(QStringLiteral("cast"), QStringLiteral("Données de diffusion invalides."));
    // Only the "data" object reaches the sender; every other argument stays on the host.
    co_await m_cast->load(data->get_object(), !autoplay || !autoplay->is_bool() || autoplay->get_bool());
    co_return json::value();
}

QCoro::Task<json::value> DesktopHost::updateCheck()
{
    QPointer<DesktopHost> self(this);
    const json::value reply = co_await send(paths::updateCheck(m_options.platform, m_options.version), std::nullopt);
    if (!self)
        co_return json::value();
    // Only a version newer than this program's is an offer, whatever the
    // feed says.
    const std::optional<int> order =
        reply.is_object() ? compareVersions(textOf(reply.get_object(), "version"), m_options.version) : std::nullopt;
    // Only a version that parses and is strictly newer is kept as the offer; equal, older or
    // unreadable versions clear it and answer null.
    if (order && *order > 0) {
        m_updateOffer = reply.get_object();
        co_return reply;
    }
    m_updateOffer = {};
    co_return json::value();
}

QCoro::Task<json::value> DesktopHost::updateAction()
{
    QPointer<DesktopHost> self(this);
    // Without a kept offer, the feed is checked first.
    if (m_updateOffer.empty())
        co_await updateCheck();
    if (!self)
        co_return json::value();
    if (m_updateOffer.empty())
        throw failure(QStringLiteral("Aucune mise à jour n’est proposée pour le moment."));
    // The download page of the offer: a web address, on the service or
    // elsewhere over https; the service's applications page otherwise.
    QUrl url(textOf(m_updateOffer, "url"), QUrl::StrictMode);
    // A url with a host is used when it is https, or has the service's scheme and host (the port
    // is not compared); anything else opens the service's applications page.
    const bool web = url.isValid() && !url.host().isEmpty()
                     && (url.scheme() == QLatin1String("https")
                         || (url.scheme() == m_options.serviceUrl.scheme() && url.host() == m_options.serviceUrl.host()));
    if (!web)
        url = servicePage(m_options.serviceUrl, QStringLiteral("/applications"));
    if (!QDesktopServices::openUrl(url))
        throw failure(QStringLiteral("Impossible d’ouvrir le navigateur."));
    co_return json::value();
}

} // namespace velunaris::host

namespace velunaris {

// Runs before the application object exists, on raw argv. An explicit --scale wins, and a bad or
// missing value, as in a bare "--scale", returns false; otherwise, on the tv platform and when
// QT_SCALE_FACTOR is unset, the scale comes from the screen height. A scale of 1 sets nothing.
bool prepareNativeDisplay(int argc, char *argv[], int screenHeight)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    std::optional<qreal> scale;
    if (arguments.contains(QStringLiteral("--scale"))
        || std::any_of(arguments.begin(), arguments.end(),
                       [](const QString &a) { return a.startsWith(QLatin1String("--scale=")); })) {
        const QString text = host::optionValue(arguments, QStringLiteral("--scale"));
        scale = host::scaleFromText(text);
        if (!scale) {
            std::fprintf(stderr, "--scale : nombre de 0,5 à 8 attendu (par exemple 2), reçu « %s ».\n",
                         qPrintable(text));
            return false;
        }
    } else if (host::optionValue(arguments, QStringLiteral("--platform")) == QLatin1String("tv")
               && qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
        if (screenHeight <= 0) {
            // The screen is known once the toolkit runs, and the scale must
            // be set before: a first, short-lived start reads it.
            int probeArgc = argc;
            // QGuiApplication takes argc by reference, so a copy is passed and argc stays as it
            // was; the probe is destroyed at the end of the block.
            QGuiApplication probe(probeArgc, argv);
            if (const QScreen *screen = QGuiApplication::primaryScreen())
                screenHeight = screen->geometry().height();
        }
        if (screenHeight > 0)
            scale = host::televisionScale(screenHeight);
    }
    // Example: 2.75 is set as "2.75".
    if (scale && !qFuzzyCompare(*scale, 1.0))
        qputenv("QT_SCALE_FACTOR", QByteArray::number(*scale));
    return true;
}

QList<QSslCertificate> installNativeHost()
{
    // Reads the running application's arguments, so the application object must already exist.
    auto options = host::hostOptionsFromArguments(QCoreApplication::arguments());
    auto desktop = std::make_shared<host::DesktopHost>(std::move(options));
    QList<QSslCertificate> authorities = desktop->authorities();
    // The host is shared with the native channel; its authorities were taken beforehand and go
    // back to the caller.
    provideNativeChannel(QString::fromLatin1(kNativeChannelName), std::move(desktop));
    // The desktop's reduced-motion setting, from now on and as it changes.
    host::watchPlatformMotion();
    return authorities;
}

} // namespace velunaris
