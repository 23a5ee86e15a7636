#include "art_provider.h"

#include "image_cache.h"
#include "worker.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#endif

namespace velunaris {

namespace {

const QString kProviderId = QStringLiteral("art");

QString cacheKey(const QString &url, int width)
{
    return QString::number(width) + QLatin1Char('|') + url;
}

struct Decoded {
    QImage image;
    QString error;
};

// Decodes `bytes` no wider than `width` (never enlarged). Runs on a worker
// thread: a poster takes several milliseconds to decode.
Decoded decode(const QByteArray &bytes, int width)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && size.width() > width && width > 0) {
        const int height = qMax(1, int(qint64(size.height()) * width / size.width()));
        reader.setScaledSize(QSize(width, height));
    }
    Decoded decoded;
    decoded.image = reader.read();
    if (decoded.image.isNull())
        decoded.error = reader.errorString();
    return decoded;
}

class ArtResponse : public QQuickImageResponse {
public:
    ArtResponse(const QString &url, int width)
    {
        ArtLoader &loader = ArtLoader::instance();
        connect(&loader, &ArtLoader::finished, this,
                [this](quint64 id, const QImage &image, const QString &error) {
                    if (id != m_id || m_done)
                        return;
                    m_done = true;
                    m_image = image;
                    m_error = error;
                    emit finished();
                });
        m_id = loader.request(url, width);
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }
    void cancel() override { ArtLoader::instance().cancel(m_id); }

private:
    quint64 m_id = 0;
    bool m_done = false;
    QImage m_image;
    QString m_error;
};

// A response that fails at once (bad request).
class FailedResponse : public QQuickImageResponse {
public:
    explicit FailedResponse(QString error) : m_error(std::move(error))
    {
        QMetaObject::invokeMethod(this, &QQuickImageResponse::finished, Qt::QueuedConnection);
    }
    QQuickTextureFactory *textureFactory() const override { return nullptr; }
    QString errorString() const override { return m_error; }

private:
    QString m_error;
};

} // namespace

bool isLoadableArtUrl(const QString &url)
{
    if (url.isEmpty())
        return false;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString artSource(const QString &url, int width)
{
    if (!isLoadableArtUrl(url) || width <= 0)
        return {};
    return QStringLiteral("image://art/%1/").arg(width)
        + QString::fromLatin1(url.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// ---- ArtLoader ----

ArtLoader::ArtLoader(QObject *parent) : QObject(parent), m_pacer(std::chrono::milliseconds(2), this) {}

ArtLoader &ArtLoader::instance()
{
    // Lives on the interface thread whichever thread asks first.
    static ArtLoader *loader = [] {
        auto *created = new ArtLoader;
        if (QCoreApplication::instance() && created->thread() != QCoreApplication::instance()->thread())
            created->moveToThread(QCoreApplication::instance()->thread());
        return created;
    }();
    return *loader;
}

void ArtLoader::setNetworkFactory(NetworkFactory factory)
{
    m_factory = std::move(factory);
    if (m_network)
        m_network->deleteLater();
    m_network = nullptr;
}

#if QT_CONFIG(ssl)
void ArtLoader::setExtraCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_extraCa = certificates;
}
#endif

QNetworkAccessManager *ArtLoader::network()
{
    if (m_network)
        return m_network;
    if (m_factory)
        m_network = m_factory(this);
    if (!m_network) {
        auto *manager = new QNetworkAccessManager(this);
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (!dir.isEmpty()) {
            auto *cache = new QNetworkDiskCache(manager);
            cache->setCacheDirectory(dir + QStringLiteral("/art"));
            cache->setMaximumCacheSize(128LL * 1024 * 1024);
            manager->setCache(cache);
        }
        m_network = manager;
    }
    return m_network;
}

quint64 ArtLoader::request(const QString &url, int width)
{
    const quint64 id = m_nextId.fetch_add(1);
    m_pending.fetch_add(1);
    QMetaObject::invokeMethod(this, [this, id, url, width] { run(id, url, width); }, Qt::QueuedConnection);
    return id;
}

void ArtLoader::cancel(quint64 id)
{
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            if (auto found = m_replies.find(id); found != m_replies.end() && *found)
                (*found)->abort();
        },
        Qt::QueuedConnection);
}

void ArtLoader::done(quint64 id, const QImage &image, const QString &error)
{
    m_replies.remove(id);
    m_pending.fetch_sub(1);
    emit finished(id, image, error);
    emit pendingChanged();
}

QCoro::Task<> ArtLoader::run(quint64 id, QString url, int width)
{
    if (!isLoadableArtUrl(url)) {
        done(id, {}, QStringLiteral("unsupported address"));
        co_return;
    }
    const QString key = cacheKey(url, width);
    if (QImage cached = ImageCache::instance().find(key); !cached.isNull()) {
        done(id, cached, {});
        co_return;
    }
    // A grid asks for all its posters at once: starting the requests, taking
    // in the replies and handing out the images are each spread over turns
    // of the event loop.
    co_await m_pacer.turn();

    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
#if QT_CONFIG(ssl)
    if (!m_extraCa.isEmpty() && request.url().scheme() == QLatin1String("https")) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(m_extraCa);
        request.setSslConfiguration(config);
    }
#endif
    QNetworkReply *reply = network()->get(request);
    m_replies.insert(id, reply);
    const qint64 limit = m_maximumDownload;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
        if (received > limit || total > limit)
            reply->abort();
    });
    co_await reply;
    co_await m_pacer.turn();

    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        done(id, {}, reply->errorString());
        co_return;
    }
    QCoro::Task<Decoded> decoding = onWorker([bytes = reply->readAll(), width] { return decode(bytes, width); });
    const Decoded decoded = co_await std::move(decoding);
    co_await m_pacer.turn();
    if (!decoded.image.isNull())
        ImageCache::instance().insert(key, decoded.image);
    done(id, decoded.image, decoded.error);
}

// ---- ArtProvider ----

QQuickImageResponse *ArtProvider::requestImageResponse(const QString &id, const QSize &)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    bool ok = false;
    const int width = slash > 0 ? id.left(slash).toInt(&ok) : 0;
    if (!ok || width <= 0 || width > 4096)
        return new FailedResponse(QStringLiteral("bad image request"));
    const QString url = QString::fromUtf8(QByteArray::fromBase64(
        id.mid(slash + 1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    if (!isLoadableArtUrl(url))
        return new FailedResponse(QStringLiteral("unsupported address"));
    return new ArtResponse(url, width);
}

void installArtProvider(QQmlEngine &engine)
{
    ArtLoader::instance();
    engine.addImageProvider(kProviderId, new ArtProvider);
}

} // namespace velunaris
