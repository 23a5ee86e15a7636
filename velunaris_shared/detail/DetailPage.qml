import QtQuick
import QtQuick.Controls
import Velunaris.Store
import Velunaris.Shell
import Velunaris.Tv
import Velunaris.Cast
import Velunaris.Detail

// The screen of one work: app bar, header with the action row, jump bar,
// versions, information, seasons and episodes, saga and cast. Pushed on the
// screen stack; a saga poster pushes the page of its work over this one.
FocusScope {
    id: page
    required property AppData appData
    property var work
    // Pushed by another detail page (it then closes itself).
    property bool nested: false
    readonly property alias pageState: detail
    signal closeRequested()

    // A television may hide 5 % of the picture at each edge (overscan):
    // nothing that takes the focus is laid out there.
    readonly property real overscanX: detail.television ? width * 0.05 : 0
    readonly property real overscanY: detail.television ? height * 0.05 : 0
    focus: true
    StackView.onActivated: page.forceActiveFocus()
    onCloseRequested: if (nested && StackView.view) StackView.view.pop()
    // The remote's keys that nothing inside took.
    Keys.onPressed: (event) => event.accepted = detail.focus.pageKey(event.key)
    Keys.onBackPressed: page.closeRequested()
    Keys.onEscapePressed: page.closeRequested()

    DetailPageState {
        id: detail
        objectName: "detailPageState"
        store: page.appData
        work: page.work
        focus.watchFocus: actions.watchButton
        focus.scrollView: body
        focus.seasonsAnchor: seasonsRow
        focus.episodesAnchor: episodesList
        focus.sagaAnchor: related.heading
        focus.castAnchor: castSection
        focus.backFocus: backButton
        focus.sectionsFocus: sectionsButton
        focus.distributionFocus: distributionNode
        focus.screen: page
        focus.firstEpisodeFocus: plainEpisodes.count > 0 ? plainEpisodes.itemAt(0) : null
        onOpenRequested: (work) => page.StackView.view.push(Qt.resolvedUrl("DetailPage.qml"), { appData: page.appData, work: work, nested: true })
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Flickable {
        id: body
        objectName: "detailBody"
        anchors.top: appBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: castNavigation.top
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { }

        Column {
            id: column
            x: page.overscanX > 20 ? page.overscanX : 20
            y: 8
            width: body.width - 2 * x
            spacing: 24

            TitleDetailHero {
                id: hero
                objectName: "detailHero"
                width: parent.width
                compact: detail.television
                kicker: detail.header.kicker
                title: detail.header.title
                originalTitle: detail.header.originalTitle
                badges: detail.header.badges
                synopsis: detail.header.synopsis
                image: detail.header.heroImage

                DetailNavigationSection {
                    width: parent.width
                    height: actions.height
                    active: detail.television
                    navigation: detail.focus
                    section: DetailNavigationSection.ActionRow
                    TitleActionRow {
                        id: actions
                        objectName: "actionRow"
                        width: parent.width
                        pageState: detail
                    }
                }
            }

            // Jump bar.
            DetailNavigationSection {
                width: parent.width
                height: jumpBar.height
                active: detail.television
                navigation: detail.focus
                section: DetailNavigationSection.JumpBar
                Rectangle {
                    id: jumpBar
                    objectName: "jumpBar"
                    width: parent.width
                    height: jumps.implicitHeight + 12
                    radius: 12
                    color: Theme.surface
                    Flow {
                        id: jumps
                        Accessible.role: Accessible.ToolBar
                        Accessible.name: "Aller à une section"
                        x: 6
                        y: 6
                        width: parent.width - 12
                        spacing: 4
                        TextNavButton {
                            id: sectionsButton
                            objectName: "detail-sections"
                            text: "Présentation"
                            iconName: "info"
                            onClicked: detail.focus.jump(DetailFocus.JumpPresentation)
                        }
                        TextNavButton {
                            objectName: "jumpEpisodes"
                            visible: detail.season.seasonsVisible
                            text: "Épisodes"
                            iconName: "ondemand_video"
                            onClicked: detail.focus.jump(DetailFocus.JumpEpisodes)
                        }
                        TextNavButton {
                            objectName: "jumpSaga"
                            visible: detail.sagaVisible
                            text: "Saga"
                            iconName: "collections"
                            onClicked: detail.focus.jump(DetailFocus.JumpSaga)
                        }
                        TextNavButton {
                            objectName: "jumpDistribution"
                            text: "Distribution"
                            iconName: "people"
                            onClicked: detail.focus.jump(DetailFocus.JumpDistribution)
                        }
                    }
                }
            }

            // Versions.
            DetailNavigationSection {
                visible: detail.record.versionLabels.length >= 2
                width: parent.width
                height: visible ? versionChips.height : 0
                active: detail.television
                navigation: detail.focus
                section: DetailNavigationSection.Versions
                Flow {
                    id: versionChips
                    objectName: "versionChips"
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: detail.record.versionLabels
                        ChoiceChip {
                            required property int index
                            required property string modelData
                            objectName: "detail-quality-" + index
                            Component.onCompleted: detail.focus.registerVersionChip(index, this)
                            text: modelData
                            selected: index === detail.record.selectedIndex
                            onClicked: detail.record.chooseVersion(index)
                        }
                    }
                }
            }

            BusyIndicator {
                objectName: "detailLoading"
                visible: detail.record.loading
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
            }

            Column {
                objectName: "detailError"
                visible: detail.record.failed
                width: parent.width
                spacing: 6
                Text {
                    objectName: "detailErrorText"
                    width: parent.width
                    text: detail.record.error
                    color: "#FF8A80"
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                TextNavButton {
                    objectName: "detailRetry"
                    text: "Réessayer"
                    iconName: "refresh"
                    onClicked: detail.record.retry()
                }
            }

            TitleInformation {
                objectName: "titleInformation"
                width: parent.width
                tiles: detail.header.informationTiles
            }

            // Seasons and episodes.
            Column {
                id: seasonsSection
                objectName: "seasonsSection"
                visible: detail.season.seasonsVisible
                width: parent.width
                spacing: 14

                Text {
                    text: "Saisons"
                    color: Theme.text
                    font.pixelSize: 22
                    font.bold: true
                    textFormat: Text.PlainText
                }

                TvPosterCollection {
                    id: seasonsRow
                    objectName: "seasonsRow"
                    width: parent.width
                    height: detail.television ? 248 : 280
                    horizontal: true
                    columns: 1
                    itemExtent: 140
                    spacing: 14
                    controller: detail.focus.seasonsController
                    itemCount: detail.season.seasons.count
                    Accessible.role: Accessible.List
                    Accessible.name: "Saisons"
                    model: detail.season.seasons
                    onExitedLeft: detail.focus.leaveRow(DetailFocus.SeasonsRow, DetailFocus.ExitLeft)
                    upExit: true
                    onExitedUp: (index) => detail.focus.leaveRow(DetailFocus.SeasonsRow, DetailFocus.ExitUp)
                    downExit: true
                    onExitedDown: (index) => detail.focus.leaveRow(DetailFocus.SeasonsRow, DetailFocus.ExitDown)
                    tile: Component {
                        SeasonPosterCard {
                            required property int index
                            required property var model
                            anchors.fill: parent
                            activeFocusOnTab: false
                            objectName: model.identityKey
                            season: model.season
                            label: model.label
                            countText: model.countText
                            imageUrl: model.imageUrl
                            chosen: model.chosen
                            Accessible.name: model.accessibleName
                            onTapped: detail.season.chooseSeason(index)
                        }
                    }
                }

                Text {
                    objectName: "seasonLine"
                    width: parent.width
                    text: detail.season.seasonLine
                    color: Theme.text
                    font.pixelSize: 17
                    font.bold: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }

                // Plain list: desktop, at most 12 episodes.
                Column {
                    id: plainEpisodeList
                    objectName: "plainEpisodes"
                    Accessible.role: Accessible.List
                    Accessible.name: detail.season.seasonLine
                    visible: !detail.season.remoteEpisodes && detail.season.episodes.count > 0
                    width: parent.width
                    spacing: 8
                    Repeater {
                        id: plainEpisodes
                        model: detail.season.remoteEpisodes ? null : detail.season.episodes
                        EpisodeTile {
                            required property int index
                            required property var model
                            objectName: index === 0 ? "detail-first-episode" : "episode-" + index
                            Component.onCompleted: detail.focus.registerEpisode(index, this)
                            width: parent.width
                            number: model.number
                            episodeTitle: model.title
                            inProgress: model.inProgress
                            accessibleName: model.accessibleName
                            markVisible: detail.signedIn
                            enabled: !detail.launchingPlayback
                            onPlay: detail.playEpisode(index)
                            onMarkWatched: detail.markEpisodeWatched(index)
                        }
                    }
                }

                // Remote list: television, or more than 12 episodes.
                TvPosterCollection {
                    id: episodesList
                    objectName: "detail-episodes-" + detail.season.shownSeasonNumber
                    visible: detail.season.remoteEpisodes && detail.season.episodes.count > 0
                    width: parent.width
                    height: visible ? Math.min(92 * detail.season.episodes.count, 360) : 0
                    horizontal: false
                    columns: 1
                    itemExtent: 84
                    spacing: 8
                    controller: detail.focus.episodesController
                    itemCount: detail.season.remoteEpisodes ? detail.season.episodes.count : 0
                    Accessible.role: Accessible.List
                    Accessible.name: detail.season.seasonLine
                    model: detail.season.remoteEpisodes ? detail.season.episodes : null
                    onExitedLeft: detail.focus.leaveRow(DetailFocus.EpisodesRow, DetailFocus.ExitLeft)
                    upExit: true
                    onExitedUp: (index) => detail.focus.leaveRow(DetailFocus.EpisodesRow, DetailFocus.ExitUp)
                    downExit: true
                    onExitedDown: (index) => detail.focus.leaveRow(DetailFocus.EpisodesRow, DetailFocus.ExitDown)
                    tile: Component {
                        EpisodeTile {
                            required property int index
                            required property var model
                            anchors.fill: parent
                            remote: true
                            number: model.number ?? ""
                            episodeTitle: model.title ?? ""
                            inProgress: model.inProgress === true
                            accessibleName: model.accessibleName ?? ""
                            enabled: detail.canPlay
                            onPlay: detail.playEpisode(index)
                        }
                    }
                }
            }
            RelatedTitles {
                id: related
                objectName: "sagaSection"
                visible: detail.sagaVisible
                width: parent.width
                pageState: detail
            }

            // The cast section; the section itself takes the focus when it
            // has no cards.
            DetailNavigationSection {
                id: castSection
                objectName: "castSection"
                visible: !detail.record.loading
                width: parent.width
                height: visible ? distributionNode.height : 0
                active: detail.television
                navigation: detail.focus
                section: DetailNavigationSection.Cast
                Item {
                    id: distributionNode
                    objectName: "detail-distribution"
                    width: parent.width
                    height: distributionPanel.implicitHeight
                    activeFocusOnTab: false
                    Accessible.role: Accessible.Grouping
                    Accessible.name: "Distribution"
                    TitleDistribution {
                        id: distributionPanel
                        objectName: "titleDistribution"
                        width: parent.width
                        height: implicitHeight
                        pageState: detail
                        television: detail.television
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: distributionNode.activeFocus
                        color: "transparent"
                        radius: 12
                        border.width: 2
                        border.color: "white"
                    }
                }
            }
        }
    }

    // App bar: back button; the cast button where casting is supported.
    Rectangle {
        id: appBar
        objectName: "detailAppBar"
        width: parent.width
        y: page.overscanY
        height: 56
        color: Theme.background

        IconButton {
            id: backButton
            objectName: "detail-back"
            x: page.overscanX > 8 ? page.overscanX : 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: "arrow_back"
            tip: "Retour"
            onClicked: page.closeRequested()
        }

        CastActionButton {
            objectName: "detailCast"
            visible: detail.castVisible
            appData: page.appData
            anchors.right: parent.right
            anchors.rightMargin: page.overscanX > 8 ? page.overscanX : 8
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    // The mini controller of a TV session, without a navigation bar.
    CastNavigation {
        id: castNavigation
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        appData: page.appData
    }
}
