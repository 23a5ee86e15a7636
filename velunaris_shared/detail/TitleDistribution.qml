import QtQuick
import Velunaris.Shell
import Velunaris.Tv
import Velunaris.Detail

// "Distribution principale": the cast with portraits and roles. On a
// television a remote-controlled row of cards, each opening the person's
// dialog; elsewhere a grid of round portraits. An empty cast says so.
TitlePanel {
    id: distribution
    required property DetailPageState pageState
    property bool television: false

    heading: "Distribution principale"

    Column {
        width: parent.width
        spacing: 18

        Text {
            objectName: "distributionEmpty"
            visible: distribution.pageState.cast.count === 0
            width: parent.width
            text: "La distribution de ce titre n’est pas encore disponible."
            color: Theme.muted
            font.pixelSize: 15
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        Loader {
            width: parent.width
            active: distribution.pageState.cast.count > 0
            visible: active
            sourceComponent: distribution.television ? castRow : castGrid
        }

        Text {
            width: parent.width
            text: "Distribution et portraits : TMDB. Les rôles des séries peuvent couvrir plusieurs saisons."
            color: Theme.muted
            font.pixelSize: 12
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }

    Component {
        id: castRow
        TvPosterCollection {
            objectName: "castRow"
            Accessible.role: Accessible.List
            Accessible.name: "Distribution"
            height: 280
            horizontal: true
            columns: 1
            itemExtent: 132
            spacing: 16
            controller: distribution.pageState.focus.castController
            itemCount: distribution.pageState.cast.count
            model: distribution.pageState.cast
            onExitedLeft: distribution.pageState.focus.leaveRow(DetailFocus.CastRow, DetailFocus.ExitLeft)
            upExit: true
            onExitedUp: (index) => distribution.pageState.focus.leaveRow(DetailFocus.CastRow, DetailFocus.ExitUp)
            downExit: true
            onExitedDown: (index) => distribution.pageState.focus.leaveRow(DetailFocus.CastRow, DetailFocus.ExitDown)
            tile: Component {
                DistributionCard {
                    required property int index
                    required property var model
                    anchors.fill: parent
                    objectName: "cast-" + index
                    activeFocusOnTab: false
                    name: model.name
                    role: model.cardRole
                    portrait: model.portrait
                    onActivated: distribution.pageState.showPerson(index)
                }
            }
        }
    }

    Component {
        id: castGrid
        Grid {
            id: grid
            objectName: "castGrid"
            readonly property real entryWidth: DetailLayout.distributionEntryWidth(width)
            columns: DetailLayout.distributionColumns(width)
            columnSpacing: 16
            rowSpacing: 22
            Repeater {
                model: distribution.pageState.cast
                Column {
                    required property var model
                    objectName: "castEntry"
                    width: grid.entryWidth
                    spacing: 8

                    Item {
                        width: parent.width
                        height: width
                        Art {
                            id: portrait
                            anchors.fill: parent
                            visible: model.portrait !== "" && !showsFallback
                            url: model.portrait
                            cover: true
                            decodeWidth: 185
                        }
                        Rectangle {
                            objectName: "castPlaceholder"
                            anchors.fill: parent
                            visible: !portrait.visible
                            color: "#2C2C30"
                            Icon {
                                anchors.centerIn: parent
                                name: "person_outline"
                                size: 44
                                color: Theme.muted
                            }
                        }
                        RoundedCorners {
                            anchors.fill: parent
                            radius: width / 2
                        }
                    }
                    Text {
                        objectName: "castName"
                        width: parent.width
                        text: model.name
                        color: Theme.text
                        font.pixelSize: 14
                        font.bold: true
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Text {
                        objectName: "castRole"
                        width: parent.width
                        text: model.gridRole
                        color: Theme.muted
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                }
            }
        }
    }
}
