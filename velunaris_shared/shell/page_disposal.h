#pragma once

// A page that leaves the screen for good (the content area's previous page)
// goes at once, but is destroyed over the next turns of the event loop, the
// tiles of one view per turn: destroying a page of shelves at once held
// the interface up for a frame.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace velunaris {

class PageDisposal : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Takes `page` off the screen now (hidden, out of the item tree) and
    // destroys it over the next turns.
    Q_INVOKABLE void dispose(QQuickItem *page);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // A page is destroyed after this many turns at the most, even if its
    // views are given tiles again meanwhile.
    static constexpr int kMostTurns = 64;

    QList<QPointer<QQuickItem>> m_pages;
    int m_turns = 0; // spent on the first page
    int m_timer = 0;
};

} // namespace velunaris
