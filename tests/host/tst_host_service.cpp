// The desktop host against the reference service: session, storage on
// disk, error messages, web pages, update offers and the TV stubs.

#include "service_fixture.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace velunaris;
using namespace velunaris::testing;

// Stands in for the desktop browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

class TestHostService : public QObject {
    Q_OBJECT

private:
    ReferenceService m_service;
    UrlCatcher m_browser;

    std::unique_ptr<host::DesktopHost> makeHost(const QString &dataDir) const
    {
        return std::make_unique<host::DesktopHost>(m_service.hostOptions(dataDir));
    }

    static json::value checkSession(host::DesktopHost &h)
    {
        return serviceRequest(h, QStringLiteral("/api/auth.php?action=check_session"));
    }

    static bool authenticated(const json::value &reply)
    {
        const json::value *v = reply.is_object() ? reply.get_object().if_contains("authenticated") : nullptr;
        return v && v->is_bool() && v->get_bool();
    }

private slots:
    void initTestCase()
    {
        QString why;
        if (serverProgram().isEmpty())
            QSKIP("velunaris-server is not built");
        QVERIFY2(m_service.start(&why), qPrintable(why));
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    void init() { m_browser.opened.clear(); }

    void optionsFromCommandLineEnvironmentAndFile()
    {
        QTemporaryDir data;
        hostCall(*makeHost(data.path()), QStringLiteral("bootstrap"));
        host::writeJsonFile(data.filePath(QStringLiteral("host.json")),
                            json::value(json::object{{"service", "https://service.example:8443/"}, {"ca", "/etc/velunaris/ca.crt"}}));
        const QString dataOption = QStringLiteral("--data=") + data.path();
        host::HostOptions fromFile = host::hostOptionsFromArguments({QStringLiteral("velunaris"), dataOption});
        QCOMPARE(fromFile.serviceUrl, QUrl(QStringLiteral("https://service.example:8443")));
        QCOMPARE(fromFile.caFile, QStringLiteral("/etc/velunaris/ca.crt"));
        QCOMPARE(fromFile.player.caFile, fromFile.caFile);

        qputenv("VELUNARIS_CA", "/from/env.crt");
        host::HostOptions fromEnv = host::hostOptionsFromArguments({QStringLiteral("velunaris"), dataOption});
        QCOMPARE(fromEnv.caFile, QStringLiteral("/from/env.crt"));

        host::HostOptions fromLine = host::hostOptionsFromArguments(
            {QStringLiteral("velunaris"), dataOption, QStringLiteral("--ca"), QStringLiteral("/from/line.crt"),
             QStringLiteral("--service"), QStringLiteral("https://127.0.0.1:9"), QStringLiteral("--platform"),
             QStringLiteral("tv")});
        qunsetenv("VELUNARIS_CA");
        QCOMPARE(fromLine.caFile, QStringLiteral("/from/line.crt"));
        QCOMPARE(fromLine.serviceUrl, QUrl(QStringLiteral("https://127.0.0.1:9")));
        QCOMPARE(fromLine.platform, QStringLiteral("tv"));
    }

    void sessionSurvivesRestart()
    {
        QTemporaryDir data;
        {
            auto first = makeHost(data.path());
            QVERIFY(!authenticated(checkSession(*first)));
            signIn(*first, m_service.user, m_service.password);
        }
        const QString jar = data.filePath(QStringLiteral("cookies.txt"));
        QVERIFY(QFile::exists(jar));
        QCOMPARE(QFile::permissions(jar) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

        auto second = makeHost(data.path());
        const json::value session = checkSession(*second);
        QVERIFY(authenticated(session));
        QCOMPARE(textOf(session.get_object().at("user").as_object(), "username"), m_service.user);

        serviceRequest(*second, QStringLiteral("/api/auth.php?action=logout"), json::value(json::object()));
        auto third = makeHost(data.path());
        QVERIFY(!authenticated(checkSession(*third)));
    }

    void storedObjectsRoundTrip_data()
    {
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("file");
        QTest::newRow("settings") << "settings.save" << "settings.read" << "settings.json";
        QTest::newRow("cache") << "cache.write" << "cache.read" << "catalog.json";
    }

    void storedObjectsRoundTrip()
    {
        QFETCH(QString, save);
        QFETCH(QString, read);
        QFETCH(QString, file);
        QTemporaryDir data;
        auto h = makeHost(data.path());
        QVERIFY(hostCall(*h, read).is_null());

        const json::value first = J(R"({"preferences":{"playbackSpeed":1.25},"profile:7":"kids","items":[{"id":"é"}]})");
        hostCall(*h, save, json::value(json::object{{"value", first}}));
        QCOMPARE(jsonText(hostCall(*h, read)), jsonText(first));

        // A refused value leaves the stored one whole.
        QCOMPARE(hostFailure(*h, save, J(R"({"value":[1,2]})")), QStringLiteral("Données à enregistrer invalides."));
        const json::value second = J(R"({"preferences":{"playbackSpeed":2}})");
        hostCall(*h, save, json::value(json::object{{"value", second}}));

        // Another host on the same folder (a restart) reads the last value;
        // no temporary file is left beside it.
        h.reset();
        auto again = makeHost(data.path());
        QCOMPARE(jsonText(hostCall(*again, read)), jsonText(second));
        const QStringList files = QDir(data.path()).entryList(QDir::Files | QDir::Hidden);
        for (const auto &name : files)
            QVERIFY2(!name.startsWith(file + QLatin1Char('.')), qPrintable(name));
    }

    // The host starts reading the cached catalog when it is created; a
    // catalog written before the interface reads it is the one it gets.
    void earlyCatalogReadGivesWayToNewerCatalog()
    {
        QTemporaryDir data;
        json::array items;
        for (int i = 0; i < 6000; ++i) // over a megabyte: the large-document path
            items.push_back(json::object{{"id", i}, {"title", "Un titre de film assez long pour grossir le fichier"},
                                         {"description", std::string(150, 'x')}});
        const json::value large(json::object{{"items", items}});
        {
            auto h = makeHost(data.path());
            hostCall(*h, QStringLiteral("cache.write"), json::value(json::object{{"value", large}}));
        }
        QVERIFY(QFileInfo(data.filePath(QStringLiteral("catalog.json"))).size() > (1 << 20));
        {
            auto h = makeHost(data.path());
            QCOMPARE(jsonBytes(hostCall(*h, QStringLiteral("cache.read"))), jsonBytes(large));
        }
        auto h = makeHost(data.path());
        const json::value newer = J(R"({"items":[{"id":"nouveau"}]})");
        hostCall(*h, QStringLiteral("cache.write"), json::value(json::object{{"value", newer}}));
        QCOMPARE(jsonText(hostCall(*h, QStringLiteral("cache.read"))), jsonText(newer));
    }

    // The store hands the host the document its catalog reads: the host
    // writes it as it is, keeps no hold on it once written, and a newer
    // catalog written that way also replaces the early read of the old one.
    void sharedCatalogIsWrittenAsItIs()
    {
        QTemporaryDir data;
        {
            auto h = makeHost(data.path());
            hostCall(*h, QStringLiteral("cache.write"), J(R"({"value":{"items":[{"id":"ancien"}]}})"));
        }
        json::array items;
        for (int i = 0; i < 2000; ++i) // several pieces of the writer's buffer
            items.push_back(json::object{{"id", i}, {"title", "Titre « é » assez long"}, {"description", std::string(40, 'x')}});
        auto shared = std::make_shared<const json::value>(json::object{{"items", items}});
        auto h = makeHost(data.path());
        testing::waitFor(h->writeCatalog(shared));
        QTRY_COMPARE(shared.use_count(), 1L);
        QCOMPARE(jsonBytes(hostCall(*h, QStringLiteral("cache.read"))), jsonBytes(*shared));
        bool refused = false;
        try {
            testing::waitFor(h->writeCatalog(std::make_shared<const json::value>(json::array{1, 2})));
        } catch (const HostError &e) {
            refused = e.message() == QStringLiteral("Données à enregistrer invalides.");
        }
        QVERIFY(refused);
        h.reset();
        auto again = makeHost(data.path());
        QCOMPARE(jsonBytes(hostCall(*again, QStringLiteral("cache.read"))), jsonBytes(*shared));
    }

    void corruptedFilesAreSetAside_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("key"); // bootstrap key, or "" for the method's whole reply
        QTest::addColumn<QByteArray>("garbage");
        const QByteArray cut = "{\"items\": [1, 2,";
        QTest::newRow("settings") << "settings.json" << "settings.read" << "" << cut;
        QTest::newRow("cache") << "catalog.json" << "cache.read" << "" << cut;
        QTest::newRow("favorites") << "favorites.json" << "bootstrap" << "favorites" << cut;
        QTest::newRow("progress") << "progress.json" << "bootstrap" << "progress" << cut;
        // Large catalogs are read a megabyte at a time: a fault past the
        // first piece, or a bad UTF-8 sequence across two pieces, still
        // sets the file aside.
        QByteArray large = "{\"items\": [\"" + QByteArray((1 << 20) + 100, 'a') + "\", 1,";
        QTest::newRow("large cache cut short") << "catalog.json" << "cache.read" << "" << large;
        QByteArray split = "{\"items\": [\"" + QByteArray((1 << 20) - 13, 'a');
        split += "\xC3(\"]}";
        QTest::newRow("large cache, bad UTF-8 across pieces") << "catalog.json" << "cache.read" << "" << split;
    }

    void corruptedFilesAreSetAside()
    {
        QFETCH(QString, file);
        QFETCH(QString, method);
        QFETCH(QString, key);
        QFETCH(QByteArray, garbage);
        QTemporaryDir data;
        {
            QFile f(data.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(garbage);
        }
        auto h = makeHost(data.path());
        const json::value reply = hostCall(*h, method);
        if (key.isEmpty()) {
            QVERIFY(reply.is_null());
        } else {
            const json::value &list = reply.as_object().at(key.toStdString());
            QVERIFY(list.is_array());
            QVERIFY(list.as_array().empty());
        }
        QVERIFY(!QFile::exists(data.filePath(file)));
        const QStringList aside = QDir(data.path()).entryList({file + QStringLiteral(".corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(data.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), garbage);
    }

    void favoritesSavedForBootstrap()
    {
        QTemporaryDir data;
        auto h = makeHost(data.path());
        hostCall(*h, QStringLiteral("favorites.save"), J(R"({"ids":["taxi-1080p",42]})"));
        QCOMPARE(hostFailure(*h, QStringLiteral("favorites.save"), J(R"({"ids":"taxi"})")),
                 QStringLiteral("Liste de favoris invalide."));
        h.reset();
        auto again = makeHost(data.path());
        const json::object boot = hostCall(*again, QStringLiteral("bootstrap")).as_object();
        QCOMPARE(jsonText(boot.at("favorites")), QStringLiteral(R"(["taxi-1080p","42"])"));
        QCOMPARE(textOf(boot, "serviceHost"), QStringLiteral("127.0.0.1"));
        QCOMPARE(textOf(boot, "platform"), QStringLiteral("linux"));
        // The version the build sets, in a form the update feed can order.
        QCOMPARE(textOf(boot, "version"), applicationVersion());
        QCOMPARE(host::compareVersions(applicationVersion(), QStringLiteral("0.0.1")), std::optional<int>(1));
    }

    void refusedCalls_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("arguments"); // "" for none
        QTest::addColumn<QString>("message");
        const QString unavailable = QStringLiteral("Cette fonction n’est pas disponible sur cet appareil.");
        const QString badArguments = QStringLiteral("Arguments invalides pour l’application hôte.");
        QTest::newRow("unknown method") << "camera.open" << "" << unavailable;
        QTest::newRow("names are exact") << "Bootstrap" << "{}" << unavailable;
        QTest::newRow("empty name") << "" << "" << unavailable;
        QTest::newRow("arguments not an object") << "settings.read" << "[1]" << badArguments;
        QTest::newRow("unknown method, arguments not an object") << "camera.open" << "\"x\"" << badArguments;
        QTest::newRow("catalog write without an object") << "cache.write" << "[1]"
                                                         << "Données à enregistrer invalides.";
    }

    void refusedCalls()
    {
        QFETCH(QString, method);
        QFETCH(QString, arguments);
        QFETCH(QString, message);
        QTemporaryDir data;
        auto h = makeHost(data.path());
        std::optional<json::value> args;
        if (!arguments.isEmpty())
            args = J(arguments.toUtf8().constData());
        QCOMPARE(hostFailure(*h, method, std::move(args)), message);
        QVERIFY(!QFile::exists(data.filePath(QStringLiteral("catalog.json"))));
    }

    void errorsBecomeHostErrors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body"); // "" for none
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown resource") << "/api/nothing_here.php" << "" << "Ressource introuvable.";
        QTest::newRow("unknown title") << "/api/catalog/no-such-title" << "" << "Titre introuvable.";
        QTest::newRow("service refusal") << "/api/user_sync.php?action=toggle_favorite"
                                         << R"({"catalogId":"taxi-1080p","profileId":"main"})" << "";
        QTest::newRow("full address") << "https://example.org/api/catalog" << "" << "Requête invalide.";
        QTest::newRow("other host") << "//example.org/api/catalog" << "" << "Requête invalide.";
    }

    void errorsBecomeHostErrors()
    {
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, message);
        QTemporaryDir data;
        auto h = makeHost(data.path());
        json::object args{{"path", toJson(path)}};
        if (!body.isEmpty())
            args["body"] = json::parse(body.toStdString());
        const QString failure = hostFailure(*h, QStringLiteral("request"), json::value(args));
        QVERIFY2(!failure.isEmpty(), "the request should fail");
        if (!message.isEmpty())
            QCOMPARE(failure, message);
        else
            QVERIFY2(!failure.startsWith(QLatin1String("Le service a répondu")), qPrintable(failure));
    }

    void transportFailures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("closed port") << "closed" << "Service injoignable. Vérifiez votre connexion.";
        QTest::newRow("untrusted certificate") << "no-ca"
                                               << "Connexion sécurisée au service impossible : certificat non reconnu.";
        QTest::newRow("unreadable authority") << "bad-ca"
                                              << "Le certificat d’autorité du service est introuvable ou illisible "
                                                 "(missing.crt).";
    }

    void transportFailures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QTemporaryDir data;
        host::HostOptions options = m_service.hostOptions(data.path());
        if (setup == QLatin1String("closed")) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            options.serviceUrl.setPort(probe.serverPort());
            probe.close();
        } else if (setup == QLatin1String("no-ca")) {
            options.caFile.clear();
        } else {
            options.caFile = data.filePath(QStringLiteral("missing.crt"));
        }
        host::DesktopHost h(options);
        QCOMPARE(hostFailure(h, QStringLiteral("request"), J(R"({"path":"/api/catalog"})")), message);
    }

    void openLinkOpensServicePages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        QTest::newRow("proposals") << "/propositions" << true;
        QTest::newRow("pairing with code") << "/associer?code=AB12" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("relative") << "propositions" << false;
        QTest::newRow("other host") << "//example.org/x" << false;
        QTest::newRow("full address") << "https://example.org/" << false;
        QTest::newRow("script scheme") << "javascript:alert(1)" << false;
        QTest::newRow("parent folder") << "/../etc/passwd" << false;
        QTest::newRow("backslash") << "/\\example.org" << false;
        QTest::newRow("control character") << "/admin\n" << false;
    }

    void openLinkOpensServicePages()
    {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        QTemporaryDir data;
        auto h = makeHost(data.path());
        const json::value args(json::object{{"path", toJson(path)}});
        if (valid) {
            QVERIFY(hostCall(*h, QStringLiteral("openLink"), args).is_null());
            QCOMPARE(m_browser.opened.size(), 1);
            QCOMPARE(m_browser.opened.first().toString(), m_service.url.toString() + path);
        } else {
            QCOMPARE(hostFailure(*h, QStringLiteral("openLink"), args), QStringLiteral("Adresse de page invalide."));
            QVERIFY(m_browser.opened.isEmpty());
        }
    }

    void updateOfferAndDownloadPage()
    {
        QTemporaryDir data;
        auto h = makeHost(data.path());
        // The demo service offers 0.7.0 to every platform.
        const json::value offer = hostCall(*h, QStringLiteral("update.check"));
        QVERIFY(offer.is_object());
        QCOMPARE(textOf(offer.as_object(), "version"), QStringLiteral("0.7.0"));
        QVERIFY(!textOf(offer.as_object(), "label").isEmpty());
        hostCall(*h, QStringLiteral("update.action"));
        QCOMPARE(m_browser.opened.size(), 1);
        QCOMPARE(m_browser.opened.first().toString(), m_service.url.toString() + QStringLiteral("/applications"));

        // A version at least as new as the offer gets nothing.
        host::HostOptions options = m_service.hostOptions(data.path());
        options.version = QStringLiteral("0.7.0");
        host::DesktopHost current(options);
        QVERIFY(hostCall(current, QStringLiteral("update.check")).is_null());
        QCOMPARE(hostFailure(current, QStringLiteral("update.action"), std::nullopt),
                 QStringLiteral("Aucune mise à jour n’est proposée pour le moment."));
    }

    // The television layout is about 540 logical pixels high, in quarter
    // steps, never smaller than the screen.
    void televisionScale_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("1080p") << 1080 << 2.0;
        QTest::newRow("2160p") << 2160 << 4.0;
        QTest::newRow("720p") << 720 << 1.25;
        QTest::newRow("1440p") << 1440 << 2.75;
        QTest::newRow("smaller than the layout") << 480 << 1.0;
        QTest::newRow("unknown") << 0 << 1.0;
    }

    void televisionScale()
    {
        QFETCH(int, height);
        QFETCH(qreal, scale);
        QCOMPARE(host::televisionScale(height), scale);
    }

    void scaleOption_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("scale"); // 0: refused
        QTest::newRow("whole") << "2" << 2.0;
        QTest::newRow("decimal point") << "1.5" << 1.5;
        QTest::newRow("decimal comma") << "1,5" << 1.5;
        QTest::newRow("too small") << "0.25" << 0.0;
        QTest::newRow("too large") << "9" << 0.0;
        QTest::newRow("not a number") << "grand" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
    }

    void scaleOption()
    {
        QFETCH(QString, text);
        QFETCH(qreal, scale);
        QCOMPARE(host::scaleFromText(text).value_or(0.0), scale);
    }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("numbers, not texts") << "0.10.0" << "0.9.0" << 1;
        QTest::newRow("pre-release first") << "0.6.0-beta" << "0.6.0" << -1;
        QTest::newRow("next minor") << "0.7.0" << "0.6.0-beta" << 1;
        QTest::newRow("missing part is 0") << "1.2" << "1.2.0" << 0;
        QTest::newRow("same") << "0.6.0-beta" << "0.6.0-beta" << 0;
        QTest::newRow("beta before rc") << "1.0.0-beta" << "1.0.0-rc.1" << -1;
        QTest::newRow("rc numbers") << "1.0.0-rc.10" << "1.0.0-rc.2" << 1;
        QTest::newRow("older patch") << "0.6.0" << "0.6.1" << -1;
        QTest::newRow("leading v") << "v0.8" << "0.7.9" << 1;
    }

    void versionOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(host::compareVersions(a, b), std::optional<int>(order));
        QCOMPARE(host::compareVersions(b, a), std::optional<int>(-order));
    }

    void versionsThatAreNot()
    {
        for (const char *text : {"", "abc", "1..2", "1.x", "-beta", "1.0-", "1.0-rc..1"})
            QVERIFY2(!host::compareVersions(QString::fromLatin1(text), QStringLiteral("1.0")), text);
    }

    void castWithoutSession()
    {
        QTemporaryDir data;
        auto h = makeHost(data.path());
        QCOMPARE(jsonText(hostCall(*h, QStringLiteral("cast.status"))),
                 QStringLiteral("{\"connected\":false,\"suspended\":false}"));
        const QString message = QStringLiteral("Aucune TV n’est connectée.");
        QCOMPARE(hostFailure(*h, QStringLiteral("cast.control"), J(R"({"action":"pause"})")), message);
        QCOMPARE(hostFailure(*h, QStringLiteral("cast.load"), J(R"({"data":{},"autoplay":true})")), message);
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestHostService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_service.moc"
