/*
 * Numbers the role names from Qt::UserRole + 1 and signals a change over every row.
 */
#include "tile_list_model.h"

namespace velunaris {

TileListModel::TileListModel(const QList<QByteArray> &names, QObject *parent) : QAbstractListModel(parent)
{
    for (int i = 0; i < names.size(); ++i)
        m_roleNames.insert(Qt::UserRole + 1 + i, names[i]);
}

void TileListModel::refreshAll(const QList<int> &roles)
{
    // With no rows there is no range to report.
    if (rows() > 0)
        emit dataChanged(index(0), index(rows() - 1), roles);
}

} // namespace velunaris
