import QtQuick
import QtQuick.Controls
import Velunaris

// The discover page (first version: the featured work and the newest works).
Flickable {
    id: page
    required property VelunarisHomeState homeState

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
            text: page.homeState.catalogNotice
            color: Theme.muted
            font.pixelSize: 13
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        FeatureHero {
            id: hero
            width: page.width
            work: page.homeState.featured
            label: "Découvrir le titre"
            onOpenRequested: page.homeState.open(work)
            remote: page.homeState.television
            buttonName: page.homeState.television ? "tv-feature" : "heroButton"
            onButtonFocused: page.homeState.featureFocused()
            onUpPressed: page.homeState.focusSearch()
            onLeftPressed: page.homeState.focusMenu()
            onDownPressed: page.homeState.rowController(1).requestFocus()
            Component.onCompleted: if (page.homeState.television) page.homeState.featureFocus = button
        }

        Item { width: 1; height: 28 }

        Shelf {
            x: 20
            width: page.width - 20
            homeState: page.homeState
            title: "Fraîchement ajoutés"
            shelfKey: "freshly-added-shelf"
            row: 1
            works: page.homeState.freshWorks
            upAction: function(index) { page.homeState.featureFocus ? page.homeState.featureFocus.forceActiveFocus() : page.homeState.focusSearch() }
        }
    }
}
