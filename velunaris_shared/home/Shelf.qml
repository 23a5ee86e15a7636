import QtQuick
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Tv
import Velunaris.Home

// A titled horizontal row of landscape posters. On television the row is a
// TvPosterCollection linked to the rows around it: arrow up (when `upExit`)
// and arrow down at its edge emit exitedUp and exitedDown with the index of
// the focused tile; arrow down is consumed even when nobody listens.
Column {
    id: shelf
    required property VelunarisHomeState homeState
    property string title
    property TitleListModel works
    property int row: 0
    // The row's focus controller (television), given by the page.
    property TvPosterController controller: null
    property bool upExit: false
    signal exitedUp(int index)
    signal exitedDown(int index)
    // The shelf's own key (for instance "freshly-added-shelf").
    property string shelfKey

    readonly property int count: works ? works.count : 0
    readonly property real tileWidth: HomeLayout.shelfTileWidth(Window.width)
    readonly property real rowHeight: HomeLayout.shelfRowHeight(Window.width)

    objectName: homeState.television ? "tv-row-" + row : shelfKey
    visible: count > 0
    height: count > 0 ? implicitHeight : 0
    spacing: 16
    // Entering the shelf, a screen reader reads its heading and size
    // before the poster.
    Accessible.role: Accessible.List
    Accessible.name: AccessibleTexts.collection(title, count)

    Text {
        text: shelf.title
        color: Theme.text
        font.pixelSize: 23
        font.bold: true
        textFormat: Text.PlainText
    }

    Loader {
        width: shelf.width
        height: shelf.rowHeight
        active: shelf.count > 0
        sourceComponent: shelf.homeState.television ? tvRow : desktopRow
    }

    Component {
        id: desktopRow
        ListView {
            orientation: ListView.Horizontal
            spacing: 16
            model: shelf.works
            boundsBehavior: Flickable.StopAtBounds
            delegate: PosterCard {
                required property var model
                width: shelf.tileWidth
                height: shelf.rowHeight
                wide: true
                work: model.work
                favorite: model.favorite
                accessibleName: model.accessibleName
                subtitle: model.subtitle
                progress: model.progress
                onTapped: shelf.homeState.open(work)
            }
        }
    }

    Component {
        id: tvRow
        TvPosterCollection {
            objectName: "tv-shelf-" + shelf.row
            horizontal: true
            columns: 1
            itemCount: shelf.count
            itemExtent: shelf.tileWidth
            spacing: 16
            model: shelf.works
            controller: shelf.controller
            upExit: shelf.upExit
            downExit: true
            onExitedLeft: shelf.homeState.navigation.focusMenu()
            onExitedUp: (index) => shelf.exitedUp(index)
            onExitedDown: (index) => shelf.exitedDown(index)
            tile: Component {
                PosterCard {
                    required property int index
                    required property var model
                    anchors.fill: parent
                    wide: true
                    activeFocusOnTab: false
                    work: model.work
                    favorite: model.favorite
                    accessibleName: model.accessibleName
                    subtitle: model.subtitle
                    progress: model.progress
                    onTapped: shelf.homeState.open(work)
                }
            }
        }
    }
}
