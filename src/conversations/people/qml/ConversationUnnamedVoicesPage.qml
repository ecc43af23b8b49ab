// The workspace's page of the voices nobody has named yet: one row per voice and conversation
// (the first 40), with the app's guess or the voice's own turn count, and "Подписать", which
// hands the conversation to the workspace (name) to ask who spoke there.
//
//   ConversationUnnamedVoicesPage { engine: conversations; onName: (recordID) => ... }
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationPeople
import Vesko.Conversations as Conversations

ScrollView {
    id: page
    required property Conversations.ConversationsEngine engine
    signal name(string recordID)
    readonly property alias voices: voices

    UnnamedVoices { id: voices; engine: page.engine }

    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    ColumnLayout {
        width: page.availableWidth - 72
        x: 36
        spacing: 18
        ColumnLayout {
            Layout.topMargin: 24
            spacing: 4
            Text { text: qsTr("Голоса без имени"); font.pixelSize: 26; font.bold: true; color: Theme.primaryInk }
            Text {
                text: qsTr("Подпиши голос — его реплики получат имя человека.")
                font.pixelSize: 14
                color: Theme.secondaryInk
            }
        }
        Text {
            visible: voices.empty
            text: qsTr("Все голоса подписаны.")
            font.pixelSize: 14
            color: Theme.secondaryInk
        }
        Repeater {
            model: voices.voices
            delegate: Rectangle {
                id: row
                required property string recordID
                required property string name
                required property string detail
                required property int paletteIndex
                readonly property color tint: ConversationPalette.speakerColor(paletteIndex)
                Layout.fillWidth: true
                implicitHeight: rowLayout.implicitHeight + 28
                radius: 12
                color: Theme.cardFill
                RowLayout {
                    id: rowLayout
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 12
                    Rectangle { implicitWidth: 12; implicitHeight: 12; radius: 6; color: row.tint }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Text { text: row.name; textFormat: Text.PlainText; font.pixelSize: 15; font.weight: Font.Medium; color: Theme.primaryInk }
                        Text {
                            Layout.fillWidth: true
                            text: row.detail
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.secondaryInk
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                    ActionButton {
                        Layout.leftMargin: 8
                        text: qsTr("Подписать")
                        onClicked: page.name(row.recordID)
                    }
                }
            }
        }
        Item { implicitHeight: 24 }
    }
}
