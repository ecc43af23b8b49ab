// The summary page: a scrolling column with the title block and speakers, the pinned update
// banner, and the summary pane (speaker hint, main block, marks, questions). The model decides
// every block; this file only draws them.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationDetail
import Vesko.ConversationMotion
import Vesko.ConversationEditing as Editing
import Vesko.ConversationPeople as People
import Vesko.Conversations as Conversations

Item {
    id: page
    required property ConversationDetail detail
    required property ConversationHeaderModel heading
    required property ConversationSummaryModel summary
    required property Conversations.ConversationsEngine engine
    objectName: "ConversationSummaryPage"
    /// Room kept above the title block while a notice of the window stands there.
    property real titleDrop: 0

    readonly property color hairline: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.07)

    /// What lies below the first screen (the later lines, the questions) is made once the page
    /// has shown its first frame, a piece per frame.
    property bool firstFrameShown: false
    Connections {
        target: page.Window.window
        enabled: !page.firstFrameShown
        function onFrameSwapped() { page.firstFrameShown = true }
    }

    Connections {
        target: page.detail
        function onSummaryRunStarted() { flick.contentY = 0 }
    }

    // The wheel over the summary hides the lines' hover actions until it has settled for 0.22 s.
    Editing.SummaryScrollActivity {
        objectName: "summary-scroll-activity"
        anchors.fill: flick
        onMovingChanged: page.detail.summaryScrolling = moving
        Component.onDestruction: page.detail.summaryScrolling = false
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            width: flick.width
            spacing: 0

            // Title block.
            ColumnLayout {
                objectName: "summary-top"
                Layout.fillWidth: true
                Layout.leftMargin: 36
                Layout.rightMargin: 36
                Layout.topMargin: 4 + page.titleDrop
                Behavior on Layout.topMargin { enabled: !Theme.reduceMotion; NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
                Layout.bottomMargin: 22
                spacing: 12
                ConversationMorphTitle { Layout.fillWidth: true; title: page.heading.title; selectable: true }
                ConversationSpeakers { Layout.fillWidth: true; detail: page.detail; summary: page.summary; engine: page.engine }
            }

            // The place of the section's header: the banner stands here and stays pinned at
            // the top once this place scrolls away.
            Item {
                id: headerPlace
                Layout.fillWidth: true
                Layout.preferredHeight: bannerHolder.height
            }

            // The pane, 22 px between blocks.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 36
                Layout.rightMargin: 36
                Layout.topMargin: 4
                Layout.bottomMargin: 24
                spacing: 22

                // Speaker hint: the who-spoke card while the voices are to be named, else the
                // row that recognised a voice; each hides itself unless it applies.
                People.WhoSpokeCard {
                    Layout.fillWidth: true
                    engine: page.engine
                    recordID: page.detail.recordID
                    player: page.detail.player
                }
                People.RecognizedVoiceRow {
                    Layout.fillWidth: true
                    engine: page.engine
                    recordID: page.detail.recordID
                    player: page.detail.player
                }

                // Main block.
                ConversationDetailCard {
                    objectName: "summary-no-speech"
                    visible: page.summary.mainBlock === "noSpeech"
                    Layout.fillWidth: true
                    Text { text: "В записи не нашлось речи"; font.pixelSize: 17; font.weight: Font.Bold; color: Theme.primaryInk }
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: "Похоже, запись шла с другого микрофона или звук был выключен. Её можно прослушать или обработать заново из меню «…»."
                        font.pixelSize: 14
                        color: Theme.secondaryInk
                    }
                }
                Loader {
                    active: page.summary.mainBlock === "running"
                    visible: active
                    Layout.fillWidth: true
                    Layout.maximumWidth: 560
                    sourceComponent: SummarySkeleton {}
                }
                // The blocks of other states are made when their state comes: a conversation
                // opens with only its own block built (and read by a screen reader).
                Loader {
                    active: page.summary.mainBlock === "failed"
                    visible: active
                    Layout.fillWidth: true
                    sourceComponent: ConversationDetailCard {
                        objectName: "summary-failed"
                        // Read by screen readers too: the reason is what the person needs to hear.
                        Text {
                            text: "Итоги не получились"; font.pixelSize: 17; font.weight: Font.Bold; color: Theme.primaryInk
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: text !== ""
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            text: page.summary.failureMessage
                            font.pixelSize: 14
                            color: Theme.secondaryInk
                        }
                        RowLayout {
                            spacing: 8
                            ConversationButtonStyle { text: "Повторить"; primary: true; onClicked: page.detail.retrySummary() }
                            ConversationButtonStyle { text: "Открыть диалог"; onClicked: page.detail.switchMode("dialog") }
                        }
                    }
                }
                ConversationDetailCard {
                    objectName: "summary-offer"
                    visible: page.summary.mainBlock === "offer"
                    Layout.fillWidth: true
                    RowLayout {
                        Layout.fillWidth: true
                        Text {
                            text: "Соберём главное?"
                            font.pixelSize: 20
                            font.weight: Font.DemiBold
                            font.family: Theme.roundedFamily
                            color: Theme.primaryInk
                        }
                        Item { Layout.fillWidth: true }
                        ConversationArtwork { name: "ConversationSummaryArtwork"; artworkWidth: 112; artworkHeight: 96 }
                    }
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: "Темы, решения и следующие шаги, чтобы не перечитывать весь разговор."
                        font.pixelSize: 14
                        color: Theme.primaryInk
                    }
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: page.summary.offerNote
                        font.pixelSize: 13
                        color: Theme.secondaryInk
                    }
                    ConversationButtonStyle {
                        objectName: "summary-start"
                        text: "Сделать итоги"
                        primary: true
                        onClicked: page.detail.startSummaryFromOffer()
                    }
                }
                Loader {
                    active: page.summary.mainBlock === "summary"
                    visible: active
                    Layout.fillWidth: true
                    sourceComponent: ColumnLayout {
                        spacing: 22
                        Text {
                            visible: page.summary.refreshing
                            text: "Предыдущая версия"
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Theme.secondaryInk
                        }
                        // While a new summary is made the old one is dimmed, swept by light and
                        // disabled: its steps cannot be ticked nor its lines edited.
                        ConversationSummaryRefreshing {
                            objectName: "summary-refreshing"
                            Layout.fillWidth: true
                            active: page.summary.refreshing
                            tint: ConversationPalette.summaryTint
                            ColumnLayout {
                                width: parent.width
                                spacing: 22
                                SummaryLines {
                                    Layout.fillWidth: true
                                    detail: page.detail
                                    summary: page.summary
                                    viewportHeight: Math.max(flick.height, page.Window.height)
                                    deferring: !page.firstFrameShown
                                }
                                SummaryRating { Layout.fillWidth: true; detail: page.detail; summary: page.summary }
                                SymbolButton {
                                    id: refreshBanner
                                    objectName: "summary-refresh-banner"
                                    visible: page.summary.refreshBannerShown
                                    text: page.summary.refreshLabel
                                    symbol: "arrow.clockwise"
                                    color: ConversationPalette.accentGreenText
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    HoverTip { text: "Итоги соберутся заново с учётом подписанных голосов и исправленных реплик" }
                                    onClicked: page.detail.refreshSummary()
                                }
                            }
                        }
                    }
                }

                // Marks.
                ColumnLayout {
                    objectName: "summary-marks"
                    visible: page.summary.marks.length > 0
                    Layout.fillWidth: true
                    spacing: 8
                    Text { text: "Отметки"; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.secondaryInk }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        Repeater {
                            model: page.summary.marks
                            delegate: AbstractButton {
                                id: chip
                                required property var modelData
                                implicitHeight: Math.max(28, chipRow.implicitHeight + 8)
                                implicitWidth: chipRow.implicitWidth + 22
                                HoverTip { text: "Открыть диалог на этом месте" }
                                onClicked: page.detail.openDialogue(modelData.moment)
                                background: Rectangle { radius: 14; color: Qt.rgba(ConversationPalette.coralTint.r, ConversationPalette.coralTint.g, ConversationPalette.coralTint.b, 0.16) }
                                contentItem: Item {
                                    RowLayout {
                                        id: chipRow
                                        anchors.centerIn: parent
                                        spacing: 6
                                        SymbolIcon { symbol: "flag.fill"; implicitWidth: 12; implicitHeight: 12; color: ConversationPalette.coralInk }
                                        Text {
                                            Layout.maximumWidth: 282
                                            text: chip.modelData.text
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            maximumLineCount: 2
                                            elide: Text.ElideRight
                                            font.pixelSize: 13
                                            font.weight: Font.DemiBold
                                            color: ConversationPalette.coralInk
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                // Questions: below the summary, so made after the page's first frame.
                Loader {
                    active: page.firstFrameShown && page.summary.questionsShown
                    visible: active
                    asynchronous: true
                    Layout.fillWidth: true
                    sourceComponent: ConversationQuestions { detail: page.detail; summary: page.summary }
                }
            }
        }
    }

    // The pinned banner over the column while a summary is rebuilt or its update failed, backed
    // by the page so the scrolled content does not show through.
    // Made only while shown: its clock ticks while it exists.
    Loader {
        id: bannerHolder
        objectName: "summary-banner"
        active: page.summary.bannerShown
        anchors.left: parent.left
        anchors.right: parent.right
        y: Math.max(0, headerPlace.y - flick.contentY)
        height: active && item ? item.implicitHeight : 0
        sourceComponent: Rectangle {
            implicitHeight: banner.implicitHeight + 18
            color: ConversationPalette.pageBackground
            ConversationSummaryUpdateBanner {
                id: banner
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: 36
                anchors.rightMargin: 36
                started: page.summary.summaryStarted
                failure: page.summary.bannerFailed ? "" : undefined
                first: page.summary.bannerFirst
                tint: page.summary.bannerFailed ? ConversationPalette.dangerText : ConversationPalette.accentGreenText
                surface: page.summary.bannerFailed ? ConversationPalette.dangerWash : ConversationPalette.accentGreenWash
                onAction: page.detail.bannerAction()
            }
        }
    }
}
