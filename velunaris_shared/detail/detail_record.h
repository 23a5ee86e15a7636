#pragma once

// Which record the detail page shows: the version chosen among the work's
// versions, the fetch of that version's full record, and its failure. Only
// the newest fetch may change what is shown.

#include "app_data.h"
#include "data.h"
#include "work_ref.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velunaris {

// Sorts the record's seasons by their number (0 when absent), in place; an
// absent or malformed list becomes empty. Throws AppError when an entry is
// not an object or its "season" is not a number.
void sortSeasons(json::object &record);

class DetailRecord : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the detail page")

    Q_PROPERTY(bool loading READ loading NOTIFY recordChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY recordChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY recordChanged)
    Q_PROPERTY(bool hasDetail READ hasDetail NOTIFY recordChanged)
    Q_PROPERTY(int loadGeneration READ loadGeneration NOTIFY recordChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY recordChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY recordChanged)
    Q_PROPERTY(QStringList versionLabels READ versionLabels NOTIFY recordChanged)
    Q_PROPERTY(bool series READ series NOTIFY recordChanged)

public:
    explicit DetailRecord(QObject *parent = nullptr);

    // Shows `work` from `store`: picks the preferred version and starts the
    // first load.
    void start(AppData *store, const WorkRef &work);

    // Fetches the selected version's full record. Never throws: failures end
    // in `error`.
    QCoro::Task<> load();
    // Makes `item` (a version of the work) the selected one, without loading.
    void select(TitleItem item);

    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool failed() const { return m_error.has_value(); }
    const std::optional<json::object> &detail() const { return m_detail; }
    bool hasDetail() const { return m_detail.has_value(); }
    int loadGeneration() const { return m_loadGeneration; }
    const TitleItem &selected() const { return m_selected; }
    int selectedIndex() const { return m_selectedIndex; }
    QString selectedId() const { return m_selected.id(); }
    QStringList versionLabels() const;
    bool series() const { return m_selected.series(); }
    // The record of the selected version is in, and nothing is loading.
    bool current() const;

    // "Réessayer".
    Q_INVOKABLE void retry();
    // A version chip: that version, and its record.
    Q_INVOKABLE void chooseVersion(int index);

signals:
    // The version, the record, the load or its failure changed. `replaced`
    // comes first, so that what is worked out from the record is up to date
    // when `recordChanged` reaches the screen; `arrived` only when a record
    // came in.
    void replaced();
    void arrived();
    void recordChanged();

private:
    void notify();

    QPointer<AppData> m_store;
    WorkRef m_work;
    TitleItem m_selected;
    int m_selectedIndex = 0;
    std::optional<json::object> m_detail;
    std::optional<QString> m_error;
    int m_loadGeneration = 0;
    bool m_loading = true;
};

} // namespace velunaris
