import QtQuick
import Velunaris.Shell
import Velunaris.Home

// The featured-title banner.
Item {
    id: hero
    property var work
    property string label: "Découvrir le titre"
    // The banner's button, the focus node of the featured title.
    readonly property alias button: openButton
    // Remote-control keys on the button (television).
    property bool remote: false
    property string buttonName: "heroButton"
    signal openRequested()
    signal upPressed()
    signal leftPressed()
    signal downPressed()
    signal buttonFocused()

    readonly property real windowWidth: Window.width
    readonly property real windowHeight: Window.height
    readonly property bool wide: HomeLayout.wideWindow(windowWidth)
    readonly property real margin: HomeLayout.heroMargin(windowWidth)

    readonly property int titleSize: HomeLayout.heroTitleSize(windowWidth, windowHeight)

    implicitHeight: HomeLayout.heroHeight(windowWidth, windowHeight)
    height: implicitHeight

    Art {
        anchors.fill: parent
        url: hero.work ? hero.work.wideImage : ""
        cover: true
    }

    // The side shade lies under the bottom fade, so that the banner
    // melts into the page along its whole width.
    Rectangle {
        anchors.fill: parent
        visible: hero.wide
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: "#66000000" }
            GradientStop { position: 1.0; color: "#00000000" }
        }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.15; color: "#00101012" }
            GradientStop { position: 1.0; color: Theme.background }
        }
    }

    Column {
        id: foreground
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: hero.margin
        width: Math.min(parent.width - 2 * hero.margin, 900)
        spacing: 12

        Text {
            objectName: "heroKicker"
            text: "VELUNARIS · À L’AFFICHE"
            color: "#B3FFFFFF"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            font.letterSpacing: 2.2
            textFormat: Text.PlainText
        }

        Text {
            objectName: "heroTitle"
            width: parent.width
            text: hero.work ? hero.work.title : ""
            color: Theme.text
            font.pixelSize: hero.titleSize
            font.bold: true
            font.letterSpacing: -hero.titleSize * 0.02
            lineHeight: 0.95
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }

        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: hero.work ? hero.work.badges : []
                BadgePill {
                    required property string modelData
                    label: modelData
                }
            }
        }

        Text {
            objectName: "heroDescription"
            visible: text !== ""
            width: Math.min(parent.width, 640)
            text: hero.work ? hero.work.description : ""
            color: Theme.muted
            font.pixelSize: 15
            lineHeight: 1.15
            wrapMode: Text.Wrap
            maximumLineCount: HomeLayout.heroDescriptionLines(hero.windowWidth)
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }

        Item { width: 1; height: 4 }

        FilledButton {
            id: openButton
            text: hero.label
            iconName: "play_arrow"
            objectName: hero.buttonName
            onClicked: hero.openRequested()
            // The button's label, then the work it opens.
            Accessible.description: hero.work ? hero.work.title : ""
            onActiveFocusChanged: if (activeFocus) hero.buttonFocused()
            Keys.enabled: hero.remote
            Keys.onUpPressed: hero.upPressed()
            Keys.onLeftPressed: hero.leftPressed()
            Keys.onDownPressed: hero.downPressed()
        }
    }
}
