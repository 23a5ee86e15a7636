/*
 * Builds the environment the server tests run in: a certificate authority made once by an external
 * script, a server child process over temporary data and media folders, and an HTTPS client with
 * peer checks on. TestCertificates::instance is built on first use and shared by
 * ServerProcess::start, which passes the certificate and key files, and by Client::send, which
 * trusts only that authority. ServerProcess::start reads the child's output lines to learn the
 * base address and any printed passwords. Each Client keeps its cookies in its own network
 * manager, so separate Clients are separate sessions, and send blocks until its reply arrives.
 */
#include "server_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTimer>
#include <QUrlQuery>

TestCertificates &TestCertificates::instance()
{
    // Function-local static: built on the first call and shared by every later one, so the script
    // runs once per test program; if it fails, ok() stays false and every start() refuses.
    static TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates()
{
    // The script gets the temporary folder as its argument and has 30 seconds; a timeout or a
    // non-zero exit returns early with ok_ still false.
    QProcess make;
    make.start(QStringLiteral("bash"), {QStringLiteral(VELUNARIS_MAKE_CERT), dir_.path()});
    if (!make.waitForFinished(30000) || make.exitCode() != 0) {
        qWarning("make-cert failed: %s", make.readAllStandardError().constData());
        return;
    }
    // An empty list, from a missing or unreadable ca.crt, also leaves ok_ false.
    const auto authorities = QSslCertificate::fromPath(dir_.filePath(QStringLiteral("ca.crt")));
    if (authorities.isEmpty())
        return;
    // Starting from the default configuration keeps its other settings; the CA list is replaced by
    // the test authority alone, and VerifyPeer makes a handshake with any certificate outside it
    // fail.
    ssl_ = QSslConfiguration::defaultConfiguration();
    ssl_.setCaCertificates(authorities);
    ssl_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ok_ = true;
}

ServerProcess::ServerProcess(QString program) : program_(std::move(program))
{
    // The images subfolder must exist before the poster below can be written into it.
    QDir(media_.path()).mkpath(QStringLiteral("images"));
    // A fake video: recognisable bytes, so ranges can be checked exactly.
    video_.resize(200 * 1024 + 17);
    // Each byte depends on its index (i = 1 gives 31), so a range served from the wrong offset
    // does not match; the extra 17 bytes keep the size, 204817, off any multiple of 1024.
    for (int i = 0; i < video_.size(); ++i)
        video_[i] = static_cast<char>((i * 31 + i / 251) & 0xff);
    QFile video(media_.filePath(QStringLiteral("demo.mp4")));
    // A file that fails to open is skipped silently; the stream and image tests then fail on
    // content.
    if (video.open(QIODevice::WriteOnly))
        video.write(video_);
    QFile image(media_.filePath(QStringLiteral("images/poster-taxi.jpg")));
    // Only the first bytes matter: the images test checks that the reply starts with them.
    if (image.open(QIODevice::WriteOnly))
        image.write("\xff\xd8\xff\xe0 fake jpeg");
}

ServerProcess::~ServerProcess()
{
    stop();
}

bool ServerProcess::start(const QStringList &extraArgs, QString *error)
{
    // A second start first ends the running server; data_ keeps its folder, so a restart opens the
    // same database.
    stop();
    const auto &certificates = TestCertificates::instance();
    // error is written through without a check, so callers must pass a valid pointer.
    if (!certificates.ok()) {
        *error = QStringLiteral("no test certificate");
        return false;
    }
    process_ = std::make_unique<QProcess>();
    process_->setProgram(program_);
    // Port 0 lets the system choose; the real address is read from the "listening" line.
    QStringList args = {QStringLiteral("--data"), data_.path(), QStringLiteral("--cert"), certificates.certFile(),
                        QStringLiteral("--key"), certificates.keyFile(), QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:0"), QStringLiteral("--media"), media_.path()};
    process_->setArguments(args + extraArgs);
    process_->start();
    if (!process_->waitForStarted(10000)) {
        *error = QStringLiteral("server did not start");
        return false;
    }
    // Cleared so nothing from an earlier run is reported for this one.
    lines_.clear();
    baseUrl_.clear();
    demoPassword_.clear();
    adminPassword_.clear();
    // Only --demo makes the server print account passwords.
    const bool expectAccounts = extraArgs.contains(QStringLiteral("--demo"));
    QByteArray buffer;
    QDeadlineTimer deadline(15000);
    // Forever here means not yet armed; it becomes 500 ms once the address is known.
    QDeadlineTimer accountWait(QDeadlineTimer::Forever);
    while (!deadline.hasExpired()) {
        if (process_->state() == QProcess::NotRunning)
            break;
        // Waits at most 100 ms; a line that arrives in pieces stays in buffer until its newline.
        process_->waitForReadyRead(100);
        buffer += process_->readAllStandardOutput();
        while (buffer.contains('\n')) {
            const int end = buffer.indexOf('\n');
            const QString line = QString::fromUtf8(buffer.left(end));
            buffer.remove(0, end + 1);
            lines_ << line;
            if (line.startsWith(QLatin1String("listening ")))
                baseUrl_ = line.mid(10);
            // section keeps everything after the first " / ", which is the password.
            if (line.startsWith(QStringLiteral("compte de démonstration : demo / ")))
                demoPassword_ = line.section(QStringLiteral(" / "), 1);
            if (line.startsWith(QStringLiteral("compte administrateur : admin / ")))
                adminPassword_ = line.section(QStringLiteral(" / "), 1);
        }
        // Once the address is known, start succeeds at once without --demo or when the admin
        // password has been seen; otherwise it waits up to 500 ms more and then returns true with
        // empty passwords, as after a restart over a seeded database.
        if (!baseUrl_.isEmpty()) {
            // A restart over a seeded database prints no accounts: wait briefly for them only.
            if (!expectAccounts || !adminPassword_.isEmpty())
                return true;
            if (accountWait.isForever())
                accountWait = QDeadlineTimer(500);
            else if (accountWait.hasExpired())
                return true;
        }
    }
    *error = QStringLiteral("no listening line; stderr: ") + errorOutput();
    // Reached when the child exits or 15 seconds pass without an address; the error carries its
    // stderr.
    return false;
}

void ServerProcess::stop()
{
    // Nothing to do before the first start or after a stop.
    if (!process_)
        return;
    QElapsedTimer timer;
    timer.start();
    if (process_->state() != QProcess::NotRunning) {
        // Asks the server to end, and kills it if it has not exited within 10 seconds.
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    // Dropping the process makes errorOutput() return empty and lets start() begin afresh.
    process_.reset();
    if (qEnvironmentVariableIsSet("VELUNARIS_TEST_TIMING"))
        qInfo("server stopped in %lld ms", static_cast<long long>(timer.elapsed()));
}

QString ServerProcess::errorOutput() const
{
    // Reading consumes the pending stderr, so a second call returns only what came since.
    return process_ ? QString::fromUtf8(process_->readAllStandardError()) : QString();
}

QByteArray Reply::header(const QByteArray &name) const
{
    // Names match case-insensitively and the first match wins; a missing header and an empty one
    // both give an empty array.
    for (const auto &pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return {};
}

Client::Client(const QString &baseUrl) : base_(baseUrl)
{
    // Manual redirects let tests see 303 replies and their Location headers instead of the target
    // page.
    nam_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

Reply Client::send(const QByteArray &verb, const QString &path, const QByteArray &body, const QByteArray &contentType,
                   const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // path is appended as is, so callers percent-encode any parts that need it.
    QNetworkRequest request(QUrl(base_ + path));
    request.setSslConfiguration(TestCertificates::instance().sslConfiguration());
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    QNetworkReply *reply = nullptr;
    // GET and HEAD have dedicated calls; any other verb, POST included, goes through
    // sendCustomRequest with the body.
    if (verb == "GET")
        reply = nam_.get(request);
    else if (verb == "HEAD")
        reply = nam_.head(request);
    else
        reply = nam_.sendCustomRequest(request, verb, body);
    QElapsedTimer timer;
    timer.start();
    // The loop quits on finished or after 15 seconds; isFinished is checked first because a reply
    // that has already finished does not emit again, and exec would then wait for the timer.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Reply out;
    // Status is 0 when no HTTP reply arrived, as after the timeout or a failed handshake.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    // HTTP error statuses such as 404 also set an error but carry a status, so networkError only
    // records failures with no reply at all.
    if (reply->error() != QNetworkReply::NoError && out.status == 0)
        out.networkError = reply->errorString();
    reply->deleteLater();
    if (qEnvironmentVariableIsSet("VELUNARIS_TEST_TIMING"))
        qInfo("%s %s %lld ms", verb.constData(), qPrintable(path), static_cast<long long>(timer.elapsed()));
    return out;
}

Reply Client::get(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    return send("GET", path, {}, {}, headers);
}

Reply Client::head(const QString &path)
{
    return send("HEAD", path, {}, {});
}

Reply Client::postJson(const QString &path, const QByteArray &body)
{
    return send("POST", path, body, "application/json");
}

Reply Client::postForm(const QString &path, const QList<QPair<QString, QString>> &fields,
                       const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QUrlQuery query;
    for (const auto &field : fields)
        query.addQueryItem(field.first, QString::fromUtf8(QUrl::toPercentEncoding(field.second)));
    return send("POST", path, query.toString(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded",
                headers);
}

bool Client::login(const QString &username, const QString &password)
{
    // True only when the body is a JSON object whose "authenticated" is true; a malformed body
    // counts as false.
    const Reply reply = postJson(QStringLiteral("/api/auth.php?action=login"),
                                 QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}});
    return reply.json().value(QStringLiteral("authenticated")).toBool();
}

bool Client::registerUser(const QString &username, const QString &password)
{
    const Reply reply = postJson(QStringLiteral("/api/auth.php?action=register"),
                                 QJsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}});
    return reply.json().value(QStringLiteral("authenticated")).toBool();
}

QString Client::csrfOf(const QByteArray &html)
{
    // Takes the first match and expects name before value in the tag; empty when the page has no
    // csrf field.
    static const QRegularExpression csrf(QStringLiteral(R"re(name="csrf" value="([^"]+)")re"));
    return csrf.match(QString::fromUtf8(html)).captured(1);
}

QString Client::cookieValue(const QString &name) const
{
    // Looks at the cookies the jar would send to the site root; empty when the named cookie is
    // absent.
    for (const QNetworkCookie &cookie : nam_.cookieJar()->cookiesForUrl(QUrl(base_ + QStringLiteral("/")))) {
        if (cookie.name() == name.toUtf8())
            return QString::fromUtf8(cookie.value());
    }
    return {};
}

void Client::setCookie(const QString &name, const QString &value)
{
    // Path "/" makes the cookie go with every request, and the base address supplies its domain.
    QNetworkCookie cookie(name.toUtf8(), value.toUtf8());
    cookie.setPath(QStringLiteral("/"));
    nam_.cookieJar()->setCookiesFromUrl({cookie}, QUrl(base_ + QStringLiteral("/")));
}
