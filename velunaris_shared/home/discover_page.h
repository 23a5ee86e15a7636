#pragma once

// The discover page: the featured work, the shelves computed from the store
// at every rebuild, and the remote-control links between banner and rows.

#include "app_data.h"
#include "data.h"
#include "home.h"
#include "home_content.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>
#include <vector>

namespace velunaris {

// Numbered rows of the page (their order top to bottom); saga shelves have
// no number.
enum DiscoverRow : int {
    ContinuingRow = 0,
    FreshRow = 1,
    FilmsRow = 2,
    SeriesRow = 3,
    ForYouRow = 4,
};
inline constexpr int kDiscoverRowCount = 5;
// Where a television move starts from when it is not a row: the banner.
inline constexpr int kDiscoverBanner = -1;
inline constexpr int kSagaShelf = -1;

struct DiscoverShelf {
    QString heading;
    int row = kSagaShelf;
    QString key; // "freshly-added-shelf" for the newest additions, else ""
    std::vector<TitleGroup> works;
};

// Which of the rows that may be missing are shown (the newest additions
// always are while the catalog is not empty).
struct DiscoverRows {
    bool continuing = false;
    bool films = false;
    bool series = false;
    bool recommendations = false;
};

struct DiscoverContent {
    // The catalog's error message, or "" when there is none.
    QString notice;
    // The first work with a backdrop, else the first work; none only for an
    // empty catalog.
    std::optional<TitleGroup> featured;
    // Top to bottom; empty shelves are left out.
    std::vector<DiscoverShelf> shelves;
    DiscoverRows rows;
};

// Up to three saga shelves (desktop): the first three saga keys shared by
// more than one work of the catalog, each with the works of its saga in
// release order.
std::vector<DiscoverShelf> sagaShelves(const Catalog &catalog);

// The page for the store as it is now. Saga shelves are added on desktop.
DiscoverContent discoverContent(const AppData &store, bool television);

// A television focus move between banner and rows.
struct DiscoverFocus {
    enum Target {
        Stay,    // consumed, focus stays where it is
        Search,  // the header's search button
        Feature, // the banner's button
        Row,     // a row: the tile at `index`, or its last focused tile
    };
    Target target = Stay;
    int row = -1;
    std::optional<int> index;

    bool operator==(const DiscoverFocus &other) const = default;
};

// Arrow up and arrow down from the banner (`from` = kDiscoverBanner) or from
// the tile `index` of row `from`.
DiscoverFocus discoverArrowUp(const DiscoverRows &rows, int from, int index = 0);
DiscoverFocus discoverArrowDown(const DiscoverRows &rows, int from, int index = 0);

// The shelves of the page, top to bottom. A shelf keeps its row (and its
// tiles, and their focus) while it stays on the page; shelves that appear
// or disappear are inserted or removed without rebuilding the others.
// A shelf of the page: its heading, row and key, and its works' own list.
struct DiscoverShelfTile {
    QString identity; // the row number, or the saga's key
    QString heading;
    int row;
    QString key;
    TitleListModel *works;
};

class DiscoverShelfModel : public TileList<DiscoverShelfTile> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by DiscoverPageState")

public:
    enum Role {
        HeadingRole = Qt::UserRole + 1,
        RowRole,
        ShelfKeyRole,
        WorksRole,
    };

    explicit DiscoverShelfModel(QObject *parent = nullptr);

    void setStore(const AppData *store) { m_store = store; }
    void setShelves(std::vector<DiscoverShelf> shelves);
    Q_INVOKABLE QString headingAt(int index) const;
    Q_INVOKABLE velunaris::TitleListModel *worksAt(int index) const;

protected:
    QVariant tileData(const DiscoverShelfTile &entry, int row, int role) const override;

private:
    using Entry = DiscoverShelfTile;
    Entry makeEntry(DiscoverShelf shelf, const QString &identity);

    const AppData *m_store = nullptr;
};

// State of the discover page: computed from the store at every change of
// the store or of the home state; the remote-control links of the banner
// and the rows act on the home state's focus nodes and on the page's own
// row controllers.
class DiscoverPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(velunaris::VelunarisHomeState *homeState READ homeState WRITE setHomeState NOTIFY homeStateChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY contentChanged)
    Q_PROPERTY(velunaris::WorkRef featured READ featured NOTIFY contentChanged)
    Q_PROPERTY(velunaris::DiscoverShelfModel *shelves READ shelves CONSTANT)

public:
    explicit DiscoverPageState(QObject *parent = nullptr);

    VelunarisHomeState *homeState() const { return m_home; }
    void setHomeState(VelunarisHomeState *home);
    QString notice() const { return m_notice; }
    WorkRef featured() const { return m_featured; }
    DiscoverShelfModel *shelves() const { return m_shelves; }
    const DiscoverRows &rows() const { return m_rows; }
    // The focus controller of numbered row 0..4 (none for a saga shelf).
    Q_INVOKABLE velunaris::TvPosterController *rowController(int row) const;

    // Arrow up and down from the banner (row -1) or from tile `index` of a
    // row; always consumed.
    Q_INVOKABLE bool arrowUp(int from, int index = 0);
    Q_INVOKABLE bool arrowDown(int from, int index = 0);
    // Keys on the banner's button (television): up, left and down are
    // consumed, any other key is not.
    Q_INVOKABLE bool bannerKey(int key);

    void rebuild();

signals:
    void homeStateChanged();
    void contentChanged();

private:
    void apply(const DiscoverFocus &focus);

    QPointer<VelunarisHomeState> m_home;
    QMetaObject::Connection m_contentConnection;
    QMetaObject::Connection m_layoutConnection;
    DiscoverShelfModel *m_shelves;
    QString m_notice;
    WorkRef m_featured;
    DiscoverRows m_rows;
    std::array<TvPosterController *, kDiscoverRowCount> m_rowControllers{};
};

} // namespace velunaris
