#pragma once

// "Réinitialiser les pistes de la série" on a series' page: shown while the
// profile has tracks kept for the series (see series_tracks.h), it forgets
// them, so that the next episodes start with the preferences again.

#include "app_data.h"
#include "work_ref.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velunaris {

class SeriesTracksAction : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::AppData *store READ store WRITE setStore NOTIFY inputsChanged)
    Q_PROPERTY(velunaris::WorkRef work READ work WRITE setWork NOTIFY inputsChanged)
    Q_PROPERTY(bool kept READ kept NOTIFY keptChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY keptChanged)

public:
    explicit SeriesTracksAction(QObject *parent = nullptr);

    AppData *store() const { return m_store; }
    void setStore(AppData *store);
    const WorkRef &work() const { return m_work; }
    void setWork(const WorkRef &work);
    bool kept() const { return m_kept; }
    bool busy() const { return m_busy; }

    // Forgets the series' tracks; the notice "Les pistes de la série suivront
    // de nouveau vos préférences." tells it, a failure shows as any other.
    Q_INVOKABLE void reset();

    // Looks again whether tracks are kept (a new profile, a playback ended).
    QCoro::Task<> lookUp();

signals:
    void inputsChanged();
    void keptChanged();
    // The tracks are forgotten: the button is about to go.
    void forgotten();

private:
    void storeNotified();
    QCoro::Task<> forget();
    // Who the lookup was made for: account, profile, and the playback state.
    QString ownerToken() const;

    QPointer<AppData> m_store;
    QMetaObject::Connection m_storeConnection;
    WorkRef m_work;
    bool m_kept = false;
    bool m_busy = false;
    int m_generation = 0;
    QString m_lookedUpFor;
};

} // namespace velunaris
