/*
 * Computes home-screen sizes from the window or content width using the layout constants; the hero
 * functions choose a short, wide or narrow banner, with short taking precedence over wide.
 */
#include "home_layout.h"

#include <algorithm>
#include <cmath>

namespace velunaris {

using namespace layout;

namespace {

bool shortWindow(qreal windowWidth, qreal windowHeight)
{
    return wideWindow(windowWidth) && windowHeight < kShortHeight;
}

} // namespace

bool wideWindow(qreal windowWidth)
{
    return windowWidth >= kWideWidth;
}

int gridColumns(qreal width)
{
    // At least two columns: a 200-wide area gives floor(1.25) = 1, raised to 2; 700 gives 4.
    return std::max(2, int(std::floor(width / kGridMinColumnWidth)));
}

qreal gridTileWidth(qreal width)
{
    const int n = gridColumns(width);
    // The margin and the n−1 gaps come off before dividing: 700 gives (700 − 40 − 3 × 16) / 4 =
    // 153.
    return (width - kGridMargin - (n - 1) * kGridGap) / n;
}

qreal gridTileHeight(qreal width)
{
    return gridTileWidth(width) * 1.5 + kCaptionHeight;
}

qreal shelfTileWidth(qreal windowWidth)
{
    // A window of exactly 880 gets the 260 tile; 881 gets 320.
    return windowWidth > kWideWidth ? kShelfTileWide : kShelfTileNarrow;
}

qreal shelfRowHeight(qreal windowWidth)
{
    return shelfTileWidth(windowWidth) * 9 / 16 + kCaptionHeight;
}

qreal heroHeight(qreal windowWidth, qreal windowHeight)
{
    return shortWindow(windowWidth, windowHeight) ? 340 : wideWindow(windowWidth) ? 620 : 520;
}

int heroTitleSize(qreal windowWidth, qreal windowHeight)
{
    return shortWindow(windowWidth, windowHeight) ? 34 : wideWindow(windowWidth) ? 58 : 36;
}

qreal heroMargin(qreal windowWidth)
{
    return wideWindow(windowWidth) ? 42 : 24;
}

int heroDescriptionLines(qreal windowWidth)
{
    return wideWindow(windowWidth) ? 6 : 4;
}

} // namespace velunaris
