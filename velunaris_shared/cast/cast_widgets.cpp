/*
 * Backs the QML cast controls with state read from an AppData store: CastSessionView drives the
 * compact cast button and status line, CastControllerState drives the full controller dialog, and
 * CastPositionDialogState checks a typed position. Both view objects bind to a store through
 * setStore, which subscribes to the store's cast notifier and to its general change signal, and
 * each update funnels through storeUpdated. Every getter recomputes from the store's castStatus
 * and castData on each read, so the views keep only what they need to detect change: the shown
 * clock text, the last device name and a track signature. User actions start coroutine tasks that
 * re-check their QPointer guards after each suspension and turn failures into a notice posted on
 * the context's NoticeHub.
 */
#include "cast_widgets.h"

#include "app_shell.h"
#include "cast_protocol.h"

#include <QSet>
#include <climits>
#include <cmath>

namespace velunaris {

namespace {

// The cast error notice: the failure's message, as every notice shows it
// (never the "Exception: " prefix of the interface's own failures).
void castNotice(QObject *context, const std::exception_ptr &error)
{
    // Without a NoticeHub for the context, the failure is dropped silently.
    if (NoticeHub *hub = NoticeHub::forContext(context))
        hub->post(errorMessage(error));
}

// True only when the key exists and holds a JSON boolean true; a missing store, a missing key,
// null or a non-boolean value all read as false.
bool statusFlag(const AppData *store, std::string_view key)
{
    if (!store)
        return false;
    // The status may lack the key or hold a value of another JSON type, so the pointer from
    // if_contains is checked before is_bool.
    const json::value *v = store->castStatus().if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

// Follows the store's cast notifier (and the store itself, whose platform
// decides whether casting exists) for `owner`.
void follow(QObject *owner, AppData *store, QMetaObject::Connection &cast, QMetaObject::Connection &plain,
            void (*emitChanged)(QObject *))
{
    // Drops any earlier subscriptions first, so that switching stores never leaves the owner fed
    // by two stores; with a null store both connections stay cut.
    QObject::disconnect(cast);
    QObject::disconnect(plain);
    if (!store)
        return;
    // Passing owner as the context object makes Qt drop each connection when the owner is
    // destroyed, and the captured function pointer lets one helper call back into either view
    // type.
    cast = QObject::connect(store->castChanges, &ChangeNotifier::changed, owner, [owner, emitChanged] { emitChanged(owner); });
    plain = QObject::connect(store, &AppData::changed, owner, [owner, emitChanged] { emitChanged(owner); });
}

// The label of the "no subtitles" choice; its value is -1, which matches currentIndex's answer for
// a missing selection.
const QString kNoSubtitles = QStringLiteral("Désactivés");
// The TV's name when the status gives none.
const QString kUnnamedTv = QStringLiteral("TV");
// How often a playing TV's clock is redrawn between statuses.
constexpr int kClockPeriodMs = 200;

// The device's name with surrounding whitespace trimmed; an absent, non-string or blank "device"
// gives an empty string, which callers replace with a generic TV label.
QString deviceName(const AppData *store)
{
    if (!store)
        return {};
    const json::value *device = store->castStatus().if_contains("device");
    return device && device->is_string() ? jsonText(*device).trimmed() : QString();
}

} // namespace

QCoro::Task<> showCastController(QObject *context, AppData *store)
{
    // Without a dialog host or a store, no dialog can be shown and the task just ends.
    DialogHost *dialogs = DialogHost::forContext(context);
    if (!dialogs || !store)
        co_return;
    QVariantMap properties;
    properties.insert(QStringLiteral("store"), QVariant::fromValue(store));
    co_await dialogs->ask(QStringLiteral("CastController"), properties);
}

// ---- CastSessionView ----

CastSessionView::CastSessionView(QObject *parent) : QObject(parent)
{
    // While the TV plays, the position moves with no new status arriving, so a timer re-reads
    // statusLine and emits changed only when the text differs, not on every tick.
    m_clock.setInterval(kClockPeriodMs);
    connect(&m_clock, &QTimer::timeout, this, [this] {
        if (statusLine() != m_shownLine) {
            m_shownLine = statusLine();
            emit changed();
        }
    });
}

void CastSessionView::setStore(AppData *store)
{
    // Setting the same store again is a no-op, which avoids reconnecting and spurious
    // notifications.
    if (m_store == store)
        return;
    m_store = store;
    follow(this, store, m_castConnection, m_storeConnection,
           [](QObject *o) { static_cast<CastSessionView *>(o)->storeUpdated(); });
    emit storeChanged();
    // Brings the shown line and the clock timer into line with the new store at once instead of
    // waiting for its first notification.
    storeUpdated();
}

void CastSessionView::storeUpdated()
{
    // The saved line is what the clock timer compares against, so it must be refreshed here or the
    // next tick would emit a redundant change.
    m_shownLine = statusLine();
    // The timer runs only while the store reports playback, so a paused or idle session costs no
    // ticks.
    if (m_store && m_store->castPlaying())
        m_clock.start();
    else
        m_clock.stop();
    emit changed();
}

QString CastSessionView::title() const
{
    if (!m_store)
        return kUnnamedTv;
    const json::object data = m_store->castData();
    const json::value *title = data.if_contains("title");
    // A present non-null title wins; otherwise the device name is used, and "TV" when that is
    // empty too.
    if (title && !title->is_null())
        return jsonText(*title);
    const QString device = deviceName(m_store);
    return device.isEmpty() ? kUnnamedTv : device;
}

QString CastSessionView::castTip() const
{
    const QString device = deviceName(m_store);
    if (connected())
        return QStringLiteral("Diffusion sur ") + (device.isEmpty() ? QStringLiteral("la TV") : device);
    return QStringLiteral("Diffuser sur une TV");
}

QString CastSessionView::resumeText() const
{
    if (!m_store)
        return {};
    // An empty offer means no resume is pending, and the text stays empty so the prompt can hide.
    const json::object offer = m_store->castResumeOffer();
    if (offer.empty())
        return {};
    QString title = textOf(offer, "title");
    if (title.isEmpty())
        title = QStringLiteral("Le titre");
    const QString device = deviceName(m_store);
    // For example, device "Salon", title "Film" and offset 754 give "Salon a redémarré : « Film »
    // était à " followed by castClock(754).
    return QStringLiteral("%1 a redémarré : « %2 » était à %3.")
        .arg(device.isEmpty() ? QStringLiteral("La TV") : device, title,
             castClock(castNumber(offer.if_contains("offset"))));
}

void CastSessionView::resume()
{
    startTask(this, resumeTask(), TaskFailures::Ignore);
}

void CastSessionView::dismissResume()
{
    if (m_store)
        m_store->dismissCastResume();
}

QCoro::Task<> CastSessionView::resumeTask()
{
    // The view may be destroyed while the resume is awaited; the guard keeps the catch from
    // posting a notice through a dead object.
    QPointer<CastSessionView> self(this);
    if (!m_store)
        co_return;
    try {
        co_await m_store->castResume();
    } catch (...) {
        if (self)
            castNotice(self, std::current_exception());
    }
}

QString CastSessionView::statusLine() const
{
    if (!m_store)
        return {};
    // A suspended session shows the reconnecting text in place of the position clock.
    if (statusFlag(m_store, "suspended"))
        return QStringLiteral("Reconnexion à la TV…");
    const QString device = deviceName(m_store);
    const QString name = device.isEmpty() ? QStringLiteral("la TV") : device;
    return QStringLiteral("Sur ") + name + QStringLiteral(" · ") + castClock(m_store->castTime());
}

bool CastSessionView::working() const
{
    // Busy in the store, buffering or loading all count as work in progress.
    return m_store && (m_store->castBusy() || statusFlag(m_store, "buffering") || statusFlag(m_store, "loading"));
}

bool CastSessionView::paused() const
{
    return statusFlag(m_store, "paused");
}

QString CastSessionView::playPauseTip() const
{
    return paused() ? QStringLiteral("Lire sur la TV") : QStringLiteral("Pause sur la TV");
}

bool CastSessionView::playPauseEnabled() const
{
    // Play/pause needs a connected session that also has media loaded.
    return connected() && statusFlag(m_store, "hasMedia");
}

void CastSessionView::pressCastButton()
{
    startTask(this, castButtonTask(), TaskFailures::Ignore);
}

void CastSessionView::togglePlayback()
{
    startTask(this, togglePlaybackTask(), TaskFailures::Ignore);
}

void CastSessionView::openController()
{
    if (m_store)
        startTask(this, showCastController(this, m_store), TaskFailures::Ignore);
}

QCoro::Task<> CastSessionView::castButtonTask()
{
    QPointer<CastSessionView> self(this);
    // Both the view and the store are guarded, because either can disappear during one of the
    // three awaits below.
    QPointer<AppData> store = m_store;
    if (!store)
        co_return;
    try {
        // Polls first so that the choice between opening the controller and starting a new cast
        // uses fresh status.
        co_await store->pollCast();
        if (!self || !store)
            co_return;
        // An active, visible session with data opens the controller instead of starting another
        // cast.
        if (store->castVisible() && !store->castData().empty()) {
            co_await showCastController(this, store);
            co_return;
        }
        // Asks the native bridge to start casting, then polls again so the store reflects the new
        // session without waiting for the next poll.
        co_await store->bridge().call(QStringLiteral("cast"));
        if (!self || !store)
            co_return;
        co_await store->pollCast();
    } catch (...) {
        if (self)
            castNotice(self, std::current_exception());
    }
}

QCoro::Task<> CastSessionView::togglePlaybackTask()
{
    QPointer<CastSessionView> self(this);
    if (!m_store)
        co_return;
    try {
        // The command is chosen from the current paused flag: play when paused, pause otherwise.
        co_await m_store->castCommand(paused() ? QStringLiteral("play") : QStringLiteral("pause"));
    } catch (...) {
        if (self)
            castNotice(self, std::current_exception());
    }
}

// ---- CastControllerState ----

CastControllerState::CastControllerState(QObject *parent) : QObject(parent)
{
    m_clock.setInterval(kClockPeriodMs);
    connect(&m_clock, &QTimer::timeout, this, [this] {
        // Same change-only redraw as CastSessionView, here for the slider's position text.
        if (positionClock() != m_shownClock) {
            m_shownClock = positionClock();
            emit changed();
        }
    });
}

void CastControllerState::setStore(AppData *store)
{
    if (m_store == store)
        return;
    m_store = store;
    follow(this, store, m_castConnection, m_storeConnection,
           [](QObject *o) { static_cast<CastControllerState *>(o)->storeUpdated(); });
    emit storeChanged();
    storeUpdated();
}

void CastControllerState::storeUpdated()
{
    // The last non-empty device name is kept, so the dialog can still name the TV while the status
    // temporarily lacks it.
    if (const QString device = deviceName(m_store); !device.isEmpty())
        m_lastDevice = device;
    m_shownClock = positionClock();
    if (m_store && m_store->castPlaying())
        m_clock.start();
    else
        m_clock.stop();
    emit changed();
    // Builds a signature of the serialized track lists and selections, one line per key with "-"
    // for a missing key, so tracksChanged fires only when one of those four values changes, not on
    // every status update.
    QByteArray signature;
    if (m_store) {
        const json::object data = m_store->castData();
        for (const char *key : {"audioTracks", "subtitleTracks", "audio", "subtitle"}) {
            const json::value *v = data.if_contains(key);
            signature += (v ? jsonBytes(*v) : QByteArray("-")) + '\n';
        }
    }
    if (signature != m_tracksSignature) {
        m_tracksSignature = signature;
        emit tracksChanged();
    }
    // The session ended (disconnected here or elsewhere): nothing is left to
    // drive, the screen goes.
    const bool visible = m_store && m_store->castVisible();
    // Requests closing only on a transition from visible to hidden; a dialog opened while nothing
    // is visible is not closed immediately.
    if (m_sessionShown && !visible)
        emit closeRequested();
    m_sessionShown = visible;
}

void CastControllerState::setRequest(DialogRequest *request)
{
    if (m_request == request)
        return;
    m_request = request;
    // The request is reported through storeChanged, the same signal as the store binding.
    emit storeChanged();
}

QString CastControllerState::device() const
{
    const QString device = deviceName(m_store);
    if (!device.isEmpty())
        return device;
    return m_lastDevice.isEmpty() ? kUnnamedTv : m_lastDevice;
}

bool CastControllerState::reconnecting() const
{
    // Reconnecting means not connected while the status flags the session as suspended.
    return m_store && !m_store->castConnected() && statusFlag(m_store, "suspended");
}

QString CastControllerState::title() const
{
    const json::object data = m_store ? m_store->castData() : json::object();
    const json::value *title = data.if_contains("title");
    // With no store or no non-null title, the dialog shows its idle "ready to cast" text.
    return title && !title->is_null() ? jsonText(*title) : QStringLiteral("Prêt à diffuser");
}

QString CastControllerState::episodeTitle() const
{
    const json::object data = m_store ? m_store->castData() : json::object();
    const json::value *title = data.if_contains("episodeTitle");
    return title && title->is_string() ? jsonText(*title) : QString();
}

bool CastControllerState::progressVisible() const
{
    return m_store && (m_store->castBusy() || statusFlag(m_store, "loading"));
}

QString CastControllerState::errorMessage() const
{
    if (!m_store)
        return {};
    if (m_store->castError())
        return *m_store->castError();
    const json::value *error = m_store->castStatus().if_contains("error");
    return error && !error->is_null() ? jsonText(*error) : QString();
}

double CastControllerState::duration() const
{
    if (!m_store)
        return 0;
    const double d = castNumber(m_store->castData().if_contains("duration"));
    // Missing, zero, negative or non-numeric durations read as 0, which also disables seeking.
    return d > 0 ? d : 0;
}

double CastControllerState::sliderMaximum() const
{
    const double d = duration();
    // The slider needs a positive range, so an unknown duration becomes a maximum of 1.
    return d > 0 ? d : 1;
}

double CastControllerState::sliderValue() const
{
    // While the user drags, the dragged position is shown instead of the TV's time, so incoming
    // statuses do not make the knob jump.
    const double shown = m_dragged ? *m_dragged : (m_store ? m_store->castTime() : 0.0);
    // Non-finite positions become 0 and the value is clamped to the slider range; for example,
    // 7200 with duration 5400 shows 5400.
    return std::clamp(std::isfinite(shown) ? shown : 0.0, 0.0, sliderMaximum());
}

QString CastControllerState::positionClock() const
{
    return castClock(sliderValue());
}

QString CastControllerState::durationClock() const
{
    return castClock(duration());
}

bool CastControllerState::paused() const
{
    return statusFlag(m_store, "paused");
}

QString CastControllerState::playPauseTip() const
{
    return paused() ? QStringLiteral("Lecture sur la TV") : QStringLiteral("Pause sur la TV");
}

bool CastControllerState::controlsEnabled() const
{
    // Controls need a connected session with media that is neither busy nor loading.
    return m_store && m_store->castConnected() && statusFlag(m_store, "hasMedia") && !m_store->castBusy()
           && !statusFlag(m_store, "loading");
}

bool CastControllerState::seekEnabled() const
{
    return controlsEnabled() && duration() > 0;
}

bool CastControllerState::leaveEnabled() const
{
    return m_store && m_store->castConnected() && !m_store->castBusy();
}

std::vector<json::object> CastControllerState::tracks(bool subtitles) const
{
    if (!m_store)
        return {};
    const json::object data = m_store->castData();
    return jsonObjects(data.if_contains(subtitles ? "subtitleTracks" : "audioTracks"));
}

std::vector<int> CastControllerState::trackIndexes(bool subtitles) const
{
    std::vector<int> indexes;
    QSet<int> seen;
    for (const auto &track : tracks(subtitles)) {
        const json::value *index = track.if_contains("index");
        const std::optional<std::int64_t> whole = index ? jsonWhole(*index) : std::nullopt;
        // Skips indexes that are not whole numbers, fall outside the int range or repeat an
        // earlier one, keeping the first occurrence in list order.
        if (!whole || *whole < INT_MIN || *whole > INT_MAX || seen.contains(int(*whole)))
            continue;
        seen.insert(int(*whole));
        indexes.push_back(int(*whole));
    }
    return indexes;
}

int CastControllerState::currentIndex(bool subtitles) const
{
    if (!m_store)
        return -1;
    const json::object data = m_store->castData();
    const json::value *index = data.if_contains(subtitles ? "subtitle" : "audio");
    const std::optional<std::int64_t> whole = index ? jsonWhole(*index) : std::nullopt;
    // Gives -1 when the selection is missing, not whole or outside the int range.
    return whole && *whole >= INT_MIN && *whole <= INT_MAX ? int(*whole) : -1;
}

QVariantList CastControllerState::trackChoices(bool subtitles) const
{
    QVariantList items;
    if (subtitles)
        items.append(QVariantMap{{QStringLiteral("text"), kNoSubtitles}, {QStringLiteral("value"), -1}});
    const std::vector<json::object> all = tracks(subtitles);
    for (const int index : trackIndexes(subtitles)) {
        QString text;
        // The label comes from the first track carrying that index, matching the first occurrence
        // kept by trackIndexes.
        for (const auto &track : all) {
            const json::value *v = track.if_contains("index");
            const std::optional<std::int64_t> whole = v ? jsonWhole(*v) : std::nullopt;
            if (whole && *whole == index) {
                text = textOf(track, "label");
                break;
            }
        }
        if (text.isEmpty())
            text = QStringLiteral("Piste ") + QString::number(qint64(index) + 1);
        items.append(QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("value"), index}});
    }
    return items;
}

int CastControllerState::trackRow(bool subtitles) const
{
    const std::vector<int> indexes = trackIndexes(subtitles);
    const int current = currentIndex(subtitles);
    const auto at = std::find(indexes.begin(), indexes.end(), current);
    if (at == indexes.end())
        return subtitles ? 0 : -1; // "Désactivés", or no selection
    // For example, indexes [3, 5] with current 5 give row 1 for audio and row 2 for subtitles,
    // where row 0 is the "off" entry.
    return int(at - indexes.begin()) + (subtitles ? 1 : 0);
}

QString CastControllerState::audioKey() const
{
    // The key changes whenever the selected index changes, including to -1 when none is selected.
    return QStringLiteral("audio:") + QString::number(currentIndex(false));
}

QString CastControllerState::subtitleKey() const
{
    return QStringLiteral("caption:") + QString::number(currentIndex(true));
}

QCoro::Task<> CastControllerState::action(QCoro::Task<> operation)
{
    QPointer<CastControllerState> self(this);
    try {
        // Failures end here as a notice, so the callers of run never see them.
        co_await std::move(operation);
    } catch (...) {
        if (self)
            castNotice(self, std::current_exception());
    }
}

void CastControllerState::run(QCoro::Task<> operation)
{
    startTask(this, action(std::move(operation)), TaskFailures::Ignore);
}

void CastControllerState::drag(double position)
{
    m_dragged = position;
    emit changed();
}

void CastControllerState::endDrag(double position)
{
    // The drag override is cleared before seeking, so the slider goes back to following the TV's
    // time.
    m_dragged.reset();
    emit changed();
    if (m_store)
        run(m_store->castSeek(position));
}

void CastControllerState::rewind()
{
    // Rewind and forward seek 10 from the current castTime; the value is passed to castSeek as
    // computed.
    if (m_store)
        run(m_store->castSeek(m_store->castTime() - 10));
}

void CastControllerState::forward()
{
    if (m_store)
        run(m_store->castSeek(m_store->castTime() + 10));
}

void CastControllerState::togglePlayback()
{
    if (m_store)
        run(m_store->castCommand(paused() ? QStringLiteral("play") : QStringLiteral("pause")));
}

QString CastControllerState::skipPrompt() const
{
    // No prompt is offered while controls are disabled, which also hides the skip button and
    // blocks skip().
    if (!m_store || !controlsEnabled())
        return {};
    const json::value *segment = m_store->castStatus().if_contains("segment");
    return segment && segment->is_object() ? textOf(segment->get_object(), "prompt") : QString();
}

bool CastControllerState::skipVisible() const
{
    return !skipPrompt().isEmpty();
}

void CastControllerState::skip()
{
    if (m_store && skipVisible())
        run(m_store->castCommand(QStringLiteral("skip")));
}

void CastControllerState::chooseAudio(int row)
{
    const std::vector<int> indexes = trackIndexes(false);
    // Switching audio is sent as a seek to the current time with the new audio index and no
    // subtitle change; rows outside the track list are ignored.
    if (m_store && row >= 0 && row < int(indexes.size()))
        run(m_store->castSeek(m_store->castTime(), indexes[std::size_t(row)], std::nullopt));
}

void CastControllerState::chooseSubtitle(int row)
{
    const std::vector<int> indexes = trackIndexes(true);
    // Valid rows run from 0 to the number of tracks, since row 0 is the "off" entry.
    if (!m_store || row < 0 || row > int(indexes.size()))
        return;
    // Row 0 sends -1 to turn subtitles off; row n sends the n-th track's index, as trackRow lays
    // them out.
    const int index = row == 0 ? -1 : indexes[std::size_t(row - 1)];
    run(m_store->castSeek(m_store->castTime(), std::nullopt, index));
}

void CastControllerState::disconnect()
{
    startTask(this, disconnectTask(), TaskFailures::Ignore);
}

QCoro::Task<> CastControllerState::disconnectTask()
{
    QPointer<CastControllerState> self(this);
    if (!m_store)
        co_return;
    try {
        co_await m_store->castCommand(QStringLiteral("disconnect"));
    } catch (...) {
        if (self)
            castNotice(self, std::current_exception());
        // On failure the dialog stays open; it closes only once the disconnect succeeded.
        co_return;
    }
    if (self)
        emit closeRequested();
}

void CastControllerState::askPosition()
{
    startTask(this, askPositionTask(), TaskFailures::Ignore);
}

void CastControllerState::stop()
{
    startTask(this, stopTask(), TaskFailures::Ignore);
}

void CastControllerState::close()
{
    emit closeRequested();
}

QCoro::Task<> CastControllerState::askPositionTask()
{
    QPointer<CastControllerState> self(this);
    DialogHost *dialogs = DialogHost::forContext(this);
    if (!dialogs || !m_store)
        co_return;
    QVariantMap properties;
    // The dialog opens with the current position as text and the duration it validates against.
    properties.insert(QStringLiteral("initialText"), castClock(m_store->castTime()));
    properties.insert(QStringLiteral("duration"), duration());
    std::optional<QVariant> answer;
    try {
        answer = co_await dialogs->ask(QStringLiteral("CastPositionDialog"), properties);
    } catch (...) {
        if (self)
            castNotice(self, std::current_exception());
        co_return;
    }
    // A dismissed dialog gives no answer and nothing is sent; the store is re-checked because it
    // may have changed during the dialog.
    if (!self || !answer || !m_store)
        co_return;
    co_await action(m_store->castSeek(answer->toDouble()));
}

QCoro::Task<> CastControllerState::stopTask()
{
    QPointer<CastControllerState> self(this);
    DialogHost *dialogs = DialogHost::forContext(this);
    if (!dialogs || !m_store)
        co_return;
    std::optional<QVariant> answer;
    try {
        answer = co_await dialogs->ask(QStringLiteral("CastStopDialog"));
    } catch (...) {
        if (self)
            castNotice(self, std::current_exception());
        co_return;
    }
    // Stopping needs an answer that converts to true; a dismissed or negative answer leaves
    // playback alone.
    if (!self || !answer || !answer->toBool() || !m_store)
        co_return;
    // The dialog is asked to close after the stop command, whether the command succeeded or its
    // failure was shown as a notice.
    co_await action(m_store->castCommand(QStringLiteral("stop")));
    if (self)
        emit closeRequested();
}

// ---- CastPositionDialogState ----

void CastPositionDialogState::setRequest(DialogRequest *request)
{
    if (m_request == request)
        return;
    m_request = request;
    emit changed();
}

void CastPositionDialogState::submit()
{
    const std::optional<double> position = parseCastClock(m_text);
    // The text must parse as a clock position strictly before the duration; with a duration of 0
    // every position is refused.
    if (position && *position < m_duration) {
        if (m_request)
            m_request->answer(*position);
        return;
    }
    // A refused entry keeps the dialog open, shows the message and emits refused.
    m_error = QStringLiteral("Indique une position comprise dans le film.");
    emit changed();
    emit refused();
}

void CastPositionDialogState::cancel()
{
    if (m_request)
        m_request->dismiss();
}

} // namespace velunaris
