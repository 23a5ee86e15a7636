// Pure pieces of the service: version order, labels, JSON text, forms, options, MP4 header,
// input checks.
#include "catalog.h"
#include "db.h"
#include "demo_commands.h"
#include "demo_seed.h"
#include "schema.h"
#include "segments.h"
#include "demo_data.h"
#include "json_util.h"
#include "media.h"
#include "http.h"
#include "options.h"
#include "rate_limit.h"
#include "service.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <set>

using namespace velunaris::server;

// Qt Test cases that call the service's functions directly, with no server process; each slot
// ending in _data adds rows, and Qt Test runs the slot of the same name once per row, reading the
// columns with QFETCH.
class TestServerUnits : public QObject {
    Q_OBJECT

private slots:
    // ffprobe's answer for the demo video: tracks keep ffprobe's indexes, the names come from
    // the title or a non-generic handler name, and a bitmap track is listed after the real ones.
    void probedTracks()
    {
        // Seven stream entries, two of them unusable: a bare string, and an entry whose index is
        // the text "4". The expectations below show both are dropped, while the other stream
        // indexes are kept as given.
        const boost::json::value probe = boost::json::parse(R"x({"streams":[
            {"index":0,"codec_name":"h264","codec_type":"video","tags":{"handler_name":"Vidéo"}},
            {"index":1,"codec_name":"aac","codec_type":"audio","channels":2,
             "disposition":{"default":1,"forced":0},"tags":{"language":"fre","handler_name":"Français"}},
            {"index":2,"codec_name":"aac","codec_type":"audio","tags":{"language":"eng","handler_name":"SoundHandler"}},
            {"index":3,"codec_name":"mov_text","codec_type":"subtitle","disposition":{"forced":1},
             "tags":{"language":"fre","handler_name":"Français (forcés)"}},
            "not a stream",
            {"index":"4","codec_type":"subtitle"},
            {"index":4,"codec_name":"mov_text","codec_type":"subtitle","tags":{"language":"fre","title":"Français"}}],
            "format":{"duration":"10.000000"}})x");
        // The third argument is the duration to fall back on. Here the probe's own "10.000000"
        // wins over 6840, as the next check shows.
        const auto tracks = velunaris::server::probedTracks(probe, "0123456789abcdef01234567", 6840);
        QVERIFY(tracks);
        QCOMPARE(tracks->at("duration").as_double(), 10.0);
        const auto &audio = tracks->at("audio_tracks").as_array();
        QCOMPARE(audio.size(), std::size_t(2));
        QCOMPARE(audio[0].at("index").as_int64(), 1);
        QCOMPARE(std::string(audio[0].at("label").as_string()), std::string("Français"));
        QCOMPARE(audio[1].at("index").as_int64(), 2);
        QCOMPARE(std::string(audio[1].at("language").as_string()), std::string("eng"));
        // "SoundHandler" is taken as a generic handler name, so the label is built from the
        // language "eng" instead.
        QCOMPARE(std::string(audio[1].at("label").as_string()), std::string("Anglais")); // generic handler name
        const auto &subtitles = tracks->at("subtitle_tracks").as_array();
        // Three subtitles come back although the probe has only two usable ones. The third, index
        // 5 with a bitmap codec, is in no probe entry, so probedTracks adds it itself after the
        // highest probed index.
        QCOMPARE(subtitles.size(), std::size_t(3));
        QCOMPARE(subtitles[0].at("index").as_int64(), 3);
        // Read from disposition.forced = 1. The next track has no disposition, so it comes out not
        // forced.
        QVERIFY(subtitles[0].at("forced").as_bool());
        QCOMPARE(std::string(subtitles[0].at("codec").as_string()), std::string("mov_text"));
        // This is the mov_text track named by its title tag; the entry with the string index "4"
        // was skipped.
        QCOMPARE(subtitles[1].at("index").as_int64(), 4);
        QVERIFY(!subtitles[1].at("forced").as_bool());
        QCOMPARE(subtitles[2].at("index").as_int64(), 5);
        QCOMPARE(std::string(subtitles[2].at("codec_name").as_string()), std::string("hdmv_pgs_subtitle"));

        // An unreadable duration keeps the one given; no audio stream gives no answer.
        const auto noFormat = velunaris::server::probedTracks(
            boost::json::parse(R"({"streams":[{"index":0,"codec_type":"audio"}],"format":{"duration":"N/A"}})"), "x", 42);
        // An audio stream with nothing but its index and type is enough for an answer, and "N/A"
        // leaves the given 42 seconds in place.
        QVERIFY(noFormat);
        QCOMPARE(noFormat->at("duration").as_double(), 42.0);
        // A probe with video only gives no tracks at all (nullopt).
        QVERIFY(!velunaris::server::probedTracks(boost::json::parse(R"({"streams":[{"index":0,"codec_type":"video"}]})"),
                                                 "x", 42));
        // A top-level array instead of an object also gives no answer.
        QVERIFY(!velunaris::server::probedTracks(boost::json::parse("[]"), "x", 42));
    }
    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        // compareVersions answers -1, 0 or 1, like a three-way comparison of a against b.
        QTest::addColumn<int>("expected");
        QTest::newRow("newer minor") << "0.7.0" << "0.6.0-beta" << 1;
        // A version with a suffix sorts before the same version without one.
        QTest::newRow("suffix before release") << "0.6.0-beta" << "0.6.0" << -1;
        QTest::newRow("numeric not textual") << "0.10.0" << "0.9.9" << 1;
        // "1.0" against "1.0.0" is 0, so absent parts count as zero; the swapped call then expects
        // -0, which is also 0.
        QTest::newRow("missing parts are zero") << "1.0" << "1.0.0" << 0;
        QTest::newRow("older") << "0.5.9" << "0.6.0" << -1;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(velunaris::server::compareVersions(a.toStdString(), b.toStdString()), expected);
        // The swapped call must give the opposite sign, so each row checks both orders.
        QCOMPARE(velunaris::server::compareVersions(b.toStdString(), a.toStdString()), -expected);
    }

    void qualityLabel_data()
    {
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("label");
        QTest::newRow("2160p") << "2160p" << "4K";
        // "4k HDR" maps to the same label as "2160p"; extra words after the resolution do not
        // change it.
        QTest::newRow("4k hdr") << "4k HDR" << "4K";
        QTest::newRow("1080i") << "1080i" << "1080p";
        QTest::newRow("720p") << "720p" << "720p";
        // An empty quality falls back to "HD".
        QTest::newRow("empty") << "" << "HD";
    }
    void qualityLabel()
    {
        QFETCH(QString, quality);
        QFETCH(QString, label);
        QCOMPARE(QString::fromStdString(velunaris::server::qualityLabel(quality.toStdString())), label);
    }

    // Doubles keep a fractional part so that readers still see doubles; integers stay integers.
    void jsonKeepsNumberKinds()
    {
        boost::json::object o;
        // 1.0 must come out as "1.0", not "1", so that a reader parses it back as a double
        // (checked at is_double below).
        o["speed"] = 1.0;
        o["size"] = 1.25;
        o["count"] = 3;
        o["text"] = "« l’été » \"quoted\"\n";
        // JSON has no NaN, so the expected text has null for it.
        o["nan"] = std::nan("");
        const std::string text = toJson(o);
        // The expected text keeps insertion order and writes accented letters and typographic
        // quotes as raw UTF-8. Only the double quotes and the newline are escaped.
        QCOMPARE(QString::fromStdString(text),
                 QString::fromUtf8("{\"speed\":1.0,\"size\":1.25,\"count\":3,\"text\":\"« l’été » \\\"quoted\\\"\\n\",\"nan\":null}"));
        const auto back = boost::json::parse(text).as_object();
        QVERIFY(back.at("speed").is_double());
        QVERIFY(back.at("count").is_int64());
        QCOMPARE(QString::fromStdString(std::string(back.at("text").as_string())), QStringLiteral("« l’été » \"quoted\"\n"));
    }

    void parseObjectRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray(R"({"a":)");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("string") << QByteArray(R"("x")");
        // A lone 0xff byte inside a string value must be refused even though the JSON structure is
        // whole.
        QTest::newRow("invalid utf-8") << QByteArray("{\"a\":\"\xff\"}");
        // Forty nested opening brackets, then forty closing ones.
        QTest::newRow("too deep") << QByteArray(40, '[') + QByteArray(40, ']');
    }
    void parseObjectRefusals()
    {
        QFETCH(QByteArray, body);
        // If parseObject returns at all, QFAIL fails the row. Only ApiError is caught, so any
        // other exception type also fails the test.
        try {
            parseObject(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
            QFAIL("accepted");
        } catch (const ApiError &e) {
            QCOMPARE(e.status(), 400);
        }
    }

    void typedReads()
    {
        const auto o = parseObject(R"({"id":42,"name":"x","n":null,"whole":3.0,"half":2.5,"flag":"yes"})");
        // A numeric id is accepted and given back as the text "42".
        QCOMPARE(requireIdText(o, "id", 10), std::string("42"));
        // A JSON null counts as absent, not as an error.
        QVERIFY(!optionalText(o, "n", 10).has_value());
        // 3.0 is accepted as the integer 3, but 2.5 on the next line is refused because it has a
        // fractional part.
        QCOMPARE(optionalInt(o, "whole").value(), 3);
        QVERIFY_THROWS_EXCEPTION(ApiError, optionalInt(o, "half"));
        // The string "yes" is not taken as a boolean.
        QVERIFY_THROWS_EXCEPTION(ApiError, optionalBool(o, "flag"));
        // A number where text is required is refused, even though requireIdText accepted the same
        // field.
        QVERIFY_THROWS_EXCEPTION(ApiError, requireText(o, "id", 10));
        // With 0 as the third argument, even the one-character "x" is refused.
        QVERIFY_THROWS_EXCEPTION(ApiError, requireText(o, "name", 0));
        QVERIFY_THROWS_EXCEPTION(ApiError, requireObject(o, "missing"));
    }

    void cleanUtf8_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("newlines");
        QTest::addColumn<bool>("clean");
        QTest::newRow("accents") << QByteArray("Amélie « ’ »") << false << true;
        // The second column says whether newlines are allowed. A bare LF is refused when they are
        // not, and CRLF passes when they are.
        QTest::newRow("newline refused") << QByteArray("a\nb") << false << false;
        QTest::newRow("newline allowed") << QByteArray("a\r\nb") << true << true;
        // The explicit length keeps the NUL inside the array. A NUL is refused even with newlines
        // allowed.
        QTest::newRow("nul") << QByteArray("a\0b", 3) << true << false;
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << false << false;
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false << false;
        QTest::newRow("truncated") << QByteArray("\xe2\x80") << false << false;
    }
    void cleanUtf8()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, newlines);
        QFETCH(bool, clean);
        // The explicit size carries an embedded NUL into the string_view instead of stopping at
        // it.
        QCOMPARE(isCleanUtf8(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), newlines), clean);
    }

    void formsAndEscaping()
    {
        // '+' becomes a space and %2D a '-', so "ab+c%2Dd" reads as "ab c-d". %26 is decoded only
        // after the split on '&', so "x%26y" stays one value, "x&y".
        const auto form = parseForm("code=ab+c%2Dd&csrf=x%26y&empty=&bad=%zz&flag");
        QCOMPARE(form.at("code"), std::string("ab c-d"));
        QCOMPARE(form.at("csrf"), std::string("x&y"));
        QCOMPARE(form.at("empty"), std::string());
        // An invalid escape is kept literally rather than refusing the whole form.
        QCOMPARE(form.at("bad"), std::string("%zz"));
        // A name without '=' is still recorded.
        QVERIFY(form.count("flag"));
        // All five HTML-special characters are replaced, the single quote by its numeric form
        // &#39;.
        QCOMPARE(htmlEscape(R"(<a href="x">'&'</a>)"), std::string("&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;"));
        // '/', '?' and '=' are all percent-encoded, so the whole address fits inside one query
        // value.
        QCOMPARE(urlEncode("/associer?code=AB"), std::string("%2Fassocier%3Fcode%3DAB"));
    }

    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("valid");
        // The three options a normal run needs; dropping --key, as in the next row, is refused.
        const QStringList base = {"--data", "d", "--cert", "c", "--key", "k"};
        QTest::newRow("minimal") << base << true;
        QTest::newRow("listen ipv6") << base + QStringList{"--listen", "[::1]:0"} << true;
        QTest::newRow("missing key") << QStringList{"--data", "d", "--cert", "c"} << false;
        QTest::newRow("unknown option") << base + QStringList{"--verbose"} << false;
        // 70000 is above the largest TCP port, 65535.
        QTest::newRow("port out of range") << base + QStringList{"--listen", "127.0.0.1:70000"} << false;
        QTest::newRow("listen without port") << base + QStringList{"--listen", "127.0.0.1"} << false;
        // The public URL must be https and carry no path.
        QTest::newRow("http public url") << base + QStringList{"--public-url", "http://x:1"} << false;
        QTest::newRow("public url with path") << base + QStringList{"--public-url", "https://x:1/a"} << false;
        QTest::newRow("zero lifetime") << base + QStringList{"--pair-lifetime", "0"} << false;
        QTest::newRow("missing value") << base + QStringList{"--media"} << false;
        // Deadlines take fractional seconds such as 0.5, but must be above zero and written
        // without a unit.
        QTest::newRow("short deadlines") << base + QStringList{"--header-timeout", "0.5", "--idle-timeout", "1"} << true;
        QTest::newRow("zero deadline") << base + QStringList{"--body-timeout", "0"} << false;
        QTest::newRow("deadline text") << base + QStringList{"--header-timeout", "5s"} << false;
        QTest::newRow("limits") << base + QStringList{"--max-connections-per-address", "4", "--anonymous-writes", "3",
                                                      "--workers", "2"}
                                << true;
        QTest::newRow("no worker") << base + QStringList{"--workers", "0"} << false;
        QTest::newRow("offer update") << base + QStringList{"--offer-update", "0.8.0"} << true;
        // --add-episode needs only --data and no certificate, but --data itself is required, as
        // the next row shows.
        QTest::newRow("add episode, no certificate") << QStringList{"--data", "d", "--add-episode", "x"} << true;
        QTest::newRow("add episode, no data") << QStringList{"--add-episode", "x"} << false;
    }
    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, valid);
        std::vector<std::string> list;
        for (const auto &a : args)
            list.push_back(a.toStdString());
        std::string error;
        // parseOptions returns an optional and fills error. The two checks require that error is
        // empty exactly when parsing succeeds.
        const auto parsed = parseOptions(list, error);
        QCOMPARE(parsed.has_value(), valid);
        QCOMPARE(error.empty(), valid);
    }

    // Ranges of a 1000-byte file: ends clamped, overlaps merged, floods and nonsense refused.
    void ranges_data()
    {
        QTest::addColumn<QString>("header");
        // The number is the cast value of RangeSet::Kind. Kind 0 means the header gives no usable
        // range.
        QTest::addColumn<int>("kind"); // 0 none, 1 satisfiable, 2 unsatisfiable
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << "" << 0 << "";
        QTest::newRow("other unit") << "items=0-5" << 0 << "";
        QTest::newRow("garbage") << "bytes=abc" << 0 << "";
        QTest::newRow("one") << "bytes=100-199" << 1 << "100-199";
        // On a 1000-byte file the last byte is 999, so "900-" becomes 900-999.
        QTest::newRow("open end") << "bytes=900-" << 1 << "900-999";
        QTest::newRow("end past the file") << "bytes=500-99999999" << 1 << "500-999";
        // An end too large for any integer type is still clamped to 999 rather than refused.
        QTest::newRow("huge end") << "bytes=0-99999999999999999999999" << 1 << "0-999";
        // A suffix counts from the end: the last 100 of 1000 bytes are 900-999.
        QTest::newRow("suffix") << "bytes=-100" << 1 << "900-999";
        QTest::newRow("suffix longer than file") << "bytes=-5000" << 1 << "0-999";
        // Spaces after commas are accepted; 0-99 and 50-149 merge into 0-149, and the repeated
        // 0-99 adds nothing.
        QTest::newRow("overlapping") << "bytes=0-99, 50-149,0-99" << 1 << "0-149";
        // Ranges that touch (9 then 10) merge just like overlapping ones, and the result is sorted
        // by start.
        QTest::newRow("touching") << "bytes=10-19,0-9" << 1 << "0-19";
        QTest::newRow("disjoint sorted") << "bytes=500-509,0-9" << 1 << "0-9 500-509";
        QTest::newRow("whole file twice") << "bytes=0-,0-" << 1 << "0-999";
        // A part past the end is dropped while the satisfiable part is kept.
        QTest::newRow("one part past the end") << "bytes=0-9,5000-" << 1 << "0-9";
        // Start 1000 equals the size, which is one past the last byte, so nothing can be served.
        QTest::newRow("start past the end") << "bytes=1000-" << 2 << "";
        QTest::newRow("empty suffix") << "bytes=-0" << 2 << "";
        QTest::newRow("end before start") << "bytes=50-10" << 2 << "";
        QStringList many;
        for (int i = 0; i < 17; ++i)
            many << QStringLiteral("0-");
        // Seventeen copies of "0-" are refused although they would merge into a single range, so
        // the part count is checked on the parts as written.
        QTest::newRow("too many parts") << "bytes=" + many.join(',') << 2 << "";
    }
    void ranges()
    {
        QFETCH(QString, header);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        const RangeSet set = parseRanges(header.toStdString(), 1000);
        QCOMPARE(static_cast<int>(set.kind), kind);
        QStringList got;
        for (const auto &[first, last] : set.ranges)
            got << QStringLiteral("%1-%2").arg(first).arg(last);
        QCOMPARE(got.join(' '), expected);
        // On an empty file even a suffix range has no byte to serve.
        QVERIFY(parseRanges("bytes=-10", 0).kind == RangeSet::Kind::Unsatisfiable);
    }

    void targets()
    {
        std::string path;
        std::multimap<std::string, std::string> params;
        // %2F is decoded into '/', so the returned path contains "/../" as is; repeated names and
        // valueless names stay in the multimap.
        QVERIFY(parseTarget("/images/..%2Fdemo.mp4?a=1+2&b=%C3%A9t%C3%A9&a=3&flag", path, params));
        QCOMPARE(path, std::string("/images/../demo.mp4"));
        QCOMPARE(params.count("a"), std::size_t(2));
        QCOMPARE(params.find("a")->second, std::string("1 2"));
        // The percent-encoded UTF-8 bytes decode to the accented text.
        QCOMPARE(params.find("b")->second, std::string("été"));
        QVERIFY(params.count("flag"));
        // Absolute-form and asterisk-form targets are refused; only a path starting with '/' is
        // taken.
        QVERIFY(!parseTarget("https://example.org/", path, params));
        QVERIFY(!parseTarget("*", path, params));
    }

    // Per-address limits: IPv6 clients are one per /64; attempts count until their window ends.
    void limiters()
    {
        // An IPv4 address is its own key, unchanged.
        QCOMPARE(clientKey("192.0.2.7"), std::string("192.0.2.7"));
        // Two IPv6 addresses that share their first four groups (64 bits) give the same key.
        QCOMPARE(clientKey("2001:db8:1:2:aaaa::1"), clientKey("2001:db8:1:2:bbbb::9"));
        QVERIFY(clientKey("2001:db8:1:2::1") != clientKey("2001:db8:1:3::1"));

        // Three attempts per key per 60-second window, with the time passed in by the caller.
        AttemptCounter attempts(3, 60);
        for (int i = 0; i < 3; ++i)
            QVERIFY(attempts.tryCount("demo", 1000));
        QVERIFY(!attempts.tryCount("demo", 1000));
        QVERIFY(attempts.tryCount("admin", 1000));
        // The window opened at 1000; at 1061 more than 60 seconds have passed, so counting starts
        // over.
        QVERIFY(attempts.tryCount("demo", 1061)); // a new window
        // clear resets one key, so "admin" may count again at the same time, 1000.
        attempts.clear("admin");
        QVERIFY(attempts.tryCount("admin", 1000));

        // Flooding the counter with new keys does not free a key that used its attempts.
        AttemptCounter small(2, 60, 4);
        QVERIFY(small.tryCount("victim", 0));
        QVERIFY(small.tryCount("victim", 0));
        for (int i = 0; i < 20; ++i)
            small.tryCount("spray" + std::to_string(i), 1);
        // Twenty new keys at time 1 do not push "victim" out; its two used attempts still refuse
        // it at time 2.
        QVERIFY(!small.tryCount("victim", 2));

        // Buckets of 3 tokens refilled at 0.5 per second: three takes at time 100 empty bucket
        // "a"; at 101 only half a token is back, and at 102 a whole one.
        TokenBuckets buckets(3, 0.5);
        for (int i = 0; i < 3; ++i)
            QVERIFY(buckets.take("a", 100));
        QVERIFY(!buckets.take("a", 100));
        QVERIFY(buckets.take("b", 100));
        QVERIFY(!buckets.take("a", 101)); // half a token back
        QVERIFY(buckets.take("a", 102));
    }

    void demoCommands()
    {
        QTemporaryDir dir;
        Db db(dir.filePath("velunaris.sqlite3").toStdString());
        // migrate must run on the new file before seedDemo fills it.
        migrate(db);
        seedDemo(db, nowSeconds());
        auto episodes = [&] {
            // COALESCE makes the sum 0, not NULL, when no unread notification exists.
            auto stmt = db.prepare("SELECT COALESCE(SUM(episodes), 0) FROM notifications WHERE read_at IS NULL");
            stmt.step();
            return stmt.integer(0);
        };
        const std::int64_t before = episodes();
        // The demo account follows this series: its unread notification gains the episode.
        const std::string line = addNextEpisode(db, "brigade-sud-1080p", nowSeconds());
        // QVERIFY2 prints the returned line if it does not name episode S3E8.
        QVERIFY2(line.find("S3E8") != std::string::npos, line.c_str());
        QCOMPARE(episodes(), before + 1);
        // An unknown slug throws ApiError rather than adding nothing.
        QVERIFY_THROWS_EXCEPTION(ApiError, addNextEpisode(db, "inconnu", nowSeconds()));

        offerUpdate(db, "0.9.1", nowSeconds());
        offerUpdate(db, "0.9.1", nowSeconds()); // replaces, no duplicate
        auto releases = db.prepare("SELECT COUNT(*) FROM releases WHERE platform = '*' AND version = '0.9.1'");
        releases.step();
        // Two identical offers leave a single row for version 0.9.1 on platform '*'.
        QCOMPARE(releases.integer(0), 1);
        // A version with a quote and SQL text is refused by ApiError before any row is written, as
        // is an empty one.
        QVERIFY_THROWS_EXCEPTION(ApiError, offerUpdate(db, "0.9'; DROP TABLE releases; --", nowSeconds()));
        QVERIFY_THROWS_EXCEPTION(ApiError, offerUpdate(db, "", nowSeconds()));
    }

    // Chapter titles that name a part to skip, in French and English, whatever their case and
    // accents; anything else is a chapter like the others.
    void segmentKinds_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("kind");
        QTest::newRow("Intro") << "Intro" << "intro";
        QTest::newRow("Opening") << "OPENING" << "intro";
        QTest::newRow("Générique de début") << "Générique de début" << "intro";
        // Only whole titles match: "Générique" alone means credits, while "Générique de début"
        // means intro.
        QTest::newRow("Générique") << "Générique" << "credits";
        QTest::newRow("GÉNÉRIQUE DE FIN") << "GÉNÉRIQUE DE FIN" << "credits";
        QTest::newRow("Ending") << "Ending" << "credits";
        QTest::newRow("Résumé") << "Résumé" << "recap";
        QTest::newRow("Recap") << "recap" << "recap";
        QTest::newRow("Aperçu") << "Aperçu" << "preview";
        QTest::newRow("Épisode") << "Épisode" << "";
        // A title that merely starts with "Intro" is not a segment.
        QTest::newRow("a title that contains Intro") << "Introduction à la physique quantique" << "";
        QTest::newRow("Chapitre 3") << "Chapitre 3" << "";
        QTest::newRow("empty") << "" << "";
    }
    void segmentKinds()
    {
        QFETCH(QString, title);
        QFETCH(QString, kind);
        // value_or turns the nullopt of a plain chapter into the empty kind the rows expect.
        QCOMPARE(QString::fromStdString(segmentKindOfTitle(title.toStdString()).value_or("")), kind);
    }

    // ffprobe's chapters: the named ones, in time order; bad times are left out.
    void segmentsFromProbe()
    {
        // Only two entries survive: Intro 1-4 and Générique 8-10. "Ouverture" is not a known kind;
        // an end before the start, a "nan" start, an array title, a missing title and a bare
        // string are all dropped.
        const auto probe = boost::json::parse(R"({"chapters":[
            {"start_time":"8.000000","end_time":"10.000000","tags":{"title":"Générique"}},
            {"start_time":"0.000000","end_time":"1.000000","tags":{"title":"Ouverture"}},
            {"start_time":"1.000000","end_time":"4.000000","tags":{"title":"Intro"}},
            {"start_time":"5.0","end_time":"4.0","tags":{"title":"Recap"}},
            {"start_time":"nan","end_time":"6.0","tags":{"title":"Recap"}},
            {"start_time":"6.0","end_time":"7.0","tags":{"title":["Recap"]}},
            {"start_time":"6.0","end_time":"7.0"},
            "Intro"]})");
        const std::vector<Segment> segments = segmentsFromChapters(probe);
        QCOMPARE(segments.size(), std::size_t(2));
        QCOMPARE(QString::fromStdString(segments[0].kind), QStringLiteral("intro"));
        QCOMPARE(segments[0].start, 1.0);
        QCOMPARE(segments[0].end, 4.0);
        // The credits come first in the input but second here, because segments are sorted by
        // start time.
        QCOMPARE(QString::fromStdString(segments[1].kind), QStringLiteral("credits"));
        QCOMPARE(segments[1].end, 10.0);
        // Chapters that are not an array, or a probe that is not an object, give no segments.
        QVERIFY(segmentsFromChapters(boost::json::parse(R"({"chapters":{}})")).empty());
        QVERIFY(segmentsFromChapters(boost::json::parse("[]")).empty());
    }

    void segmentLists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read"); // kind:start:end items, or "!" for a refusal
        // Items are kind=start-end, comma-separated, and come back sorted by start; decimals such
        // as 151.5 are kept.
        QTest::newRow("two, put in order") << "credits=1290-1380,intro=62-151.5" << "intro:62:151.5 credits:1290:1380";
        QTest::newRow("one") << "recap=0-30" << "recap:0:30";
        QTest::newRow("unknown kind") << "pub=0-30" << "!";
        QTest::newRow("inverted") << "intro=30-10" << "!";
        QTest::newRow("empty segment") << "intro=30-30" << "!";
        // "-5-10" is refused: the start cannot be negative.
        QTest::newRow("negative start") << "intro=-5-10" << "!";
        // 604801 is one second past seven days (7 × 86400 = 604800).
        QTest::newRow("past seven days") << "credits=0-604801" << "!";
        QTest::newRow("not a number") << "intro=a-b" << "!";
        QTest::newRow("infinite") << "intro=0-inf" << "!";
        QTest::newRow("no times") << "intro" << "!";
        // A trailing comma leaves an empty item, which is refused.
        QTest::newRow("trailing comma") << "intro=0-10," << "!";
    }
    void segmentLists()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        std::string error;
        const auto segments = parseSegmentList(text.toStdString(), error);
        if (read == QLatin1String("!")) {
            QVERIFY(!segments);
            QVERIFY(!error.empty());
            return;
        }
        // QVERIFY2 shows the parser's error text if a row meant to pass is refused.
        QVERIFY2(segments, error.c_str());
        QStringList items;
        for (const auto &s : *segments)
            items << QStringLiteral("%1:%2:%3").arg(QString::fromStdString(s.kind)).arg(s.start).arg(s.end);
        QCOMPARE(items.join(QLatin1Char(' ')), read);
    }

    // An administrator's segments replace the chapters of a file until they are cleared; an
    // empty list is kept too (the file has none).
    void storedSegments()
    {
        QTemporaryDir dir;
        Db db(dir.filePath("velunaris.sqlite3").toStdString());
        migrate(db);
        seedDemo(db, nowSeconds());
        ensureSegmentTable(db);
        auto first = db.prepare("SELECT file_id FROM versions WHERE file_id IS NOT NULL LIMIT 1");
        QVERIFY(first.step());
        const std::string fileId = first.text(0);
        // Before any call, storedSegments has nothing for the file (nullopt); this is a different
        // answer from an empty list.
        QVERIFY(!velunaris::server::storedSegments(db, fileId));
        std::string error;
        // The dereference relies on this list being valid; an invalid one would give nullopt.
        setMediaSegments(db, fileId, *parseSegmentList("intro=1-4,credits=8-10", error), nowSeconds());
        auto stored = velunaris::server::storedSegments(db, fileId);
        QVERIFY(stored);
        QCOMPARE(stored->size(), std::size_t(2));
        QCOMPARE(stored->at(1).start, 8.0);
        std::string upper = fileId;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The upper-case id reaches the same file, since the read below with the original id sees
        // the empty list. The empty list is stored, not taken as clearing.
        setMediaSegments(db, upper, {}, nowSeconds());
        stored = velunaris::server::storedSegments(db, fileId);
        QVERIFY(stored && stored->empty());
        clearMediaSegments(db, fileId);
        // Only clearMediaSegments brings the file back to having no stored segments.
        QVERIFY(!velunaris::server::storedSegments(db, fileId));
        // A well-formed id that matches no file, a path-like id, and a segment of unknown kind
        // "pub" all throw ApiError.
        QVERIFY_THROWS_EXCEPTION(ApiError, setMediaSegments(db, "0123456789abcdef01234567", {}, nowSeconds()));
        QVERIFY_THROWS_EXCEPTION(ApiError, setMediaSegments(db, "../../x", {}, nowSeconds()));
        QVERIFY_THROWS_EXCEPTION(ApiError, setMediaSegments(db, fileId, {{"pub", 0, 1}}, nowSeconds()));
    }

    void defaultPublicUrl()
    {
        QCOMPARE(velunaris::server::defaultPublicUrl("127.0.0.1", 8443), std::string("https://127.0.0.1:8443"));
        // An IPv6 host is put in brackets before the port.
        QCOMPARE(velunaris::server::defaultPublicUrl("::1", 9000), std::string("https://[::1]:9000"));
        QCOMPARE(velunaris::server::defaultPublicUrl("0.0.0.0", 1), std::string("https://localhost:1"));
    }

    void mp4Duration()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("v.mp4")).toStdString();
        std::ofstream out(path, std::ios::binary);
        const auto be32 = [&](std::uint32_t v) {
            const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            out.write(bytes, 4);
        };
        // An ftyp box of 16 bytes: the 4-byte size, "ftyp", the brand "isom", then a 4-byte minor
        // version of zero.
        be32(16);
        out.write("ftypisom", 8);
        be32(0);
        // The moov size is 8 header bytes plus the whole 108-byte mvhd box, 116 in all.
        be32(8 + 8 + 100);
        out.write("moov", 4);
        // The mvhd payload is 100 bytes: 20 written field by field, plus 80 zero bytes from the
        // loop below.
        be32(8 + 100);
        out.write("mvhd", 4);
        be32(0);          // version and flags
        be32(0);          // creation
        be32(0);          // modification
        be32(1000);       // timescale
        be32(12500);      // duration
        for (int i = 0; i < 80 / 4; ++i)
            be32(0);
        out.close();
        // 12500 units at a timescale of 1000 per second give 12.5 seconds; value_or(-1) makes a
        // failed read visible as -1.
        QCOMPARE(velunaris::server::mp4Duration(path).value_or(-1), 12.5);
        // A missing file gives no duration instead of throwing.
        QVERIFY(!velunaris::server::mp4Duration(dir.filePath(QStringLiteral("missing")).toStdString()));
    }

    void durationSeconds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds");
        // 1 × 3600 + 52 × 60 = 6720 seconds.
        QTest::newRow("1h52") << "1h52" << 6720.0;
        QTest::newRow("2h") << "2h" << 7200.0;
        // Minutes may be written as "min" after a space: 45 × 60 = 2700.
        QTest::newRow("45 min") << "45 min" << 2700.0;
        // Empty text gives 0 seconds, not an error.
        QTest::newRow("none") << "" << 0.0;
    }
    void durationSeconds()
    {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        QCOMPARE(velunaris::server::durationSeconds(text.toStdString()), seconds);
    }

    // Stream addresses are https under /stream/ with the 24-digit id clients can cast.
    void streamAddress()
    {
        // Only publicUrl is set; the address is that URL followed by /stream/ and the id.
        Config config;
        config.publicUrl = "https://localhost:8443";
        QCOMPARE(velunaris::server::streamAddress(config, "0123456789abcdef01234567"),
                 std::string("https://localhost:8443/stream/0123456789abcdef01234567"));
    }

    void demoCatalogShape()
    {
        const auto &works = velunaris::demo::works();
        QVERIFY(works.size() >= 75);
        std::set<std::string> slugs;
        std::set<std::string> images;
        for (const auto &work : works) {
            // insert returns false on a slug already seen, and QVERIFY2 prints that slug.
            QVERIFY2(slugs.insert(work.slug).second, work.slug.c_str());
            // Each slug must already be in the form slugify produces, so slugifying it changes
            // nothing.
            QCOMPARE(QString::fromStdString(velunaris::demo::slugify(work.slug)), QString::fromStdString(work.slug));
            QVERIFY(!work.versions.empty());
            // Every work that is not a film needs at least one season.
            QVERIFY(work.kind == "film" || !work.seasons.empty());
            for (const auto &member : velunaris::demo::castOf(work))
                QVERIFY(!member.name.empty() && !member.portrait.empty());
        }
        // Accents are removed, letters lower-cased, and the " : " run becomes a single hyphen.
        QCOMPARE(velunaris::demo::slugify("Pokémon : Détective Pikachu"), std::string("pokemon-detective-pikachu"));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestServerUnits)
#include "tst_server_units.moc"
