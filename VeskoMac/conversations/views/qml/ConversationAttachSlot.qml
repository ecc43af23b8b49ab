// Where the sheet that adds existing conversations to a folder sits; the attach sheet takes
// its place.
import QtQuick
import Vesko.Controls
import Vesko.Conversations

Rectangle {
    id: slot
    objectName: "ConversationAttachSlot"
    required property ConversationsEngine engine
    required property string folderID
    signal done()
    implicitWidth: 420
    implicitHeight: 160
    color: Theme.cardBackground
    radius: 12
    Column {
        anchors.centerIn: parent
        spacing: 14
        Text { text: "Добавить разговоры"; textFormat: Text.PlainText; font.pixelSize: 17; font.weight: Font.DemiBold; color: Theme.primaryInk }
        ActionButton { text: "Готово"; primary: true; onClicked: slot.done() }
    }
}
