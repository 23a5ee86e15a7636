#pragma once

// The desktop's reduced-motion setting, read where the desktop keeps it and
// followed while the program runs.
//
// First the XDG desktop settings portal on the session bus
// (org.freedesktop.portal.Settings): GNOME's "enable-animations" (false
// means reduced) and KDE's "AnimationDurationFactor" (0 means reduced),
// with its SettingChanged signal. Without a portal, the desktop's own
// settings: KDE's kdeglobals file and GNOME's gsettings, watched too.
// Whatever is read goes to the interface through PlatformReport.

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <optional>

class QFileSystemWatcher;

namespace velunaris::host {

class ReducedMotionWatcher : public QObject {
    Q_OBJECT

public:
    struct Sources {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Folder of the desktop's configuration files (kdeglobals).
        QString configDir;
        // The gsettings program; empty: none.
        QString gsettings;
    };

    // The sources of this desktop: the session bus, $XDG_CONFIG_HOME (or
    // ~/.config) and gsettings from the PATH.
    static Sources desktopSources();

    explicit ReducedMotionWatcher(Sources sources, QObject *parent = nullptr);
    ~ReducedMotionWatcher() override;

    // Reads the setting once and starts following it; completes when the
    // first value has been reported.
    QCoro::Task<> start();

    bool reduced() const;
    // Where the value comes from: "portal", "desktop" or "" (nothing read).
    QString source() const { return m_source; }

signals:
    void reducedChanged(bool reduced);

private slots:
    void portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    enum class Answer { Value, Missing, NoPortal };
    QCoro::Task<Answer> readPortal(QString group, QString key, QVariant *value);
    QCoro::Task<> readDesktop();
    QCoro::Task<> readGsettings();
    void readKdeGlobals();
    void followGsettings();
    void report();

    Sources m_sources;
    QString m_source;
    // Reduced according to GNOME's and KDE's settings, when they are known.
    std::optional<bool> m_gnome;
    std::optional<bool> m_kde;
    bool m_reported = false;
    bool m_lastReported = false;
    QFileSystemWatcher *m_files = nullptr;
    QPointer<QProcess> m_monitor;
};

// GNOME's "enable-animations" and KDE's "AnimationDurationFactor" as
// "reduced": a value of the wrong type tells nothing.
std::optional<bool> gnomeReduced(const QVariant &enableAnimations);
std::optional<bool> kdeReduced(const QVariant &durationFactor);

// Starts the watcher of this desktop; it reports to the interface for as
// long as the application runs.
void watchPlatformMotion();

} // namespace velunaris::host
