// The sheet "Сколько было участников?": how many people really spoke, and a re-split of the
// recording with that number. It closes itself once the re-split has started; Escape and the
// close button close it without a change.
//
//   SpeakerCountSheet { id: countSheet; engine: conversations; recordID: id }   countSheet.open()
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.ConversationPeople
import Vesko.Conversations as Conversations

T.Popup {
    id: sheet
    required property Conversations.ConversationsEngine engine
    required property string recordID
    signal done()
    readonly property alias count: counter

    SpeakerCount {
        id: counter
        engine: sheet.engine
        recordID: sheet.recordID
        onCloseRequested: sheet.close()
    }

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    anchors.centerIn: parent
    width: 440
    padding: 24
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    onClosed: sheet.done()
    background: Rectangle { radius: 14; color: Theme.workspaceBackground; border.color: Theme.cardBorder }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }

    contentItem: ColumnLayout {
        spacing: 18
        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            Rectangle {
                implicitWidth: 40; implicitHeight: 40
                radius: 12
                color: Qt.rgba(Theme.accentGreen.r, Theme.accentGreen.g, Theme.accentGreen.b, 0.12)
                SymbolIcon { anchors.centerIn: parent; width: 18; height: 18; symbol: "person.2"; color: Theme.accentInk }
            }
            Text {
                Layout.fillWidth: true
                text: qsTr("Сколько было участников?")
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: Theme.primaryInk
                Accessible.role: Accessible.Heading
                wrapMode: Text.WordWrap
            }
            SymbolButton {
                Layout.leftMargin: 8
                implicitWidth: 26; implicitHeight: 26
                symbol: "xmark"
                color: Theme.secondaryInk
                Accessible.name: qsTr("Закрыть")
                onClicked: sheet.close()
            }
        }
        Text {
            Layout.fillWidth: true
            text: counter.explanation
            font.pixelSize: 13
            lineHeightMode: Text.FixedHeight
            lineHeight: 19
            wrapMode: Text.WordWrap
            color: Theme.secondaryInk
        }
        SpeakerCountRow { count: counter }
    }
}
