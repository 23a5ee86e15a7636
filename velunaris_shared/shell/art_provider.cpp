#include "art_provider.h"

#include "image_cache.h"
#include "worker.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <coroutine>
#include <memory>

#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#endif

namespace velunaris {

namespace {

// The host part of every source artSource builds, and the name the provider is registered under.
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
    // Only shrinks: a 2000×3000 poster at width 400 is read as 400×600 (3000*400/2000). The qint64
    // product keeps large sizes from overflowing, and qMax keeps a very wide image at least 1
    // pixel tall. An unknown size or a width of 0 reads the image at its own size.
    if (size.isValid() && size.width() > width && width > 0) {
        const int height = qMax(1, int(qint64(size.height()) * width / size.width()));
        reader.setScaledSize(QSize(width, height));
    }
    Decoded decoded;
    decoded.image = reader.read();
    // A null image means failure; the reader's message becomes the error that run reports.
    if (decoded.image.isNull())
        decoded.error = reader.errorString();
    return decoded;
}

// Waits for a download to end, once: on the first of its "finished", an
// error it reports (a reply may fail without ever finishing), its
// destruction (its manager replaced) or the deadline. Whatever the reply
// emits after that resumes nothing; the waiting step goes on in a later turn
// of `context`'s event loop, never inside the reply's own signal.
class ReplyEnd {
public:
    // Ended covers both finishing and reporting an error; Gone means the reply was destroyed; Late
    // means the deadline timer fired first.
    enum class Outcome { Ended, Gone, Late };

    ReplyEnd(QNetworkReply *reply, std::chrono::milliseconds deadline, QObject *context)
        : m_state(std::make_shared<State>())
    {
        m_state->reply = reply;
        m_state->deadline = deadline;
        m_state->context = context;
    }

    // A reply already finished or already destroyed does not suspend; await_resume then gives
    // Ended or Gone.
    bool await_ready() const noexcept { return !m_state->reply || m_state->reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        State &state = *m_state;
        state.waiting = waiting;
        // The handlers hold only a weak reference, so a signal that arrives after the awaiter is
        // destroyed finds no state and does nothing.
        const std::weak_ptr<State> weak = m_state;
        const auto ender = [weak](Outcome outcome) {
            return [weak, outcome] {
                if (const std::shared_ptr<State> alive = weak.lock())
                    alive->end(outcome);
            };
        };
        // With `context` as receiver, the handlers run on its thread and are dropped if it is
        // destroyed.
        state.connections[0] = QObject::connect(state.reply, &QNetworkReply::finished, state.context,
                                                ender(Outcome::Ended));
        state.connections[1] = QObject::connect(state.reply, &QNetworkReply::errorOccurred, state.context,
                                                ender(Outcome::Ended));
        state.connections[2] = QObject::connect(state.reply, &QObject::destroyed, state.context, ender(Outcome::Gone));
        state.timer = new QTimer(state.context);
        state.timer->setSingleShot(true);
        state.connections[3] = QObject::connect(state.timer, &QTimer::timeout, state.context, ender(Outcome::Late));
        state.timer->start(state.deadline);
    }
    // A reply deleted before resumption counts as Gone, even if it had ended.
    Outcome await_resume() const noexcept { return m_state->reply ? m_state->outcome : Outcome::Gone; }

private:
    struct State {
        QPointer<QNetworkReply> reply;
        std::chrono::milliseconds deadline{0};
        QObject *context = nullptr;
        std::coroutine_handle<> waiting;
        QMetaObject::Connection connections[4];
        QTimer *timer = nullptr;
        bool ended = false;
        Outcome outcome = Outcome::Ended;

        ~State() { release(); }
        void end(Outcome how)
        {
            // Only the first outcome counts; release then cuts the other connections and the
            // timer.
            if (ended)
                return;
            ended = true;
            outcome = how;
            release();
            // The resumption is queued on `context`, so the coroutine goes on after the signal's
            // emission has returned.
            QMetaObject::invokeMethod(context, [next = waiting] { next.resume(); }, Qt::QueuedConnection);
        }
        void release()
        {
            for (QMetaObject::Connection &connection : connections)
                QObject::disconnect(connection);
            if (timer) {
                timer->stop();
                timer->deleteLater();
                timer = nullptr;
            }
        }
    };
    std::shared_ptr<State> m_state;
};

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
    // The loader still reports the load through finished once it stops.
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
        // Queued, so the caller can connect to finished after the constructor returns.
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
    // Base64url has no '/', so the id holds exactly one slash, the one after the width, which
    // requestImageResponse splits on.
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
        // The loader must live on the application's thread, because request and cancel queue their
        // work onto the loader's own thread. It is never deleted.
        if (QCoreApplication::instance() && created->thread() != QCoreApplication::instance()->thread())
            created->moveToThread(QCoreApplication::instance()->thread());
        return created;
    }();
    return *loader;
}

void ArtLoader::setNetworkFactory(NetworkFactory factory)
{
    m_factory = std::move(factory);
    // The old manager is deleted later, not at once, and network() builds the next one on the next
    // load.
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
    // A factory that returns null falls back to a default manager with a 128 MiB disk cache under
    // "<cache>/art". There is no disk cache when no cache location is writable.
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
    // Both counters are atomic because any thread may call. m_pending rises here, on the caller's
    // thread, so pending() counts a load before its run starts; done lowers it.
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
            // A load not yet requested never is; one on its way is aborted.
            // One already reported is gone from the table.
            auto found = m_loads.find(id);
            if (found == m_loads.end())
                return;
            found->cancelled = true;
            if (QPointer<QNetworkReply> reply = found->reply)
                reply->abort();
        },
        Qt::QueuedConnection);
}

// Each path through run ends in exactly one call here, which keeps m_pending equal to the loads
// not yet reported.
void ArtLoader::done(quint64 id, const QImage &image, const QString &error)
{
    m_loads.remove(id);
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
    // A cache hit is reported without entering m_loads, so a cancel for it finds nothing.
    if (QImage cached = ImageCache::instance().find(key); !cached.isNull()) {
        done(id, cached, {});
        co_return;
    }
    // Entered before the first pause, so a cancel arriving during the pause marks it.
    m_loads.insert(id, Load());
    // A grid asks for all its posters at once: starting the requests, taking
    // in the replies and handing out the images are each spread over turns
    // of the event loop.
    co_await m_pacer.turn();
    if (m_loads.value(id).cancelled) {
        done(id, {}, QStringLiteral("cancelled"));
        co_return;
    }

    QNetworkRequest request{QUrl(url)};
    // PreferCache serves a cached copy even if it is stale, and the redirect policy refuses
    // https-to-http hops. The 30 s transfer timeout covers stalls; m_deadline bounds the whole
    // download.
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
    const QPointer<QNetworkReply> reply = network()->get(request);
    // Stored so that cancel can abort the reply in flight.
    m_loads[id].reply = reply;
    const qint64 limit = m_maximumDownload;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
        if (reply && (received > limit || total > limit))
            reply->abort();
    });
    ReplyEnd end(reply, m_deadline, this);
    const ReplyEnd::Outcome outcome = co_await end;
    co_await m_pacer.turn();

    // A null pointer means the reply was destroyed, for instance with a replaced manager.
    if (!reply) {
        done(id, {}, QStringLiteral("download dropped"));
        co_return;
    }
    reply->deleteLater();
    if (outcome == ReplyEnd::Outcome::Late) {
        reply->abort();
        done(id, {}, QStringLiteral("download too slow"));
        co_return;
    }
    // An error outcome can arrive before the reply has finished; the error text wins when there is
    // one.
    if (reply->error() != QNetworkReply::NoError || !reply->isFinished()) {
        done(id, {}, reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                              : QStringLiteral("download unfinished"));
        co_return;
    }
    // The bytes are read here, on the loader's thread; only the decoding runs on the worker.
    QCoro::Task<Decoded> decoding = onWorker([bytes = reply->readAll(), width] { return decode(bytes, width); });
    const Decoded decoded = co_await std::move(decoding);
    co_await m_pacer.turn();
    // Only successful decodes are cached, so a failed address is tried again on its next request.
    if (!decoded.image.isNull())
        ImageCache::instance().insert(key, decoded.image);
    done(id, decoded.image, decoded.error);
}

// ---- ArtProvider ----

QQuickImageResponse *ArtProvider::requestImageResponse(const QString &id, const QSize &)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    bool ok = false;
    // The id is "<width>/<address>", for example "400/aHR0…". A missing slash or one at position 0
    // gives width 0, which is refused, as is any width above 4096.
    const int width = slash > 0 ? id.left(slash).toInt(&ok) : 0;
    if (!ok || width <= 0 || width > 4096)
        return new FailedResponse(QStringLiteral("bad image request"));
    const QString url = QString::fromUtf8(QByteArray::fromBase64(
        id.mid(slash + 1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Malformed base64 decodes to some text, which this check refuses unless it is an http or
    // https address.
    if (!isLoadableArtUrl(url))
        return new FailedResponse(QStringLiteral("unsupported address"));
    return new ArtResponse(url, width);
}

void installArtProvider(QQmlEngine &engine)
{
    // Called here so that the loader is created on this thread, before an image loader thread
    // first asks for it.
    ArtLoader::instance();
#if QT_CONFIG(ssl)
    // The TLS library and its settings load at their first use, which
    // would be the first poster's request, on the interface's thread while
    // the catalog first shows: a worker loads them now instead.
    (void)QtConcurrent::run([] { (void)QSslConfiguration::defaultConfiguration(); });
#endif
    // So do the image format plugins, which the first image read on the
    // interface's thread (a control's own picture, on the account page)
    // would otherwise load there, all of them, to find the one it needs.
    (void)QtConcurrent::run([] { (void)QImageReader::supportedImageFormats(); });
    // The engine takes ownership of the provider.
    engine.addImageProvider(kProviderId, new ArtProvider);
}

} // namespace velunaris
