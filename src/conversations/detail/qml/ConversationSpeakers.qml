// The speakers row of the title block: the talk-share strip and chips for speakers without a
// share (only chips when no share could be measured); each opens the speaker's naming popover.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationDetail
import Vesko.ConversationMotion
import Vesko.ConversationPeople as People
import Vesko.Conversations as Conversations

RowLayout {
    id: row
    required property ConversationDetail detail
    required property ConversationSummaryModel summary
    required property Conversations.ConversationsEngine engine
    spacing: 8

    component NamingPopup: Popup {
        id: popup
        required property int speaker
        focus: true
        visible: row.detail.naming === speaker
        onClosed: if (row.detail.naming === speaker) row.detail.naming = -1
        margins: 8 // never past the window
        padding: 0
        background: Rectangle { radius: 12; color: ConversationPalette.popoverSurface; border.width: 1; border.color: Theme.cardBorder }
        contentItem: People.SpeakerNamer {
            engine: row.engine
            recordID: row.detail.recordID
            speaker: popup.speaker
            player: row.detail.player
            turnsAvailable: true
            onDone: row.detail.naming = -1
            onShowTurns: row.detail.showTurns(popup.speaker)
        }
    }

    // The share strip: segments at least 70 wide, the rest by talk time, at most 560 wide;
    // it scrolls sideways when the minimums alone do not fit.
    Flickable {
        id: strip
        objectName: "speaker-strip"
        visible: row.summary.speakerShares.length > 0
        Layout.maximumWidth: 560
        Layout.preferredWidth: 560
        Layout.fillWidth: true
        Layout.preferredHeight: 34
        contentWidth: layout.rowWidth
        contentHeight: 34
        interactive: layout.scrolls
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: layout.scrolls
        ConversationShareStripLayout {
            id: layout
            shares: row.summary.speakerShares.map(part => part.share)
            offered: strip.width
            minimum: 70
            spacing: 3
        }
        Row {
            spacing: 3
            Repeater {
                model: row.summary.speakerShares
                delegate: People.ShareSegment {
                    id: segment
                    required property var modelData
                    required property int index
                    width: layout.widths[index] ?? 70
                    height: 34
                    engine: row.engine
                    recordID: row.detail.recordID
                    speaker: modelData.speaker
                    percent: modelData.percent
                    pop: modelData.pop
                    onActivated: row.detail.naming = modelData.speaker
                    Loader {
                        active: row.detail.naming === segment.modelData.speaker
                        y: segment.height + 6
                        sourceComponent: NamingPopup { speaker: segment.modelData.speaker }
                    }
                }
            }
        }
    }
    Repeater {
        model: row.summary.speakerChips
        delegate: AbstractButton {
            id: chip
            required property var modelData
            implicitHeight: 28
            implicitWidth: chipRow.implicitWidth + 22
            HoverTip { text: chip.modelData.help }
            onClicked: row.detail.naming = modelData.speaker
            background: Rectangle {
                radius: height / 2
                color: ConversationPalette.neutralFill
                FocusRing { control: chip; shapeRadius: height / 2; outset: 2 }
            }
            contentItem: Item {
                RowLayout {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 7
                    Rectangle {
                        implicitWidth: 10; implicitHeight: 10; radius: 5
                        color: chip.modelData.named ? ConversationPalette.speakerColor(chip.modelData.color) : "transparent"
                        border.width: 1.5
                        border.color: ConversationPalette.speakerColor(chip.modelData.color)
                    }
                    Text {
                        text: chip.modelData.text
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: chip.modelData.named ? Theme.primaryInk : Theme.secondaryInk
                    }
                }
            }
            Loader {
                active: row.detail.naming === chip.modelData.speaker
                y: chip.height + 6
                sourceComponent: NamingPopup { speaker: chip.modelData.speaker }
            }
        }
    }
    Item { Layout.fillWidth: true }
}
