#include "desktop_host.h"

#include <QCoroNetworkReply>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>

namespace velunaris::host {

namespace {

HostError failure(const QString &message)
{
    return HostError(QStringLiteral("host"), message);
}

json::object argumentsObject(const std::optional<json::value> &arguments)
{
    if (!arguments || arguments->is_null())
        return {};
    if (!arguments->is_object())
        throw failure(QStringLiteral("Arguments invalides pour l’application hôte."));
    return arguments->get_object();
}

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

} // namespace

// Cookies kept on disk, session cookies included, so that the service
// session outlives the program. The file is readable by its owner only.
class PersistentCookieJar : public QNetworkCookieJar {
public:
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

    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override
    {
        const bool changed = QNetworkCookieJar::setCookiesFromUrl(cookies, url);
        if (changed)
            save();
        return changed;
    }

private:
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

HostOptions hostOptionsFromArguments(const QStringList &arguments)
{
    HostOptions options;
    options.dataDir = optionValue(arguments, QStringLiteral("--data"));
    if (options.dataDir.isEmpty())
        options.dataDir = qEnvironmentVariable("VELUNARIS_DATA");
    if (options.dataDir.isEmpty())
        options.dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QString service = optionValue(arguments, QStringLiteral("--service"));
    if (service.isEmpty())
        service = qEnvironmentVariable("VELUNARIS_SERVICE");
    if (service.isEmpty()) {
        const json::value stored = readJsonFile(QDir(options.dataDir).filePath(QStringLiteral("host.json")));
        if (stored.is_object())
            service = textOf(stored.get_object(), "service");
    }
    if (service.isEmpty())
        service = QStringLiteral("https://localhost:8443");
    options.serviceUrl = QUrl(service);
    const QString platform = optionValue(arguments, QStringLiteral("--platform"));
    if (!platform.isEmpty())
        options.platform = platform;
    return options;
}

json::value readJsonFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return nullptr;
    QByteArray bytes;
    bool readable = file.open(QIODevice::ReadOnly);
    if (readable)
        bytes = file.readAll();
    file.close();
    boost::system::error_code ec;
    json::value value;
    if (readable)
        value = json::parse(toJsonView(bytes), ec);
    if (!readable || ec) {
        const QString aside = path + QStringLiteral(".corrupt-")
                              + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
        QFile::rename(path, aside);
        qWarning("Fichier illisible mis de côté : %s", qPrintable(aside));
        return nullptr;
    }
    return value;
}

void writeJsonFile(const QString &path, const json::value &value)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failure(QStringLiteral("Impossible d’enregistrer les données sur cet appareil."));
    file.write(jsonBytes(value));
    if (!file.commit())
        throw failure(QStringLiteral("Impossible d’enregistrer les données sur cet appareil."));
}

DesktopHost::DesktopHost(HostOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    QDir().mkpath(m_options.dataDir);
    m_cookies = new PersistentCookieJar(filePath(QStringLiteral("cookies.txt")), this);
    m_network.setCookieJar(m_cookies);
    m_cookies->setParent(this);
    m_network.setTransferTimeout(30000);
}

DesktopHost::~DesktopHost() = default;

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

QCoro::Task<json::value> DesktopHost::invoke(QString method, std::optional<json::value> arguments)
{
    const json::object args = argumentsObject(arguments);
    if (method == QLatin1String("bootstrap"))
        co_return co_await bootstrap(args);
    if (method == QLatin1String("request"))
        co_return co_await request(args);
    if (method == QLatin1String("settings.read"))
        co_return readStored(QStringLiteral("settings.json"));
    if (method == QLatin1String("cache.read"))
        co_return readStored(QStringLiteral("catalog.json"));
    if (method == QLatin1String("settings.save") || method == QLatin1String("cache.write")) {
        const json::value *value = args.if_contains("value");
        if (!value || !value->is_object())
            throw failure(QStringLiteral("Données à enregistrer invalides."));
        writeStored(method == QLatin1String("settings.save") ? QStringLiteral("settings.json")
                                                             : QStringLiteral("catalog.json"),
                    *value);
        co_return json::value();
    }
    if (method == QLatin1String("favorites.save")) {
        const json::value *ids = args.if_contains("ids");
        if (!ids || !ids->is_array())
            throw failure(QStringLiteral("Liste de favoris invalide."));
        json::array texts;
        for (const auto &id : ids->get_array())
            texts.push_back(toJson(jsonText(id)));
        writeStored(QStringLiteral("favorites.json"), texts);
        co_return json::value();
    }
    if (method == QLatin1String("ui.ready"))
        co_return json::value();
    if (method == QLatin1String("update.check"))
        co_return json::value();
    throw failure(QStringLiteral("Cette fonction n’est pas disponible sur cet appareil."));
}

QCoro::Task<json::value> DesktopHost::bootstrap(json::object)
{
    json::object reply;
    reply["platform"] = toJson(m_options.platform);
    reply["version"] = toJson(m_options.version);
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
    // Only paths on the service: never a full address or a path that
    // escapes it.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//")))
        throw failure(QStringLiteral("Requête invalide."));
    QUrl url = m_options.serviceUrl.resolved(QUrl(path));
    if (url.host() != m_options.serviceUrl.host() || url.port() != m_options.serviceUrl.port())
        throw failure(QStringLiteral("Requête invalide."));

    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    req.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = nullptr;
    if (const json::value *body = arguments.if_contains("body"))
        reply = m_network.post(req, jsonBytes(*body));
    else
        reply = m_network.get(req);
    co_await reply;
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    boost::system::error_code ec;
    json::value value = json::parse(toJsonView(bytes), ec);
    if (status == 0)
        throw HostError(QStringLiteral("network"), QStringLiteral("Service injoignable. Vérifiez votre connexion."));
    if (status < 200 || status >= 300) {
        QString message;
        if (!ec && value.is_object()) {
            message = textOf(value.get_object(), "error");
            if (message.isEmpty())
                message = textOf(value.get_object(), "message");
        }
        if (message.isEmpty())
            message = QStringLiteral("Le service a répondu par une erreur (%1).").arg(status);
        throw HostError(QStringLiteral("http-%1").arg(status), message);
    }
    if (ec)
        throw HostError(QStringLiteral("format"), QStringLiteral("Réponse du service illisible."));
    co_return value;
}

} // namespace velunaris::host

namespace velunaris {

void installNativeHost()
{
    auto options = host::hostOptionsFromArguments(QCoreApplication::arguments());
    provideNativeChannel(QString::fromLatin1(kNativeChannelName), std::make_shared<host::DesktopHost>(std::move(options)));
}

} // namespace velunaris
