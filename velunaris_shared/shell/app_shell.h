#pragma once

// The application frame's shared pieces: the motion setting every animation
// reads, the notice hub behind snack bars, showError, and the fonts.

#include "app_data.h"
#include "tasks.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <exception>

namespace velunaris {

// Colours of the dark theme (alpha first in "#AARRGGBB" texts).
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor seed MEMBER m_seed CONSTANT)
    Q_PROPERTY(QColor primary MEMBER m_primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER m_onPrimary CONSTANT)
    Q_PROPERTY(QColor surface MEMBER m_surface CONSTANT)
    Q_PROPERTY(QColor background MEMBER m_background CONSTANT)
    Q_PROPERTY(QColor text MEMBER m_text CONSTANT)
    Q_PROPERTY(QColor muted MEMBER m_muted CONSTANT)
    Q_PROPERTY(QColor chip MEMBER m_chip CONSTANT)
    Q_PROPERTY(QColor chipSelected MEMBER m_chipSelected CONSTANT)
    Q_PROPERTY(QColor field MEMBER m_field CONSTANT)
    Q_PROPERTY(QColor outlinedButton MEMBER m_outlinedButton CONSTANT)
    Q_PROPERTY(QColor navBar MEMBER m_navBar CONSTANT)
    Q_PROPERTY(QColor divider MEMBER m_divider CONSTANT)
    Q_PROPERTY(QColor heart MEMBER m_heart CONSTANT)
    Q_PROPERTY(QColor snackBar MEMBER m_snackBar CONSTANT)
    Q_PROPERTY(QColor onSnackBar MEMBER m_onSnackBar CONSTANT)
    Q_PROPERTY(QString iconFont MEMBER m_iconFont CONSTANT)

public:
    using QObject::QObject;

private:
    QColor m_seed{QStringLiteral("#64A8FF")};
    QColor m_primary{QStringLiteral("#64A8FF")};
    QColor m_onPrimary{QStringLiteral("#06213F")};
    QColor m_surface{QStringLiteral("#1C1C1E")};
    QColor m_background{QStringLiteral("#101012")};
    QColor m_text{QStringLiteral("#F5F5F7")};
    QColor m_muted{QStringLiteral("#A1A1A6")};
    QColor m_chip{QStringLiteral("#1C1C1E")};
    QColor m_chipSelected{QStringLiteral("#3A3A3E")};
    QColor m_field{QStringLiteral("#262629")};
    QColor m_outlinedButton{QStringLiteral("#25FFFFFF")};
    QColor m_navBar{QStringLiteral("#161618")};
    QColor m_divider{QStringLiteral("#26FFFFFF")};
    QColor m_heart{QStringLiteral("#FF4F8B")};
    QColor m_snackBar{QStringLiteral("#E6E6EA")};
    QColor m_onSnackBar{QStringLiteral("#1C1C1E")};
    QString m_iconFont{QStringLiteral("Material Icons")};
};

// Animation durations for the whole interface. Animations are off when the
// platform asks for reduced motion or when the "reduceMotion" preference is
// true; the value is re-evaluated on every store notification, so a change
// of the preference applies at once on every screen.
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(velunaris::AppData *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(bool platformReducedMotion READ platformReducedMotion WRITE setPlatformReducedMotion NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(int highlight READ highlight NOTIFY changed)
    Q_PROPERTY(int theme READ theme NOTIFY changed)
    Q_PROPERTY(int scroll READ scroll NOTIFY changed)
    Q_PROPERTY(int page READ page NOTIFY changed)

public:
    static Motion &instance();
    static Motion *create(QQmlEngine *, QJSEngine *);

    AppData *store() const { return m_store; }
    void setStore(AppData *store);

    bool platformReducedMotion() const { return m_platformReduced; }
    void setPlatformReducedMotion(bool reduced);

    bool enabled() const { return m_enabled; }
    // 130 ms for a tile highlight, 200 ms for theme changes and page
    // scrolls, 120 ms for scrolling a focused element into view; 0 when off.
    int highlight() const { return m_enabled ? 130 : 0; }
    int theme() const { return m_enabled ? 200 : 0; }
    int scroll() const { return m_enabled ? 120 : 0; }
    int page() const { return m_enabled ? 200 : 0; }

signals:
    void storeChanged();
    void changed();

private:
    explicit Motion(QObject *parent = nullptr);
    void evaluate();

    QPointer<AppData> m_store;
    QMetaObject::Connection m_storeConnection;
    bool m_platformReduced = false;
    bool m_enabled = true;
};

// Floating notices (snack bars) of one window. Each notice stays 4 seconds;
// notices posted meanwhile wait their turn.
class NoticeHub : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY messageChanged)
    Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY durationChanged)

public:
    explicit NoticeHub(QQuickItem *parent = nullptr);
    ~NoticeHub() override;

    QString message() const { return m_message; }
    bool showing() const { return !m_message.isEmpty(); }
    int duration() const { return m_duration; }
    void setDuration(int ms);
    QStringList queued() const { return m_queue; }

    Q_INVOKABLE void post(const QString &message);
    Q_INVOKABLE void dismiss();

    // The hub of the window that shows `context` (an item, a window or
    // anything created by a QML engine), or the most recent hub.
    static NoticeHub *forContext(QObject *context);

signals:
    void messageChanged();
    void durationChanged();

private:
    void showNext();

    QString m_message;
    QStringList m_queue;
    QTimer m_timer;
    int m_duration = 4000;
};

// Shows a failure to the user as a snack bar on the screen of `context`:
// a host error's message (or "Action indisponible."), any other failure's
// text without its first "Exception: ".
void showError(QObject *context, std::exception_ptr error);

// Loads Inter and Material Icons and makes Inter the application font.
// Returns false when a font file could not be loaded.
bool loadApplicationFonts();

} // namespace velunaris
