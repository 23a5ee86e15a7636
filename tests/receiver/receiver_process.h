#pragma once

// The TV receiver started as its own program for the end-to-end tests:
// silent mpv, on a free local port, against a test service.

#include "service_fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QUrl>

namespace velunaris::testing {

// Starts the receiver named `name` against `service` (trusting `caFile`)
// and waits for the address it announces; invalid when it announced none
// within `timeoutMs`.
inline QUrl startReceiver(QProcess &receiver, const QString &name, const QUrl &service, const QString &caFile,
                          int timeoutMs, const QString &listen = QStringLiteral("127.0.0.1:0"))
{
    receiver.setProgram(QStringLiteral(VELUNARIS_RECEIVER_BIN));
    receiver.setArguments({QStringLiteral("--name"), name, QStringLiteral("--listen"), listen,
                           QStringLiteral("--service"), service.toString(), QStringLiteral("--ca"), caFile,
                           QStringLiteral("--mpv-option=--vo=null"), QStringLiteral("--mpv-option=--ao=null")});
    receiver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    receiver.start();
    if (!receiver.waitForStarted(10000))
        return {};
    QUrl address;
    QElapsedTimer clock;
    clock.start();
    while (!address.isValid() && clock.elapsed() < timeoutMs && receiver.state() == QProcess::Running) {
        if (!receiver.canReadLine() && !receiver.waitForReadyRead(200))
            continue;
        const QString line = QString::fromUtf8(receiver.readLine()).trimmed();
        if (line.startsWith(QLatin1String("listening ")))
            address = QUrl(line.mid(10));
    }
    return address;
}

// What every end-to-end test of the TV starts from: the demo video, the
// reference service serving it and a receiver named `name` against it, its
// address in `address`. Returns why it could not start; empty when all runs.
inline QString startTvBench(ReferenceService &service, QProcess &receiver, const QString &name, QUrl &address,
                            int timeoutMs)
{
    QString why;
    if (!runTool(QStringLiteral("bash"),
                 {QStringLiteral(VELUNARIS_SOURCE_DIR "/scripts/make-demo-video"), QStringLiteral(VELUNARIS_TEST_MEDIA_DIR)},
                 &why))
        return why;
    if (!service.start(&why))
        return why;
    address = startReceiver(receiver, name, service.url, service.caFile, timeoutMs);
    return address.isValid() ? QString() : QStringLiteral("the receiver did not announce its address");
}

inline void stopReceiver(QProcess &receiver)
{
    if (receiver.state() == QProcess::NotRunning)
        return;
    receiver.terminate();
    if (!receiver.waitForFinished(5000))
        receiver.kill();
    receiver.waitForFinished(2000);
}

} // namespace velunaris::testing
