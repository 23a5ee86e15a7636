// Time to the first picture of a film, with the real mpv and the desktop
// host's command line for it, on the demo film that the reference service
// serves over HTTPS on this machine (see scripts/run-demo).

#include "first_picture_bench.h"

#include "json_util.h"
#include "player_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>

namespace velunaris::bench {

namespace {

// Prints one line when the first frame is shown (the first restart of
// playback, after loading and after the start position's seek), with the
// position it shows, then quits.
constexpr char kFirstFrameScript[] = R"(
mp.register_event("playback-restart", function()
    io.stdout:write(string.format("first-frame %.3f\n", mp.get_property_number("time-pos", -1)))
    io.stdout:flush()
    mp.command("quit")
end)
)";

bool runScript(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The catalog of the service, read as the host reads it (over HTTPS,
// trusting the service's authority).
json::value fetchCatalog(const QString &service, const QString &caFile)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(service + QStringLiteral("/api/catalog")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(caFile));
    request.setSslConfiguration(tls);
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->isFinished() && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    delete reply;
    try {
        return parseJson(std::string_view(body.constData(), std::size_t(body.size())));
    } catch (...) {
        return nullptr;
    }
}

// One start of the player: milliseconds from its start to its first frame,
// or -1.
double firstFrame(const QString &mpv, const QStringList &arguments, double expectedPosition)
{
    QProcess player;
    player.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    double ms = -1;
    QByteArray out;
    QEventLoop loop;
    QObject::connect(&player, &QProcess::readyReadStandardOutput, &loop, [&] {
        out += player.readAllStandardOutput();
        const qsizetype at = out.indexOf("first-frame ");
        if (at < 0 || out.indexOf('\n', at) < 0 || ms >= 0)
            return;
        const double position = out.mid(at + 12, out.indexOf('\n', at) - at - 12).toDouble();
        // The frame must be the one asked for: near the start position.
        if (std::abs(position - expectedPosition) < 0.5)
            ms = double(timer.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    QObject::connect(&player, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    timer.start();
    player.start(mpv, arguments);
    loop.exec();
    if (!player.waitForFinished(5000)) {
        player.kill();
        player.waitForFinished(2000);
    }
    return ms;
}

double median(std::vector<double> values)
{
    values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

FirstPicture measureFirstPicture(int runs)
{
    FirstPicture result;
    const QString build = QCoreApplication::applicationDirPath();
    const QString root = QStringLiteral(VELUNARIS_SOURCE_DIR);
    const QString server = build + QStringLiteral("/server/velunaris-server");
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty() || !QFile::exists(server)) {
        result.error = QStringLiteral("mpv ou le service de référence introuvable");
        return result;
    }
    QTemporaryDir dir;
    const QString certs = dir.filePath(QStringLiteral("certs"));
    const QString media = dir.filePath(QStringLiteral("media"));
    if (!runScript(QStringLiteral("bash"), {root + QStringLiteral("/scripts/make-cert"), certs})
        || !runScript(QStringLiteral("bash"), {root + QStringLiteral("/scripts/make-demo-media"), QStringLiteral("--build"), build, media})) {
        result.error = QStringLiteral("certificats ou média de démonstration non créés");
        return result;
    }

    QProcess service;
    service.setProcessChannelMode(QProcess::SeparateChannels);
    service.setStandardErrorFile(QProcess::nullDevice());
    service.start(server, {QStringLiteral("--data"), dir.filePath(QStringLiteral("server")), QStringLiteral("--cert"),
                           certs + QStringLiteral("/server.crt"), QStringLiteral("--key"), certs + QStringLiteral("/server.key"),
                           QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--media"), media,
                           QStringLiteral("--demo")});
    QString address;
    QByteArray banner;
    QElapsedTimer waiting;
    waiting.start();
    while (address.isEmpty() && waiting.elapsed() < 20000 && service.state() != QProcess::NotRunning) {
        service.waitForReadyRead(200);
        banner += service.readAllStandardOutput();
        for (const QByteArray &line : banner.split('\n'))
            if (line.startsWith("listening https://"))
                address = QString::fromUtf8(line.mid(10)).trimmed();
    }
    const auto stop = qScopeGuard([&service] {
        service.terminate();
        if (!service.waitForFinished(5000))
            service.kill();
        service.waitForFinished(2000);
    });
    if (address.isEmpty()) {
        result.error = QStringLiteral("le service de référence n’a pas démarré");
        return result;
    }
    const QString ca = certs + QStringLiteral("/ca.crt");

    // Two versions of films of the demo catalog: the first plays, the
    // second is the version switched to.
    QStringList streams;
    const json::value catalog = fetchCatalog(address, ca);
    if (const json::value *items = catalog.is_object() ? catalog.get_object().if_contains("items") : nullptr;
        items && items->is_array()) {
        for (const json::value &item : items->get_array()) {
            const QString url = item.is_object() ? textOf(item.get_object(), "streamUrl") : QString();
            if (url.startsWith(address + QStringLiteral("/stream/")) && !streams.contains(url))
                streams << url;
        }
    }
    if (streams.size() < 2) {
        result.error = QStringLiteral("aucun film dans le catalogue de démonstration");
        return result;
    }

    QFile script(dir.filePath(QStringLiteral("first-frame.lua")));
    if (!script.open(QIODevice::WriteOnly) || script.write(kFirstFrameScript) < 0)
        return result;
    script.close();
    host::PlayerConfig config;
    config.caFile = ca;
    // The user's own mpv settings stay out of the measure; the frames are
    // shown on the display when there is one. No sound device here.
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    result.video = display ? QStringLiteral("fenêtre") : QStringLiteral("null");
    config.extraArguments = {QStringLiteral("--no-config"), QStringLiteral("--ao=null"),
                             QStringLiteral("--script=") + script.fileName()};
    if (!display)
        config.extraArguments << QStringLiteral("--vo=null");
    config.extraArguments += QProcess::splitCommand(qEnvironmentVariable("VELUNARIS_BENCH_MPV_ARGS"));

    std::vector<double> plays, switches;
    for (int run = 0; run < runs; ++run) {
        json::object request;
        request["url"] = toJson(streams.at(0));
        request["title"] = "Film de démonstration";
        request["kind"] = "film";
        const QString socket = dir.filePath(QStringLiteral("mpv-%1").arg(run));
        plays.push_back(firstFrame(mpv, host::mpvArguments(request, socket, config), 0.0));
        // The player asked for another version at 5 s: it starts again on
        // that version's address at that position.
        request["url"] = toJson(streams.at(1));
        request["startAt"] = 5.0;
        switches.push_back(firstFrame(mpv, host::mpvArguments(request, socket + QStringLiteral("s"), config), 5.0));
    }
    result.playMs = median(plays);
    result.switchMs = median(switches);
    if (result.playMs < 0 || result.switchMs < 0)
        result.error = QStringLiteral("mpv n’a montré aucune image");
    return result;
}

} // namespace velunaris::bench
