#pragma once

// Breakpoints and sizes of the home screen, shared by the state objects and
// (through the HomeLayout singleton) by the QML that draws them.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velunaris {

namespace layout {

// Wide layouts start at this window width (header buttons instead of the
// search field and the bottom bar; larger banner).
inline constexpr qreal kWideWidth = 880;
// A wide window lower than this shows the short banner.
inline constexpr qreal kShortHeight = 650;

// Grid: columns of at least 160, an outer margin of 40 (20 each side), 16
// between columns, 22 between rows, a 64-pixel caption under a 2:3 poster.
inline constexpr qreal kGridMinColumnWidth = 160;
inline constexpr qreal kGridMargin = 40;
inline constexpr qreal kGridGap = 16;
inline constexpr qreal kGridRowGap = 22;
inline constexpr qreal kCaptionHeight = 64;

// Shelf tiles: landscape, wider when the window is wider than kWideWidth.
inline constexpr qreal kShelfTileWide = 320;
inline constexpr qreal kShelfTileNarrow = 260;

} // namespace layout

// Wide window: at least kWideWidth (the television layout is wide whatever
// its width; the home state decides that).
bool wideWindow(qreal windowWidth);

// Grid of the content area for an available width W: columns, tile width
// and tile height.
int gridColumns(qreal width);
qreal gridTileWidth(qreal width);
qreal gridTileHeight(qreal width);
// Shelf tiles: 320 wide when the window is wider than 880, else 260; the
// row is a 16:9 image over a 64-pixel caption.
qreal shelfTileWidth(qreal windowWidth);
qreal shelfRowHeight(qreal windowWidth);
// Featured banner for a window of w × h: height, title size, margins
// around its text and the lines of its description.
qreal heroHeight(qreal windowWidth, qreal windowHeight);
int heroTitleSize(qreal windowWidth, qreal windowHeight);
qreal heroMargin(qreal windowWidth);
int heroDescriptionLines(qreal windowWidth);

// The same measurements for QML.
class HomeLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal wideWidth READ wideWidth CONSTANT)
    Q_PROPERTY(qreal gridGap READ gridGap CONSTANT)
    Q_PROPERTY(qreal gridRowGap READ gridRowGap CONSTANT)
public:
    using QObject::QObject;
    qreal wideWidth() const { return layout::kWideWidth; }
    qreal gridGap() const { return layout::kGridGap; }
    qreal gridRowGap() const { return layout::kGridRowGap; }
    Q_INVOKABLE bool wideWindow(qreal w) const { return velunaris::wideWindow(w); }
    Q_INVOKABLE int gridColumns(qreal width) const { return velunaris::gridColumns(width); }
    Q_INVOKABLE qreal gridTileWidth(qreal width) const { return velunaris::gridTileWidth(width); }
    Q_INVOKABLE qreal gridTileHeight(qreal width) const { return velunaris::gridTileHeight(width); }
    Q_INVOKABLE qreal shelfTileWidth(qreal windowWidth) const { return velunaris::shelfTileWidth(windowWidth); }
    Q_INVOKABLE qreal shelfRowHeight(qreal windowWidth) const { return velunaris::shelfRowHeight(windowWidth); }
    Q_INVOKABLE qreal heroHeight(qreal w, qreal h) const { return velunaris::heroHeight(w, h); }
    Q_INVOKABLE int heroTitleSize(qreal w, qreal h) const { return velunaris::heroTitleSize(w, h); }
    Q_INVOKABLE qreal heroMargin(qreal w) const { return velunaris::heroMargin(w); }
    Q_INVOKABLE int heroDescriptionLines(qreal w) const { return velunaris::heroDescriptionLines(w); }
};

} // namespace velunaris
