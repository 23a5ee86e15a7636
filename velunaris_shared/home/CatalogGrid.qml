import QtQuick
import QtQuick.Controls
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Home

// Desktop grid of the matching works, under the filter panel and the title.
GridView {
    id: grid
    required property VelunarisHomeState homeState
    // Width available to the content area.
    property real availableWidth: parent ? parent.width : 0
    readonly property int columnCount: HomeLayout.gridColumns(availableWidth)
    readonly property real tileHeight: HomeLayout.gridTileHeight(availableWidth)
    readonly property real tileWidth: HomeLayout.gridTileWidth(availableWidth)

    objectName: "catalogGrid"
    Accessible.role: Accessible.List
    Accessible.name: AccessibleTexts.collection(homeState.gridTitle, homeState.matchCount)
    x: 20
    width: columnCount * (tileWidth + HomeLayout.gridGap) + 0.5
    height: parent ? parent.height : 0
    cellWidth: tileWidth + HomeLayout.gridGap
    cellHeight: tileHeight + HomeLayout.gridRowGap
    model: homeState.matches
    boundsBehavior: Flickable.DragAndOvershootBounds
    clip: false
    bottomMargin: 24
    ScrollBar.vertical: ScrollBar { }
    // Another search text shows its works from the top.
    readonly property string searchKey: homeState.gridKey
    onSearchKeyChanged: positionViewAtBeginning()

    header: Column {
        width: grid.availableWidth - 40
        spacing: 12
        topPadding: 8
        bottomPadding: 18
        // The view grows its header upwards: when the filter panel opens or
        // closes, come back to the top so that the panel stays in view.
        onHeightChanged: Qt.callLater(grid.positionViewAtBeginning)

        Loader {
            objectName: "browseFiltersSlot"
            // Made between frames with the rest of the grid's page.
            asynchronous: true
            width: parent.width
            Component.onCompleted: setSource("BrowseFilters.qml", { homeState: grid.homeState })
        }

        Item {
            width: parent.width
            height: titleText.implicitHeight
            Text {
                id: titleText
                objectName: "gridTitle"
                text: grid.homeState.gridTitle
                color: Theme.text
                font.pixelSize: 30
                font.weight: Font.Black
                textFormat: Text.PlainText
            }
            Text {
                objectName: "gridCount"
                anchors.right: parent.right
                anchors.baseline: titleText.baseline
                text: grid.homeState.matchCountText
                color: Theme.muted
                font.pixelSize: 15
                textFormat: Text.PlainText
            }
        }

        Text {
            objectName: "gridEmpty"
            visible: grid.homeState.matchCount === 0
            text: grid.homeState.gridEmptyText
            wrapMode: Text.Wrap
            width: parent.width
            color: Theme.muted
            font.pixelSize: 15
            textFormat: Text.PlainText
        }
    }

    delegate: Item {
        id: cell
        required property var model
        width: grid.cellWidth
        height: grid.cellHeight
        // Each tile is made between frames: a new grid's screenful of
        // tiles made at once held the interface up for several frames.
        Loader {
            width: grid.tileWidth
            height: grid.tileHeight
            asynchronous: true
            sourceComponent: PosterCard {
                wide: false
                work: cell.model.work
                favorite: cell.model.favorite
                accessibleName: cell.model.accessibleName
                onTapped: grid.homeState.open(work)
            }
        }
    }
}
