#pragma once

// Casting on screen: the cast button of the top bars (`CastActionButton`),
// the bottom area that stacks the mini controller above a screen's
// navigation bar (`CastNavigation`, `CastMiniController`), the remote screen
// (`CastController`, opened by showCastController) and its two dialogs.
// Everything they show is read from the store's cast side and redrawn when
// its castChanges notifier fires; every failure of theirs is shown with the
// cast error notice, which keeps the failure's full text.

#include "app_data.h"
#include "dialog_host.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velunaris {

// Opens the remote screen over the screen of `context` and completes when
// it closes. Closing it never stops the TV.
QCoro::Task<> showCastController(QObject *context, AppData *store);

// What the cast button and the mini controller show, and their actions.
class CastSessionView : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::AppData *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool supported READ supported NOTIFY changed)
    Q_PROPERTY(bool castVisible READ castVisible NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(QString playPauseTip READ playPauseTip NOTIFY changed)
    Q_PROPERTY(bool playPauseEnabled READ playPauseEnabled NOTIFY changed)
    Q_PROPERTY(QString castTip READ castTip NOTIFY changed)
    Q_PROPERTY(bool resumeOffered READ resumeOffered NOTIFY changed)
    Q_PROPERTY(QString resumeText READ resumeText NOTIFY changed)

public:
    explicit CastSessionView(QObject *parent = nullptr);

    AppData *store() const { return m_store; }
    void setStore(AppData *store);

    bool supported() const { return m_store && m_store->supportsCast(); }
    bool castVisible() const { return m_store && m_store->castVisible(); }
    bool connected() const { return m_store && m_store->castConnected(); }
    // The media's title, or the TV's name.
    QString title() const;
    // "Reconnexion à la TV…" while suspended, else "Sur DEVICE · mm:ss".
    QString statusLine() const;
    // A command runs, or the TV buffers or loads: a progress indicator
    // stands in for the play/pause button.
    bool working() const;
    bool paused() const;
    QString playPauseTip() const;
    bool playPauseEnabled() const;
    // The cast button's tooltip: "Diffuser sur une TV", or "Diffusion sur
    // NAME" while a session is connected.
    QString castTip() const;
    // The TV came back idle after its connection dropped during a title:
    // the notice offering "Reprendre sur la TV".
    bool resumeOffered() const { return m_store && !m_store->castResumeOffer().empty(); }
    QString resumeText() const;

    // The cast button: the remote screen when a media is known on the TV,
    // else the host's TV picker.
    Q_INVOKABLE void pressCastButton();
    // "Reprendre sur la TV": the title again, where the TV left it.
    Q_INVOKABLE void resume();
    // The offer is set aside.
    Q_INVOKABLE void dismissResume();
    // The mini controller's play/pause.
    Q_INVOKABLE void togglePlayback();
    // A tap on the mini controller.
    Q_INVOKABLE void openController();

    QCoro::Task<> castButtonTask();
    QCoro::Task<> togglePlaybackTask();
    QCoro::Task<> resumeTask();

signals:
    void storeChanged();
    void changed();

private:
    void storeUpdated();

    QPointer<AppData> m_store;
    QMetaObject::Connection m_castConnection;
    QMetaObject::Connection m_storeConnection;
    // Redraws the position line while the TV plays.
    QTimer m_clock;
    QString m_shownLine;
};

// State of the remote screen `CastController`: the position being dragged
// on the slider, and every value the screen draws from the store.
class CastControllerState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::AppData *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(velunaris::DialogRequest *request READ request WRITE setRequest NOTIFY storeChanged)
    Q_PROPERTY(QString device READ device NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString episodeTitle READ episodeTitle NOTIFY changed)
    Q_PROPERTY(bool reconnecting READ reconnecting NOTIFY changed)
    Q_PROPERTY(bool progressVisible READ progressVisible NOTIFY changed)
    Q_PROPERTY(bool preparing READ preparing NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(double sliderMaximum READ sliderMaximum NOTIFY changed)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(bool sliderEnabled READ seekEnabled NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
    Q_PROPERTY(QString positionClock READ positionClock NOTIFY changed)
    Q_PROPERTY(QString durationClock READ durationClock NOTIFY changed)
    // The slider's value as a screen reader says it: "01:05 sur 42:00".
    Q_PROPERTY(QString positionSpoken READ positionSpoken NOTIFY changed)
    Q_PROPERTY(bool paused READ paused NOTIFY changed)
    Q_PROPERTY(QString playPauseTip READ playPauseTip NOTIFY changed)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY changed)
    Q_PROPERTY(bool seekEnabled READ seekEnabled NOTIFY changed)
    Q_PROPERTY(bool leaveEnabled READ leaveEnabled NOTIFY changed)
    Q_PROPERTY(QVariantList audioChoices READ audioChoices NOTIFY tracksChanged)
    Q_PROPERTY(int audioRow READ audioRow NOTIFY tracksChanged)
    Q_PROPERTY(QString audioKey READ audioKey NOTIFY tracksChanged)
    Q_PROPERTY(QVariantList subtitleChoices READ subtitleChoices NOTIFY tracksChanged)
    Q_PROPERTY(int subtitleRow READ subtitleRow NOTIFY tracksChanged)
    Q_PROPERTY(QString subtitleKey READ subtitleKey NOTIFY tracksChanged)
    // While the TV shows the prompt of a segment (intro, recap, credits):
    // "Passer" and the TV's own prompt text.
    Q_PROPERTY(bool skipVisible READ skipVisible NOTIFY changed)
    Q_PROPERTY(QString skipPrompt READ skipPrompt NOTIFY changed)

public:
    explicit CastControllerState(QObject *parent = nullptr);

    AppData *store() const { return m_store; }
    void setStore(AppData *store);
    DialogRequest *request() const { return m_request; }
    void setRequest(DialogRequest *request);

    // The TV's name (the last one known while the status has none), or "TV".
    QString device() const;
    QString title() const;
    QString episodeTitle() const;
    // The link with the TV dropped and the host calls it again; a session
    // ended on purpose is not a reconnection.
    bool reconnecting() const;
    bool progressVisible() const;
    bool preparing() const { return m_store && m_store->castBusy(); }
    QString errorMessage() const;
    // The media's duration, or 0 when it has none.
    double duration() const;
    double sliderMaximum() const;
    double sliderValue() const;
    bool dragging() const { return m_dragged.has_value(); }
    QString positionClock() const;
    QString durationClock() const;
    QString positionSpoken() const { return positionClock() + QStringLiteral(" sur ") + durationClock(); }
    bool paused() const;
    QString playPauseTip() const;
    bool controlsEnabled() const;
    bool seekEnabled() const;
    bool leaveEnabled() const;

    // Track selectors: items {"text", "value"}; the row of the current
    // index (-1: none); the selector's identity, which changes with the
    // current index so that the field is rebuilt.
    QVariantList audioChoices() const { return trackChoices(false); }
    int audioRow() const { return trackRow(false); }
    QString audioKey() const;
    QVariantList subtitleChoices() const { return trackChoices(true); }
    int subtitleRow() const { return trackRow(true); }
    QString subtitleKey() const;

    // Slider: the position follows the finger during a drag; releasing
    // seeks once.
    Q_INVOKABLE void drag(double position);
    Q_INVOKABLE void endDrag(double position);
    Q_INVOKABLE void rewind();
    Q_INVOKABLE void forward();
    Q_INVOKABLE void togglePlayback();
    bool skipVisible() const;
    QString skipPrompt() const;
    // "Passer": the TV jumps over the segment.
    Q_INVOKABLE void skip();
    // "Position précise": asks for a clock text, then seeks there.
    Q_INVOKABLE void askPosition();
    Q_INVOKABLE void chooseAudio(int row);
    Q_INVOKABLE void chooseSubtitle(int row);
    // "Déconnecter sans arrêter": the session ends, the TV goes on, and the
    // screen closes.
    Q_INVOKABLE void disconnect();
    // "Arrêter sur la TV", after a confirmation; the screen then closes.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void close();

    QCoro::Task<> askPositionTask();
    QCoro::Task<> stopTask();
    QCoro::Task<> disconnectTask();

signals:
    void storeChanged();
    void changed();
    // The track lists or the current indexes changed: the selectors are
    // rebuilt.
    void tracksChanged();
    // The sheet should close now.
    void closeRequested();

private:
    // After any change of the store: redraw, and rebuild the selectors
    // when their tracks or indexes changed.
    void storeUpdated();
    // Runs a store operation; its failure shows as the cast error notice
    // while the screen is there. Nothing escapes.
    QCoro::Task<> action(QCoro::Task<> operation);
    void run(QCoro::Task<> operation);
    std::vector<json::object> tracks(bool subtitles) const;
    std::vector<int> trackIndexes(bool subtitles) const;
    int currentIndex(bool subtitles) const;
    QVariantList trackChoices(bool subtitles) const;
    int trackRow(bool subtitles) const;

    QPointer<AppData> m_store;
    QPointer<DialogRequest> m_request;
    QMetaObject::Connection m_castConnection;
    QMetaObject::Connection m_storeConnection;
    std::optional<double> m_dragged;
    QByteArray m_tracksSignature;
    QString m_lastDevice;
    bool m_sessionShown = false; // the session was connected or suspended
    QTimer m_clock;
    QString m_shownClock;
};

// State of the "Aller à une position" dialog: the text typed, checked
// against the media's duration before the dialog answers with seconds.
class CastPositionDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::DialogRequest *request READ request WRITE setRequest NOTIFY changed)
    Q_PROPERTY(double duration MEMBER m_duration NOTIFY changed)
    Q_PROPERTY(QString text MEMBER m_text NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    using QObject::QObject;

    DialogRequest *request() const { return m_request; }
    void setRequest(DialogRequest *request);
    QString errorText() const { return m_error; }

    // "Valider": answers with the position when it parses and lies before
    // the end; otherwise shows why and stays open.
    Q_INVOKABLE void submit();
    Q_INVOKABLE void cancel();

signals:
    void changed();
    // "Valider" refused the text: the field takes the keys again.
    void refused();

private:
    QPointer<DialogRequest> m_request;
    double m_duration = 0;
    QString m_text;
    QString m_error;
};

} // namespace velunaris
