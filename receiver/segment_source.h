#pragma once

// The parts of a file the viewer may skip, asked of the service whose
// streams the receiver plays (its segments endpoint, with the service's own
// certificate authority). Any failure gives no segments: the film plays as
// it would without them.

#include "segment_tracker.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>
#include <vector>

namespace velunaris::receiver {

class SegmentSource : public QObject {
    Q_OBJECT
public:
    SegmentSource(QUrl service, const QString &caFile, QObject *parent = nullptr);

    QCoro::Task<std::vector<host::MediaSegment>> fetch(QString fileId);

private:
    QUrl m_service;
    QSslConfiguration m_ssl;
    QNetworkAccessManager m_network;
};

} // namespace velunaris::receiver
