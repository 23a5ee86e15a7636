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
    Keys.onPressed: (event) => event.accepted = detail.pageKey(event.key)
    Keys.onBackPressed: page.closeRequested()
    Keys.onEscapePressed: page.closeRequested()

    DetailPageState {
        id: detail
        objectName: "detailPageState"
        store: page.appData
        work: page.work
        watchFocus: actions.watchButton
        scrollView: body
        seasonsAnchor: seasonsRow
        episodesAnchor: episodesList
        sagaAnchor: related.heading
        castAnchor: castSection
        backFocus: backButton
        sectionsFocus: sectionsButton
        distributionFocus: distributionNode
        screen: page
        firstEpisodeFocus: plainEpisodes.count > 0 ? plainEpisodes.itemAt(0) : null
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
                kicker: detail.kicker
                title: detail.title
                originalTitle: detail.originalTitle
                badges: detail.badges
                synopsis: detail.synopsis
                image: detail.heroImage

                DetailNavigationSection {
                    width: parent.width
                    height: actions.height
                    active: detail.television
                    page: detail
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
                page: detail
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
                            onClicked: detail.jump(DetailPageState.JumpPresentation)
                        }
                        TextNavButton {
                            objectName: "jumpEpisodes"
                            visible: detail.seasonsVisible
                            text: "Épisodes"
                            iconName: "ondemand_video"
                            onClicked: detail.jump(DetailPageState.JumpEpisodes)
                        }
                        TextNavButton {
                            objectName: "jumpSaga"
                            visible: detail.sagaVisible
                            text: "Saga"
                            iconName: "collections"
                            onClicked: detail.jump(DetailPageState.JumpSaga)
                        }
                        TextNavButton {
                            objectName: "jumpDistribution"
                            text: "Distribution"
                            iconName: "people"
                            onClicked: detail.jump(DetailPageState.JumpDistribution)
                        }
                    }
                }
            }

            // Versions.
            DetailNavigationSection {
                visible: detail.versionLabels.length >= 2
                width: parent.width
                height: visible ? versionChips.height : 0
                active: detail.television
                page: detail
                section: DetailNavigationSection.Versions
                Flow {
                    id: versionChips
                    objectName: "versionChips"
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: detail.versionLabels
                        ChoiceChip {
                            required property int index
                            required property string modelData
                            objectName: "detail-quality-" + index
                            Component.onCompleted: detail.registerVersionChip(index, this)
                            text: modelData
                            selected: index === detail.selectedIndex
                            onClicked: detail.chooseVersion(index)
                        }
                    }
                }
            }

            BusyIndicator {
                objectName: "detailLoading"
                visible: detail.loading
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
            }

            Column {
                objectName: "detailError"
                visible: detail.failed
                width: parent.width
                spacing: 6
                Text {
                    objectName: "detailErrorText"
                    width: parent.width
                    text: detail.error
                    color: "#FF8A80"
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                TextNavButton {
                    objectName: "detailRetry"
                    text: "Réessayer"
                    iconName: "refresh"
                    onClicked: detail.retry()
                }
            }

            TitleInformation {
                objectName: "titleInformation"
                width: parent.width
                tiles: detail.informationTiles
            }

            // Seasons and episodes.
            Column {
                id: seasonsSection
                objectName: "seasonsSection"
                visible: detail.seasonsVisible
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
                    controller: detail.seasonsController
                    itemCount: detail.seasons.count
                    Accessible.role: Accessible.List
                    Accessible.name: "Saisons"
                    model: detail.seasons
                    onExitedLeft: detail.leaveRow(DetailPageState.SeasonsRow, DetailPageState.ExitLeft)
                    upExit: true
                    onExitedUp: (index) => detail.leaveRow(DetailPageState.SeasonsRow, DetailPageState.ExitUp)
                    downExit: true
                    onExitedDown: (index) => detail.leaveRow(DetailPageState.SeasonsRow, DetailPageState.ExitDown)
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
                            onTapped: detail.chooseSeason(index)
                        }
                    }
                }

                Text {
                    objectName: "seasonLine"
                    width: parent.width
                    text: detail.seasonLine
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
                    Accessible.name: detail.seasonLine
                    visible: !detail.remoteEpisodes && detail.episodes.count > 0
                    width: parent.width
                    spacing: 8
                    Repeater {
                        id: plainEpisodes
                        model: detail.remoteEpisodes ? null : detail.episodes
                        EpisodeTile {
                            required property int index
                            required property var model
                            objectName: index === 0 ? "detail-first-episode" : "episode-" + index
                            Component.onCompleted: detail.registerEpisode(index, this)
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
                    objectName: "detail-episodes-" + detail.shownSeasonNumber
                    visible: detail.remoteEpisodes && detail.episodes.count > 0
                    width: parent.width
                    height: visible ? Math.min(92 * detail.episodes.count, 360) : 0
                    horizontal: false
                    columns: 1
                    itemExtent: 84
                    spacing: 8
                    controller: detail.episodesController
                    itemCount: detail.remoteEpisodes ? detail.episodes.count : 0
                    Accessible.role: Accessible.List
                    Accessible.name: detail.seasonLine
                    model: detail.remoteEpisodes ? detail.episodes : null
                    onExitedLeft: detail.leaveRow(DetailPageState.EpisodesRow, DetailPageState.ExitLeft)
                    upExit: true
                    onExitedUp: (index) => detail.leaveRow(DetailPageState.EpisodesRow, DetailPageState.ExitUp)
                    downExit: true
                    onExitedDown: (index) => detail.leaveRow(DetailPageState.EpisodesRow, DetailPageState.ExitDown)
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
                visible: !detail.loading
                width: parent.width
                height: visible ? distributionNode.height : 0
                active: detail.television
                page: detail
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
