// Starts velunaris-server on a free port with a temporary certificate and data folder, and
// talks to it over HTTPS with certificate checks on.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// One certificate authority and server certificate for the whole test program.
class TestCertificates {
public:
    static TestCertificates &instance();
    bool ok() const { return ok_; }
    QString dir() const { return dir_.path(); }
    QString certFile() const { return dir_.filePath(QStringLiteral("server.crt")); }
    QString keyFile() const { return dir_.filePath(QStringLiteral("server.key")); }
    QSslConfiguration sslConfiguration() const { return ssl_; }

private:
    TestCertificates();
    QTemporaryDir dir_;
    QSslConfiguration ssl_;
    bool ok_ = false;
};

class ServerProcess {
public:
    // Runs the built service, or `program` (a build of it with assertions on, say).
    explicit ServerProcess(QString program = QStringLiteral(VELUNARIS_SERVER_BINARY));
    ~ServerProcess();

    // Starts the server on 127.0.0.1:0 with the data folder, the media folder and the extra
    // arguments; waits for the "listening" line. On failure `error` says why.
    bool start(const QStringList &extraArgs, QString *error);
    void stop();

    QString dataDir() const { return data_.path(); }
    QString mediaDir() const { return media_.path(); }
    QString baseUrl() const { return baseUrl_; }
    QStringList outputLines() const { return lines_; }
    QString errorOutput() const;
    // Passwords printed by --demo on first start (empty otherwise).
    QString demoPassword() const { return demoPassword_; }
    QString adminPassword() const { return adminPassword_; }
    // Bytes of the fake demo video written into the media folder.
    QByteArray videoBytes() const { return video_; }

private:
    QString program_;
    QTemporaryDir data_;
    QTemporaryDir media_;
    std::unique_ptr<QProcess> process_;
    QString baseUrl_;
    QStringList lines_;
    QString demoPassword_;
    QString adminPassword_;
    QByteArray video_;
};

struct Reply {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString networkError;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    bool isJsonObject() const { return QJsonDocument::fromJson(body).isObject(); }
    QByteArray header(const QByteArray &name) const;
};

// One browser or device: its own cookies.
class Client {
public:
    explicit Client(const QString &baseUrl);

    Reply get(const QString &path, const QList<QPair<QByteArray, QByteArray>> &headers = {});
    Reply head(const QString &path);
    Reply postJson(const QString &path, const QByteArray &body);
    Reply postJson(const QString &path, const QJsonObject &body) { return postJson(path, QJsonDocument(body).toJson()); }
    Reply postForm(const QString &path, const QList<QPair<QString, QString>> &fields,
                   const QList<QPair<QByteArray, QByteArray>> &headers = {});
    Reply send(const QByteArray &verb, const QString &path, const QByteArray &body, const QByteArray &contentType,
               const QList<QPair<QByteArray, QByteArray>> &headers = {});

    // Signs in with the JSON API; true when the reply says authenticated.
    bool login(const QString &username, const QString &password);
    bool registerUser(const QString &username, const QString &password);
    // The csrf field of a page's form.
    static QString csrfOf(const QByteArray &html);
    QString cookieValue(const QString &name) const;
    void setCookie(const QString &name, const QString &value);

private:
    QString base_;
    QNetworkAccessManager nam_;
};
