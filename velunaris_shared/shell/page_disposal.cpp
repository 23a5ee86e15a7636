#include "page_disposal.h"

#include <QQuickItem>
#include <QTimer>
#include <QVariant>

namespace velunaris {

namespace {

bool isViewWithTiles(const QQuickItem *item)
{
    return (item->inherits("QQuickItemView") || item->inherits("QQuickPathView") || item->inherits("QQuickRepeater"))
        && item->property("count").toInt() > 0;
}

// The last view with tiles in the tree's order: a view's own tiles, and a
// repeater's, which are its later siblings, come after it, so that the
// innermost views go first.
QQuickItem *lastViewWithTiles(QQuickItem *item)
{
    const QList<QQuickItem *> children = item->childItems();
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        if (QQuickItem *found = lastViewWithTiles(*child))
            return found;
    }
    return isViewWithTiles(item) ? item : nullptr;
}

} // namespace

void PageDisposal::dispose(QQuickItem *page)
{
    if (!page)
        return;
    page->setVisible(false);
    page->setParentItem(nullptr);
    QTimer::singleShot(0, this, [this, page = QPointer<QQuickItem>(page)] { step(page); });
}

// One view's tiles go per turn (the views destroy them at the next turn of
// the event loop); then the page itself, with little left in it.
void PageDisposal::step(QPointer<QQuickItem> page)
{
    if (!page)
        return;
    if (QQuickItem *view = lastViewWithTiles(page)) {
        view->setProperty("model", QVariant());
        QTimer::singleShot(0, this, [this, page] { step(page); });
        return;
    }
    page->deleteLater();
}

} // namespace velunaris
