// A record being processed: the meta line, the title, the progress card (the engine's phase or
// "Ждёт обработки", and the fixed note), the marks saved while recording and the live draft.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationDetail
import Vesko.ConversationMotion

ColumnLayout {
    id: page
    required property ConversationDetail detail
    required property ConversationHeaderModel heading
    required property ConversationTurnsModel turns
    objectName: "ConversationProcessingPage"
    spacing: 18

    Text {
        Layout.preferredHeight: 64
        Layout.fillWidth: true
        verticalAlignment: Text.AlignVCenter
        text: page.heading.metaText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.secondaryInk
    }
    ConversationMorphTitle { Layout.fillWidth: true; title: page.heading.title }
    ConversationDetailCard {
        Layout.fillWidth: true
        RowLayout {
            spacing: 10
            // Beside the status's first line, whatever its wrapping did to the row's height.
            ConversationEyes {
                objectName: "eyes"
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: Math.max(0, (status.height / Math.max(1, status.lineCount) - size) / 2)
                size: 16
                ink: Theme.primaryInk
            }
            Text {
                id: status
                objectName: "processing-status"
                Layout.fillWidth: true
                text: page.detail.statusText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 18
                color: Theme.primaryInk
            }
        }
        Text {
            Layout.fillWidth: true
            text: "Час записи — около трёх минут на этом компьютере. Окно можно закрыть: обработка продолжится, а разговор с итогами появится здесь."
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.secondaryInk
        }
    }
    Text {
        visible: page.detail.marksSavedText !== ""
        Layout.fillWidth: true
        text: page.detail.marksSavedText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.secondaryInk
    }
    Text {
        visible: page.turns.count > 0
        text: "Черновик · уточняется"
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.secondaryInk
    }
    ListView {
        visible: page.turns.count > 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 14
        model: page.turns
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOff }
        footer: Item { height: 20 }
        delegate: ColumnLayout {
            id: turn
            required property string label
            required property string text
            required property int color
            width: ListView.view.width
            spacing: 3
            Text {
                text: turn.label
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: ConversationPalette.speakerColor(turn.color)
            }
            // Still being refined: a light sweeps over the drafted text.
            ConversationShimmer {
                objectName: "processing-draft-text"
                Layout.fillWidth: true
                shimmerText: turn.text
                font.pixelSize: 18
                opacity: 0.62
            }
        }
    }
    Item { visible: page.turns.count === 0; Layout.fillHeight: true }
}
