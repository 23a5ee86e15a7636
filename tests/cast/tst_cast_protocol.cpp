// The pure functions of casting: which stream addresses can be cast, the
// payload and its track choices, reloads for seeks, positions and clocks.

#include "cast_protocol.h"
#include "track_choice.h"
#include "errors.h"
#include "test_util.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace velunaris;
using namespace velunaris::testing;

namespace {

// Every cast call here is checked against this host. In fileId_data, an address on any other host
// is refused with the "not allowed" message, not the "not castable" one.
const QString kHost = QStringLiteral("media.example");
// A 24-character lowercase hexadecimal id. The fileId rows test 23 and 25 characters and an
// upper-case copy around it, and always expect this exact lowercase form back.
const char *kId = "0123456789abcdef01234567";

// A tracks answer: French and English audio, Japanese audio, forced and
// complete French text subtitles, a bitmap French subtitle track first.
const char *kTracks = R"({"duration":5400.5,)"
    R"("audio_tracks":[{"index":1,"language":"eng","label":"English"},)"
    R"({"index":2,"language":"fre","label":"Français"},)"
    R"("not a track",)"
    R"({"index":3,"language":"jpn","label":"日本語"}],)"
    R"("subtitle_tracks":[{"index":4,"language":"fre","codec":"hdmv_pgs_subtitle","label":"Français"},)"
    R"({"index":5,"language":"fre","codec":"subrip","forced":true,"label":"Français"},)"
    R"({"index":6,"language":"fre","codec":"ass","codec_name":"ass","label":"Français complet"},)"
    R"({"index":7,"language":"eng","codec_name":"dvd_subtitle","label":"English"}]})";

// Builds the film request most tests start from: French audio preferred, subtitles off, start at
// 125.7 s, and a stream address built from kId on kHost. A nested object in `extra` replaces the
// whole key, not just part of it. For example, ",\"preferences\":{}" removes every preference, so
// the code under test falls back to its own defaults.
json::object playRequest(const char *extra = "")
{
    json::object request = O(R"({"mediaId":"m1","title":"Orbite","versionLabel":"1080p","paused":false,)"
                             R"("kind":"film","anime":false,"cover":"o.jpg","season":0,"episode":0,"episodeTitle":"",)"
                             R"("preferences":{"standardAudio":"fr","standardSubtitles":"off","animeAudio":"ja","animeSubtitles":"off"},)"
                             R"("startAt":125.7})");
    // The address is set before `extra` is applied, so a row that passes its own "url" through
    // `extra` overrides it.
    request["url"] = toJson(QStringLiteral("https://media.example/stream/") + QString::fromLatin1(kId));
    // `extra`: ",KEY:VALUE…" entries that replace those of the request.
    if (*extra)
        for (const auto &entry : O((QByteArray("{") + (extra + 1) + "}").constData()))
            request[entry.key()] = entry.value();
    return request;
}

// Runs `call` and returns the message of the AppError it throws, or an empty string if it returns
// normally. The empty string is what the data tables use to mean "accepted". Exceptions of other
// types are not caught here.
QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const AppError &e) {
        return e.message();
    }
    return {};
}

} // namespace

// Each `X_data` slot fills a table, and QtTest runs the matching `X` slot once per row, reading
// the columns back with QFETCH.
class TestCastProtocol : public QObject {
    Q_OBJECT
private slots:
    void fileId_data();
    void fileId();
    void servicePort();
    void trackKinds_data();
    void trackKinds();
    void payloadKeysAndValues();
    void trackChoice_data();
    void trackChoice();
    void seriesTracksOnTheTv_data();
    void seriesTracksOnTheTv();
    void offset_data();
    void offset();
    void missingDuration_data();
    void missingDuration();
    void reload_data();
    void reload();
    void position_data();
    void position();
    void clock_data();
    void clock();
    void parseClock_data();
    void parseClock();
};

void TestCastProtocol::fileId_data()
{
    // There are two refusal messages. "Not castable" is for an allowed https host and port whose
    // path does not hold a 24-character id where one is expected. "Not allowed" is for the address
    // itself: its scheme, host, port, user information, fragment, or being empty or unparsable.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("id");      // "" when refused
    QTest::addColumn<QString>("failure"); // "" when accepted
    const QString notAllowed = QStringLiteral("Flux Chromecast non autorisé.");
    const QString notCastable = QStringLiteral("Ce flux ne peut pas être diffusé.");
    const QString id = QString::fromLatin1(kId);
    QTest::newRow("stream") << "https://media.example/stream/" + id << id << "";
    QTest::newRow("stream, more path") << "https://media.example/stream/" + id + "/master.m3u8?t=1" << id << "";
    // The id comes back lowercased even when the address carries it in upper case, but the
    // "upper-case path" row below shows that the path segment itself must stay lowercase.
    QTest::newRow("dl, upper case") << "https://media.example/stream/dl/" + id.toUpper() << id << "";
    QTest::newRow("hls") << "https://media.example/hls/" + id + "/" << id << "";
    // Stating port 443 explicitly is accepted like the default https port, whereas 8443 is refused
    // when no service port is given.
    QTest::newRow("port 443 stated") << "https://media.example:443/stream/" + id << id << "";
    QTest::newRow("23 digits") << "https://media.example/stream/" + id.left(23) << "" << notCastable;
    QTest::newRow("25 digits") << "https://media.example/stream/" + id + "0" << "" << notCastable;
    QTest::newRow("id elsewhere") << "https://media.example/video/" + id << "" << notCastable;
    QTest::newRow("upper-case path") << "https://media.example/STREAM/" + id << "" << notCastable;
    QTest::newRow("other port") << "https://media.example:8443/stream/" + id << "" << notAllowed;
    QTest::newRow("fragment") << "https://media.example/stream/" + id + "#t=5" << "" << notAllowed;
    QTest::newRow("user information") << "https://u:p@media.example/stream/" + id << "" << notAllowed;
    QTest::newRow("http") << "http://media.example/stream/" + id << "" << notAllowed;
    QTest::newRow("other host") << "https://evil.example/stream/" + id << "" << notAllowed;
    QTest::newRow("empty") << "" << "" << notAllowed;
    QTest::newRow("not an address") << "https://" << "" << notAllowed;
}

// `got` is assigned only when castFileId returns, so on refused rows it stays empty and matches
// the empty `id` column.
void TestCastProtocol::fileId()
{
    QFETCH(QString, address);
    QFETCH(QString, id);
    QFETCH(QString, failure);
    QString got;
    const QString refused = failureOf([&] { got = castFileId(address, kHost); });
    QCOMPARE(refused, failure);
    QCOMPARE(got, id);
    // Without a known service host nothing can be cast.
    const QString noHost = failureOf([&] { castFileId(address, QString()); });
    QCOMPARE(noHost, QStringLiteral("Flux Chromecast non autorisé."));
}

// A service on another port than 443 (a local one) casts its own streams
// only, on that port.
void TestCastProtocol::servicePort()
{
    // With a service port of 8443, only addresses that state 8443 are accepted. The same address
    // with no port, which means 443 for https, is refused, and so is a neighbouring port.
    const QString id = QStringLiteral("0123456789abcdef01234567");
    QCOMPARE(castFileId(QStringLiteral("https://media.example:8443/stream/") + id, kHost, 8443), id);
    QCOMPARE(failureOf([&] { castFileId(QStringLiteral("https://media.example/stream/") + id, kHost, 8443); }),
             QStringLiteral("Flux Chromecast non autorisé."));
    QCOMPARE(failureOf([&] { castFileId(QStringLiteral("https://media.example:8444/stream/") + id, kHost, 8443); }),
             QStringLiteral("Flux Chromecast non autorisé."));
}

void TestCastProtocol::trackKinds_data()
{
    // These rows expect the following. A track is text unless its codec or codec_name names a
    // bitmap format, in any case ("HDMV_PGS", "VobSub"). It is French by a "fr"/"FRA" language
    // code or a label containing French or Français in any case, while the code "french" alone is
    // not enough. It is forced only by a boolean true (not the string "true") or by a label or
    // title word such as Forcés, Signs or signes.
    QTest::addColumn<QString>("track");
    QTest::addColumn<bool>("text");
    QTest::addColumn<bool>("french");
    QTest::addColumn<bool>("forced");
    QTest::newRow("subrip") << R"({"codec":"subrip","language":"fr"})" << true << true << false;
    QTest::newRow("pgs in codec_name") << R"({"codec_name":"HDMV_PGS","language":"FRA"})" << false << true << false;
    QTest::newRow("vobsub") << R"({"codec":"VobSub"})" << false << false << false;
    QTest::newRow("dvb") << R"({"codec":"dvb_subtitle"})" << false << false << false;
    QTest::newRow("bitmap") << R"({"codec":"x","codec_name":"bitmap"})" << false << false << false;
    QTest::newRow("nothing") << R"({})" << true << false << false;
    QTest::newRow("french label") << R"({"language":"und","label":"Sous-titres FRENCH"})" << true << true << false;
    QTest::newRow("français label") << R"({"label":"FRANÇAIS"})" << true << true << false;
    QTest::newRow("french code only") << R"({"language":"french"})" << true << false << false;
    QTest::newRow("forced flag") << R"({"forced":true})" << true << false << true;
    QTest::newRow("forced text flag") << R"({"forced":"true"})" << true << false << false;
    QTest::newRow("forcés label") << R"({"label":"Forcés"})" << true << false << true;
    QTest::newRow("signs title") << R"({"title":"Signs & Songs"})" << true << false << true;
    QTest::newRow("signes label") << R"({"label":"Panneaux et signes"})" << true << false << true;
}

void TestCastProtocol::trackKinds()
{
    QFETCH(QString, track);
    QFETCH(bool, text);
    QFETCH(bool, french);
    QFETCH(bool, forced);
    // Each row is parsed into a JSON object and checked against three independent predicates, so
    // one track can be, for example, both French and forced.
    const json::object t = O(track.toUtf8().constData());
    QCOMPARE(castText(t), text);
    QCOMPARE(castFrench(t), french);
    QCOMPARE(castForced(t), forced);
}

void TestCastProtocol::payloadKeysAndValues()
{
    // kTracks lists four audio entries, one of which is a plain string. The three-element check
    // below shows that only the three objects are kept.
    const json::object payload = castMedia(playRequest(), O(kTracks), kHost);
    QStringList keys;
    for (const auto &entry : payload)
        keys << QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size()));
    // The exact key order is compared, which relies on json::object keeping insertion order.
    QCOMPARE(keys, QStringList({"schema", "fileId", "mediaId", "title", "cover", "kind", "season", "episode",
                                "episodeTitle", "duration", "offset", "audio", "subtitle", "audioTracks",
                                "subtitleTracks"}));
    QCOMPARE(payload.at("schema"), json::value(1));
    QCOMPARE(textOf(payload, "fileId"), QString::fromLatin1(kId));
    QCOMPARE(textOf(payload, "mediaId"), QStringLiteral("m1"));
    QCOMPARE(textOf(payload, "title"), QStringLiteral("Orbite"));
    QVERIFY(payload.at("duration").is_double());
    QCOMPARE(payload.at("duration").as_double(), 5400.5);
    // A startAt of 125.7 gives 125: the fraction is dropped, not rounded.
    QCOMPARE(payload.at("offset"), json::value(125));
    // Index 2 is the first audio track whose language "fre" fits the "fr" preference. English,
    // listed first at index 1, is passed over.
    QCOMPARE(payload.at("audio"), json::value(2));
    // Forced French subtitles even though the user asked for none.
    QCOMPARE(payload.at("subtitle"), json::value(5));
    QCOMPARE(payload.at("audioTracks").as_array().size(), 3u);
    // Bitmap tracks are left out.
    const json::value textTracks = J(R"([{"index":5,"language":"fre","codec":"subrip","forced":true,"label":"Français"},)"
    R"({"index":6,"language":"fre","codec":"ass","codec_name":"ass","label":"Français complet"}])");
    // The tracks are compared as serialized bytes, so the kept tracks must keep every field and
    // their order. The bitmap tracks 4 (hdmv_pgs_subtitle) and 7 (dvd_subtitle) are the ones
    // removed.
    QCOMPARE(jsonBytes(payload.at("subtitleTracks")), jsonBytes(textTracks));

    // Absent keys of the request take their defaults.
    const json::object bare = castMedia(
        O((QByteArray("{\"url\":\"https://media.example/hls/") + kId + "\"}").constData()), O(R"({"duration":60})"), kHost);
    // The defaults expected: title "Velunaris", kind null, audio 0 and subtitle -1 when no track
    // exists. The integer duration 60 is written back as the double 60.0.
    const QByteArray expected = QByteArray(R"({"schema":1,"fileId":")") + kId
                                + R"(","mediaId":"","title":"Velunaris","cover":"","kind":null,"season":0,"episode":0,)"
                                  R"("episodeTitle":"","duration":60.0,"offset":0,"audio":0,"subtitle":-1,)"
                                  R"("audioTracks":[],"subtitleTracks":[]})";
    QCOMPARE(jsonBytes(bare), jsonBytes(J(expected.constData())));
}

void TestCastProtocol::trackChoice_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("tracks");
    QTest::addColumn<int>("audio");
    QTest::addColumn<int>("subtitle");
    // With subtitles "off", the forced French track 5 is still chosen. The row after it asks for
    // French and gets the complete track 6, so a forced track is passed over when full subtitles
    // are wanted.
    QTest::newRow("French audio, forced subtitles") << "" << kTracks << 2 << 5;
    QTest::newRow("French subtitles asked: the complete track")
        << R"(,"preferences":{"standardSubtitles":"fr"})" << kTracks << 2 << 6;
    QTest::newRow("English audio asked") << R"(,"preferences":{"standardAudio":"eng"})" << kTracks << 1 << 5;
    // `extra` replaces the whole preferences object with an empty one, yet an anime still gets
    // Japanese audio (index 3), so the Japanese default comes from the code under test, not from
    // playRequest.
    QTest::newRow("anime: Japanese by default") << R"(,"anime":true,"preferences":{})" << kTracks << 3 << 5;
    QTest::newRow("anime: French asked") << R"(,"anime":true,"preferences":{"animeAudio":"fr","animeSubtitles":"fr"})"
                                         << kTracks << 2 << 6;
    // "JA" does not match the anime's Japanese default here, so the first audio track, index 8, is
    // taken. With no subtitle_tracks key, subtitle is -1.
    QTest::newRow("anime: upper-case JA does not fit")
        << R"(,"anime":true)" << R"({"duration":10,"audio_tracks":[{"index":8,"language":"en"},{"index":9,"language":"JA"}]})"
        << 8 << -1;
    // No audio track is German, so the first listed, index 1, is used. The subtitle choice is
    // unaffected and stays on the forced track 5.
    QTest::newRow("no track fits: the first") << R"(,"preferences":{"standardAudio":"de"})" << kTracks << 1 << 5;
    QTest::newRow("no audio tracks") << "" << R"({"duration":10,"audio_tracks":[],"subtitle_tracks":[]})" << 0 << -1;
    // Both French tracks are bitmap, including the forced one, so neither is eligible: subtitle is
    // -1, and audio is 0 since there is no audio track.
    QTest::newRow("only bitmap French subtitles")
        << R"(,"preferences":{"standardSubtitles":"fr"})"
        << R"({"duration":10,"subtitle_tracks":[{"index":3,"language":"fr","codec":"pgs"},{"index":4,"language":"fr","codec":"vobsub","forced":true}]})"
        << 0 << -1;
    // A preferences value that is not an object is treated as if absent, giving the same choice as
    // the first row.
    QTest::newRow("preferences not an object") << R"(,"preferences":"fr")" << kTracks << 2 << 5;
}

void TestCastProtocol::trackChoice()
{
    QFETCH(QString, extra);
    QFETCH(QString, tracks);
    QFETCH(int, audio);
    QFETCH(int, subtitle);
    const json::object payload = castMedia(playRequest(extra.toUtf8().constData()), O(tracks.toUtf8().constData()), kHost);
    QCOMPARE(payload.at("audio"), json::value(audio));
    QCOMPARE(payload.at("subtitle"), json::value(subtitle));
}

void TestCastProtocol::seriesTracksOnTheTv_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("audio");
    QTest::addColumn<int>("subtitle");
    // Without a choice, the preferences: French audio (2), forced French subtitles (5).
    QTest::newRow("nothing kept") << "{}" << 2 << 5;
    // "ja" matches the "jpn" track 3 and "fr" with forced false matches the complete track 6, so
    // two-letter codes fit three-letter ones.
    QTest::newRow("Japanese audio, full French subtitles")
        << R"({"audio":{"lang":"ja","title":"日本語","forced":false},"subtitles":{"lang":"fr","title":"Français complet","forced":false}})"
        << 3 << 6;
    QTest::newRow("English audio, three-letter code") << R"({"audio":{"lang":"eng","title":"English","forced":false}})" << 1 << 5;
    QTest::newRow("full subtitles by their flag, another title")
        << R"({"subtitles":{"lang":"fr","title":"Complets","forced":false}})" << 2 << 6;
    QTest::newRow("subtitles off") << R"({"subtitles":{"off":true}})" << 2 << -1;
    QTest::newRow("a language the media lacks") << R"({"audio":{"lang":"de","title":"Deutsch","forced":false}})" << 2 << 5;
    // The only English subtitle, index 7 (dvd_subtitle), is bitmap and was dropped from the
    // payload, so the preference-based track 5 remains.
    QTest::newRow("a bitmap track is never cast")
        << R"({"subtitles":{"lang":"en","title":"English","forced":false}})" << 2 << 5;
}

void TestCastProtocol::seriesTracksOnTheTv()
{
    QFETCH(QString, choice);
    QFETCH(int, audio);
    QFETCH(int, subtitle);
    const json::object payload =
        castPayloadWithTracks(castMedia(playRequest(), O(kTracks), kHost), O(choice.toUtf8().constData()));
    QCOMPARE(payload.at("audio"), json::value(audio));
    QCOMPARE(payload.at("subtitle"), json::value(subtitle));
    // What the TV plays reads back as the same tracks, by language, title and flag.
    const json::object playing = castPayloadTracks(payload);
    QCOMPARE(castPayloadWithTracks(castMedia(playRequest(), O(kTracks), kHost), playing), payload);
    if (subtitle == -1)
        QCOMPARE(playing.at("subtitles"), J(R"({"off":true})"));
    if (audio == 3)
        QCOMPARE(playing.at("audio"), J(R"({"lang":"ja","title":"日本語","forced":false})"));
}

void TestCastProtocol::offset_data()
{
    QTest::addColumn<QString>("startAt"); // "" for none
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("offset");
    // The expected offset is the start time without its fraction, held between 0 and the last
    // whole second before the end (99 for a duration of 100). A start time that is absent or not a
    // number counts as 0.
    QTest::newRow("negative") << "-5" << 100.0 << 0;
    QTest::newRow("the duration") << "100" << 100.0 << 99;
    QTest::newRow("past the end") << "1e9" << 100.0 << 99;
    QTest::newRow("missing") << "" << 100.0 << 0;
    QTest::newRow("not a number") << "\"12\"" << 100.0 << 0;
    QTest::newRow("fraction") << "42.99" << 100.0 << 42;
    // Shorter than a tenth of a second: only 0 is left.
    QTest::newRow("tiny media") << "5" << 0.05 << 0;
}

void TestCastProtocol::offset()
{
    QFETCH(QString, startAt);
    QFETCH(double, duration);
    QFETCH(int, offset);
    json::object request = playRequest();
    // An empty column removes startAt entirely. Otherwise the text is parsed as JSON, so "\"12\""
    // becomes the JSON string "12", not a number.
    if (startAt.isEmpty())
        request.erase("startAt");
    else
        request["startAt"] = J(startAt.toUtf8().constData());
    // The tracks object holds only a duration, so the offset depends on nothing else.
    json::object tracks;
    tracks["duration"] = duration;
    QCOMPARE(castMedia(request, tracks, kHost).at("offset"), json::value(offset));
}

void TestCastProtocol::missingDuration_data()
{
    QTest::addColumn<QString>("tracks");
    // The duration must be a positive JSON number: absent, zero, negative and the string "5400"
    // all give the same error.
    QTest::newRow("absent") << "{}";
    QTest::newRow("zero") << R"({"duration":0})";
    QTest::newRow("negative") << R"({"duration":-3})";
    QTest::newRow("text") << R"({"duration":"5400"})";
}

void TestCastProtocol::missingDuration()
{
    QFETCH(QString, tracks);
    const QString noDuration = failureOf([&] { castMedia(playRequest(), O(tracks.toUtf8().constData()), kHost); });
    QCOMPARE(noDuration, QStringLiteral("Durée du film indisponible. Réessaie dans un instant."));
    // An address that cannot be cast fails first.
    const QString badAddress =
        failureOf([&] { castMedia(playRequest(",\"url\":\"https://media.example/stream/x\""), O(tracks.toUtf8().constData()), kHost); });
    QCOMPARE(badAddress, QStringLiteral("Ce flux ne peut pas être diffusé."));
}

void TestCastProtocol::reload_data()
{
    QTest::addColumn<double>("position");
    QTest::addColumn<int>("offset");
    // Expected: the position without its fraction, held within 0..99 for a duration of 100. A NaN
    // position keeps the payload's current offset of 30.
    QTest::newRow("inside") << 61.9 << 61;
    QTest::newRow("before the start") << -12.0 << 0;
    QTest::newRow("past the end") << 500.0 << 99;
    QTest::newRow("not finite: the current offset") << std::numeric_limits<double>::quiet_NaN() << 30;
}

void TestCastProtocol::reload()
{
    QFETCH(double, position);
    QFETCH(int, offset);
    const json::object payload = O(R"({"schema":1,"duration":100,"offset":30,"audio":1,"subtitle":-1,"title":"T"})");
    // With no track indexes given, the test expects the payload back byte for byte, key order
    // included, with only the offset changed.
    const json::object same = castReload(payload, std::nullopt, std::nullopt, position);
    QCOMPARE(jsonBytes(same), jsonBytes(J((R"({"schema":1,"duration":100,"offset":)" + std::to_string(offset)
                                           + R"(,"audio":1,"subtitle":-1,"title":"T"})")
                                              .c_str())));
    const json::object tracks = castReload(payload, 2, 7, position);
    QCOMPARE(tracks.at("audio"), json::value(2));
    QCOMPARE(tracks.at("subtitle"), json::value(7));

    // A payload with no duration fails with a message of its own, different from the one castMedia
    // gives.
    const QString noDuration = failureOf([&] { castReload(O(R"({"offset":3})"), std::nullopt, std::nullopt, 10); });
    QCOMPARE(noDuration, QStringLiteral("Durée indisponible pour cette session."));
}

void TestCastProtocol::position_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<double>("position");
    // Expected position: data.offset plus relativePosition, e.g. 60 + 5.5 = 65.5. It is held at 0
    // below and at the duration above when the duration is positive: 90 + 30 = 120 becomes 100,
    // but stays 120 when the duration is 0. A missing or non-object data counts as offset 0.
    QTest::newRow("offset plus relative") << R"({"data":{"offset":60,"duration":100},"relativePosition":5.5})" << 65.5;
    QTest::newRow("no data") << R"({"relativePosition":12})" << 12.0;
    QTest::newRow("data not an object") << R"({"data":[1],"relativePosition":12})" << 12.0;
    QTest::newRow("negative sum") << R"({"data":{"offset":3},"relativePosition":-10})" << 0.0;
    QTest::newRow("past the duration") << R"({"data":{"offset":90,"duration":100},"relativePosition":30})" << 100.0;
    QTest::newRow("no duration: no limit") << R"({"data":{"offset":90,"duration":0},"relativePosition":30})" << 120.0;
    QTest::newRow("nothing") << R"({})" << 0.0;
}

void TestCastProtocol::position()
{
    QFETCH(QString, status);
    QFETCH(double, position);
    QCOMPARE(castPosition(O(status.toUtf8().constData())), position);
}

void TestCastProtocol::clock_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("clock");
    // Expected format: mm:ss below an hour and h:mm:ss from an hour on, e.g. 3725 s = 1 h 2 min 5
    // s gives "1:02:05". Fractions are dropped (59.99 gives "00:59"), negative and infinite values
    // give "00:00", and the result stops at 240 hours.
    QTest::newRow("zero") << 0.0 << "00:00";
    QTest::newRow("65") << 65.0 << "01:05";
    QTest::newRow("fraction down") << 59.99 << "00:59";
    QTest::newRow("one hour") << 3725.0 << "1:02:05";
    QTest::newRow("negative") << -4.0 << "00:00";
    QTest::newRow("not finite") << std::numeric_limits<double>::infinity() << "00:00";
    QTest::newRow("above 240 hours") << 1e12 << "240:00:00";
}

void TestCastProtocol::clock()
{
    QFETCH(double, seconds);
    QFETCH(QString, clock);
    QCOMPARE(castClock(seconds), clock);
}

void TestCastProtocol::parseClock_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("seconds"); // -1 for none
    // Accepted: one to three colon-separated parts, with surrounding spaces trimmed. Only the
    // first part may exceed 59, so "125:00" gives 125 × 60 = 7500 and "1:60" is refused. Empty
    // parts, a sign, non-ASCII digits and a seven-digit number are refused.
    QTest::newRow("mm:ss") << " 12:34 " << 754.0;
    QTest::newRow("h:mm:ss") << "1:02:05" << 3725.0;
    QTest::newRow("seconds") << "90" << 90.0;
    QTest::newRow("minutes over 59 first") << "125:00" << 7500.0;
    QTest::newRow("61:00") << "61:00" << 3660.0;
    QTest::newRow("seconds over 59") << "1:60" << -1.0;
    QTest::newRow("four parts") << "1:2:3:4" << -1.0;
    QTest::newRow("empty") << "" << -1.0;
    QTest::newRow("empty part") << "1::2" << -1.0;
    QTest::newRow("seven digits") << "1234567" << -1.0;
    QTest::newRow("sign") << "-5" << -1.0;
    QTest::newRow("other digits") << "١٢" << -1.0;
}

void TestCastProtocol::parseClock()
{
    QFETCH(QString, text);
    QFETCH(double, seconds);
    const std::optional<double> parsed = parseCastClock(text);
    // A negative `seconds` marks rows expected to give no value. Otherwise the parsed value must
    // equal it exactly.
    if (seconds < 0)
        QVERIFY(!parsed);
    else
        QCOMPARE(parsed, std::optional<double>(seconds));
}

// QTEST_GUILESS_MAIN runs without a GUI application, since every function tested here only works
// on values.
QTEST_GUILESS_MAIN(TestCastProtocol)
#include "tst_cast_protocol.moc"
