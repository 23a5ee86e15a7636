#pragma once

// The detail page's play flow: what is played (season, episode, version) and
// what follows when the player closes (the version that played last, the
// saga, the next episode at once or after the countdown), and the
// next-episode countdown dialog.
//
// A detail page runs the flow from its one `play` operation:
//
//     QCoro::Task<> DetailPageState::play(std::optional<json::object> episode, std::optional<int> season)
//     {
//         PlayFlowPage page;
//         page.owner = this;
//         page.store = m_store;
//         page.group = m_group;
//         page.selected = [this] { return m_selected; };
//         page.detail = [this] { return m_detail; };          // std::optional<json::object>
//         page.seasonIndex = [this] { return m_seasonIndex; };
//         page.canPlay = [this] { return canPlay(); };
//         page.select = [this](TitleItem item) { m_selected = std::move(item); emit changed(); return load(); };
//         page.showSaga = [this] { showSaga(); };
//         page.rebuild = [this] { emit changed(); };
//         co_await runPlayFlow(std::move(page), std::move(episode), season);
//     }
//
// (`select` hands back load()'s task rather than being a coroutine lambda,
// whose captures would not outlive its first wait.)
// The watch button calls play() without arguments; an episode of the list
// calls it with that episode (copied) and the shown season's "season". The
// flow never fails: its failures are shown as notices on the page's screen.
// The callbacks are only called while `owner` lives.

#include "app_data.h"
#include "countdown_dialog.h"
#include "dialog_host.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace velunaris {

// What the play flow reads and asks of the detail page.
struct PlayFlowPage {
    // The page's state object: the flow stops as soon as it is destroyed.
    QObject *owner = nullptr;
    AppData *store = nullptr;
    // The work shown.
    std::optional<TitleGroup> group;
    // The version shown (`selected`).
    std::function<TitleItem()> selected;
    // The full record of the selected version (seasons sorted), or none.
    std::function<std::optional<json::object>()> detail;
    // Index of the shown season in the record's "seasons".
    std::function<int()> seasonIndex;
    // Nothing loading, no load error, the record of `selected` present, no
    // playback launching.
    std::function<bool()> canPlay;
    // Makes the item the selected version and reloads the record.
    std::function<QCoro::Task<>(TitleItem)> select;
    // Opens the saga view.
    std::function<void()> showSaga;
    // Rebuilds the page (watch label, progress).
    std::function<void()> rebuild;

    // Optional: shows the countdown and completes with the answer (true:
    // start the next episode, counted as the countdown running out with
    // nobody at the keys). By default, NextEpisodeDialog through the dialog
    // host of the owner's window, which tells a key press from the end of
    // the countdown.
    std::function<QCoro::Task<bool>(QString label)> askNextEpisode;
    // Optional: asks "Vous regardez toujours ?" in place of the countdown
    // and completes with the answer (true: go on). By default,
    // StillWatchingDialog through the dialog host of the owner's window.
    std::function<QCoro::Task<bool>(QString label)> askStillWatching;
    // Optional: shows a failure or notice. By default showError on the
    // owner's screen.
    std::function<void(std::exception_ptr)> showError;
};

// One episode of the work: its season number and its record.
struct EpisodeEntry {
    int season = 0;
    json::object source;
};

// Every episode of a full record, over all its seasons, sorted by season
// number then episode number (both truncated to whole numbers, 0 when
// absent). Throws AppError on a record whose seasons are not objects.
std::vector<EpisodeEntry> episodeSequence(const json::object &detail);

// Index in `sequence` of the episode `episode` (its "episode" value) of
// season `season`, or -1.
int episodePosition(const std::vector<EpisodeEntry> &sequence, int season, const json::object &episode);

// "Saison S · Épisode E — Title".
QString nextEpisodeLabel(const EpisodeEntry &entry);

// The detail page's `play`: picks the season and episode (the choice, or
// the resume record), plays, follows the version that played last, opens
// the saga or chains to the next episode. Never fails.
QCoro::Task<> runPlayFlow(PlayFlowPage page, std::optional<json::object> episode = std::nullopt,
                          std::optional<int> season = std::nullopt);

// State of `NextEpisodeDialog`: the countdown from 5, one step a second;
// at the end of 1 the dialog answers by itself, with "countdown" (true as a
// condition) so that the play flow knows that nobody pressed a key.
// "Lancer maintenant" accepts, "Annuler" refuses; Escape, back, a click
// outside, or the dialog closing dismiss it without an answer.
class NextEpisodeDialogState : public CountdownDialogState {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY textChanged)
    Q_PROPERTY(int remaining READ remaining NOTIFY textChanged)
    Q_PROPERTY(QString body READ body NOTIFY textChanged)

public:
    explicit NextEpisodeDialogState(QObject *parent = nullptr);

    // Period of the countdown in milliseconds for dialogs opened from now
    // on; 0 stops the timer so that tests step it with tick().
    static int tickInterval;

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    // The label, an empty line, then "Démarrage dans N secondes.".
    QString body() const;

signals:
    void textChanged();

protected:
    void counted() override;
    void expired() override;

private:
    QString m_label;
};

} // namespace velunaris
