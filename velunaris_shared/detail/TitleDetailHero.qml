import QtQuick
import Velunaris.Shell
import Velunaris.Detail

// The top of the detail page: picture, kind, title, original title, badges,
// synopsis and the action row under it.
Item {
    id: hero
    property string kicker
    property string title
    property string originalTitle
    property var badges: []
    property string synopsis
    property string image
    // Television layout.
    property bool compact: false
    // The action row.
    default property alias actions: actionSlot.data

    readonly property bool wide: width >= 700
    readonly property real inset: wide ? 40 : 22
    readonly property int titleSize: !compact && wide ? 56 : 36

    implicitHeight: Math.max(compact ? 340 : 560, content.implicitHeight + content.y + 26)
    clip: true

    Rectangle {
        anchors.fill: parent
        color: "#0B0B0D"
    }

    Art {
        anchors.fill: parent
        url: hero.image
        cover: true
        Accessible.ignored: true
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#00101012" }
            GradientStop { position: 1.0; color: Theme.background }
        }
    }

    Column {
        id: content
        x: hero.inset
        y: hero.compact ? 65 : 200
        width: Math.min(hero.width - 2 * hero.inset, 850)
        spacing: 22

        Column {
            width: parent.width
            spacing: 10

            Text {
                objectName: "heroKicker"
                text: hero.kicker
                color: "#B3FFFFFF"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                font.letterSpacing: 2.2
                textFormat: Text.PlainText
            }
            Text {
                objectName: "detailTitle"
                width: parent.width
                text: hero.title
                color: Theme.text
                font.pixelSize: hero.titleSize
                font.bold: true
                font.letterSpacing: -hero.titleSize * 0.02
                lineHeight: 0.95
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
            Text {
                objectName: "originalTitle"
                visible: text !== ""
                width: parent.width
                text: hero.originalTitle
                color: Theme.muted
                font.pixelSize: 15
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
            Flow {
                objectName: "heroBadges"
                width: parent.width
                spacing: 8
                topPadding: 4
                Repeater {
                    model: hero.badges
                    BadgePill {
                        required property string modelData
                        label: modelData
                    }
                }
            }
        }

        TitleSynopsis {
            objectName: "synopsis"
            width: parent.width
            synopsis: hero.synopsis
        }

        Item {
            id: actionSlot
            width: parent.width
            implicitHeight: childrenRect.height
            height: implicitHeight
        }
    }
}
