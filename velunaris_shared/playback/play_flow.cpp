/*
 * Implements the detail page's play flow and the next-episode dialog. runPlayFlow picks the
 * episode to play: the caller's choice, the resume record, or the shown season's first episode. It
 * builds the sequence ordered by season and episode with episodeSequence, then loops: it plays
 * through the store, may wait for the TV to finish, and follows the version that actually played.
 * It then opens the saga, stops, or moves to the next entry after a countdown or a still-watching
 * question. UnattendedChain decides which question is asked, and a QPointer on the owner ends the
 * loop after any wait.
 */
#include "play_flow.h"

#include "app_shell.h"
#include "errors.h"
#include "still_watching.h"

#include <algorithm>
#include <climits>

namespace velunaris {

namespace {

const QString kNoEpisodes = QStringLiteral("Aucun épisode disponible.");
const QString kEmptySeason = QStringLiteral("Cette saison ne contient pas encore d’épisode.");

// A whole number read from a record value; 0 when absent. Anything else
// than a number is a malformed record.
int wholeNumber(const json::value *value)
{
    // Absent and null both read as 0, so an episode without a number sorts before episode 1 of its
    // season.
    if (!value || value->is_null())
        return 0;
    const auto whole = jsonWhole(*value);
    if (!whole)
        throw AppError(QStringLiteral("Fiche invalide : numéro de saison ou d’épisode."));
    // Values beyond int range are clamped rather than wrapped: 5000000000 becomes INT_MAX.
    return int(std::clamp<std::int64_t>(*whole, INT_MIN, INT_MAX));
}

std::vector<json::object> seasonsOf(const json::object &detail)
{
    const json::value *seasons = detail.if_contains("seasons");
    // A record without a seasons array yields no seasons; for a series, runPlayFlow then reports
    // kNoEpisodes.
    if (!seasons || !seasons->is_array())
        return {};
    std::vector<json::object> out;
    for (const auto &season : seasons->get_array()) {
        if (!season.is_object())
            throw AppError(QStringLiteral("Fiche invalide : saison."));
        out.push_back(season.get_object());
    }
    return out;
}

// The page's own error callback wins; otherwise the error goes to the notice hub found for the
// owner.
void report(PlayFlowPage &page, std::exception_ptr error)
{
    if (page.showError)
        page.showError(std::move(error));
    else
        showError(page.owner, std::move(error));
}

// The countdown through the dialog host of the owner's window, its answer as
// the viewer gave it: started by a key, by the end of the countdown, or not
// at all.
enum class NextAnswer { Stop, Pressed, Countdown };

QCoro::Task<NextAnswer> askNextWithDialog(QObject *owner, QString label)
{
    // The owner may be destroyed while the dialog is open; this pointer then reads null.
    QPointer<QObject> alive(owner);
    DialogHost *dialogs = DialogHost::forContext(owner);
    if (!dialogs)
        co_return NextAnswer::Stop;
    QVariantMap properties;
    properties.insert(QStringLiteral("label"), label);
    const std::optional<QVariant> answer = co_await dialogs->ask(QStringLiteral("NextEpisodeDialog"), properties);
    // Dismissal (no answer), refusal (false) and a destroyed owner all stop the chain.
    if (!alive || !answer || !answer->toBool())
        co_return NextAnswer::Stop;
    // The countdown's own expiry answers with a string and a button press with a bool, which is
    // how the two are told apart.
    co_return answer->typeId() == QMetaType::QString ? NextAnswer::Countdown : NextAnswer::Pressed;
}

QCoro::Task<bool> askStillWatchingWithDialog(QObject *owner, QString label)
{
    QPointer<QObject> alive(owner);
    DialogHost *dialogs = DialogHost::forContext(owner);
    if (!dialogs)
        co_return false;
    QVariantMap properties;
    properties.insert(QStringLiteral("label"), label);
    const std::optional<QVariant> answer = co_await dialogs->ask(QStringLiteral("StillWatchingDialog"), properties);
    co_return alive && answer && answer->toBool();
}

} // namespace

std::vector<EpisodeEntry> episodeSequence(const json::object &detail)
{
    struct Keyed {
        int season;
        int episode;
        EpisodeEntry entry;
    };
    std::vector<Keyed> keyed;
    for (const json::object &season : seasonsOf(detail)) {
        const int number = wholeNumber(season.if_contains("season"));
        const json::value *episodes = season.if_contains("episodes");
        if (!episodes || !episodes->is_array())
            continue;
        for (const auto &episode : episodes->get_array()) {
            if (!episode.is_object())
                throw AppError(QStringLiteral("Fiche invalide : épisode."));
            const json::object &record = episode.get_object();
            keyed.push_back({number, wholeNumber(record.if_contains("episode")), {number, record}});
        }
    }
    // The sort is stable, so episodes with equal season and episode numbers keep their record
    // order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        return a.season != b.season ? a.season < b.season : a.episode < b.episode;
    });
    std::vector<EpisodeEntry> sequence;
    sequence.reserve(keyed.size());
    for (auto &k : keyed)
        sequence.push_back(std::move(k.entry));
    return sequence;
}

int episodePosition(const std::vector<EpisodeEntry> &sequence, int season, const json::object &episode)
{
    const json::value *wanted = episode.if_contains("episode");
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        // The match uses the raw "episode" value rather than the clamped number; an episode
        // missing from the sequence gives -1.
        if (sequence[i].season == season && sameRecordValue(sequence[i].source.if_contains("episode"), wanted))
            return int(i);
    }
    return -1;
}

QString nextEpisodeLabel(const EpisodeEntry &entry)
{
    // An episode without a number is named by its season and title alone.
    const QString number = textOf(entry.source, "episode");
    const QString title = textOf(entry.source, "title");
    // An entry with neither number nor title is labelled just "Saison N".
    QString label = QStringLiteral("Saison ") + QString::number(entry.season);
    if (!number.isEmpty())
        label += QStringLiteral(" · Épisode ") + number;
    if (!title.isEmpty())
        label += QStringLiteral(" — ") + title;
    return label;
}

QCoro::Task<> runPlayFlow(PlayFlowPage page, std::optional<json::object> episode, std::optional<int> season)
{
    QPointer<QObject> owner(page.owner);
    AppData *store = page.store;
    // A launch already in progress, or a page that cannot play, makes the call a no-op, so
    // repeated presses start only one flow.
    if (!owner || !store || store->launchingPlayback() || !page.canPlay())
        co_return;
    // This is checked after every co_await, because the page may have closed during the wait.
    const auto shown = [&] { return !owner.isNull(); };

    try {
        std::optional<json::object> detail = page.detail();
        if (!detail)
            co_return;
        json::object source = *detail;
        int seasonNumber = 0;
        TitleItem selected = page.selected();

        if (selected.series()) {
            const std::vector<json::object> seasons = seasonsOf(*detail);
            if (seasons.empty()) {
                report(page, std::make_exception_ptr(AppError(kNoEpisodes)));
                co_return;
            }
            // The shown index is clamped into the list: with 3 seasons, an index of 7 plays index
            // 2 and -1 plays index 0.
            const int index = std::clamp(page.seasonIndex(), 0, int(seasons.size()) - 1);
            const json::object &shownSeason = seasons[std::size_t(index)];
            const std::vector<json::object> episodes = jsonObjects(shownSeason.if_contains("episodes"));
            if (episodes.empty()) {
                report(page, std::make_exception_ptr(AppError(kEmptySeason)));
                co_return;
            }
            // Without an explicit episode, the first one plays, unless the group's last progress
            // lies in this same season and names an episode found there.
            if (!episode) {
                episode = episodes.front();
                if (page.group) {
                    if (const auto resume = store->lastProgress(*page.group);
                        resume && sameRecordValue(shownSeason.if_contains("season"), resume->if_contains("season"))) {
                        const auto found = std::find_if(episodes.begin(), episodes.end(), [&](const json::object &e) {
                            return sameRecordValue(e.if_contains("episode"), resume->if_contains("episode"));
                        });
                        if (found != episodes.end())
                            episode = *found;
                    }
                }
            }
            // A season number given by the caller is kept as given.
            if (!season)
                season = wholeNumber(shownSeason.if_contains("season"));
            source = *episode;
            seasonNumber = *season;
        }

        std::vector<EpisodeEntry> sequence = episodeSequence(*detail);
        // A position of -1 (source not in the sequence, as for a non-series whose source is the
        // whole record) makes the loop play once and stop.
        int position = episodePosition(sequence, seasonNumber, source);
        UnattendedChain unattended;

        while (shown()) {
            // The selection is reread each round, because a version switch below can change it.
            selected = page.selected();
            const bool series = selected.series();
            // Example: position 4 in 6 entries gives true, position 5 gives false; the store is
            // told whether another episode follows.
            const bool hasNext = series && position != -1 && std::size_t(position) + 1 < sequence.size();
            json::object result = co_await store->play(selected, source, seasonNumber, hasNext);
            // On the TV the title plays on after the launch: when a next
            // episode would follow by itself, wait for the TV to finish it.
            if (shown() && isTrue(result, "casted") && hasNext && isTrue(store->preferences(), "autoplayNext")) {
                const json::value *loaded = result.if_contains("castData");
                json::object media;
                if (loaded && loaded->is_object())
                    media = loaded->get_object();
                const bool completed = co_await store->castCompletion(std::move(media));
                if (!shown())
                    break;
                result["completed"] = completed;
            }

            // The page follows the version that played last.
            const json::value *active = result.if_contains("activeVersionId");
            // When the store reports a different active version, the matching group item is
            // selected and its record reloaded. The sequence and position are then rebuilt with
            // the same source and season.
            if (shown() && active && jsonText(*active) != page.selected().id() && page.group) {
                const QString activeId = jsonText(*active);
                const auto &items = page.group->items();
                const auto found = std::find_if(items.begin(), items.end(),
                                                [&](const TitleItem &i) { return i.id() == activeId; });
                if (found != items.end()) {
                    co_await page.select(*found);
                    if (!shown())
                        break;
                    detail = page.detail();
                    if (!detail)
                        break;
                    sequence = episodeSequence(*detail);
                    position = episodePosition(sequence, seasonNumber, source);
                }
            }

            if (shown() && isTrue(result, "sagaRequested")) {
                // Once the page has drawn the frame the player left.
                QTimer::singleShot(0, owner.data(), [owner, showSaga = page.showSaga] {
                    if (owner && showSaga)
                        showSaga();
                });
                // A saga request always ends the flow.
                break;
            }
            // Non-series titles, vanished pages and episodes outside the sequence end here.
            if (!shown() || !series || position == -1)
                break;
            // Stepping past the last entry ends the chain.
            ++position;
            if (std::size_t(position) >= sequence.size())
                break;
            const bool next = isTrue(result, "nextRequested");
            // An explicit next request is enough on its own; autoplay needs both a finished
            // episode and the preference on.
            const bool automatic = isTrue(result, "completed") && isTrue(store->preferences(), "autoplayNext");
            if (!next && !automatic)
                break;
            // An explicit next, or any interaction with the player, resets the chain; otherwise
            // one more unattended episode is counted.
            unattended.episodeEnded(next || isTrue(result, "interacted"));
            const EpisodeEntry entry = sequence[std::size_t(position)];
            // A next request skips both dialogs and plays at once; only automatic chaining is
            // questioned.
            if (!next && unattended.shouldAsk()) {
                // Nobody has touched a key for a while: ask before going on.
                const QString label = nextEpisodeLabel(entry);
                bool goOn = false;
                if (page.askStillWatching)
                    goOn = co_await page.askStillWatching(label);
                else
                    goOn = co_await askStillWatchingWithDialog(owner, label);
                if (!goOn || !shown())
                    break;
                // A yes counts as a key press and restarts both the episode count and the time
                // count.
                unattended.attended();
            } else if (!next) {
                const QString label = nextEpisodeLabel(entry);
                NextAnswer answer = NextAnswer::Stop;
                if (page.askNextEpisode)
                    answer = co_await page.askNextEpisode(label) ? NextAnswer::Countdown : NextAnswer::Stop;
                else
                    answer = co_await askNextWithDialog(owner, label);
                if (answer == NextAnswer::Stop || !shown())
                    break;
                // Pressing the button shows that someone is present; letting the countdown run out
                // does not.
                if (answer == NextAnswer::Pressed)
                    unattended.attended();
            }
            // The next round plays this entry.
            source = entry.source;
            seasonNumber = entry.season;
        }
    } catch (...) {
        if (shown())
            report(page, std::current_exception());
    }

    // Reached after the loop or after a failure; the early co_returns above skip the rebuild.
    if (shown() && page.rebuild)
        page.rebuild();
}

// ---- NextEpisodeDialog ----

int NextEpisodeDialogState::tickInterval = 1000;

// Counts down from 5, with the interval that is current at construction.
NextEpisodeDialogState::NextEpisodeDialogState(QObject *parent) : CountdownDialogState(5, tickInterval, parent) {}

void NextEpisodeDialogState::setLabel(const QString &label)
{
    if (m_label == label)
        return;
    m_label = label;
    emit textChanged();
}

QString NextEpisodeDialogState::body() const
{
    // Rebuilt from remaining() on every read, so the textChanged emitted by counted() refreshes
    // it.
    return m_label + QStringLiteral("\n\nDémarrage dans ")
           + frenchCount(remaining(), QStringLiteral("seconde"), QStringLiteral("secondes")) + QLatin1Char('.');
}

void NextEpisodeDialogState::counted()
{
    emit textChanged();
}

void NextEpisodeDialogState::expired()
{
    stopTimer();
    // Told apart from "Lancer maintenant": nobody pressed a key.
    finish(QStringLiteral("countdown"));
}

} // namespace velunaris
