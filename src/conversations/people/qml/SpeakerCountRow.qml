// "Было [− 3 +] участника [Разложить заново]": the count of participants for a re-split, from
// 1 to 8; the button shows only when the count differs from the voices heard and waits while
// the engine is busy.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationPeople

RowLayout {
    id: row
    required property SpeakerCount count
    spacing: 8

    Text { text: qsTr("Было"); font.pixelSize: 13; color: Theme.secondaryInk }
    Rectangle {
        radius: height / 2
        color: Theme.controlFill
        implicitWidth: stepper.implicitWidth
        implicitHeight: 32
        Row {
            id: stepper
            SymbolButton {
                objectName: "fewerButton"
                width: 34; height: 32
                symbol: "minus"
                enabled: row.count.canLower
                opacity: enabled ? 1 : 0.45
                Accessible.name: qsTr("Меньше")
                onClicked: row.count.lower()
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(18, implicitWidth)
                horizontalAlignment: Text.AlignHCenter
                text: row.count.count
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.primaryInk
            }
            SymbolButton {
                objectName: "moreButton"
                width: 34; height: 32
                symbol: "plus"
                enabled: row.count.canRaise
                opacity: enabled ? 1 : 0.45
                Accessible.name: qsTr("Больше")
                onClicked: row.count.raise()
            }
        }
    }
    Text { text: row.count.noun; font.pixelSize: 13; color: Theme.secondaryInk }
    ActionButton {
        objectName: "resplitButton"
        visible: row.count.resplitShown
        enabled: !row.count.busy
        text: qsTr("Разложить заново")
        onClicked: row.count.resplit()
    }
}
