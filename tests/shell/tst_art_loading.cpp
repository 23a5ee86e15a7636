// Images of `Art` through a scripted network: replies that come late and out
// of order, fail, finish twice, fail without finishing, never come, or go
// away with their manager. Every Art on screen ends with its image or its
// fallback within the loader's deadline.

#include "art_provider.h"
#include "image_cache.h"
#include "qml_test_util.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>

using namespace velunaris;
using namespace velunaris::testing;
using namespace std::chrono_literals;

namespace {

constexpr auto kDeadline = 1500ms;
// What an Art may take at most: the deadline, and turns of the event loop
// to decode and hand out.
constexpr int kBoundMs = 6000;

QByteArray posterPng()
{
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A reply played from its address: /<script>/<delay in ms>/<anything>.
//   image       the poster after the delay
//   fail        a 404-like failure after the delay
//   twice       the poster, "finished" emitted twice
//   errorOnly   an error reported, "finished" never emitted
//   never       nothing at all, and abort() is ignored
//   vanish      destroyed after the delay without finishing
class ScriptedReply : public QNetworkReply {
public:
    ScriptedReply(const QNetworkRequest &request, QObject *parent) : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        const QStringList parts = request.url().path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        m_script = parts.value(0);
        const int delay = parts.value(1).toInt();
        if (m_script == QLatin1String("never"))
            return;
        QTimer::singleShot(delay, this, [this] { play(); });
    }

    void abort() override
    {
        if (m_script == QLatin1String("never") || isFinished())
            return;
        fail(QNetworkReply::OperationCanceledError);
    }
    qint64 bytesAvailable() const override { return m_data.size() - m_offset + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, m_data.size() - m_offset);
        memcpy(data, m_data.constData() + m_offset, size_t(n));
        m_offset += n;
        return n;
    }

private:
    void play()
    {
        if (m_script == QLatin1String("vanish")) {
            deleteLater();
        } else if (m_script == QLatin1String("fail")) {
            fail(QNetworkReply::ContentNotFoundError);
        } else if (m_script == QLatin1String("errorOnly")) {
            setError(QNetworkReply::RemoteHostClosedError, QStringLiteral("closed"));
            emit errorOccurred(QNetworkReply::RemoteHostClosedError);
        } else {
            m_data = posterPng();
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
            setHeader(QNetworkRequest::ContentLengthHeader, m_data.size());
            emit metaDataChanged();
            emit downloadProgress(m_data.size(), m_data.size());
            emit readyRead();
            setFinished(true);
            emit finished();
            if (m_script == QLatin1String("twice"))
                emit finished();
        }
    }
    void fail(QNetworkReply::NetworkError code)
    {
        setError(code, QStringLiteral("failed"));
        emit errorOccurred(code);
        setFinished(true);
        emit finished();
    }

    QString m_script;
    QByteArray m_data;
    qint64 m_offset = 0;
};

class ScriptedNetwork : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;
    int requests = 0;

protected:
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override
    {
        ++requests;
        return new ScriptedReply(request, this);
    }
};

bool showsImage(QQuickItem *art)
{
    QQuickItem *shown = findItem(art, QStringLiteral("artImage"));
    return shown && shown->isVisible() && shown->property("status").toInt() == 1 /* Ready */
           && shown->property("source").toUrl() == QUrl(art->property("source").toString());
}

bool showsFallback(QQuickItem *art)
{
    QQuickItem *fallback = findItem(art, QStringLiteral("artFallback"));
    return fallback && fallback->isVisible();
}

} // namespace

class TestArtLoading : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyReplyEnds_data();
    void everyReplyEnds();
    void aGridEndsWhateverTheOrder();

private:
    QString address(const QString &script, int delay);
    QPointer<ScriptedNetwork> m_network;
    int m_serial = 0;
};

void TestArtLoading::initTestCase()
{
    ArtLoader::instance().setDeadline(kDeadline);
    ArtLoader::instance().setNetworkFactory([this](QObject *parent) {
        m_network = new ScriptedNetwork(parent);
        return m_network.data();
    });
}

void TestArtLoading::init()
{
    ImageCache::instance().clear();
}

void TestArtLoading::cleanup()
{
    // Each test's view is gone: Qt lets go of the images it kept for it.
    releaseImageCache();
}

// A new address each time, so that no cache answers in place of the script.
QString TestArtLoading::address(const QString &script, int delay)
{
    return QStringLiteral("http://posters.test/%1/%2/%3.png").arg(script).arg(delay).arg(++m_serial);
}

void TestArtLoading::everyReplyEnds_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("delay");
    QTest::addColumn<bool>("image");
    QTest::newRow("at once") << "image" << 0 << true;
    QTest::newRow("late") << "image" << 300 << true;
    QTest::newRow("failed") << "fail" << 50 << false;
    QTest::newRow("finished twice") << "twice" << 20 << true;
    QTest::newRow("error without finishing") << "errorOnly" << 20 << false;
    QTest::newRow("never answers") << "never" << 0 << false;
    QTest::newRow("gone with its manager") << "vanish" << 20 << false;
}

void TestArtLoading::everyReplyEnds()
{
    QFETCH(QString, script);
    QFETCH(int, delay);
    QFETCH(bool, image);

    QQmlEngine engine;
    prepareEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Velunaris\nArt { width: 100; height: 150 }",
                      QUrl(QStringLiteral("qrc:/tests/ArtTest.qml")));
    QQuickView view(&engine, nullptr);
    view.setContent(QUrl(), nullptr, component.create());
    QVERIFY2(view.rootObject(), qPrintable(component.errorString()));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QQuickItem *art = view.rootObject();
    const int before = ArtLoader::instance().pending();

    art->setProperty("url", address(script, delay));
    QTRY_VERIFY_WITH_TIMEOUT(showsImage(art) || showsFallback(art), kBoundMs);
    QCOMPARE(showsImage(art), image);
    QCOMPARE(showsFallback(art), !image);
    QTRY_COMPARE(ArtLoader::instance().pending(), before);

    // A later image in the same Art still comes: the loader is not stuck.
    art->setProperty("url", address(QStringLiteral("image"), 10));
    QTRY_VERIFY_WITH_TIMEOUT(showsImage(art), kBoundMs);
}

void TestArtLoading::aGridEndsWhateverTheOrder()
{
    // Forty posters whose replies come in random order, some failing,
    // finishing twice, never ending or vanishing; some posters appear twice
    // (one request each, or one shared by the image cache), and some change
    // address while their first load is on its way, whose late reply then
    // arrives after its cancel.
    QRandomGenerator random(27);
    const QStringList scripts = {QStringLiteral("image"), QStringLiteral("image"), QStringLiteral("image"),
                                 QStringLiteral("fail"),  QStringLiteral("twice"), QStringLiteral("errorOnly"),
                                 QStringLiteral("never"), QStringLiteral("vanish")};
    QStringList urls;
    QList<bool> images;
    for (int i = 0; i < 40; ++i) {
        if (i % 10 == 9) { // the same poster as the one before
            urls.append(urls.last());
            images.append(images.last());
            continue;
        }
        const QString script = scripts.at(int(random.bounded(scripts.size())));
        urls.append(address(script, int(random.bounded(400))));
        images.append(script == QLatin1String("image") || script == QLatin1String("twice"));
    }

    QQmlEngine engine;
    prepareEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Velunaris\n"
                      "Grid { columns: 8; property var urls: []\n"
                      "  Repeater { model: urls.length; Art { objectName: 'poster' + index; width: 40; height: 60;"
                      " url: urls[index] } } }",
                      QUrl(QStringLiteral("qrc:/tests/ArtGridTest.qml")));
    std::unique_ptr<QObject> root(component.createWithInitialProperties({{QStringLiteral("urls"), urls}}));
    QVERIFY2(root, qPrintable(component.errorString()));
    QQuickView view(&engine, nullptr);
    view.setContent(QUrl(), nullptr, root.release());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QList<QQuickItem *> arts;
    for (int i = 0; i < urls.size(); ++i) {
        arts.append(findItem(view.rootObject(), QStringLiteral("poster%1").arg(i)));
        QVERIFY(arts.last());
    }
    // Every fifth poster moves to another address once the first loads are
    // on their way.
    const int asked = m_network ? m_network->requests : 0;
    QTRY_VERIFY(m_network && m_network->requests >= asked + 10);
    for (int i = 0; i < urls.size(); i += 5) {
        const QString late = address(QStringLiteral("image"), int(random.bounded(200)));
        arts[i]->setProperty("url", late);
        images[i] = true;
    }

    const auto allEnded = [&] {
        for (QQuickItem *art : arts)
            if (!showsImage(art) && !showsFallback(art))
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(), kBoundMs);
    for (int i = 0; i < arts.size(); ++i) {
        QVERIFY2(showsImage(arts[i]) == images[i], qPrintable(arts[i]->property("url").toString()));
        QCOMPARE(showsFallback(arts[i]), !images[i]);
    }
    QTRY_COMPARE(ArtLoader::instance().pending(), 0);
}

QTEST_MAIN(TestArtLoading)
#include "tst_art_loading.moc"
