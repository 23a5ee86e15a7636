#include "startup_benchmark.h"

#include "capture.h"
#include "home.h"

#include <QFile>
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace velunaris {

// Time since the process started, in milliseconds, from the kernel's record
// of the start (so that loading the program counts too).
double millisecondsSinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray statText = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = statText.mid(statText.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20)
        return -1;
    const double startTicks = fields.at(19).toDouble();
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    return (up - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0;
}

// Peak resident memory of the process, in MiB.
double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

void benchmarkStartup(AppData *store, QQuickWindow *window)
{
    // Plain connections, owned by the window: the measure depends on no
    // coroutine being resumed by a signal.
    auto *watch = new QObject(window);
    const auto measured = [store, watch] {
        std::printf("startup_ms=%.1f peak_mib=%.1f works=%d\n", millisecondsSinceProcessStart(), peakMemoryMiB(),
                    int(store->titles().size()));
        std::fflush(stdout);
        watch->deleteLater();
        QCoreApplication::exit(0);
    };
    const auto check = [store, window, watch, measured] {
        if (store->loading())
            return;
        QObject::disconnect(store, nullptr, watch, nullptr);
        if (store->titles().empty()) {
            std::fprintf(stderr, "benchmark: no catalog to show\n");
            watch->deleteLater();
            QCoreApplication::exit(1);
            return;
        }
        // The first frame drawn with the content: its page is made between
        // frames, and shows once whole.
        QObject::connect(window, &QQuickWindow::afterFrameEnd, watch, [window, measured] {
            const VelunarisHomeState *home = homeStateIn(window->contentItem());
            if (home && home->contentView() != VelunarisHomeState::Loading && !home->navigation()->contentPending())
                measured();
            else
                window->update();
        }, Qt::QueuedConnection);
        window->update();
    };
    QObject::connect(store, &AppData::changed, watch, check);
}

} // namespace velunaris
