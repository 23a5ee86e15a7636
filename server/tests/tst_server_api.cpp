// The service's HTTP API over real HTTPS, against one server started with the demo catalog.
#include "server_harness.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUrl>

namespace {

// Each prefix ends with "action=", so the action name is appended directly, and further parameters
// follow with '&'.
const QString kProgress = QStringLiteral("/api/user_sync.php?action=");
const QString kDiscovery = QStringLiteral("/api/discovery.php?action=");
const QString kExperience = QStringLiteral("/api/experience.php?action=");
// Mixes quote characters, an SQL-like fragment, typographic quotes, an HTML tag and entity, a
// printf directive, a backslash and a non-Latin symbol; tests store it and compare what comes
// back, proving texts are kept byte for byte and escaped only when shown as HTML.
const QString kTricky = QStringLiteral("Robert'); DROP TABLE users;-- « l’été » \"guillemets\" <b>&amp;</b> %s \\ ✓");

// Builds an object from name/value pairs of any JSON type, so rows can send numbers, booleans and
// null as well as strings; a repeated name keeps the last value.
QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> entries)
{
    QJsonObject o;
    for (const auto &e : entries)
        o.insert(e.first, e.second);
    return o;
}

} // namespace

// One server, started with --demo in initTestCase, serves every slot; the slots run in declaration
// order, and catalog changes made by the administrator in one test stay visible to the later ones.
class TestServerApi : public QObject {
    Q_OBJECT

private:
    ServerProcess server;
    QString base;
    // Numbers the accounts testeur1, testeur2 and so on; the database lives for the whole run, so
    // reusing a name would be refused as taken.
    int userCounter = 0;
    // Created by the first row of progressRefusals and reused by the others, so every row checks
    // the same empty list.
    std::unique_ptr<Client> refusalClient; // one account for all refused progress changes

    // A new account signed in on a new client.
    std::unique_ptr<Client> newUser(QString *name = nullptr)
    {
        // The password has spaces and a non-ASCII letter and is long enough for registration;
        // nullptr on refusal, which callers catch with QVERIFY.
        auto client = std::make_unique<Client>(base);
        const QString username = QStringLiteral("testeur%1").arg(++userCounter);
        if (!client->registerUser(username, QStringLiteral("mot de passe sûr")))
            return nullptr;
        if (name)
            *name = username;
        return client;
    }

    std::unique_ptr<Client> admin()
    {
        auto client = std::make_unique<Client>(base);
        // Uses the password printed on first start; nullptr when sign-in fails.
        if (!client->login(QStringLiteral("admin"), server.adminPassword()))
            return nullptr;
        return client;
    }

    QJsonObject record(const QString &id)
    {
        // Read by a signed-out client with the id percent-encoded; an unknown id yields the error
        // object, whose fields callers then do not find.
        Client client(base);
        return client.get(QStringLiteral("/api/catalog/") + QString::fromUtf8(QUrl::toPercentEncoding(id))).json();
    }

    QJsonObject data(Client &client, const QString &profile = QStringLiteral("main"))
    {
        // The profile is appended unencoded, so it must be a URL-safe id.
        return client.get(kProgress + QStringLiteral("get_data&profileId=") + profile).json();
    }

private slots:
    void initTestCase()
    {
        QString error;
        // A failure here stops the test program before any test slot runs.
        QVERIFY2(server.start({QStringLiteral("--demo")}, &error), qPrintable(error));
        base = server.baseUrl();
        // Loopback over HTTPS; only the port varies between runs.
        QVERIFY(base.startsWith(QLatin1String("https://127.0.0.1:")));
        QVERIFY(!server.demoPassword().isEmpty());
        QVERIFY(!server.adminPassword().isEmpty());
        QVERIFY(server.demoPassword() != server.adminPassword());
    }

    void cleanupTestCase()
    {
        // Clients are dropped before the server they talk to stops.
        refusalClient.reset();
        server.stop();
    }

    // The list holds about 80 works with the keys the client reads, in the expected types.
    void catalogList()
    {
        // Signed out: the catalog list needs no session.
        Client client(base);
        const Reply reply = client.get(QStringLiteral("/api/catalog"));
        QCOMPARE(reply.status, 200);
        // startsWith lets a charset parameter follow the type.
        QVERIFY(reply.header("Content-Type").startsWith("application/json"));
        const QJsonArray items = reply.json().value(QStringLiteral("items")).toArray();
        QSet<QString> works;
        QSet<QString> ids;
        int fourK = 0, series = 0, newOnes = 0, oldOnes = 0, sagas = 0, elsewhere = 0;
        QSet<QString> sources;
        // Stream paths end with exactly 24 lowercase hexadecimal characters.
        const QRegularExpression streamPath(QStringLiteral("^/stream/[0-9a-f]{24}$"));
        for (const auto &value : items) {
            const QJsonObject e = value.toObject();
            const QString id = e.value(QStringLiteral("id")).toString();
            QVERIFY(!id.isEmpty());
            // Ids are unique across the list.
            QVERIFY2(!ids.contains(id), qPrintable(id));
            ids.insert(id);
            // Keyed by kind, year and title so that several qualities of one work count once; the
            // key "film|1976|Taxi Driver", say, covers both of its versions.
            works.insert(e.value(QStringLiteral("kind")).toString() + QLatin1Char('|') +
                         QString::number(e.value(QStringLiteral("year")).toInt()) + QLatin1Char('|') +
                         e.value(QStringLiteral("title")).toString());
            // These must be JSON strings, never null or missing.
            for (const char *key : {"title", "quality", "sourceFormat", "cover", "backdrop", "description", "audio"})
                QVERIFY2(e.value(QLatin1String(key)).isString(), key);
            // QJsonValue holds every JSON number as a double, so isDouble is the number check.
            QVERIFY(e.value(QStringLiteral("year")).isDouble());
            QVERIFY(e.value(QStringLiteral("addedAt")).isDouble());
            QVERIFY(e.value(QStringLiteral("isNew")).isBool());
            QVERIFY(e.value(QStringLiteral("isAnime")).isBool());
            QVERIFY(e.value(QStringLiteral("genres")).isArray());
            // Covers are absolute addresses on this server's own base.
            QVERIFY(e.value(QStringLiteral("cover")).toString().startsWith(base + QStringLiteral("/images/")));
            // releaseDate may be absent, but when present it is YYYY-MM-DD.
            if (e.contains(QStringLiteral("releaseDate")))
                QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"))
                            .match(e.value(QStringLiteral("releaseDate")).toString())
                            .hasMatch());
            const QString quality = e.value(QStringLiteral("quality")).toString();
            // A quality naming 2160 or 4K counts as 4K.
            if (quality.contains(QLatin1String("2160")) || quality.contains(QLatin1String("4K")))
                ++fourK;
            sources.insert(e.value(QStringLiteral("sourceFormat")).toString());
            // Every entry counts either as new or as old.
            e.value(QStringLiteral("isNew")).toBool() ? ++newOnes : ++oldOnes;
            if (e.contains(QStringLiteral("franchise")))
                ++sagas;
            // Series carry a season count and a status instead of a stream address.
            if (e.value(QStringLiteral("kind")).toString() == QLatin1String("serie")) {
                ++series;
                QVERIFY(e.value(QStringLiteral("seasonCount")).toInt() >= 1);
                QVERIFY(!e.value(QStringLiteral("seriesStatus")).toString().isEmpty());
            } else {
                // Whichever of the three fields holds the film's address is read; missing ones add
                // empty text.
                const QString address = e.value(QStringLiteral("streamUrl")).toString() +
                                        e.value(QStringLiteral("embedUrl")).toString() +
                                        e.value(QStringLiteral("players")).toArray().at(0).toObject()
                                            .value(QStringLiteral("embedUrl")).toString();
                const QUrl url(address);
                QCOMPARE(url.scheme(), QStringLiteral("https"));
                // One demo film keeps its stream on another host, which clients refuse.
                if (id == QLatin1String("le-cri-du-hibou-720p")) {
                    QCOMPARE(url.host(), QStringLiteral("miroir.velunaris.example"));
                    ++elsewhere;
                    continue;
                }
                QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
                QVERIFY2(streamPath.match(url.path()).hasMatch(), qPrintable(address));
            }
        }
        // A range rather than an exact count, and of works rather than ids, so a few catalog edits
        // do not break it.
        QVERIFY2(works.size() >= 75 && works.size() <= 95, qPrintable(QString::number(works.size())));
        // Exactly one film may point elsewhere.
        QCOMPARE(elsewhere, 1);
        QVERIFY(fourK >= 5);
        QVERIFY(series >= 10);
        QVERIFY(newOnes >= 5 && oldOnes >= 20);
        QVERIFY(sagas >= 6);
        // Each of the three source formats must appear at least once.
        for (const char *source : {"WEB-DL", "BluRay", "REMUX"})
            QVERIFY2(sources.contains(QLatin1String(source)), source);
        // Titles hold non-ASCII letters, hence fromUtf8; each is matched against the title part of
        // the work keys built above.
        for (const char *title : {"Taxi", "Taxi 5", "Taxi Driver", "Pokémon", "Rogue One : A Star Wars Story",
                                  "Retour vers le futur II", "Le Dîner"}) {
            bool found = false;
            for (const auto &w : works)
                found = found || w.section(QLatin1Char('|'), 2) == QString::fromUtf8(title);
            QVERIFY2(found, title);
        }
    }

    // Full records: the id asked for, cast, and for series seasons with their episodes.
    void catalogRecords()
    {
        // The 2160p version of a film; its record echoes the id asked for.
        const QJsonObject film = record(QStringLiteral("taxi-driver-2160p"));
        QCOMPARE(film.value(QStringLiteral("id")).toString(), QStringLiteral("taxi-driver-2160p"));
        QVERIFY(film.value(QStringLiteral("streamUrl")).toString().contains(QLatin1String("/stream/")));
        const QJsonArray cast = film.value(QStringLiteral("cast")).toArray();
        QVERIFY(cast.size() >= 3);
        // Cast order is kept, with the lead first and the role beside the name.
        QCOMPARE(cast.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Robert De Niro"));
        QCOMPARE(cast.at(0).toObject().value(QStringLiteral("character")).toString(), QStringLiteral("Travis Bickle"));
        QVERIFY(cast.at(0).toObject().value(QStringLiteral("portrait")).toString().endsWith(QLatin1String(".jpg")));
        QVERIFY(film.value(QStringLiteral("rating")).toDouble() > 0);

        const QJsonObject pokemon = record(QStringLiteral("pokemon-1080p"));
        const QJsonArray seasons = pokemon.value(QStringLiteral("seasons")).toArray();
        // Three seasons with season 0 listed first, while seasonCount is 2: the checks expect the
        // count to leave season 0 out.
        QCOMPARE(seasons.size(), 3);
        QCOMPARE(seasons.at(0).toObject().value(QStringLiteral("season")).toInt(), 0);
        // Index 1 is season 1 here, which must hold more than 12 episodes.
        QVERIFY(seasons.at(1).toObject().value(QStringLiteral("episodes")).toArray().size() > 12);
        QCOMPARE(pokemon.value(QStringLiteral("seasonCount")).toInt(), 2);
        QVERIFY(pokemon.value(QStringLiteral("isAnime")).toBool());
        const QJsonObject episode = seasons.at(1).toObject().value(QStringLiteral("episodes")).toArray().at(0).toObject();
        QCOMPARE(episode.value(QStringLiteral("episode")).toInt(), 1);
        // Episode streams are absolute addresses on this server, like film streams.
        QVERIFY(episode.value(QStringLiteral("streamUrl")).toString().startsWith(base + QStringLiteral("/stream/")));

        // A version holding only part of the episodes says which.
        const QJsonObject partial = record(QStringLiteral("brigade-sud-2160p"));
        // versionEpisodes lists what this version has, and only one season appears.
        QVERIFY(partial.value(QStringLiteral("versionEpisodes")).toArray().size() > 0);
        QCOMPARE(partial.value(QStringLiteral("seasons")).toArray().size(), 1);
    }

    void catalogRecordRefusals_data()
    {
        QTest::addColumn<QString>("path");
        // Three ids of different kinds, all expected to end in the same plain 404 with the same
        // message rather than a 400 or a server error.
        QTest::newRow("unknown") << QStringLiteral("/api/catalog/nothing-here");
        QTest::newRow("sql-like") << QStringLiteral("/api/catalog/") +
                                         QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("x' OR '1'='1")));
        // %2F stays encoded in the path, so the server sees slashes inside the id.
        QTest::newRow("traversal") << QStringLiteral("/api/catalog/..%2F..%2Fetc%2Fpasswd");
    }
    void catalogRecordRefusals()
    {
        QFETCH(QString, path);
        Client client(base);
        const Reply reply = client.get(path);
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.json().value(QStringLiteral("error")).toString(), QStringLiteral("Titre introuvable."));
    }

    void signInRefusals_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        // Rows cover login and register refusals; "DEMO" tests that a name differing from the demo
        // account only by case counts as taken, and "court" falls short of the minimum password
        // length.
        QTest::newRow("wrong password") << "login" << "demo" << "pas le bon mot de passe";
        QTest::newRow("unknown user") << "login" << "personne" << "peu importe";
        QTest::newRow("empty fields") << "login" << "" << "";
        QTest::newRow("short password") << "register" << "nouveau1" << "court";
        QTest::newRow("name taken") << "register" << "DEMO" << "un mot de passe long";
        QTest::newRow("name with space") << "register" << "deux mots" << "un mot de passe long";
    }
    // A refusal is a reply whose "authenticated" is false, with no session cookie.
    void signInRefusals()
    {
        QFETCH(QString, action);
        QFETCH(QString, username);
        QFETCH(QString, password);
        Client client(base);
        const Reply reply = client.postJson(QStringLiteral("/api/auth.php?action=") + action,
                                            obj({{"username", username}, {"password", password}}));
        // A refusal is still status 200: the failure is told in the body.
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json().value(QStringLiteral("authenticated")), QJsonValue(false));
        QVERIFY(!reply.json().value(QStringLiteral("error")).toString().isEmpty());
        // Besides no Set-Cookie, a check_session on the same client confirms that no session was
        // stored.
        QVERIFY(reply.header("Set-Cookie").isEmpty());
        QCOMPARE(client.get(QStringLiteral("/api/auth.php?action=check_session")).json()
                     .value(QStringLiteral("authenticated")),
                 QJsonValue(false));
    }

    void malformedBodies_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        const QString login = QStringLiteral("/api/auth.php?action=login");
        // Each row is rejected on shape: a non-JSON body, truncated JSON, an array, a missing
        // field, a wrong type, null, an unknown issue or an unknown action.
        QTest::newRow("not json") << login << QByteArray("username=demo");
        QTest::newRow("truncated") << login << QByteArray(R"({"username":"demo",)");
        QTest::newRow("array") << login << QByteArray(R"(["demo","x"])");
        QTest::newRow("missing password") << login << QByteArray(R"({"username":"demo"})");
        QTest::newRow("password number") << login << QByteArray(R"({"username":"demo","password":12345678})");
        QTest::newRow("register null name") << QStringLiteral("/api/auth.php?action=register")
                                            << QByteArray(R"({"username":null,"password":"x"})");
        QTest::newRow("report without issue") << kExperience + QStringLiteral("report") << QByteArray(R"({"platform":"linux"})");
        QTest::newRow("report unknown issue") << kExperience + QStringLiteral("report") << QByteArray(R"({"issue":"x"})");
        // pair_poll needs deviceSecret as a string; an object counts as missing.
        QTest::newRow("poll without secret") << kExperience + QStringLiteral("pair_poll") << QByteArray("{}");
        QTest::newRow("poll secret object") << kExperience + QStringLiteral("pair_poll")
                                            << QByteArray(R"({"deviceSecret":{}})");
        QTest::newRow("unknown action") << kExperience + QStringLiteral("dance") << QByteArray("{}");
    }
    void malformedBodies()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // A fresh signed-out client, so the 400 must come from the body check itself.
        Client client(base);
        const Reply reply = client.postJson(path, body);
        QCOMPARE(reply.status, 400);
        QVERIFY(!reply.json().value(QStringLiteral("error")).toString().isEmpty());
    }

    void limitsAndMethods()
    {
        Client client(base);
        // A string of 100 KiB pushes the body past the size limit; the 413 reply is still a JSON
        // object.
        const Reply big = client.postJson(kExperience + QStringLiteral("report"),
                                          QByteArray(R"({"issue":"other","x":")") + QByteArray(100 * 1024, 'a') + "\"}");
        QCOMPARE(big.status, 413);
        QVERIFY(big.isJsonObject());
        // Login accepts POST only: a GET gets 405 with an error text.
        const Reply get = client.get(QStringLiteral("/api/auth.php?action=login"));
        QCOMPARE(get.status, 405);
        QVERIFY(!get.json().value(QStringLiteral("error")).toString().isEmpty());
        QCOMPARE(client.get(QStringLiteral("/api/nothing.php")).status, 404);
    }

    // A script that works by action says that the action is missing, whatever the method,
    // rather than asking for another method.
    void missingAction_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("post");
        // Every action-based script is tried with GET, with POST, and with an empty action.
        for (const char *script : {"user_sync", "auth", "discovery", "experience", "admin"}) {
            const QString path = QStringLiteral("/api/%1.php").arg(QLatin1String(script));
            QTest::addRow("%s GET", script) << path << false;
            QTest::addRow("%s POST", script) << path << true;
            QTest::addRow("%s empty action", script) << path + QStringLiteral("?action=") << false;
        }
        // Other parameters without action count as missing too.
        QTest::newRow("other parameters only") << QStringLiteral("/api/user_sync.php?profileId=main") << false;
    }
    void missingAction()
    {
        QFETCH(QString, path);
        QFETCH(bool, post);
        Client client(base);
        // The POST body is valid empty JSON, so only the missing action can fail.
        const Reply reply = post ? client.postJson(path, QByteArray("{}")) : client.get(path);
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.json().value(QStringLiteral("error")).toString(),
                 QStringLiteral("Action manquante : le paramètre « action » est attendu."));
    }

    // Registration signs in with a hardened cookie; logout ends the session on the server too.
    void sessionLifecycle()
    {
        Client client(base);
        // Surrounding spaces are trimmed: the account is named "session.user".
        const Reply reg = client.postJson(QStringLiteral("/api/auth.php?action=register"),
                                          obj({{"username", "  session.user  "}, {"password", "un mot de passe sûr"}}));
        QCOMPARE(reg.json().value(QStringLiteral("authenticated")), QJsonValue(true));
        const QJsonObject user = reg.json().value(QStringLiteral("user")).toObject();
        QCOMPARE(user.value(QStringLiteral("username")).toString(), QStringLiteral("session.user"));
        QCOMPARE(user.value(QStringLiteral("role")).toString(), QStringLiteral("user"));
        const QByteArray cookie = reg.header("Set-Cookie");
        QVERIFY(cookie.startsWith("velunaris_session="));
        // Every flag must be in the cookie; a missing one names itself in the failure.
        for (const char *flag : {"HttpOnly", "Secure", "SameSite=Lax", "Path=/"})
            QVERIFY2(cookie.contains(flag), flag);
        const QString token = client.cookieValue(QStringLiteral("velunaris_session"));
        // That length matches 32 bytes in base64 without padding: 32 × 8 / 6 = 42.7, rounded up to
        // 43.
        QCOMPARE(token.size(), 43); // 256 random bits

        // check_session names the same user id as the registration reply.
        QCOMPARE(client.get(QStringLiteral("/api/auth.php?action=check_session")).json().value(QStringLiteral("user"))
                     .toObject().value(QStringLiteral("id")),
                 user.value(QStringLiteral("id")));
        const Reply logout = client.postJson(QStringLiteral("/api/auth.php?action=logout"), QByteArray("{}"));
        QCOMPARE(logout.status, 200);
        QCOMPARE(client.get(QStringLiteral("/api/auth.php?action=check_session")).json()
                     .value(QStringLiteral("authenticated")),
                 QJsonValue(false));
        // The old token no longer opens anything.
        Client replay(base);
        replay.setCookie(QStringLiteral("velunaris_session"), token);
        QCOMPARE(replay.get(QStringLiteral("/api/experience.php?action=profiles")).status, 401);
        // The account itself still works, under its trimmed name.
        QVERIFY(Client(base).login(QStringLiteral("session.user"), QStringLiteral("un mot de passe sûr")));
    }

    void signedOutRefusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // Rows for reading actions carry an empty body; the test uses that to choose GET.
        QTest::newRow("get_data") << kProgress + QStringLiteral("get_data&profileId=main") << QByteArray();
        QTest::newRow("toggle_favorite") << kProgress + QStringLiteral("toggle_favorite")
                                         << QByteArray(R"({"catalogId":"taxi-1080p","profileId":"main"})");
        QTest::newRow("update_preferences") << kProgress + QStringLiteral("update_preferences")
                                            << QByteArray(R"({"preferences":{},"profileId":"main"})");
        QTest::newRow("mark_watched") << kProgress + QStringLiteral("mark_watched")
                                      << QByteArray(R"({"profileId":"main","item":{"catalogId":"taxi-1080p"}})");
        QTest::newRow("remove_progress") << kProgress + QStringLiteral("remove_progress")
                                         << QByteArray(R"({"key":"film:taxi-1080p","profileId":"main"})");
        QTest::newRow("series_tracks") << kProgress + QStringLiteral("series_tracks&profileId=main&seriesKey=s")
                                       << QByteArray();
        QTest::newRow("save_series_tracks")
            << kProgress + QStringLiteral("save_series_tracks")
            << QByteArray(R"({"profileId":"main","seriesKey":"s","tracks":{"subtitles":{"off":true}}})");
        QTest::newRow("reset_series_tracks") << kProgress + QStringLiteral("reset_series_tracks")
                                             << QByteArray(R"({"profileId":"main","seriesKey":"s"})");
        QTest::newRow("discovery list") << kDiscovery + QStringLiteral("list&profileId=main") << QByteArray();
        QTest::newRow("follow") << kDiscovery + QStringLiteral("follow")
                                << QByteArray(R"({"catalogId":"taxi-1080p","profileId":"main"})");
        QTest::newRow("profiles") << kExperience + QStringLiteral("profiles") << QByteArray();
        QTest::newRow("profile_create") << kExperience + QStringLiteral("profile_create") << QByteArray(R"({"name":"x"})");
        // Admin actions also answer 401, not 403, when no one is signed in.
        QTest::newRow("admin") << QStringLiteral("/api/admin.php?action=add_episode")
                               << QByteArray(R"({"catalogId":"pokemon-1080p","season":2,"episode":40})");
    }
    void signedOutRefusals()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        Client client(base);
        // Empty body means GET, anything else a JSON POST.
        const Reply reply = body.isEmpty() ? client.get(path) : client.postJson(path, body);
        QCOMPARE(reply.status, 401);
        // Every signed-in action refuses with the same message.
        QCOMPARE(reply.json().value(QStringLiteral("error")).toString(), QStringLiteral("Connecte-toi pour continuer."));
    }

    // Profiles: created names come back byte for byte; blank and oversized names are refused.
    void profiles()
    {
        auto client = newUser();
        QVERIFY(client);
        // A new account has exactly one profile, "main".
        const QJsonArray initial =
            client->get(kExperience + QStringLiteral("profiles")).json().value(QStringLiteral("profiles")).toArray();
        QCOMPARE(initial.size(), 1);
        QCOMPARE(initial.at(0).toObject().value(QStringLiteral("id")), QJsonValue(QStringLiteral("main")));

        const QString name = kTricky.left(39); // names are trimmed: keep the cut off a space
        // The reply names the new profile's id, which must differ from "main".
        const Reply created = client->postJson(kExperience + QStringLiteral("profile_create"), obj({{"name", name}}));
        QCOMPARE(created.status, 200);
        const QString id = created.json().value(QStringLiteral("profile")).toObject().value(QStringLiteral("id")).toString();
        QVERIFY(!id.isEmpty() && id != QLatin1String("main"));
        const QJsonArray listed =
            client->get(kExperience + QStringLiteral("profiles")).json().value(QStringLiteral("profiles")).toArray();
        QCOMPARE(listed.size(), 2);
        // New profiles are listed after "main", and the name comes back unchanged, quotes and
        // markup included.
        QCOMPARE(listed.at(1).toObject().value(QStringLiteral("name")).toString(), name);
        QVERIFY(listed.at(1).toObject().value(QStringLiteral("id")).isString());

        // Blank, 41 characters long, and containing a newline: each is refused with 400.
        for (const QString &bad : {QStringLiteral("   "), QString(41, QLatin1Char('x')), QStringLiteral("a\nb")})
            QCOMPARE(client->postJson(kExperience + QStringLiteral("profile_create"), obj({{"name", bad}})).status, 400);
        // Six more profiles make eight in all: "main", the tricky name and these six; the ninth is
        // refused with 409.
        for (int i = 2; i < 8; ++i)
            QCOMPARE(client->postJson(kExperience + QStringLiteral("profile_create"), obj({{"name", "P"}})).status, 200);
        QCOMPARE(client->postJson(kExperience + QStringLiteral("profile_create"), obj({{"name", "Un de trop"}})).status, 409);
    }

    // A signed-in user cannot read or change another account's profile.
    void otherUsersProfile()
    {
        auto owner = newUser();
        auto intruder = newUser();
        QVERIFY(owner && intruder);
        // The owner's new profile gets a favorite, so it holds data worth protecting.
        const QString id = owner->postJson(kExperience + QStringLiteral("profile_create"), obj({{"name", "Privé"}}))
                               .json().value(QStringLiteral("profile")).toObject().value(QStringLiteral("id")).toString();
        QCOMPARE(owner->postJson(kProgress + QStringLiteral("toggle_favorite"),
                                 obj({{"catalogId", "taxi-1080p"}, {"profileId", id}})).status,
                 200);

        // Each of these answers 403 for a profile of another account, reads and writes alike.
        QCOMPARE(intruder->get(kProgress + QStringLiteral("get_data&profileId=") + id).status, 403);
        QCOMPARE(intruder->get(kDiscovery + QStringLiteral("list&profileId=") + id).status, 403);
        QCOMPARE(intruder->postJson(kProgress + QStringLiteral("toggle_favorite"),
                                    obj({{"catalogId", "taxi-1080p"}, {"profileId", id}})).status,
                 403);
        QCOMPARE(intruder->postJson(kProgress + QStringLiteral("update_preferences"),
                                    obj({{"preferences", QJsonObject{{"reduceMotion", true}}}, {"profileId", id}})).status,
                 403);
        QCOMPARE(intruder->postJson(kProgress + QStringLiteral("remove_progress"),
                                    obj({{"key", "film:taxi-1080p"}, {"profileId", id}})).status,
                 403);
        // The intruder's own "main" is theirs, not the owner's.
        QCOMPARE(data(*intruder).value(QStringLiteral("favorites")).toArray().size(), 0);
        // The owner's data shows only the favorite and empty preferences: the refused update left
        // nothing behind.
        const QJsonObject ownerData = data(*owner, id);
        QCOMPARE(ownerData.value(QStringLiteral("favorites")).toArray(), QJsonArray{QStringLiteral("taxi-1080p")});
        QVERIFY(ownerData.value(QStringLiteral("preferences")).toObject().isEmpty());
    }

    // The list counts works: toggling any version removes every version of the work.
    void favorites()
    {
        auto client = newUser();
        QVERIFY(client);
        const QString toggle = kProgress + QStringLiteral("toggle_favorite");
        // Toggling answers with the new state, true for an added work.
        QCOMPARE(client->postJson(toggle, obj({{"catalogId", "taxi-5-2160p"}, {"profileId", "main"}})).json()
                     .value(QStringLiteral("favorite")),
                 QJsonValue(true));
        QCOMPARE(client->postJson(toggle, obj({{"catalogId", "station-orion-1080p"}, {"profileId", "main"}})).status, 200);
        // Favorites are listed in the order they were added.
        QCOMPARE(data(*client).value(QStringLiteral("favorites")).toArray(),
                 (QJsonArray{QStringLiteral("taxi-5-2160p"), QStringLiteral("station-orion-1080p")}));
        // Another quality of the same work reports false and removes the 2160p entry.
        QCOMPARE(client->postJson(toggle, obj({{"catalogId", "taxi-5-1080p"}, {"profileId", "main"}})).json()
                     .value(QStringLiteral("favorite")),
                 QJsonValue(false));
        QCOMPARE(data(*client).value(QStringLiteral("favorites")).toArray(),
                 QJsonArray{QStringLiteral("station-orion-1080p")});
        // An unknown id is 404; an id that is not a string is 400.
        QCOMPARE(client->postJson(toggle, obj({{"catalogId", "inconnu"}, {"profileId", "main"}})).status, 404);
        QCOMPARE(client->postJson(toggle, obj({{"catalogId", true}, {"profileId", "main"}})).status, 400);
    }

    // Preferences keep their types; a bad value changes nothing.
    void preferences()
    {
        auto client = newUser();
        QVERIFY(client);
        const QString update = kProgress + QStringLiteral("update_preferences");
        // Raw JSON so that 1.0 is sent as written; unknownKey is dropped without failing the
        // change.
        const Reply saved = client->postJson(update, QByteArray(R"({"preferences":{"playbackSpeed":1.0,"subtitleSize":1.25,
            "autoplayNext":false,"subtitleDelayMs":-500,"standardAudio":"original","unknownKey":1},"profileId":"main"})"));
        QCOMPARE(saved.status, 200);
        const Reply read = client->get(kProgress + QStringLiteral("get_data&profileId=main"));
        // Checked in the raw text because QJsonValue cannot tell 1.0 from 1; the service must keep
        // it a decimal.
        QVERIFY2(read.body.contains(R"("playbackSpeed":1.0)"), read.body.constData());
        const QJsonObject prefs = read.json().value(QStringLiteral("preferences")).toObject();
        QCOMPARE(prefs.value(QStringLiteral("subtitleSize")).toDouble(), 1.25);
        QCOMPARE(prefs.value(QStringLiteral("autoplayNext")), QJsonValue(false));
        QCOMPARE(prefs.value(QStringLiteral("subtitleDelayMs")).toInt(), -500);
        QCOMPARE(prefs.value(QStringLiteral("standardAudio")).toString(), QStringLiteral("original"));
        QVERIFY(!prefs.contains(QStringLiteral("unknownKey")));

        // One bad key refuses the whole change.
        const Reply bad = client->postJson(update, QByteArray(R"({"preferences":{"reduceMotion":true,"autoplayNext":"yes"},
            "profileId":"main"})"));
        QCOMPARE(bad.status, 400);
        QVERIFY(!data(*client).value(QStringLiteral("preferences")).toObject().contains(QStringLiteral("reduceMotion")));
        // An array instead of an object is refused.
        QCOMPARE(client->postJson(update, QByteArray(R"({"preferences":[],"profileId":"main"})")).status, 400);
        // A later change merges over what is stored.
        QCOMPARE(client->postJson(update, QByteArray(R"({"preferences":{"reduceMotion":true},"profileId":"main"})")).status,
                 200);
        // The earlier standardAudio survives the later change, so changes merge rather than
        // replace.
        const QJsonObject merged = data(*client).value(QStringLiteral("preferences")).toObject();
        QCOMPARE(merged.value(QStringLiteral("reduceMotion")), QJsonValue(true));
        QCOMPARE(merged.value(QStringLiteral("standardAudio")).toString(), QStringLiteral("original"));
    }

    // The tracks picked for a series, per profile: kept, read back, reset; refused when they are
    // not a choice of tracks, and out of reach of another account.
    void seriesTracks()
    {
        auto client = newUser();
        QVERIFY(client);
        // A series key holding the tricky text tests encoding through the query string and
        // storage.
        const QString key = QStringLiteral("serie|2023|") + kTricky;
        const QString read = kProgress + QStringLiteral("series_tracks&profileId=main&seriesKey=")
                             + QString::fromUtf8(QUrl::toPercentEncoding(key));
        // The value of "tracks", which is null when nothing is kept.
        const auto kept = [&](Client &c, const QString &path) { return c.get(path).json().value(QStringLiteral("tracks")); };
        QCOMPARE(kept(*client, read), QJsonValue(QJsonValue::Null));

        const QJsonObject choice = obj({{"audio", obj({{"lang", "en"}, {"title", "VO « originale »"}, {"forced", false}})},
                                        {"subtitles", obj({{"off", true}})}});
        const QString save = kProgress + QStringLiteral("save_series_tracks");
        QCOMPARE(client->postJson(save, obj({{"profileId", "main"}, {"seriesKey", key}, {"tracks", choice}})).status, 200);
        // The stored choice comes back equal to what was sent, quoted title included.
        QCOMPARE(kept(*client, read), QJsonValue(choice));
        // Another profile of the account, another series: nothing kept.
        const Reply created = client->postJson(kExperience + QStringLiteral("profile_create"), obj({{"name", "Enfants"}}));
        const QString other = created.json().value(QStringLiteral("profile")).toObject().value(QStringLiteral("id")).toString();
        // The same key under the account's new profile reads null.
        QCOMPARE(kept(*client, QString(read).replace(QStringLiteral("profileId=main"), QStringLiteral("profileId=") + other)),
                 QJsonValue(QJsonValue::Null));
        QCOMPARE(kept(*client, kProgress + QStringLiteral("series_tracks&profileId=main&seriesKey=autre")),
                 QJsonValue(QJsonValue::Null));
        // Another account reaches neither the choice nor the profile.
        auto intruder = newUser();
        QVERIFY(intruder);
        // The intruder's own "main" reads null rather than 403, since the profile is theirs.
        QCOMPARE(kept(*intruder, read), QJsonValue(QJsonValue::Null));
        // The owner's other profile is refused to another account.
        QCOMPARE(intruder->get(QString(read).replace(QStringLiteral("profileId=main"), QStringLiteral("profileId=") + other)).status,
                 403);

        // What is not a choice of tracks is refused and changes nothing.
        for (const QByteArray &bad : {QByteArray(R"({"audio":{"off":true}})"), QByteArray(R"({"audio":{"title":"VO"}})"),
                                      QByteArray(R"({"subtitles":{"off":"oui"}})"), QByteArray(R"({})"),
                                      QByteArray(R"("VO")"), QByteArray(R"({"audio":{"lang":"an-extremely-long-code"}})")}) {
            // Subtitles may be off, as saved above, but audio may not; audio needs a language, off
            // must be a boolean, an empty object and a bare string are refused, and so is an
            // over-long language code.
            const QByteArray body = R"({"profileId":"main","seriesKey":"k","tracks":)" + bad + "}";
            QCOMPARE(client->postJson(save, body).status, 400);
        }
        // No seriesKey: 400. Next, no tracks: 400.
        QCOMPARE(client->get(kProgress + QStringLiteral("series_tracks&profileId=main")).status, 400);
        QCOMPARE(client->postJson(save, obj({{"profileId", "main"}, {"seriesKey", key}})).status, 400);
        // After all those refusals the kept choice is unchanged.
        QCOMPARE(kept(*client, read), QJsonValue(choice));

        const QString reset = kProgress + QStringLiteral("reset_series_tracks");
        QCOMPARE(client->postJson(reset, obj({{"profileId", "main"}, {"seriesKey", key}})).status, 200);
        QCOMPARE(kept(*client, read), QJsonValue(QJsonValue::Null));
        // Reset is a write: GET gets 405.
        QCOMPARE(client->get(reset).status, 405);
    }

    // Progress from the player, marking as watched and removal, with texts stored unchanged.
    void progress()
    {
        auto client = newUser();
        QVERIFY(client);
        const QString save = kProgress + QStringLiteral("save_progress");
        // A film at 600.5 s of 7680 s.
        QCOMPARE(client->postJson(save, obj({{"profileId", "main"},
                                             {"item", obj({{"catalogId", "orbite-basse-2160p"},
                                                           {"title", kTricky},
                                                           {"currentTime", 600.5},
                                                           {"duration", 7680}})}}))
                     .status,
                 200);
        // An episode at 2650 s of 2700 s, 98.1 %.
        QCOMPARE(client->postJson(save, obj({{"profileId", "main"},
                                             {"item", obj({{"catalogId", "brigade-sud-1080p"},
                                                           {"season", 2},
                                                           {"episode", 4},
                                                           {"episodeTitle", kTricky},
                                                           {"currentTime", 2650},
                                                           {"duration", 2700}})}}))
                     .status,
                 200);
        QJsonArray list = data(*client).value(QStringLiteral("progress")).toArray();
        QCOMPARE(list.size(), 2);
        // Newest first: the episode saved second leads.
        const QJsonObject episode = list.at(0).toObject(); // newest first
        // Episode keys read series:<id>:s<season>:e<episode>; film keys read film:<id>.
        QCOMPARE(episode.value(QStringLiteral("key")).toString(), QStringLiteral("series:brigade-sud-1080p:s2:e4"));
        QCOMPARE(episode.value(QStringLiteral("type")).toString(), QStringLiteral("serie"));
        QCOMPARE(episode.value(QStringLiteral("season")).toInt(), 2);
        QCOMPARE(episode.value(QStringLiteral("episodeTitle")).toString(), kTricky);
        QVERIFY(episode.value(QStringLiteral("isCompleted")).toBool()); // 98 %
        // Compared as text, which orders timestamps in one fixed-width format.
        QVERIFY(episode.value(QStringLiteral("updatedAt")).toString() >
                list.at(1).toObject().value(QStringLiteral("updatedAt")).toString());
        const QJsonObject film = list.at(1).toObject();
        QCOMPARE(film.value(QStringLiteral("key")).toString(), QStringLiteral("film:orbite-basse-2160p"));
        QCOMPARE(film.value(QStringLiteral("title")).toString(), kTricky);
        QCOMPARE(film.value(QStringLiteral("currentTime")).toDouble(), 600.5);
        // 600.5 / 7680 × 100 = 7.819.
        QVERIFY(qAbs(film.value(QStringLiteral("percentage")).toDouble() - 7.819) < 0.01);
        // A film has no season key at all, not even null.
        QVERIFY(!film.contains(QStringLiteral("season")));
        // No cover was sent, so the service filled one from the catalog.
        QVERIFY(film.value(QStringLiteral("cover")).toString().startsWith(base + QStringLiteral("/images/")));

        // Marking a film watched, as the detail page sends it.
        const Reply watched = client->postJson(kProgress + QStringLiteral("mark_watched"),
                                               obj({{"profileId", "main"},
                                                    {"item", obj({{"catalogId", "orbite-basse-2160p"},
                                                                  {"title", "Orbite basse"},
                                                                  {"cover", "https://ailleurs/c.jpg"},
                                                                  {"type", "film"},
                                                                  {"episodeTitle", ""}})}}));
        QCOMPARE(watched.status, 200);
        list = data(*client).value(QStringLiteral("progress")).toArray();
        // Marking moves the film to the front, at 100 % and with the cover the client sent.
        QCOMPARE(list.at(0).toObject().value(QStringLiteral("isCompleted")), QJsonValue(true));
        QCOMPARE(list.at(0).toObject().value(QStringLiteral("percentage")).toDouble(), 100.0);
        QCOMPARE(list.at(0).toObject().value(QStringLiteral("cover")).toString(), QStringLiteral("https://ailleurs/c.jpg"));

        // A whole series: every episode of the version.
        QCOMPARE(client->postJson(kProgress + QStringLiteral("mark_watched"),
                                  QByteArray(R"({"profileId":"main","item":{"catalogId":"dernier-service-1080p",
                                  "title":"Dernier Service","cover":"","type":"serie","season":null,"episode":null,
                                  "episodeTitle":""}})")).status,
                 200);
        list = data(*client).value(QStringLiteral("progress")).toArray();
        // That version has 8 episodes: 2 earlier entries plus 8.
        QCOMPARE(list.size(), 2 + 8);

        const Reply removed = client->postJson(kProgress + QStringLiteral("remove_progress"),
                                               obj({{"key", "film:orbite-basse-2160p"}, {"profileId", "main"}}));
        // One entry removed, leaving 10 - 1 = 9.
        QCOMPARE(removed.json().value(QStringLiteral("removed")).toInt(), 1);
        list = data(*client).value(QStringLiteral("progress")).toArray();
        QCOMPARE(list.size(), 9);
    }

    void progressRefusals_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<int>("status");
        // Rows give the item, the action and the expected status; each breaks one rule: missing,
        // negative or textual time, a season without episode, a percentage above 100, an unknown
        // title, a fractional episode, or an item that is not an object.
        QTest::newRow("no current time") << "save_progress" << QByteArray(R"({"catalogId":"taxi-1080p"})") << 400;
        QTest::newRow("negative time") << "save_progress" << QByteArray(R"({"catalogId":"taxi-1080p","currentTime":-1})") << 400;
        QTest::newRow("text time") << "save_progress" << QByteArray(R"({"catalogId":"taxi-1080p","currentTime":"10"})") << 400;
        QTest::newRow("series without episode") << "save_progress"
                                                << QByteArray(R"({"catalogId":"pokemon-1080p","currentTime":5,"season":1})")
                                                << 400;
        QTest::newRow("percentage above 100") << "save_progress"
                                              << QByteArray(R"({"catalogId":"taxi-1080p","currentTime":5,"percentage":140})")
                                              << 400;
        QTest::newRow("unknown title") << "mark_watched" << QByteArray(R"({"catalogId":"inconnu"})") << 404;
        QTest::newRow("half episode") << "mark_watched" << QByteArray(R"({"catalogId":"pokemon-1080p","season":1})") << 400;
        QTest::newRow("fractional episode") << "mark_watched"
                                            << QByteArray(R"({"catalogId":"pokemon-1080p","season":1,"episode":1.5})")
                                            << 400;
        QTest::newRow("item not object") << "mark_watched" << QByteArray(R"("taxi-1080p")") << 400;
    }
    // Refused progress changes leave the list as it was.
    void progressRefusals()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, item);
        QFETCH(int, status);
        // Created on the first row only; later rows reuse it.
        if (!refusalClient)
            refusalClient = newUser();
        Client *client = refusalClient.get();
        QVERIFY(client);
        const Reply reply =
            client->postJson(kProgress + action, QByteArray(R"({"profileId":"main","item":)") + item + "}");
        QCOMPARE(reply.status, status);
        QVERIFY(reply.json().contains(QStringLiteral("error")));
        // The list stays empty after every refusal: nothing is written in part.
        QCOMPARE(data(*client).value(QStringLiteral("progress")).toArray().size(), 0);
    }

    // Following a work, then new episodes and qualities from the administrator notify it.
    void followsAndNotifications()
    {
        auto client = newUser();
        auto adminClient = admin();
        QVERIFY(client && adminClient);
        // The follow is on the 2160p version; episodes below are added to the 1080p one.
        QCOMPARE(client->postJson(kDiscovery + QStringLiteral("follow"),
                                  obj({{"catalogId", "station-orion-2160p"}, {"profileId", "main"}})).status,
                 200);
        QCOMPARE(client->get(kDiscovery + QStringLiteral("list&profileId=main")).json().value(QStringLiteral("follows"))
                     .toArray(),
                 QJsonArray{QStringLiteral("station-orion-2160p")});

        // A regular user cannot add episodes.
        QCOMPARE(client->postJson(QStringLiteral("/api/admin.php?action=add_episode"),
                                  obj({{"catalogId", "station-orion-1080p"}, {"season", 1}, {"episode", 17}})).status,
                 403);
        const QString addEpisode = QStringLiteral("/api/admin.php?action=add_episode");
        // Episode 17 with the tricky title, then episode 1 of season 2.
        QCOMPARE(adminClient->postJson(addEpisode, obj({{"catalogId", "station-orion-1080p"}, {"season", 1},
                                                        {"episode", 17}, {"title", kTricky}})).status,
                 200);
        QCOMPARE(adminClient->postJson(addEpisode, obj({{"catalogId", "station-orion-1080p"}, {"season", 2},
                                                        {"episode", 1}})).status,
                 200);
        // Adding the same episode twice is 409.
        QCOMPARE(adminClient->postJson(addEpisode, obj({{"catalogId", "station-orion-1080p"}, {"season", 2},
                                                        {"episode", 1}})).status,
                 409);
        // A new 720p version of the same work.
        QCOMPARE(adminClient->postJson(QStringLiteral("/api/admin.php?action=add_version"),
                                       obj({{"catalogId", "station-orion-1080p"}, {"quality", "720p"},
                                            {"sourceFormat", "HDTV"}})).status,
                 200);

        QJsonObject list = client->get(kDiscovery + QStringLiteral("list&profileId=main")).json();
        QJsonArray notes = list.value(QStringLiteral("notifications")).toArray();
        // One notification gathers both new episodes and the new quality; the refused duplicate
        // does not count, hence 2.
        QCOMPARE(notes.size(), 1);
        QJsonObject note = notes.at(0).toObject();
        QCOMPARE(note.value(QStringLiteral("catalogId")).toString(), QStringLiteral("station-orion-2160p"));
        QCOMPARE(note.value(QStringLiteral("title")).toString(), QStringLiteral("Station Orion"));
        QCOMPARE(note.value(QStringLiteral("episodes")).toInt(), 2);
        QCOMPARE(note.value(QStringLiteral("qualities")).toArray(), QJsonArray{QStringLiteral("720p")});
        // A null readAt means unread.
        QVERIFY(note.value(QStringLiteral("readAt")).isNull());
        // The new episode appears last in the first listed season, with its title kept unchanged.
        const QJsonObject recordNow = record(QStringLiteral("station-orion-1080p"));
        QCOMPARE(recordNow.value(QStringLiteral("seasons")).toArray().at(0).toObject().value(QStringLiteral("episodes"))
                     .toArray().last().toObject().value(QStringLiteral("title")).toString(),
                 kTricky);

        // Reading marks it; another profile's id or an unknown id is refused.
        const QJsonValue id = note.value(QStringLiteral("id"));
        // The id is sent here as text of its number; the other account below sends it as a number.
        QCOMPARE(client->postJson(kDiscovery + QStringLiteral("read"),
                                  obj({{"id", QString::number(id.toInt())}, {"profileId", "main"}})).status,
                 200);
        note = client->get(kDiscovery + QStringLiteral("list&profileId=main")).json().value(QStringLiteral("notifications"))
                   .toArray().at(0).toObject();
        // Reading sets readAt to a non-empty text.
        QVERIFY(!note.value(QStringLiteral("readAt")).toString().isEmpty());
        auto other = newUser();
        // Another account using the same id gets 404, not 403.
        QCOMPARE(other->postJson(kDiscovery + QStringLiteral("read"), obj({{"id", id}, {"profileId", "main"}})).status, 404);

        // A new addition after reading starts a new notification.
        QCOMPARE(adminClient->postJson(addEpisode, obj({{"catalogId", "station-orion-1080p"}, {"season", 2},
                                                        {"episode", 2}})).status,
                 200);
        notes = client->get(kDiscovery + QStringLiteral("list&profileId=main")).json().value(QStringLiteral("notifications"))
                    .toArray();
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes.at(0).toObject().value(QStringLiteral("episodes")).toInt(), 1);

        // Unfollowing through another version of the work ends the follow.
        QCOMPARE(client->postJson(kDiscovery + QStringLiteral("unfollow"),
                                  obj({{"catalogId", "station-orion-1080p"}, {"profileId", "main"}})).status,
                 200);
        QVERIFY(client->get(kDiscovery + QStringLiteral("list&profileId=main")).json().value(QStringLiteral("follows"))
                    .toArray().isEmpty());
    }

    // The demo account starts with history, follows and an unread notification.
    void demoAccount()
    {
        Client demo(base);
        QVERIFY(demo.login(QStringLiteral("demo"), server.demoPassword()));
        const QJsonObject d = data(demo);
        // The seeded data: at least two favorites and two progress entries.
        QVERIFY(d.value(QStringLiteral("favorites")).toArray().size() >= 2);
        QVERIFY(d.value(QStringLiteral("progress")).toArray().size() >= 2);
        const QJsonObject discovery = demo.get(kDiscovery + QStringLiteral("list&profileId=main")).json();
        QVERIFY(!discovery.value(QStringLiteral("follows")).toArray().isEmpty());
        bool unread = false;
        for (const auto &n : discovery.value(QStringLiteral("notifications")).toArray())
            unread = unread || n.toObject().value(QStringLiteral("readAt")).isNull();
        // At least one notification must still be unread.
        QVERIFY(unread);
        // The demo account is a plain user, not an administrator.
        QCOMPARE(demo.get(QStringLiteral("/api/auth.php?action=check_session")).json().value(QStringLiteral("user"))
                     .toObject().value(QStringLiteral("role")).toString(),
                 QStringLiteral("user"));
    }

    // Pairing: the device polls, a signed-in user confirms on /associer, the device gets a session.
    void pairing()
    {
        Client device(base);
        // Created by a signed-out client.
        const QJsonObject created = device.postJson(kExperience + QStringLiteral("pair_create"), QByteArray("{}")).json();
        const QString code = created.value(QStringLiteral("code")).toString();
        const QString secret = created.value(QStringLiteral("deviceSecret")).toString();
        // Six characters drawn from uppercase letters and digits 2 to 9.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Z2-9]{6}$")).match(code).hasMatch());
        QVERIFY(secret.size() >= 40);
        // The address leads to the confirmation page for this code.
        QCOMPARE(created.value(QStringLiteral("url")).toString(), base + QStringLiteral("/associer?code=") + code);
        const QString poll = kExperience + QStringLiteral("pair_poll");
        // Until someone confirms, polling answers pending.
        QCOMPARE(device.postJson(poll, obj({{"deviceSecret", secret}})).json().value(QStringLiteral("status")).toString(),
                 QStringLiteral("pending"));

        // Signed out, the page sends the user to sign in and back.
        Client phone(base);
        // The return path is percent-encoded into suite: "/associer?code=" becomes
        // "%2Fassocier%3Fcode%3D" before the code.
        const Reply redirect = phone.get(QStringLiteral("/associer?code=") + code);
        QCOMPARE(redirect.status, 303);
        QCOMPARE(QString::fromUtf8(redirect.header("Location")),
                 QStringLiteral("/connexion?suite=%2Fassocier%3Fcode%3D") + code);
        // The sign-in form honours suite and sends the user back there with 303.
        const Reply signIn = phone.postForm(QStringLiteral("/connexion"),
                                            {{"username", "demo"}, {"password", server.demoPassword()},
                                             {"suite", "/associer?code=" + code}});
        QCOMPARE(signIn.status, 303);
        QCOMPARE(QString::fromUtf8(signIn.header("Location")), QStringLiteral("/associer?code=") + code);

        // A lowercase code is accepted.
        const Reply page = phone.get(QStringLiteral("/associer?code=") + code.toLower());
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains(code.toUtf8()));
        // The page shows the code but never the device's secret.
        QVERIFY(!page.body.contains(secret.toUtf8()));
        const QString csrf = Client::csrfOf(page.body);
        QVERIFY(!csrf.isEmpty());

        // Without the form token, or from another site, nothing is confirmed.
        QCOMPARE(phone.postForm(QStringLiteral("/associer"), {{"code", code}}).status, 403);
        // With the token but another site's Origin, still 403.
        QCOMPARE(phone.postForm(QStringLiteral("/associer"), {{"code", code}, {"csrf", csrf}},
                                {{"Origin", "https://evil.example"}}).status,
                 403);
        // A code that matches no pairing is 404.
        QCOMPARE(phone.postForm(QStringLiteral("/associer"), {{"code", "ZZZZZZ"}, {"csrf", csrf}}).status, 404);
        // None of those attempts signed the device in.
        QCOMPARE(device.postJson(poll, obj({{"deviceSecret", secret}})).json().value(QStringLiteral("authenticated")),
                 QJsonValue(false));

        // A dash in the middle of the code is accepted too.
        const Reply confirmed = phone.postForm(QStringLiteral("/associer"), {{"code", code.left(3) + "-" + code.mid(3)},
                                                                              {"csrf", csrf}});
        QCOMPARE(confirmed.status, 200);
        QVERIFY(confirmed.body.contains("Appareil associé"));
        QVERIFY(!confirmed.body.contains(secret.toUtf8()));

        const Reply done = device.postJson(poll, obj({{"deviceSecret", secret}}));
        QCOMPARE(done.json().value(QStringLiteral("authenticated")), QJsonValue(true));
        // The device receives its session cookie, HttpOnly, in the poll reply.
        QVERIFY(done.header("Set-Cookie").contains("HttpOnly"));
        // That session belongs to the account that confirmed.
        QCOMPARE(device.get(QStringLiteral("/api/auth.php?action=check_session")).json().value(QStringLiteral("user"))
                     .toObject().value(QStringLiteral("username")).toString(),
                 QStringLiteral("demo"));
        // The pairing is used up.
        Client replay(base);
        // A fresh client with the same secret sees unknown: the pairing is spent.
        QCOMPARE(replay.postJson(poll, obj({{"deviceSecret", secret}})).json().value(QStringLiteral("status")).toString(),
                 QStringLiteral("unknown"));
        // The code can no longer be confirmed either.
        QCOMPARE(phone.postForm(QStringLiteral("/associer"), {{"code", code}, {"csrf", csrf}}).status, 404);
    }

    void report()
    {
        auto client = newUser();
        QVERIFY(client);
        // A full report with zero season and episode and the tricky note.
        const QJsonObject body = obj({{"catalogId", "taxi-1080p"}, {"season", 0}, {"episode", 0},
                                      {"droppedFrames", 12}, {"platform", "linux"}, {"version", "0.6.0-beta"},
                                      {"note", kTricky}, {"issue", "buffering"}});
        const Reply reply = client->postJson(kExperience + QStringLiteral("report"), body);
        QCOMPARE(reply.status, 200);
        const QString reference = reply.json().value(QStringLiteral("reference")).toString();
        // The reference is VEL-, eight digits, a dash and six characters from uppercase letters
        // and digits 2 to 9.
        QVERIFY2(QRegularExpression(QStringLiteral("^VEL-\\d{8}-[A-Z2-9]{6}$")).match(reference).hasMatch(),
                 qPrintable(reference));
        // Signed out too.
        Client anonymous(base);
        // Reports are accepted signed out as well.
        QCOMPARE(anonymous.postJson(kExperience + QStringLiteral("report"), obj({{"issue", "other"}})).status, 200);

        auto adminClient = admin();
        QVERIFY(adminClient);
        const Reply page = adminClient->get(QStringLiteral("/admin"));
        QCOMPARE(page.status, 200);
        // The administration page lists the reference.
        QVERIFY(page.body.contains(reference.toUtf8()));
    }

    void mediaTracks()
    {
        Client client(base);
        const QString stream = record(QStringLiteral("taxi-driver-1080p")).value(QStringLiteral("streamUrl")).toString();
        // The file id is the last path segment of the stream address.
        const QString fileId = stream.section(QLatin1Char('/'), -1);
        // The id is sent upper-cased; the segments test shows it read as lowercase.
        const QJsonObject tracks = client.get(QStringLiteral("/api/media_tracks.php?id=") + fileId.toUpper()).json();
        // The test video has no readable header: the record's duration (1h54) is used.
        QCOMPARE(tracks.value(QStringLiteral("duration")).toDouble(), 6840.0);
        const QJsonArray audio = tracks.value(QStringLiteral("audio_tracks")).toArray();
        // One audio track only for this version.
        QCOMPARE(audio.size(), 1); // VOSTFR: original language only
        QCOMPARE(audio.at(0).toObject().value(QStringLiteral("language")).toString(), QStringLiteral("eng"));
        bool forcedFrench = false;
        for (const auto &t : tracks.value(QStringLiteral("subtitle_tracks")).toArray())
            forcedFrench = forcedFrench || t.toObject().value(QStringLiteral("forced")).toBool();
        QVERIFY(forcedFrench);
        // A well-formed but unknown id is 404; a malformed one is 400.
        QCOMPARE(client.get(QStringLiteral("/api/media_tracks.php?id=0123456789abcdef01234567")).status, 404);
        QCOMPARE(client.get(QStringLiteral("/api/media_tracks.php?id=../../x")).status, 400);
    }

    // The parts to skip of a file: none from the test video (it has no chapters), the
    // administrator's list once set, the chapters again once it is forgotten.
    void mediaSegments()
    {
        Client client(base);
        const QString fileId =
            record(QStringLiteral("taxi-driver-1080p")).value(QStringLiteral("streamUrl")).toString().section(QLatin1Char('/'), -1);
        const QString path = QStringLiteral("/api/media_segments.php?id=");
        QJsonObject reply = client.get(path + fileId.toUpper()).json();
        // The reply echoes the id in lowercase even though it was asked for in uppercase.
        QCOMPARE(reply.value(QStringLiteral("id")).toString(), fileId.toLower());
        QCOMPARE(reply.value(QStringLiteral("source")).toString(), QStringLiteral("none"));
        QCOMPARE(reply.value(QStringLiteral("segments")).toArray().size(), 0);

        const QString set = QStringLiteral("/api/admin.php?action=set_segments");
        auto user = newUser();
        auto adminClient = admin();
        QVERIFY(user && adminClient);
        // Only administrators may set segments.
        QCOMPARE(user->postJson(set, obj({{"fileId", fileId}, {"segments", "intro=1-4"}})).status, 403);
        // Segments are written "kind=start-end", comma separated; the reply lists intro first
        // although it was sent second, ordered by start.
        QCOMPARE(adminClient->postJson(set, obj({{"fileId", fileId}, {"segments", "credits=1290-1380,intro=62-151.5"}})).status,
                 200);
        reply = client.get(path + fileId).json();
        QCOMPARE(reply.value(QStringLiteral("source")).toString(), QStringLiteral("admin"));
        const QJsonArray segments = reply.value(QStringLiteral("segments")).toArray();
        QCOMPARE(segments.size(), 2);
        // Whole-number starts come back as numbers equal to 62.0.
        QCOMPARE(segments.at(0).toObject(),
                 (QJsonObject{{"kind", "intro"}, {"start", 62.0}, {"end", 151.5}}));
        QCOMPARE(segments.at(1).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("credits"));

        // Refused lists change nothing.
        for (const char *bad : {"pub=0-10", "intro=20-10", "intro=0-10,", "intro"})
            QCOMPARE(adminClient->postJson(set, obj({{"fileId", fileId}, {"segments", bad}})).status, 400);
        // An unknown file is 404 even with an empty list.
        QCOMPARE(adminClient->postJson(set, obj({{"fileId", "0123456789abcdef01234567"}, {"segments", ""}})).status, 404);
        // The two segments survive every refusal.
        QCOMPARE(client.get(path + fileId).json().value(QStringLiteral("segments")).toArray().size(), 2);

        // Null forgets the administrator's list, and the source falls back to none.
        QCOMPARE(adminClient->postJson(set, obj({{"fileId", fileId}, {"segments", QJsonValue::Null}})).status, 200);
        QCOMPARE(client.get(path + fileId).json().value(QStringLiteral("source")).toString(), QStringLiteral("none"));

        QCOMPARE(client.get(path + QStringLiteral("0123456789abcdef01234567")).status, 404);
        QCOMPARE(client.get(path + QStringLiteral("../../x")).status, 400);
        // No id at all is 400.
        QCOMPARE(client.get(QStringLiteral("/api/media_segments.php")).status, 400);
    }

    void updateFeed_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("offered");
        // A suffixed version comes before the same version without one, so 0.6.0-beta is offered
        // 0.7.0; an equal or newer client is offered nothing.
        QTest::newRow("beta gets the release") << "platform=linux&version=0.6.0-beta" << "0.7.0";
        QTest::newRow("same version") << "platform=windows&version=0.7.0" << "";
        QTest::newRow("newer client") << "platform=linux&version=1.2" << "";
    }
    void updateFeed()
    {
        QFETCH(QString, query);
        QFETCH(QString, offered);
        Client client(base);
        const Reply reply = client.get(QStringLiteral("/api/update.php?") + query);
        QCOMPARE(reply.status, 200);
        const QJsonObject offer = reply.json();
        QCOMPARE(offer.value(QStringLiteral("version")).toString(), offered);
        if (!offered.isEmpty()) {
            for (const char *key : {"label", "versionName", "notes"})
                QVERIFY2(!offer.value(QLatin1String(key)).toString().isEmpty(), key);
        } else {
            // No offer means an empty object.
            QVERIFY(offer.isEmpty());
        }
        // A query without version is refused.
        QCOMPARE(client.get(QStringLiteral("/api/update.php?platform=linux")).status, 400);
    }

    // Streams: any known id serves the demo video, with ranges.
    void streams()
    {
        Client client(base);
        // This record's address sits in its first player's embedUrl.
        const QString stream = record(QStringLiteral("le-chant-des-baleines-1080p")).value(QStringLiteral("players"))
                                   .toArray().at(0).toObject().value(QStringLiteral("embedUrl")).toString();
        const QString path = QUrl(stream).path();
        const QByteArray video = server.videoBytes();

        const Reply whole = client.get(path);
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.header("Accept-Ranges"), QByteArray("bytes"));
        QCOMPARE(whole.header("Content-Type"), QByteArray("video/mp4"));
        // Byte-for-byte equal to the file written by the harness.
        QVERIFY(whole.body == video);

        // Ranges are inclusive: 1000-1999 is 1000 bytes, and the total after the slash is the full
        // size, 204817.
        const Reply part = client.get(path, {{"Range", "bytes=1000-1999"}});
        QCOMPARE(part.status, 206);
        QCOMPARE(part.header("Content-Range"), QByteArray("bytes 1000-1999/") + QByteArray::number(video.size()));
        QVERIFY(part.body == video.mid(1000, 1000));
        // A suffix range returns the last 100 bytes.
        const Reply tail = client.get(path, {{"Range", "bytes=-100"}});
        QCOMPARE(tail.status, 206);
        QVERIFY(tail.body == video.right(100));
        // A start past the end is 416.
        const Reply beyond = client.get(path, {{"Range", "bytes=99999999-"}});
        QCOMPARE(beyond.status, 416);

        // HEAD reports the full length without sending the body.
        const Reply head = client.head(path);
        QCOMPARE(head.status, 200);
        QCOMPARE(head.header("Content-Length"), QByteArray::number(video.size()));

        // An unknown well-formed id and a short id both get 404.
        QCOMPARE(client.get(QStringLiteral("/stream/0123456789abcdef01234567")).status, 404);
        QCOMPARE(client.get(QStringLiteral("/stream/12345")).status, 404);
        // The dl path serves the same id as a download attachment.
        const Reply download = client.get(QStringLiteral("/stream/dl/") + path.section(QLatin1Char('/'), -1));
        QCOMPARE(download.status, 200);
        QVERIFY(download.header("Content-Disposition").startsWith("attachment"));
    }

    void images()
    {
        Client client(base);
        const Reply poster = client.get(QStringLiteral("/images/poster-taxi.jpg"));
        QCOMPARE(poster.status, 200);
        QCOMPARE(poster.header("Content-Type"), QByteArray("image/jpeg"));
        // The body starts with the bytes the harness wrote.
        QVERIFY(poster.body.startsWith("\xff\xd8"));
        // Missing, traversal through an encoded slash, hidden, wrongly suffixed and fully encoded
        // traversal paths: all 404.
        for (const char *path : {"/images/missing.jpg", "/images/..%2Fdemo.mp4", "/images/.hidden.jpg",
                                 "/images/poster-taxi.jpg.exe", "/images/%2e%2e%2f%2e%2e%2fetc%2fpasswd"})
            QCOMPARE(client.get(QLatin1String(path)).status, 404);
    }

    // Web pages: French, escaped, and the administration reserved to administrators.
    void pages()
    {
        Client visitor(base);
        // Each public page is HTML in French with a restrictive Content-Security-Policy.
        for (const char *path : {"/", "/uploads", "/applications", "/propositions", "/connexion"}) {
            const Reply page = visitor.get(QLatin1String(path));
            QCOMPARE(page.status, 200);
            QVERIFY(page.header("Content-Type").startsWith("text/html"));
            QVERIFY(page.body.contains("lang=\"fr\""));
            QVERIFY(page.header("Content-Security-Policy").contains("default-src 'none'"));
        }
        // Signed out, /admin redirects with 303; a plain user gets 403, and the release action of
        // the API too.
        QCOMPARE(visitor.get(QStringLiteral("/admin")).status, 303);
        auto user = newUser();
        QCOMPARE(user->get(QStringLiteral("/admin")).status, 403);
        QCOMPARE(user->postJson(QStringLiteral("/api/admin.php?action=publish_release"),
                                obj({{"platform", "*"}, {"version", "9.9.9"}})).status,
                 403);

        // A proposal with markup is stored and shown as text.
        const Reply form = user->get(QStringLiteral("/propositions"));
        // The form's csrf token is needed for the post below.
        const QString csrf = Client::csrfOf(form.body);
        QVERIFY(!csrf.isEmpty());
        const QString title = QStringLiteral("<script>alert(1)</script> ") + kTricky;
        // Posting redirects with 303 on success.
        const Reply sent = user->postForm(QStringLiteral("/propositions"),
                                          {{"csrf", csrf}, {"kind", "serie"}, {"title", title}, {"note", "1re saison\n« VF »"}});
        QCOMPARE(sent.status, 303);
        const Reply listed = user->get(QStringLiteral("/propositions?envoye=1"));
        // The markup is shown as text: angle brackets, apostrophe and double quotes all come out
        // as entities.
        QVERIFY(!listed.body.contains("<script>alert(1)</script>"));
        QVERIFY(listed.body.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
        QVERIFY(listed.body.contains("Robert&#39;); DROP TABLE users;-- « l’été » &quot;guillemets&quot;"));
        // Without the token the post is refused.
        QCOMPARE(user->postForm(QStringLiteral("/propositions"), {{"kind", "film"}, {"title", "x"}}).status, 403);

        // The administrator adds an episode through the page form.
        auto adminClient = admin();
        QVERIFY(adminClient);
        const Reply adminPage = adminClient->get(QStringLiteral("/admin"));
        QCOMPARE(adminPage.status, 200);
        QVERIFY(adminPage.body.contains("Ajouter un épisode"));
        // The proposal appears escaped on the administration page as well.
        QVERIFY(adminPage.body.contains("&lt;script&gt;"));
        // The page form takes numbers as text fields and redirects with 303.
        const Reply added = adminClient->postForm(QStringLiteral("/admin/episode"),
                                                  {{"csrf", Client::csrfOf(adminPage.body)},
                                                   {"catalogId", "rue-des-lilas-1080p"},
                                                   {"season", "1"},
                                                   {"episode", "6"},
                                                   {"title", "Le Grand Déménagement"}});
        QCOMPARE(added.status, 303);
        const QJsonArray episodes = record(QStringLiteral("rue-des-lilas-1080p")).value(QStringLiteral("seasons")).toArray()
                                        .at(0).toObject().value(QStringLiteral("episodes")).toArray();
        // The new episode is last in the record's first season, with its title unchanged.
        QCOMPARE(episodes.last().toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Le Grand Déménagement"));
    }
};

// Runs the tests with a QCoreApplication and no GUI; the event loop it provides drives the network
// requests.
QTEST_GUILESS_MAIN(TestServerApi)
#include "tst_server_api.moc"
