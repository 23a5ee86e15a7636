/*
 * Builds, once per build tree, an MKV with one video, two audio and two subtitle streams, and
 * returns its path or an empty string. It writes two SRT files and muxes them with lavfi sources
 * through ffmpeg. PlayerRemote is a small separate client: after connectTo succeeds on a local
 * socket, send writes each command as one JSON line for mpv's IPC.
 */
#pragma once

// A short local video with two audio tracks (French "VF", English "VO") and
// two French subtitle tracks (forced "Forcés", full "Complets"), made once
// per build tree with ffmpeg, for the player's track and speed tests.

#include "service_fixture.h"

#include <QCoreApplication>
#include <QFile>

namespace velunaris::testing {

// Unlike testMediaDir, which returns the folder, this returns the video's own path.
inline QString multiTrackMedia(QString *why)
{
    const QString dir = QStringLiteral(VELUNARIS_TEST_MEDIA_DIR);
    const QString video = dir + QStringLiteral("/tracks.mkv");
    if (QFileInfo(video).size() > 0)
        return video;
    QDir().mkpath(dir);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // The process id in each name keeps parallel test processes apart. Both SRT files are deleted
    // once ffmpeg finishes, whether or not it succeeded.
    const QString forced = dir + QStringLiteral("/forced.%1.srt").arg(pid);
    const QString full = dir + QStringLiteral("/full.%1.srt").arg(pid);
    for (const auto &[path, text] : {std::pair{forced, QByteArray("1\n00:00:00,000 --> 00:00:08,000\nPanneau\n")},
                                     std::pair{full, QByteArray("1\n00:00:00,000 --> 00:00:08,000\nBonjour\n")}}) {
        QFile file(path);
        // A failed open or a short write returns empty without running ffmpeg.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return {};
    }
    const QString partial = dir + QStringLiteral("/tracks.%1.mkv").arg(pid);
    // Inputs 0 to 4 are the video, the 440 Hz tone, the 660 Hz tone and the two SRT files, and
    // -map takes one stream from each in that order. So audio 0 is the 440 Hz tone titled VF, and
    // subtitle 0 is the forced track. Disposition 0 on the second subtitle sets no flags on it.
    const QStringList args{
        QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=size=160x90:rate=25:duration=8"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000:duration=8"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=660:sample_rate=48000:duration=8"),
        QStringLiteral("-i"), forced, QStringLiteral("-i"), full,
        QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"),
        QStringLiteral("-map"), QStringLiteral("2:a"), QStringLiteral("-map"), QStringLiteral("3:s"),
        QStringLiteral("-map"), QStringLiteral("4:s"),
        QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
        QStringLiteral("-c:s"), QStringLiteral("srt"),
        QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=fre"), QStringLiteral("-metadata:s:a:0"), QStringLiteral("title=VF"),
        QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=eng"), QStringLiteral("-metadata:s:a:1"), QStringLiteral("title=VO"),
        QStringLiteral("-metadata:s:s:0"), QStringLiteral("language=fre"), QStringLiteral("-metadata:s:s:0"), QStringLiteral("title=Forcés"),
        QStringLiteral("-disposition:s:0"), QStringLiteral("forced"),
        QStringLiteral("-metadata:s:s:1"), QStringLiteral("language=fre"), QStringLiteral("-metadata:s:s:1"), QStringLiteral("title=Complets"),
        QStringLiteral("-disposition:s:1"), QStringLiteral("0"),
        partial};
    const bool made = runTool(QStringLiteral("ffmpeg"), args, why);
    QFile::remove(forced);
    QFile::remove(full);
    if (!made)
        return {};
    // rename does not replace an existing file, so a leftover tracks.mkv is removed first.
    QFile::remove(video);
    QFile::rename(partial, video);
    return video;
}

// Sends mpv commands to the player's socket, once connected.
class PlayerRemote {
public:
    // Waits up to 2 seconds; on false, send has no connected socket to write to.
    bool connectTo(const QString &socketPath)
    {
        m_socket.connectToServer(socketPath);
        return m_socket.waitForConnected(2000);
    }
    void send(const json::array &command)
    {
        // mpv's IPC reads one JSON object per line, hence the newline. flush pushes the data out
        // without waiting for the event loop. Replies on the socket are never read.
        m_socket.write(jsonBytes(json::object{{"command", command}}) + '\n');
        m_socket.flush();
    }

private:
    QLocalSocket m_socket;
};

} // namespace velunaris::testing
