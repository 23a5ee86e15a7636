#pragma once

// Remote-control navigation: a row or grid of tiles moved through with the
// arrow keys, and the controller that puts focus into it from outside.

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPropertyAnimation>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velunaris {

class TvPosterCollectionState;

// The typed face of a QML Flickable (Flickable, ListView, GridView): its
// content, offsets, range and animated scrolls along one axis. The rest of
// the interface scrolls views only through it.
class FlickableView {
public:
    // Not valid when `item` is null or is not a flickable.
    explicit FlickableView(QQuickItem *item);
    static bool isFlickable(const QQuickItem *item);

    bool valid() const { return m_item != nullptr; }
    QQuickItem *item() const { return m_item; }
    QQuickItem *content() const;
    // Along the vertical axis, or the horizontal one.
    qreal offset(bool vertical) const;
    void setOffset(bool vertical, qreal offset);
    qreal origin(bool vertical) const;
    qreal visibleExtent(bool vertical) const;
    // Scroll range [minimum, maximum].
    std::pair<qreal, qreal> range(bool vertical) const;
    // The axis the view scrolls along (vertical unless it flicks only
    // horizontally, or has more to scroll that way).
    bool scrollsVertically() const;
    // Scrolls to `offset`, clamped to the range, animated over `duration` ms
    // (0: at once); a new scroll replaces the running one.
    void scrollTo(bool vertical, qreal offset, int duration);
    // The running scroll animation along an axis, if any.
    QPropertyAnimation *runningScroll(bool vertical) const;
    void stopScroll(bool vertical);
    // Item views: lays out the delegates now; the delegate at `index`.
    void forceLayout();
    QQuickItem *itemAtIndex(int index) const;

private:
    QQuickItem *m_item = nullptr;
};

// Puts focus into the collection it is attached to (if any).
class TvPosterController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool attached READ isAttached NOTIFY attachedChanged)
public:
    using QObject::QObject;

    // Focuses the tile at `index` (clamped), or the tile that last had
    // focus. Does nothing when no collection is attached.
    Q_INVOKABLE void requestFocus();
    Q_INVOKABLE void requestFocus(int index);

    bool isAttached() const { return m_collection != nullptr; }
    TvPosterCollectionState *collection() const { return m_collection; }

signals:
    void attachedChanged();

private:
    friend class TvPosterCollectionState;
    void attach(TvPosterCollectionState *collection);
    void detach(TvPosterCollectionState *collection);

    QPointer<TvPosterCollectionState> m_collection;
};

// The state and focus region of a TvPosterCollection: it holds focus while
// the view jumps to a tile (the "transition focus"), receives the arrow keys
// of its tiles and hands focus over to the caller's actions at its edges.
class TvPosterCollectionState : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(int itemCount READ itemCount WRITE setItemCount NOTIFY itemCountChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(qreal itemExtent READ itemExtent WRITE setItemExtent NOTIFY geometryChanged)
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY geometryChanged)
    Q_PROPERTY(bool horizontal READ horizontal WRITE setHorizontal NOTIFY horizontalChanged)
    // Whether arrow up and arrow down at the edge leave the collection
    // (exitedUp, exitedDown, consumed); when not, a horizontal row leaves
    // those keys to others. Arrow left at the edge always emits exitedLeft.
    Q_PROPERTY(bool upExit READ upExit WRITE setUpExit NOTIFY exitsChanged)
    Q_PROPERTY(bool downExit READ downExit WRITE setDownExit NOTIFY exitsChanged)
    Q_PROPERTY(velunaris::TvPosterController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(int current READ current NOTIFY currentChanged)
    Q_PROPERTY(int generation READ generation NOTIFY generationChanged)

public:
    explicit TvPosterCollectionState(QQuickItem *parent = nullptr);
    ~TvPosterCollectionState() override;

    int itemCount() const { return m_itemCount; }
    void setItemCount(int count);
    int columns() const { return m_columns; }
    void setColumns(int columns);
    qreal itemExtent() const { return m_itemExtent; }
    void setItemExtent(qreal extent);
    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);
    bool horizontal() const { return m_horizontal; }
    void setHorizontal(bool horizontal);
    bool upExit() const { return m_upExit; }
    void setUpExit(bool exits);
    bool downExit() const { return m_downExit; }
    void setDownExit(bool exits);
    TvPosterController *controller() const { return m_controller; }
    void setController(TvPosterController *controller);
    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    int current() const { return m_current; }
    int generation() const { return m_generation; }

    // Moves focus to the tile at `index` (clamped): the view jumps so that
    // the tile is fully visible, the region holds focus meanwhile, and the
    // tile receives focus after the next frame unless another move, exit,
    // resize or disposal came in between.
    Q_INVOKABLE void move(int index);
    // Arrow keys of the table; returns whether the key was consumed.
    Q_INVOKABLE bool handleKey(int key);
    // Called by a tile when it gains focus (by key, pointer or program).
    Q_INVOKABLE void tileFocused(int index, QQuickItem *tile);
    // Focus landed inside the collection but on no tile (a view rebuilt
    // its items): the tile at `current` takes it.
    Q_INVOKABLE void restoreFocus();
    // Each tile's focus node registers itself when created; the tile at
    // `index` is that node while it exists (tiles are created on demand).
    Q_INVOKABLE void registerTile(int index, QQuickItem *tile);
    QQuickItem *tileAt(int index) const;

signals:
    void itemCountChanged();
    void columnsChanged();
    void geometryChanged();
    void horizontalChanged();
    void exitsChanged();
    // Focus leaves the collection: arrow left from the first column, arrow
    // up or down from tile `index` at the edge.
    void exitedLeft();
    void exitedUp(int index);
    void exitedDown(int index);
    void controllerChanged();
    void viewChanged();
    void currentChanged();
    void generationChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void bumpGeneration();
    void setCurrent(int index);
    void resizeNodes();
    void leave();
    bool focusInside() const;
    QCoro::Task<> focusAfterFrame(int index, int generation);

    int m_itemCount = 0;
    int m_columns = 1;
    qreal m_itemExtent = 0;
    qreal m_spacing = 0;
    bool m_horizontal = true;
    bool m_upExit = false;
    bool m_downExit = false;
    QHash<int, QPointer<QQuickItem>> m_tiles;
    QPointer<TvPosterController> m_controller;
    QPointer<QQuickItem> m_view;
    int m_current = 0;
    int m_generation = 0;
};

// Scrolls every scrolling view that encloses `item`, innermost first, so
// that the item is in view. Forward: a view moves when the item's far edge
// lies beyond the end of its visible area, and brings that edge to the end.
// Backward, so that a focused item is never out of sight: when the item's
// near edge lies before the start of the visible area, the view brings that
// edge to the start. A view that already shows the item does not move.
// Animated over `duration` ms (0: at once).
void keepVisibleAtEnd(QQuickItem *item, int duration);

// Scrolls `flickable` along `vertical` to `offset` (clamped to its range),
// animated over `duration` ms.
void scrollFlickableTo(QQuickItem *flickable, bool vertical, qreal offset, int duration);

// Scrolls every vertical or horizontal view that encloses `item` so that the
// item's top edge comes to the top of the visible area, as far as each view
// can scroll; animated over `duration` ms.
void bringToTop(QQuickItem *item, int duration);

// The first item that takes focus inside `scope`, in reading order (top to
// bottom, then left to right), or null.
QQuickItem *firstFocusableIn(QQuickItem *scope);

// Moves focus from the focused item to the nearest focusable item of
// `root` in the direction of an arrow key. Returns whether focus moved.
bool moveFocusInDirection(QQuickItem *root, int key);

} // namespace velunaris
