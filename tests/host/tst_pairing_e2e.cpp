// Pairing from end to end: the television's pairing dialog state over the
// real desktop host and reference service shows a code; a browser session
// opens the address of the QR code, signs in, confirms the device with the
// form's token; the television's next poll signs it in.

#include "app_data.h"
#include "device_pairing.h"
#include "service_fixture.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// A browser: its own cookies, the service's authority trusted.
class Browser {
public:
    explicit Browser(const QString &caFile)
    {
        m_ssl = QSslConfiguration::defaultConfiguration();
        m_ssl.addCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem));
        m_network.setCookieJar(new QNetworkCookieJar(&m_network));
    }

    // The page at `url` after redirections: status and text.
    std::pair<int, QString> get(const QUrl &url) { return finish(m_network.get(request(url))); }
    std::pair<int, QString> post(const QUrl &url, const QUrlQuery &form)
    {
        QNetworkRequest req = request(url);
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        req.setRawHeader("Origin", ("https://" + url.authority()).toUtf8());
        return finish(m_network.post(req, form.toString(QUrl::FullyEncoded).toUtf8()));
    }

private:
    QNetworkRequest request(const QUrl &url) const
    {
        QNetworkRequest req(url);
        req.setSslConfiguration(m_ssl);
        return req;
    }
    static std::pair<int, QString> finish(QNetworkReply *reply)
    {
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 20000)) {
            reply->abort();
            reply->deleteLater();
            return {-1, QStringLiteral("no answer within 20 s")};
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString text = QString::fromUtf8(reply->readAll());
        reply->deleteLater();
        return {status, text};
    }

    QNetworkAccessManager m_network;
    QSslConfiguration m_ssl;
};

} // namespace

class TestPairingEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (serverProgram().isEmpty())
            QSKIP("velunaris-server is not built");
        QString why;
        QVERIFY2(m_service.start(&why), qPrintable(why));
    }

    void televisionSignsInFromABrowser()
    {
        QTemporaryDir data;
        host::HostOptions options = m_service.hostOptions(data.path());
        options.platform = QStringLiteral("tv");
        provideNativeChannel(QString::fromLatin1(kNativeChannelName), std::make_shared<host::DesktopHost>(options));
        AppData store;
        waitFor(store.start());
        QVERIFY(!store.user());
        QCOMPARE(store.serviceHost(), m_service.url.host());

        DialogRequest request;
        DevicePairDialogState pairing;
        pairing.setStore(&store);
        pairing.setRequest(&request);
        pairing.start();
        QTRY_COMPARE_WITH_TIMEOUT(pairing.phase(), DevicePairDialogState::Waiting, 20000);
        const QString code = pairing.code();
        QVERIFY(!code.isEmpty());
        const QUrl address(pairing.url());
        QCOMPARE(address.path(), QStringLiteral("/associer"));

        // Not confirmed yet: a poll leaves the dialog open.
        pairing.tick();
        QTRY_VERIFY_WITH_TIMEOUT(!pairing.polling(), 20000);
        QVERIFY(!request.isFinished());

        // The phone opens the QR code's address and is sent to sign in first.
        Browser phone(m_service.caFile);
        auto [status, page] = phone.get(address);
        QCOMPARE(status, 200);
        QVERIFY(page.contains(QStringLiteral("name=\"password\"")));
        const QRegularExpression suiteField(QStringLiteral("name=\"suite\" value=\"([^\"]*)\""));
        const QString suite = suiteField.match(page).captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        QVERIFY2(suite.startsWith(QStringLiteral("/associer")), qPrintable(suite));
        QUrlQuery signIn;
        signIn.addQueryItem(QStringLiteral("username"), m_service.user);
        signIn.addQueryItem(QStringLiteral("password"), m_service.password);
        signIn.addQueryItem(QStringLiteral("suite"), suite);
        std::tie(status, page) = phone.post(m_service.url.resolved(QUrl(QStringLiteral("/connexion"))), signIn);
        QCOMPARE(status, 200);
        // Back on the pairing form, the code filled in.
        QVERIFY(page.contains(QStringLiteral("value=\"") + code + QLatin1Char('"')));
        const QString csrf =
            QRegularExpression(QStringLiteral("name=\"csrf\" value=\"([^\"]+)\"")).match(page).captured(1);
        QVERIFY(!csrf.isEmpty());

        // Without the form's token the confirmation is refused.
        QUrlQuery forged;
        forged.addQueryItem(QStringLiteral("code"), code);
        forged.addQueryItem(QStringLiteral("csrf"), QStringLiteral("x"));
        QCOMPARE(phone.post(m_service.url.resolved(QUrl(QStringLiteral("/associer"))), forged).first, 403);

        QUrlQuery confirm;
        confirm.addQueryItem(QStringLiteral("code"), code);
        confirm.addQueryItem(QStringLiteral("csrf"), csrf);
        std::tie(status, page) = phone.post(m_service.url.resolved(QUrl(QStringLiteral("/associer"))), confirm);
        QCOMPARE(status, 200);
        QVERIFY(page.contains(QStringLiteral("Appareil associé")));

        // The television's next poll signs it in and closes the dialog.
        pairing.tick();
        QTRY_VERIFY_WITH_TIMEOUT(request.isFinished(), 20000);
        QVERIFY(request.result().has_value());
        QVERIFY(store.user());
        QCOMPARE(textOf(*store.user(), "username"), m_service.user);
        QVERIFY(!store.profiles().empty());
    }

private:
    ReferenceService m_service;
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestPairingEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pairing_e2e.moc"
