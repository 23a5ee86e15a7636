// The service across restarts: data kept, demo seeded once, pairing codes that expire, and
// refusals at start (bad options, certificate, newer database).
#include "server_harness.h"

#include <QProcess>
#include <QTest>

#include <sqlite3.h>

class TestServerLifecycle : public QObject {
    Q_OBJECT

private:
    // Runs the server binary to completion with the arguments; returns its exit code.
    static int runToExit(const QStringList &args, QString *errorText = nullptr)
    {
        // The 15-second wait bounds a hung server; on timeout it is killed and waited on again so
        // the child is reaped, and -1 is returned, which never matches the expected exit codes 1
        // or 2.
        QProcess process;
        process.start(QStringLiteral(VELUNARIS_SERVER_BINARY), args);
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        // Standard error is read only after the process has finished, so it holds everything the
        // server wrote before exiting.
        if (errorText)
            *errorText = QString::fromUtf8(process.readAllStandardError());
        return process.exitCode();
    }

private slots:
    // Every test needs the shared certificate and key files, and a failing initTestCase stops the
    // remaining tests from running at all.
    void initTestCase() { QVERIFY(TestCertificates::instance().ok()); }

    // Everything written before a restart is there after it; the demo is seeded only once.
    void restartKeepsData()
    {
        ServerProcess server;
        QString error;
        // With --demo the server seeds a demo account, and demoPassword() returns the password it
        // printed on this start.
        QVERIFY2(server.start({QStringLiteral("--demo")}, &error), qPrintable(error));
        const QString password = server.demoPassword();
        QVERIFY(!password.isEmpty());

        Client client(server.baseUrl());
        QVERIFY(client.login(QStringLiteral("demo"), password));
        // The guillemets and non-ASCII spaces check that UTF-8 text survives storage and comes
        // back unchanged after the restart.
        const QString profile = client.postJson(QStringLiteral("/api/experience.php?action=profile_create"),
                                                QJsonObject{{QStringLiteral("name"), QStringLiteral("Ado « test »")}})
                                    .json().value(QStringLiteral("profile")).toObject().value(QStringLiteral("id")).toString();
        QVERIFY(!profile.isEmpty());
        QCOMPARE(client.postJson(QStringLiteral("/api/user_sync.php?action=toggle_favorite"),
                                 QJsonObject{{QStringLiteral("catalogId"), QStringLiteral("kaiju-tokyo-2160p")},
                                             {QStringLiteral("profileId"), profile}}).status,
                 200);
        // The raw catalog body is kept so its episode streams can be compared with the same record
        // after the restart.
        const QByteArray catalogBefore = client.get(QStringLiteral("/api/catalog/pokemon-1080p")).body;
        // The session token is captured now and replayed on a fresh client later, which proves
        // sessions outlive the process.
        const QString token = client.cookieValue(QStringLiteral("velunaris_session"));
        server.stop();

        // The same ServerProcess object is started again, and the checks below only hold if this
        // start sees the data written before.
        QVERIFY2(server.start({QStringLiteral("--demo")}, &error), qPrintable(error));
        QVERIFY(server.demoPassword().isEmpty()); // nothing printed again
        // Every output line is scanned, not just the demoPassword() result, so a password printed
        // in any form fails the test.
        for (const QString &line : server.outputLines())
            QVERIFY2(!line.contains(password), "password printed twice");
        Client after(server.baseUrl());
        after.setCookie(QStringLiteral("velunaris_session"), token);
        const QJsonObject session = after.get(QStringLiteral("/api/auth.php?action=check_session")).json();
        QCOMPARE(session.value(QStringLiteral("authenticated")), QJsonValue(true));
        const QJsonArray profiles = after.get(QStringLiteral("/api/experience.php?action=profiles")).json()
                                        .value(QStringLiteral("profiles")).toArray();
        // last() assumes the new profile is listed after any profiles that were seeded earlier.
        QCOMPARE(profiles.last().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Ado « test »"));
        // The favorites list must be exactly one entry, which also shows the earlier toggle added
        // the favorite rather than removing it.
        QCOMPARE(after.get(QStringLiteral("/api/user_sync.php?action=get_data&profileId=") + profile).json()
                     .value(QStringLiteral("favorites")).toArray(),
                 QJsonArray{QStringLiteral("kaiju-tokyo-2160p")});
        // Same works and episodes; addresses follow the new port.
        const QJsonObject recordAfter = after.get(QStringLiteral("/api/catalog/pokemon-1080p")).json();
        QCOMPARE(recordAfter.value(QStringLiteral("seasons")).toArray().size(), 3);
        QJsonObject before = QJsonDocument::fromJson(catalogBefore).object();
        // Only the text after the last slash of each streamUrl is compared, because the scheme,
        // host and port change with the new port; for a value ending in "/ep1", section('/', -1)
        // yields "ep1".
        const auto streamIds = [](const QJsonObject &r) {
            QStringList ids;
            for (const auto &season : r.value(QStringLiteral("seasons")).toArray())
                for (const auto &ep : season.toObject().value(QStringLiteral("episodes")).toArray())
                    ids << ep.toObject().value(QStringLiteral("streamUrl")).toString().section(QLatin1Char('/'), -1);
            return ids;
        };
        QCOMPARE(streamIds(recordAfter), streamIds(before));
        // The cover URL must be built from the current base URL, not copied from the previous run.
        QVERIFY(recordAfter.value(QStringLiteral("cover")).toString().startsWith(server.baseUrl()));
        // A brand-new client logging in proves the stored password still verifies after the
        // restart.
        QVERIFY(Client(server.baseUrl()).login(QStringLiteral("demo"), password));

        // The database is in WAL mode with a versioned schema.
        server.stop();
        // The server is stopped first, so the database file is read while no server has it open.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open((server.dataDir() + QStringLiteral("/velunaris.sqlite3")).toUtf8().constData(), &db),
                 SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))), QByteArray("wal"));
        sqlite3_finalize(stmt);
        // A row counts if it stores the raw token or if its token_hash is not exactly 64
        // characters; zero rows means every stored value has that length and none equals the
        // token.
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM sessions WHERE token_hash = ?1 OR length(token_hash) <> 64", -1,
                           &stmt, nullptr);
        const QByteArray raw = token.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding does not depend on raw
        // staying alive.
        sqlite3_bind_text(stmt, 1, raw.constData(), raw.size(), SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(stmt, 0), 0); // tokens are stored hashed only
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }

    // A pairing code stops working after its lifetime, on the page and for the device.
    void pairingCodeExpires()
    {
        ServerProcess server;
        QString error;
        // A one-second lifetime keeps the wait for expiry short.
        QVERIFY2(server.start({QStringLiteral("--pair-lifetime"), QStringLiteral("1")}, &error), qPrintable(error));
        Client user(server.baseUrl());
        // A registered, signed-in user is needed to submit the code on the /associer page.
        QVERIFY(user.registerUser(QStringLiteral("appairage"), QStringLiteral("mot de passe long")));
        Client device(server.baseUrl());
        // The device client holds no session; it only gets a code and a deviceSecret for polling.
        const QJsonObject created =
            device.postJson(QStringLiteral("/api/experience.php?action=pair_create"), QByteArray("{}")).json();
        QCOMPARE(created.value(QStringLiteral("expiresIn")).toInt(), 1);
        // The lambda re-polls with the same deviceSecret, so QTRY can call it repeatedly until the
        // status becomes expired.
        const auto pollState = [&] {
            return device.postJson(QStringLiteral("/api/experience.php?action=pair_poll"),
                                   QJsonObject{{QStringLiteral("deviceSecret"), created.value(QStringLiteral("deviceSecret"))}})
                .json().value(QStringLiteral("status")).toString();
        };
        // Times are whole seconds: the code ends within two of them.
        QTRY_COMPARE_WITH_TIMEOUT(pollState(), QStringLiteral("expired"), 5000);
        // The page is fetched first to obtain the CSRF token that the confirmation form requires.
        const QByteArray page = user.get(QStringLiteral("/associer")).body;
        const Reply confirm = user.postForm(QStringLiteral("/associer"),
                                            {{"code", created.value(QStringLiteral("code")).toString()},
                                             {"csrf", Client::csrfOf(page)}});
        // Status 410 shows the code was recognised but refused as expired, rather than rejected as
        // unknown.
        QCOMPARE(confirm.status, 410);
        QVERIFY(confirm.body.contains("Code expiré"));
        const QJsonObject poll = device.postJson(QStringLiteral("/api/experience.php?action=pair_poll"),
                                                 QJsonObject{{QStringLiteral("deviceSecret"),
                                                              created.value(QStringLiteral("deviceSecret"))}}).json();
        // An expired pairing must not sign the device in, even on a later poll.
        QCOMPARE(poll.value(QStringLiteral("authenticated")), QJsonValue(false));
        QCOMPARE(poll.value(QStringLiteral("status")).toString(), QStringLiteral("expired"));
        // The device's own cookies must not carry a session after the expired pairing.
        QCOMPARE(device.get(QStringLiteral("/api/auth.php?action=check_session")).json()
                     .value(QStringLiteral("authenticated")),
                 QJsonValue(false));
    }

    // Each row gives arguments and the expected exit code: 2 for rejected options, 1 for failures
    // while loading the certificate or key; the literal DATA is replaced in refusedStarts.
    void refusedStarts_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        const auto &certs = TestCertificates::instance();
        // No --key option is given at all.
        QTest::newRow("no key") << QStringList{"--data", "DATA", "--cert", certs.certFile()} << 2;
        // "nowhere" is not an address with a port, so parsing --listen fails.
        QTest::newRow("bad listen") << QStringList{"--data", "DATA", "--cert", certs.certFile(), "--key", certs.keyFile(),
                                                   "--listen", "nowhere"}
                                    << 2;
        // The certificate file passed as the key must fail to load as a private key.
        QTest::newRow("key is not a key") << QStringList{"--data", "DATA", "--cert", certs.certFile(), "--key",
                                                         certs.certFile(), "--listen", "127.0.0.1:0"}
                                          << 1;
        QTest::newRow("missing certificate") << QStringList{"--data", "DATA", "--cert", "/nonexistent.crt", "--key",
                                                            certs.keyFile(), "--listen", "127.0.0.1:0"}
                                             << 1;
    }
    void refusedStarts()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        // Each row gets its own empty data directory, which is removed when the test function
        // returns.
        QTemporaryDir data;
        args.replaceInStrings(QStringLiteral("DATA"), data.path());
        QString stderrText;
        QCOMPARE(runToExit(args, &stderrText), exitCode);
        // Every refusal must also explain itself on standard error.
        QVERIFY(!stderrText.isEmpty());
    }

    // A database written by a newer service is left alone.
    void newerSchemaRefused()
    {
        QTemporaryDir data;
        sqlite3 *db = nullptr;
        // The database file is created before any server has run, so the server finds an existing
        // schema version.
        QCOMPARE(sqlite3_open((data.path() + QStringLiteral("/velunaris.sqlite3")).toUtf8().constData(), &db), SQLITE_OK);
        // user_version is set to 999, a value the server is expected to treat as a newer schema
        // and refuse with exit code 1.
        QCOMPARE(sqlite3_exec(db, "PRAGMA user_version=999", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        const auto &certs = TestCertificates::instance();
        QString stderrText;
        QCOMPARE(runToExit({"--data", data.path(), "--cert", certs.certFile(), "--key", certs.keyFile(), "--listen",
                            "127.0.0.1:0"},
                           &stderrText),
                 1);
        QVERIFY(stderrText.contains(QStringLiteral("plus récente")));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestServerLifecycle)
#include "tst_server_lifecycle.moc"
