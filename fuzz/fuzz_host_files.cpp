// The files the desktop host keeps in its data folder and reads back: any of
// them may have been damaged or written by someone else. The first byte
// chooses the file: the options (host.json), the stored lists (progress.json,
// favorites.json, settings.json: read, then progress merged and written back),
// the cookies (cookies.txt, one cookie per line) or the tracks kept per series
// (series_tracks.json: read, a choice kept and one forgotten).

#include "desktop_host.h"
#include "errors.h"
#include "fuzz_util.h"
#include "player_support.h"
#include "track_memory.h"

#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QTemporaryDir>

using namespace velunaris;
using namespace velunaris::host;

namespace {

const QTemporaryDir &folder()
{
    static const QTemporaryDir dir;
    return dir;
}

QString store(const QString &name, std::string_view bytes)
{
    const QString path = QDir(folder().path()).filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes.data(), qint64(bytes.size()));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::string_view input = fuzz::text(data, size);
    const std::uint8_t selector = fuzz::takeByte(input);
    // Files moved aside by earlier runs are not read again.
    for (const QString &aside : QDir(folder().path()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files))
        QFile::remove(QDir(folder().path()).filePath(aside));
    try {
        switch (selector % 4) {
        case 0: {
            store(QStringLiteral("host.json"), input);
            const HostOptions options =
                hostOptionsFromArguments({QStringLiteral("velunaris"), QStringLiteral("--data"), folder().path()});
            (void)options.serviceUrl.isValid();
            break;
        }
        case 1: {
            const json::value stored = readJsonFile(store(QStringLiteral("progress.json"), input));
            const json::array list = stored.is_array() ? stored.get_array() : json::array();
            json::object request;
            request["id"] = "1";
            request["title"] = "Titre";
            PlaybackOutcome outcome;
            outcome.position = 60;
            outcome.duration = 3600;
            const json::array merged = mergeProgress(list, progressRecord(request, outcome, progressTimestamp()), 8);
            writeJsonFile(QDir(folder().path()).filePath(QStringLiteral("progress.json")), merged);
            (void)readJsonFile(QDir(folder().path()).filePath(QStringLiteral("progress.json")));
            break;
        }
        case 3: {
            const json::value stored = readJsonFile(store(QStringLiteral("series_tracks.json"), input));
            json::object args;
            args["profileId"] = "main";
            args["seriesKey"] = "serie|2019|brume";
            (void)recallTrackChoice(stored, args);
            if (stored.is_object())
                for (const auto &profile : stored.get_object())
                    if (profile.value().is_object())
                        for (const auto &series : profile.value().get_object())
                            if (series.value().is_object())
                                if (const json::value *tracks = series.value().get_object().if_contains("tracks"))
                                    (void)cleanTrackChoice(*tracks);
            args["tracks"] = json::object{{"subtitles", json::object{{"off", true}}}};
            const json::object kept = keepTrackChoice(stored, args, progressTimestamp(), 4);
            (void)forgetTrackChoice(kept, args);
            break;
        }
        case 2: {
            QList<QNetworkCookie> cookies;
            for (const QByteArray &line : QByteArray(input.data(), qsizetype(input.size())).split('\n')) {
                if (!line.isEmpty())
                    cookies += QNetworkCookie::parseCookies(line);
            }
            for (const QNetworkCookie &cookie : cookies)
                (void)cookie.toRawForm(QNetworkCookie::Full);
            break;
        }
        }
    } catch (const AppError &) {
    } catch (const HostError &) {
    }
    return 0;
}
