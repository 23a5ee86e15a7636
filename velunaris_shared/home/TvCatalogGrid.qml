import QtQuick
import Velunaris.Shell
import Velunaris.Tv
import Velunaris.Home

// Television grid of the matching works, moved through with the remote.
Item {
    id: page
    required property VelunarisHomeState homeState
    readonly property int columnCount: HomeLayout.gridColumns(width)
    readonly property real tileHeight: HomeLayout.gridTileHeight(width)

    Column {
        id: heading
        x: 20
        y: 8
        width: page.width - 40
        spacing: 10
        bottomPadding: 16

        Text {
            objectName: "tvGridHeading"
            width: parent.width
            text: page.homeState.tvGridHeading
            color: Theme.text
            font.pixelSize: 26
            font.weight: Font.Black
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Text {
            objectName: "gridEmpty"
            visible: page.homeState.matchCount === 0
            text: page.homeState.gridEmptyText
            wrapMode: Text.Wrap
            width: parent.width
            color: Theme.muted
            font.pixelSize: 15
            textFormat: Text.PlainText
        }
    }

    TvPosterCollection {
        id: collection
        objectName: "tvGrid"
        Accessible.role: Accessible.List
        Accessible.name: page.homeState.tvGridHeading
        x: 20
        anchors.top: heading.bottom
        anchors.bottom: parent.bottom
        width: page.width - 40
        horizontal: false
        columns: page.columnCount
        itemExtent: page.tileHeight
        spacing: HomeLayout.gridGap
        itemCount: page.homeState.matchCount
        model: page.homeState.matches
        onExitedLeft: page.homeState.navigation.focusMenu()
        upExit: true
        onExitedUp: (index) => page.homeState.navigation.focusSearch()
        tile: Component {
            PosterCard {
                required property int index
                required property var model
                anchors.fill: parent
                wide: false
                activeFocusOnTab: false
                work: model.work
                favorite: model.favorite
                accessibleName: model.accessibleName
                onTapped: page.homeState.open(work)
            }
        }
    }
}
