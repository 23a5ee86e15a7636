// Longest stalls of the interface's thread, in a process of its own:
// while 40 posters arrive and are decoded, and while the store refreshes a
// catalog of 20,000 works. A frame is dropped at 60 Hz when the thread is
// busy for more than about 8 ms.

#include "app_data.h"
#include "art_provider.h"
#include "fixtures.h"
#include "json_util.h"
#include "native_bridge.h"
#include "worker.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>

using namespace velunaris;

namespace {

// Ticks every millisecond on the interface's thread and keeps the longest
// gap between two ticks beyond the tick itself.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return std::max(0.0, double(m_longest) / 1e6 - 1.0);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Serves the same poster for every path, over plain HTTP, from a thread of
// its own so that serving costs the measured thread nothing.
class PosterServer : public QTcpServer {
public:
    explicit PosterServer(QByteArray jpeg) : m_jpeg(std::move(jpeg)) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            m_requests[socket] += socket->readAll();
            if (!m_requests[socket].contains("\r\n\r\n"))
                return;
            m_requests.remove(socket);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: "
                          + QByteArray::number(m_jpeg.size()) + "\r\nConnection: close\r\n\r\n" + m_jpeg);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    QByteArray m_jpeg;
    QHash<QTcpSocket *, QByteArray> m_requests;
};

QByteArray makePoster()
{
    QImage image(1000, 1500, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1000, 1500);
    gradient.setColorAt(0, QColor(0x1b, 0x2a, 0x49));
    gradient.setColorAt(1, QColor(0xc8, 0x6b, 0x3c));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 400; ++i)
        painter.fillRect((i * 97) % 1000, (i * 211) % 1500, 40 + i % 60, 30 + i % 50, QColor::fromHsv(i * 7 % 360, 160, 220));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QCoro::Task<double> posterStall()
{
    QThread serverThread;
    auto *server = new PosterServer(makePoster());
    server->moveToThread(&serverThread);
    serverThread.start();
    quint16 port = 0;
    QMetaObject::invokeMethod(
        server, [server, &port] { server->listen(QHostAddress::LocalHost); port = server->serverPort(); },
        Qt::BlockingQueuedConnection);

    ArtLoader &loader = ArtLoader::instance();
    loader.setNetworkFactory([](QObject *parent) { return new QNetworkAccessManager(parent); });
    // The network manager's first request sets it up (proxies, threads):
    // that happens once per run of the program, not per grid.
    loader.request(QStringLiteral("http://127.0.0.1:%1/poster/warm-up.jpg").arg(port), kArtCoverWidth);
    while (loader.pending() > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    StallMeter meter;
    meter.start();
    for (int i = 0; i < 40; ++i)
        loader.request(QStringLiteral("http://127.0.0.1:%1/poster/%2.jpg").arg(port).arg(i), kArtCoverWidth);
    while (loader.pending() > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
    const double stall = meter.stop();

    QMetaObject::invokeMethod(server, [server] { server->close(); server->deleteLater(); }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    co_return stall;
}

// Answers the catalog request as the desktop host does: the reply is parsed
// on a worker, and what the interface hands over is released on a worker.
class CatalogChannel : public NativeChannel {
public:
    explicit CatalogChannel(std::string text) : m_text(std::move(text)) {}
    QCoro::Task<json::value> invoke(QString method, std::optional<json::value> arguments) override
    {
        if (method == QLatin1String("request"))
        {
            QCoro::Task<json::value> parsing = onWorker([this] { return parseDocument(m_text); });
            co_return co_await std::move(parsing);
        }
        if (arguments)
            (void)QtConcurrent::run([released = std::move(*arguments)]() mutable { released = nullptr; });
        co_return json::value();
    }

private:
    std::string m_text;
};

QCoro::Task<double> refreshStall(int works)
{
    provideNativeChannel(QStringLiteral("velunaris/native"), std::make_shared<CatalogChannel>(bench::makeCatalogJson(works)));
    AppData store;
    // The first refresh loads a catalog; the measured one replaces it.
    co_await store.refresh();
    StallMeter meter;
    meter.start();
    co_await store.refresh();
    const double stall = meter.stop();
    if (store.titles().empty())
        co_return -1.0;
    co_return stall;
}

} // namespace

int runStallBench(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int status = 1;
    auto run = [&]() -> QCoro::Task<> {
        const double posters = co_await posterStall();
        const double refresh = co_await refreshStall(20000);
        std::printf("poster_stall_ms=%.2f refresh_stall_ms=%.2f\n", posters, refresh);
        status = refresh < 0 ? 1 : 0;
        app.quit();
    };
    QCoro::Task<> running;
    QTimer::singleShot(0, &app, [&] { running = run(); });
    app.exec();
    return status;
}
