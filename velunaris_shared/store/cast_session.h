#pragma once

#include "change_notifier.h"
#include "data.h"
#include "native_bridge.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <optional>

namespace velunaris {

class AccountSession;

// The cast session: a mirror of the host's TV sender, with the commands
// sent to it. It notifies `changes()` of its own, apart from the store.
class CastSession : public QObject {
public:
    // `platform` is the store's (casting exists only on "mobile" and
    // "ios"); `titles` its catalog and `account` its account, for the
    // tracks a series keeps. Changes are told through `changes`, or
    // through a notifier of the session's own when none is given.
    CastSession(NativeBridge bridge, const QString &platform, const Catalog &titles, const AccountSession &account,
                ChangeNotifier *changes = nullptr, QObject *parent = nullptr);

    ChangeNotifier *changes() const { return m_changes; }
    const json::object &castStatus() const { return m_castStatus; }
    // A cast command or load runs.
    bool castBusy() const { return m_castBusy; }
    const std::optional<QString> &castError() const { return m_castError; }
    bool castPollRunning() const { return m_castPollRunning; }
    bool castPollPending() const { return m_castPollPending; }
    int castGeneration() const { return m_castGeneration; }

    // Casting exists only on "mobile" and "ios".
    bool supportsCast() const;
    // A TV session is connected.
    bool castConnected() const;
    // Casting is supported and the session is connected or being resumed.
    bool castVisible() const;
    // The payload of the media on the TV (a copy), or an empty object.
    json::object castData() const;
    // The TV's position in seconds: the status's, moved on by the time
    // since it arrived while the TV plays (at most kCastClockReach), so that
    // the clock keeps up between two statuses.
    double castTime() const;
    // The TV plays: connected, a media, neither paused, buffering nor loading.
    bool castPlaying() const;
    // How far castTime runs ahead of the last status while the TV plays.
    static constexpr double kCastClockReach = 2.0;
    // The title the TV was playing when its connection dropped, offered to
    // resume at its last known position once the session is back and the
    // TV came back idle (the status's "resume"): a cast payload, or an empty
    // object when there is none or it was set aside.
    json::object castResumeOffer() const;
    // Sets the current offer aside: it is not offered again.
    void dismissCastResume();
    // Loads the offer on the TV, playing. Fails like castLoad, or with
    // "Aucune reprise n’est proposée." without an offer.
    QCoro::Task<> castResume();
    // Waits, while the TV plays the media `data` (a cast payload), until it
    // completes: true when the TV reports that media played to its end;
    // false when something else is loaded, playback stops, the session ends,
    // or the session goes away.
    QCoro::Task<bool> castCompletion(json::object data);
    // Refreshes castStatus from "cast.status"; never fails. One request at
    // a time: calls made meanwhile fold into one follow-up request. Results
    // that are not objects, that arrive while a command runs or that were
    // asked before the last command are dropped; changes() is notified
    // only when the status's JSON text changes.
    QCoro::Task<> pollCast();
    // Takes a status from the host when it may be taken: an object, no
    // command in flight, no command started since it was asked for
    // (`generation`, the castGeneration of the time). Notifies changes()
    // when its text differs. A status with a "revision" starts following
    // the statuses the host passes on ("cast.watch").
    void acceptCastStatus(const json::value &status, int generation);
    // Sends "play", "pause", "stop" or "disconnect" to the TV, then polls.
    // Fails with "Une commande Chromecast est déjà en cours." while another
    // command or load runs, or with the host's failure (kept in castError).
    QCoro::Task<> castCommand(QString action);
    // Loads a cast payload on the TV ("cast.load"), with the play request
    // as local arguments when given, then polls. Fails like castCommand.
    QCoro::Task<> castLoad(json::object payload, bool autoplay = true,
                           std::optional<json::object> localArgs = std::nullopt);
    // Reloads the media on the TV at `position` (seconds), with new audio
    // or subtitle indexes when given, paused when it was paused. A track
    // picked for a series' episode is kept for its next episodes.
    QCoro::Task<> castSeek(double position, std::optional<int> audio = std::nullopt,
                           std::optional<int> subtitle = std::nullopt);
    // A title is being sent to the TV by a playback launch: the waits of
    // castCompletion on earlier titles end.
    void noteLaunch();

private:
    // The frame shared by castCommand and castLoad.
    QCoro::Task<> castRun(QString method, json::object arguments);
    // Follows the statuses the host passes on as the TV pushes them
    // ("cast.watch"), while a session is visible and the host offers it.
    QCoro::Task<> watchCast();

    NativeBridge m_bridge;
    const QString &m_platform;
    const Catalog &m_titles;
    const AccountSession &m_account;
    ChangeNotifier *const m_changes;
    json::object m_castStatus;
    bool m_castBusy = false;
    std::optional<QString> m_castError;
    bool m_castPollRunning = false;
    bool m_castPollPending = false;
    int m_castGeneration = 0;
    std::chrono::steady_clock::time_point m_castStatusAt; // when castStatus arrived
    bool m_castWatching = false;
    int m_castLaunches = 0; // titles sent to the TV by playback launches
    bool m_castWatchRefused = false; // the host cannot pass statuses on
    QByteArray m_castResumeDismissed; // the offer set aside, as JSON text
};

} // namespace velunaris
