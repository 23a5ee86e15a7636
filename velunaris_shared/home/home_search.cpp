/*
 * Holds the home search query, the typed text and the browse filters, emitting criteriaChanged
 * whenever the query or a filter changes. Typed text becomes the query directly; the television
 * dialog's answer is trimmed before both are set. clear and announce split emptying from notifying
 * so a navigation can set its own state in between; clear emits nothing, criteriaChanged included.
 */
#include "home_search.h"

#include "app_shell.h"
#include "dialog_host.h"

#include "tasks.h"

#include <QPointer>

namespace velunaris {

HomeSearch::HomeSearch(QObject *parent) : QObject(parent) {}

void HomeSearch::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
    emit criteriaChanged();
}

void HomeSearch::setSearchText(const QString &text)
{
    if (m_searchText != text) {
        m_searchText = text;
        emit searchTextChanged();
    }
    // Called even when the text is unchanged, since the query may differ after a direct setQuery.
    setQuery(text);
}

void HomeSearch::clearSearch()
{
    setSearchText(QString());
}

QString HomeSearch::buttonLabel() const
{
    return m_query.isEmpty() ? QStringLiteral("Rechercher un film ou une série…") : m_query;
}

void HomeSearch::setFilter(QString BrowseFilters::*field, const QString &value)
{
    // field is a member pointer, so one setter serves every QString filter; an equal value emits
    // nothing.
    if (m_filters.*field == value)
        return;
    m_filters.*field = value;
    emit filtersChanged();
    emit criteriaChanged();
}

void HomeSearch::resetFilters()
{
    if (m_filters.empty())
        return;
    m_filters = BrowseFilters();
    emit filtersChanged();
    emit criteriaChanged();
}

HomeSearch::Cleared HomeSearch::clear()
{
    // Records which parts were non-empty before wiping them, so announce emits only for those.
    Cleared cleared{!m_query.isEmpty(), !m_searchText.isEmpty(), !m_filters.empty()};
    m_query.clear();
    m_searchText.clear();
    m_filters = BrowseFilters();
    return cleared;
}

void HomeSearch::announce(const Cleared &cleared)
{
    if (cleared.query)
        emit queryChanged();
    if (cleared.text)
        emit searchTextChanged();
    if (cleared.filters)
        emit filtersChanged();
}

void HomeSearch::tvSearch()
{
    startTask(this, searchTask());
}

QCoro::Task<> HomeSearch::searchTask()
{
    QPointer<HomeSearch> self(this);
    QPointer<DialogHost> dialogs = DialogHost::forContext(this);
    // Asked again while a dialog closes (the search just closed, say): the
    // search opens once that dialog has gone. Asked while a dialog is open,
    // nothing happens.
    while (dialogs && dialogs->isOpen()) {
        if (!dialogs->isClosing())
            co_return;
        co_await untilSignal(dialogs.data(), &DialogHost::openChanged);
        if (!self)
            co_return;
    }
    if (!dialogs)
        co_return;
    QVariantMap properties;
    properties.insert(QStringLiteral("initialQuery"), m_query);
    const std::optional<QVariant> answer = co_await dialogs->ask(QStringLiteral("TvSearchDialog"), properties);
    if (!self)
        co_return;
    // Answered or dismissed, searchDone is emitted either way.
    if (answer)
        applySearch(answer->toString());
    else
        searchClosed();
}

void HomeSearch::applySearch(const QString &result)
{
    // "  dune " sets both text and query to "dune"; the query's signals fire only when it actually
    // changes.
    const QString trimmed = result.trimmed();
    const bool textChanges = m_searchText != trimmed;
    m_searchText = trimmed;
    if (textChanges)
        emit searchTextChanged();
    if (m_query != trimmed) {
        m_query = trimmed;
        emit queryChanged();
        emit criteriaChanged();
    }
    emit searchDone();
}

void HomeSearch::searchClosed()
{
    emit searchDone();
}

} // namespace velunaris
