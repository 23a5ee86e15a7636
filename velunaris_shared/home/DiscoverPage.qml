import QtQuick
import QtQuick.Controls
import Velunaris.Shell
import Velunaris.Home

// The discover page: notice line, featured work, then the shelves (and the
// saga shelves on desktop). On television the banner and the numbered rows
// are linked by the page state's arrow-key moves.
Flickable {
    id: page
    required property VelunarisHomeState homeState

    DiscoverPageState {
        id: discover
        homeState: page.homeState
    }

    contentWidth: width
    contentHeight: column.implicitHeight + 32
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar { }

    Column {
        id: column
        width: page.width
        spacing: 0

        Text {
            objectName: "catalogNotice"
            visible: text !== ""
            x: 20
            width: page.width - 40
            topPadding: 4
            bottomPadding: 8
            text: discover.notice
            color: Theme.muted
            font.pixelSize: 13
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        FeatureHero {
            id: hero
            objectName: "featureHero"
            width: page.width
            work: discover.featured
            label: "Découvrir le titre"
            onOpenRequested: page.homeState.open(work)
            remote: page.homeState.television
            buttonName: page.homeState.television ? "tv-feature" : "heroButton"
            onButtonFocused: page.homeState.navigation.featureFocused(hero)
            onUpPressed: discover.bannerKey(Qt.Key_Up)
            onLeftPressed: discover.bannerKey(Qt.Key_Left)
            onDownPressed: discover.bannerKey(Qt.Key_Down)
            Component.onCompleted: if (page.homeState.television) page.homeState.navigation.featureFocus = button
        }

        Item { width: 1; height: 28 }

        Repeater {
            model: discover.shelves
            delegate: Item {
                id: entry
                required property string heading
                required property int row
                required property string shelfKey
                required property TitleListModel works

                width: page.width
                height: shelf.height + 32

                Shelf {
                    id: shelf
                    x: 20
                    width: page.width - 20
                    homeState: page.homeState
                    title: entry.heading
                    shelfKey: entry.shelfKey
                    row: entry.row
                    controller: discover.rowController(entry.row)
                    works: entry.works
                    upExit: true
                    onExitedUp: (index) => discover.arrowUp(entry.row, index)
                    onExitedDown: (index) => discover.arrowDown(entry.row, index)
                }
            }
        }
    }
}
