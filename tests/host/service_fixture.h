/*
 * Starts the built server as a child process for host tests and wraps the host's asynchronous
 * calls in blocking helpers. ReferenceService::start creates certificates with a script and makes
 * the test video through testMediaDir, which runs ffmpeg via runTool. It then starts the server on
 * a free loopback port and reads its stdout line by line to learn the URL and the demo
 * credentials. hostOptions passes that URL and the CA file to a DesktopHost. The helpers build on
 * each other: signIn posts a login body through serviceRequest, which wraps the path in a
 * "request" call made by hostCall. stop, which the destructor also runs, ends the server.
 */
#pragma once

// The reference service run for host tests: the built velunaris-server on a
// free loopback port, with its own data folder, a fresh certificate
// authority and a short test video.

#include "desktop_host.h"
#include "test_util.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace velunaris::testing {

// The value of `--option=value` among a program's arguments, "<absent>"
// when it is not there.
inline QString argumentValue(const QStringList &args, const QString &option)
{
    // Only an argument with the option followed by '=' matches, so "--database=x" does not match
    // "--data", and the first match wins. For example, with "--media" and "--media=/tmp/m",
    // skipping 7 + 1 characters leaves "/tmp/m".
    for (const auto &a : args)
        if (a.startsWith(option + QLatin1Char('=')))
            return a.mid(option.size() + 1);
    // A marker is returned rather than an empty string, so an option given with an empty value
    // ("--x=") can be told apart from one that is missing.
    return QStringLiteral("<absent>");
}

// Gives the server binary's path if the build defined it and the file is executable, otherwise an
// empty string, which start() reports as the server not being built.
inline QString serverProgram()
{
#ifdef VELUNARIS_SERVER_BIN
    const QString path = QStringLiteral(VELUNARIS_SERVER_BIN);
    return QFileInfo(path).isExecutable() ? path : QString();
#else
    return {};
#endif
}

// Runs a helper program to the end; false (with its output in `why`) on failure.
inline bool runTool(const QString &program, const QStringList &args, QString *why, int timeoutMs = 60000)
{
    QProcess p;
    // Merging stderr into stdout lets readAll on failure capture the tool's error messages too.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A timeout, a crash and a nonzero exit code are all treated as failure.
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (why)
            *why = program + QStringLiteral(" : ") + QString::fromUtf8(p.readAll());
        // A process still running after the timeout is killed, then briefly waited for, so the
        // QProcess is not destroyed with a live child.
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    return true;
}

// A four-second test video, made once per build tree (ffmpeg). Empty when it
// cannot be made.
inline QString testMediaDir(QString *why)
{
    // The build must define VELUNARIS_TEST_MEDIA_DIR for this to compile.
    const QString dir = QStringLiteral(VELUNARIS_TEST_MEDIA_DIR);
    const QString video = dir + QStringLiteral("/demo.mp4");
    // A non-empty demo.mp4 means an earlier run already made it, so ffmpeg runs once per build
    // tree. A zero-size file is made again.
    if (QFileInfo(video).size() > 0)
        return dir;
    QDir().mkpath(dir);
    // ffmpeg writes to a name carrying this process's id, and the file is renamed at the end, so
    // another test process running at the same time does not read a half-written demo.mp4.
    const QString partial = dir + QStringLiteral("/demo.%1.mp4").arg(QCoreApplication::applicationPid());
    // Generates a 320x180, 25 fps test pattern and a 440 Hz tone from lavfi, each 4 seconds long,
    // and encodes them as H.264 and AAC with faststart. -shortest ends the output at the shorter
    // input.
    const bool made = runTool(QStringLiteral("ffmpeg"),
                              {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                               QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("testsrc2=size=320x180:rate=25:duration=4"), QStringLiteral("-f"),
                               QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=frequency=440:sample_rate=48000:duration=4"),
                               QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                               QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                               QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-movflags"),
                               QStringLiteral("+faststart"), QStringLiteral("-shortest"), partial},
                              why);
    if (!made)
        return {};
    // QFile::rename does not overwrite an existing file, so any old demo.mp4, such as an empty
    // one, is removed first.
    QFile::remove(video);
    QFile::rename(partial, video);
    return dir;
}

class ReferenceService {
public:
    // Stopping in the destructor keeps a failing test from leaving the server running.
    ~ReferenceService() { stop(); }

    // Starts the service; false with the reason in `why`.
    bool start(QString *why)
    {
        const QString program = serverProgram();
        if (program.isEmpty()) {
            *why = QStringLiteral("velunaris-server n’est pas construit");
            return false;
        }
        // The temporary folder holds both the certificates and the server's data folder, and it
        // goes away with this object.
        if (!m_dir.isValid()) {
            *why = QStringLiteral("dossier temporaire");
            return false;
        }
        const QString certs = m_dir.filePath(QStringLiteral("certs"));
        // The make-cert script, run with bash, must create ca.crt, server.crt and server.key under
        // certs, because the paths below assume those names.
        if (!runTool(QStringLiteral("bash"),
                     {QStringLiteral(VELUNARIS_SOURCE_DIR "/scripts/make-cert"), certs}, why))
            return false;
        // The CA file is kept so that clients built from hostOptions can verify the server's
        // certificate.
        caFile = certs + QStringLiteral("/ca.crt");
        // Port 0 lets the system pick a free port; the server announces the real address on
        // stdout, and the loop below parses it.
        QStringList args{QStringLiteral("--data"),   m_dir.filePath(QStringLiteral("data")),
                         QStringLiteral("--cert"),   certs + QStringLiteral("/server.crt"),
                         QStringLiteral("--key"),    certs + QStringLiteral("/server.key"),
                         QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                         QStringLiteral("--demo")};
        // A missing video is not fatal: the server starts without --media, the reason in mediaWhy
        // is dropped, and tests can check hasVideo().
        QString mediaWhy;
        const QString media = testMediaDir(&mediaWhy);
        if (!media.isEmpty())
            args << QStringLiteral("--media") << media;
        m_process.setProgram(program);
        m_process.setArguments(args);
        // Only stdout is read, for the announcement lines; stderr goes to the null device, so it
        // is never piped.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            *why = QStringLiteral("velunaris-server ne démarre pas");
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        // Being static, each pattern is compiled once across calls. The anchors require the whole
        // trimmed line to match.
        static const QRegularExpression listening(QStringLiteral("^listening (https://\\S+)$"));
        static const QRegularExpression account(QStringLiteral("^compte de démonstration : (\\S+) / (\\S+)$"));
        static const QRegularExpression admin(QStringLiteral("^compte administrateur : (\\S+) / (\\S+)$"));
        // Polls for up to 20 seconds, waiting 200 ms at a time, and stops early if the server
        // exits.
        while (timer.elapsed() < 20000 && m_process.state() == QProcess::Running) {
            // canReadLine is true only for complete lines, so partial output waits for more data.
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(200))
                continue;
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (auto m = listening.match(line); m.hasMatch())
                    url = QUrl(m.captured(1));
                else if (auto m = account.match(line); m.hasMatch()) {
                    // The first demo account line fills user and password, and any later one fills
                    // the family fields; with three such lines, the third overwrites the second.
                    if (user.isEmpty())
                        user = m.captured(1), password = m.captured(2);
                    else
                        familyUser = m.captured(1), familyPassword = m.captured(2);
                }
                else if (auto m = admin.match(line); m.hasMatch())
                    adminUser = m.captured(1), adminPassword = m.captured(2);
            }
            // Returns once the URL, the first demo password and the admin password are known. The
            // family account is not required here, so it may still be empty.
            if (url.isValid() && !password.isEmpty() && !adminPassword.isEmpty())
                return true;
        }
        *why = QStringLiteral("velunaris-server n’annonce pas son adresse");
        return false;
    }

    void stop()
    {
        // The server gets terminate and 5 seconds to exit, then kill; the last wait collects the
        // process.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // Checks the same file that testMediaDir makes, not whether this server was actually given
    // --media.
    bool hasVideo() const { return QFileInfo(QStringLiteral(VELUNARIS_TEST_MEDIA_DIR "/demo.mp4")).size() > 0; }

    // Host options for a client data folder.
    host::HostOptions hostOptions(const QString &dataDir) const
    {
        // The host and its player get the same CA file, so both connections accept the test
        // certificate.
        host::HostOptions options;
        options.dataDir = dataDir;
        options.serviceUrl = url;
        options.caFile = caFile;
        options.player.caFile = caFile;
        return options;
    }

    QUrl url;
    QString caFile;
    // The first demo account, the administrator, and the family account
    // (two profiles, a long history).
    QString user, password, adminUser, adminPassword, familyUser, familyPassword;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

// Invokes a host method and waits for it.
inline json::value hostCall(host::DesktopHost &host, const QString &method,
                            std::optional<json::value> args = std::nullopt)
{
    // Blocks on the returned task through testing::waitFor; a HostError thrown by the call reaches
    // the caller, as hostFailure relies on.
    return testing::waitFor(host.invoke(method, std::move(args)));
}

// The message of the HostError a host call fails with ("" when it succeeds).
inline QString hostFailure(host::DesktopHost &host, const QString &method, std::optional<json::value> args)
{
    // Only HostError is caught; any other exception escapes to the test.
    try {
        testing::waitFor(host.invoke(method, std::move(args)));
    } catch (const HostError &e) {
        return e.message();
    }
    return {};
}

inline json::value serviceRequest(host::DesktopHost &host, const QString &path,
                                  std::optional<json::value> body = std::nullopt)
{
    // The "request" method takes an object with the service path and, if given, a JSON body.
    json::object args;
    args["path"] = toJson(path);
    if (body)
        args["body"] = *body;
    return hostCall(host, QStringLiteral("request"), json::value(args));
}

inline void signIn(host::DesktopHost &host, const QString &user, const QString &password)
{
    json::object body;
    body["username"] = toJson(user);
    body["password"] = toJson(password);
    const json::value reply = serviceRequest(host, QStringLiteral("/api/auth.php?action=login"), json::value(body));
    // Passes only when the reply is an object whose "authenticated" is the boolean true. A failing
    // QVERIFY2 returns from signIn only, so the caller goes on unless it checks
    // QTest::currentTestFailed().
    const json::value *ok = reply.is_object() ? reply.get_object().if_contains("authenticated") : nullptr;
    QVERIFY2(ok && ok->is_bool() && ok->get_bool(), "sign-in refused");
}

} // namespace velunaris::testing
