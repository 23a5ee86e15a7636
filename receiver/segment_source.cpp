/*
 * Fetches a file's skippable segments from the service with one HTTPS GET and turns the JSON reply
 * into segments through host::segmentsFromReply. The constructor adds the PEM certificates of
 * caFile to the default authorities, and each request carries that configuration, refuses
 * redirects and times out after kTimeoutMs. Any failure gives an empty list, including the source
 * or the reply being destroyed during the wait.
 */
#include "segment_source.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>

namespace velunaris::receiver {

namespace {

constexpr int kTimeoutMs = 10000;
// Replies are capped at 64 KiB (65,536 bytes). The progress handler aborts past it, and the read
// after finishing asks for one byte more so that an overflow can be detected.
constexpr qint64 kReplyMax = 64 * 1024;

} // namespace

SegmentSource::SegmentSource(QUrl service, const QString &caFile, QObject *parent)
    : QObject(parent), m_service(std::move(service)), m_ssl(QSslConfiguration::defaultConfiguration())
{
    if (!caFile.isEmpty()) {
        auto authorities = m_ssl.caCertificates();
        authorities += QSslCertificate::fromPath(caFile, QSsl::Pem);
        m_ssl.setCaCertificates(authorities);
    }
}

QCoro::Task<std::vector<host::MediaSegment>> SegmentSource::fetch(QString fileId)
{
    // self and alive are checked after the await. If this source or the reply was destroyed while
    // waiting, neither may be touched.
    QPointer<SegmentSource> self(this);
    QUrl url = m_service.resolved(QUrl(host::segmentsPath(fileId)));
    QNetworkRequest request(url);
    request.setSslConfiguration(m_ssl);
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply *reply = m_network.get(request);
    const QPointer<QNetworkReply> alive(reply);
    // A reply larger than any list of segments is not read further.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kReplyMax)
            reply->abort();
    });
    co_await qCoro(reply).waitForFinished();
    if (!self || !alive)
        co_return {};
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200)
        co_return {};
    const QByteArray bytes = reply->read(kReplyMax + 1);
    if (bytes.size() > kReplyMax)
        co_return {};
    boost::system::error_code ec;
    const json::value value = json::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())), ec);
    if (ec)
        co_return {};
    co_return host::segmentsFromReply(value);
}

} // namespace velunaris::receiver
