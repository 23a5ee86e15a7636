#pragma once

// The one shell of every list of tiles given to QML: a row per tile, roles
// named once in a table, `count` for bindings, and the three ways a list is
// updated (all new, same tiles refreshed, rows kept in place).

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <algorithm>
#include <QtQml/qqmlregistration.h>
#include <utility>
#include <vector>

namespace velunaris {

class TileListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    int count() const { return rows(); }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : rows(); }
    QHash<int, QByteArray> roleNames() const override { return m_roleNames; }

signals:
    void countChanged();

protected:
    // The roles' names, numbered from Qt::UserRole + 1 in this order.
    explicit TileListModel(const QList<QByteArray> &names, QObject *parent = nullptr);
    virtual int rows() const = 0;
    // Tells the views that `roles` (all when empty) changed in every row.
    void refreshAll(const QList<int> &roles = {});

private:
    QHash<int, QByteArray> m_roleNames;
};

// A list of `Tile` values. A model names its roles (an enumeration from
// Qt::UserRole + 1 and the same names to the base) and reads a tile's role
// in `tileData`.
template <typename Tile>
class TileList : public TileListModel {
public:
    const std::vector<Tile> &tiles() const { return m_tiles; }

    QVariant data(const QModelIndex &index, int role) const final
    {
        if (!index.isValid() || index.row() < 0 || index.row() >= rows())
            return {};
        return tileData(m_tiles[std::size_t(index.row())], index.row(), role);
    }

protected:
    using TileListModel::TileListModel;

    virtual QVariant tileData(const Tile &tile, int row, int role) const = 0;
    int rows() const final { return int(m_tiles.size()); }

    // A new list: the views rebuild their tiles.
    void resetTiles(std::vector<Tile> tiles)
    {
        const bool countChange = tiles.size() != m_tiles.size();
        beginResetModel();
        m_tiles = std::move(tiles);
        endResetModel();
        if (countChange)
            emit countChanged();
    }

    // When every new tile is the same as the old one of its row (`same`),
    // only `roles` are refreshed, so tiles and their focus stay; otherwise a
    // new list.
    template <typename Same>
    void refreshOrReset(std::vector<Tile> tiles, Same same, const QList<int> &roles)
    {
        const bool kept = tiles.size() == m_tiles.size() && std::equal(tiles.begin(), tiles.end(), m_tiles.begin(), same);
        if (!kept) {
            resetTiles(std::move(tiles));
            return;
        }
        m_tiles = std::move(tiles);
        if (!m_tiles.empty())
            refreshAll(roles);
    }

    // Rows stay where they are while the rows they share with the new list
    // hold the same thing (`same`): rows past the new end go, changed rows
    // are refreshed, new rows are appended; delegates of the rows that stay
    // (their focus, their open pop-ups) survive. Otherwise a new list.
    template <typename Same>
    void keepRows(std::vector<Tile> tiles, Same same)
    {
        const std::size_t common = std::min(m_tiles.size(), tiles.size());
        for (std::size_t i = 0; i < common; ++i) {
            if (!same(m_tiles[i], tiles[i])) {
                resetTiles(std::move(tiles));
                return;
            }
        }
        const std::size_t before = m_tiles.size();
        if (tiles.size() < before) {
            beginRemoveRows({}, int(tiles.size()), int(before) - 1);
            m_tiles.resize(tiles.size());
            endRemoveRows();
        }
        for (std::size_t i = 0; i < common; ++i) {
            if (m_tiles[i] == tiles[i])
                continue;
            m_tiles[i] = std::move(tiles[i]);
            emit dataChanged(index(int(i)), index(int(i)));
        }
        if (tiles.size() > m_tiles.size()) {
            beginInsertRows({}, int(m_tiles.size()), int(tiles.size()) - 1);
            for (std::size_t i = m_tiles.size(); i < tiles.size(); ++i)
                m_tiles.push_back(std::move(tiles[i]));
            endInsertRows();
        }
        if (before != m_tiles.size())
            emit countChanged();
    }

    std::vector<Tile> m_tiles;
};

} // namespace velunaris
