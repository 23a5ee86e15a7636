#pragma once

#include "data.h"
#include "native_bridge.h"
#include "series_tracks.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace velunaris {

class AccountSession;
class CastSession;
class PersonalData;
namespace testing {
class StoreBuilder;
}

// True when `address` may be played: https, on `serviceHost` (an empty
// host accepts nothing), with a path under "/stream/" or "/hls/" once
// percent-decoded and with its dot segments resolved.
bool streamAddressValid(const QString &address, const QString &serviceHost);

// The launch of a playback, in the host's player or on the connected TV,
// with the versions the player may switch to, where to start and the
// tracks to start with; then the progress that follows.
class PlaybackLaunch : public QObject {
public:
    // What a launch reads of the store, kept up to date there: the catalog,
    // and what the host told at start-up.
    struct Context {
        const Catalog &titles;
        const QString &platform;
        const QString &version;
        const QString &serviceHost;
        const int &servicePort;
    };
    // A version of the work with its play source for the same episode.
    struct Variant {
        TitleItem item;
        json::object source;
    };

    // `notify` is the store's one change notification.
    PlaybackLaunch(NativeBridge bridge, Context context, const AccountSession &account, PersonalData &personal,
                   CastSession &cast, std::function<void()> notify, QObject *parent = nullptr);

    // A playback is being launched: one at a time.
    bool launchingPlayback() const { return m_launchingPlayback; }
    // The context of the last launch, sent with problem reports.
    const std::optional<json::object> &lastPlayback() const { return m_lastPlayback; }
    // Makes the next problem report be about the version `catalogId`: the
    // context of the last launch stays when it is of that version, otherwise
    // it gives way to one naming only the version.
    void setReportedVersion(const QString &catalogId);
    // How long each other version of the work may take to answer before
    // the launch goes on without it.
    std::chrono::milliseconds variantFetchLimit() const { return m_variantFetchLimit; }
    void setVariantFetchLimit(std::chrono::milliseconds limit) { m_variantFetchLimit = limit; }

    // Plays `source` (an episode record, or a film's full record) of the
    // version `selected`; see AppData::play.
    QCoro::Task<json::object> play(TitleItem selected, json::object source, int season, bool hasNext);

private:
    // What a launch has worked out so far, in `play`'s order.
    struct PlayStep {
        TitleItem asked; // the version the launch was asked for
        TitleItem selected; // the version playing
        json::object source;
        int season = 0;
        bool hasNext = false;
        bool hasSaga = false;
        bool paused = false;
        std::vector<Variant> variants; // the versions the player may switch to, the asked one first
        QSet<QString> workIds;         // every version of the work
        json::value startAt;
        std::optional<double> switchPosition; // where the player left the version it switched from
        json::object tracks;         // the tracks to start with (another version's, the series')
        std::optional<double> speed; // the speed of the version that played before
        seriesTracks::Owner trackOwner;
        json::object pickedTracks; // tracks the person picked while playing
    };
    // Sets launchingPlayback back and notifies however the launch ends.
    struct LaunchGuard {
        QPointer<PlaybackLaunch> launch;
        ~LaunchGuard();
    };

    LaunchGuard beginLaunch();
    // The work, the versions that can play the same episode, the tracks to start with.
    QCoro::Task<PlayStep> prepare(TitleItem selected, json::object source, int season, bool hasNext);
    // The work holding `item` in the catalog.
    std::optional<TitleGroup> workOf(const TitleItem &item) const;
    // Plays, and plays again in the version the player asks for, until it
    // closes; completes with the player's last result.
    QCoro::Task<json::value> playVersions(PlayStep &step);
    // Keeps the context of the launch for problem reports.
    void noteContext(const PlayStep &step);
    // Where the playback starts: the position of a version switch, else
    // where the episode or film was left, else the start.
    json::value startPosition(const PlayStep &step) const;
    json::object playRequest(const PlayStep &step) const;
    // Plays the request on the connected TV, or on this device's player.
    QCoro::Task<json::value> launchPlayback(json::object request, QString address);
    // Sends the play request to the connected TV: the media's tracks, its
    // cast payload, then a load with the request as local arguments.
    QCoro::Task<json::object> castPlayback(json::object playRequest, QString address);
    // Tracks picked during an episode are kept for the series' next ones.
    QCoro::Task<> keepPickedTracks(const PlayStep &step);
    // The progress list as it stands after a playback.
    QCoro::Task<> progressAfterPlayback();
    // The player's result with "activeVersionId"; its diagnostic joins the
    // context of the launch.
    json::object outcomeOf(const json::value &result, const PlayStep &step);

    // Tests put a launch in a given state through their builder: a launch
    // under way, or the context a launch left.
    friend class testing::StoreBuilder;

    NativeBridge m_bridge;
    Context m_context;
    const AccountSession &m_account;
    PersonalData &m_personal;
    CastSession &m_cast;
    std::function<void()> m_notify;
    bool m_launchingPlayback = false;
    std::optional<json::object> m_lastPlayback;
    std::chrono::milliseconds m_variantFetchLimit = std::chrono::seconds(6);
};

} // namespace velunaris
