import QtQuick
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Tv
import Velunaris.Detail

// The works of the shown work's saga, in release order: the heading, a
// line, and a row of posters captioned with their position and year ("Ce
// titre" in blue for the work shown). Selecting a poster calls the page.
Column {
    id: section
    required property DetailPageState pageState
    readonly property alias heading: headingText
    readonly property alias row: posters

    spacing: 10

    Text {
        id: headingText
        objectName: "sagaHeading"
        width: parent.width
        text: section.pageState.sagaHeading
        color: Theme.text
        font.pixelSize: 22
        font.bold: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }

    Text {
        width: parent.width
        text: "Les titres disponibles, dans l’ordre de sortie."
        color: Theme.muted
        font.pixelSize: 14
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }

    TvPosterCollection {
        id: posters
        objectName: "sagaRow"
        Accessible.role: Accessible.List
        Accessible.name: AccessibleTexts.collection(section.pageState.sagaHeading, section.pageState.saga.count)
        width: parent.width
        height: 312
        horizontal: true
        columns: 1
        itemExtent: 140
        spacing: 14
        controller: section.pageState.focus.sagaController
        itemCount: section.pageState.saga.count
        model: section.pageState.saga
        onExitedLeft: section.pageState.focus.leaveRow(DetailFocus.SagaRow, DetailFocus.ExitLeft)
        upExit: true
        onExitedUp: (index) => section.pageState.focus.leaveRow(DetailFocus.SagaRow, DetailFocus.ExitUp)
        downExit: true
        onExitedDown: (index) => section.pageState.focus.leaveRow(DetailFocus.SagaRow, DetailFocus.ExitDown)
        tile: Component {
            FocusScope {
                id: sagaTile
                required property int index
                required property var model
                anchors.fill: parent
                objectName: "saga-" + index

                Text {
                    id: caption
                    objectName: "sagaCaption"
                    width: parent.width
                    text: sagaTile.model.caption
                    color: sagaTile.model.current ? Theme.primary : Theme.muted
                    font.pixelSize: 13
                    font.bold: true
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }

                PosterCard {
                    objectName: "sagaPoster"
                    y: caption.height + 6
                    width: parent.width
                    height: parent.height - y
                    focus: true
                    activeFocusOnTab: false
                    work: sagaTile.model.work
                    favorite: sagaTile.model.favorite
                    accessibleName: sagaTile.model.accessibleName
                    Accessible.description: sagaTile.model.caption
                    onTapped: section.pageState.openSagaWork(sagaTile.index)
                }
            }
        }
    }
}
