#pragma once

// The home screen's search text and browse filters, and the search dialog
// of the wide layouts. Owned by the home state (its `search`), which
// rebuilds its content when `criteriaChanged` is emitted.

#include "discovery.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velunaris {

class HomeSearch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by VelunarisHomeState")

    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool filtersActive READ filtersActive NOTIFY filtersChanged)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY queryChanged)

public:
    explicit HomeSearch(QObject *parent = nullptr);

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    // The search text as typed (narrow-layout field): it is the query.
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    Q_INVOKABLE void clearSearch();
    // The television search button's label: the query, or the invitation.
    QString buttonLabel() const;

    const BrowseFilters &filters() const { return m_filters; }
    bool filtersActive() const { return !m_filters.empty(); }
    void setFilter(QString BrowseFilters::*field, const QString &value);
    // Sets all six filters to "" in one change.
    Q_INVOKABLE void resetFilters();

    // What clear() emptied, to be announced once the caller's own state is
    // set (a new navigation entry).
    struct Cleared {
        bool query = false;
        bool text = false;
        bool filters = false;
    };
    // Empties the search text and all filters without telling anyone.
    Cleared clear();
    void announce(const Cleared &cleared);

    // Search dialog (wide layouts), shown through the dialog host: its
    // answer goes to applySearch (a text), a dismissal to searchClosed.
    Q_INVOKABLE void tvSearch();
    void applySearch(const QString &result);
    void searchClosed();

signals:
    void queryChanged();
    void searchTextChanged();
    void filtersChanged();
    // The query or a filter changed: the content must be chosen again.
    void criteriaChanged();
    // The search dialog has closed (answered or not): the focus goes back
    // to the search button.
    void searchDone();

private:
    QCoro::Task<> searchTask();

    QString m_query;
    QString m_searchText;
    BrowseFilters m_filters;
};

} // namespace velunaris
