import QtQuick
import Vesko.Controls
import Vesko.Overlay

// A dictionary notice: the book pill with the first correction, then undo or add, automatic
// adding and close.
Item {
    id: content
    required property OverlayState overlayState
    readonly property var st: overlayState
    signal toggleCard()
    signal bookHover(bool hovered)
    width: parent ? parent.width : 330
    height: 44

    readonly property bool correction: st.notificationKind === OverlayState.DictionaryCorrection
    readonly property var corrected: st.dictionaryChanges.filter(c => c.hasCorrect)

    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: 7
        width: parent.width - 12
        spacing: 4
        Item {
            id: pill
            anchors.verticalCenter: parent.verticalCenter
            height: 30
            width: Math.min(pillRow.implicitWidth + 10, parent.width - buttons.width - 8)
            clip: true
            Rectangle { anchors.fill: parent; radius: 15; color: CapsulePalette.neutral }
            Row {
                id: pillRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Item { // the book button, padded by 4
                    objectName: "bookButton"
                    width: 30; height: 30
                    Accessible.role: Accessible.Button
                    Accessible.name: content.st.notificationExpanded ? "Скрыть подсказку" : "Показать подсказку словаря"
                    Accessible.description: content.st.notificationTitle + ". " + content.st.notificationText
                    Accessible.onPressAction: content.toggleCard()
                    Rectangle {
                        anchors.centerIn: parent
                        width: 22; height: 22; radius: 11
                        color: content.correction ? CapsulePalette.successBadge : CapsulePalette.neutralBadge
                        opacity: bookMouse.pressed ? 0.75 : 1
                        SymbolIcon { anchors.centerIn: parent; width: 12; height: 12; symbol: "book"; color: "white" }
                    }
                    MouseArea {
                        id: bookMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        onContainsMouseChanged: content.bookHover(containsMouse)
                        onClicked: content.toggleCard()
                    }
                }
                Text {
                    visible: content.corrected.length === 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: content.st.notificationTitle
                    textFormat: Text.PlainText
                    color: CapsulePalette.ink
                    font: CapsulePalette.labelFont
                }
                Text {
                    id: wrong
                    visible: content.corrected.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: visible ? content.corrected[0].wrong : ""
                    textFormat: Text.PlainText
                    color: CapsulePalette.ink
                    font.family: CapsulePalette.labelFont.family
                    font.pointSize: CapsulePalette.labelFont.pointSize
                    font.weight: Font.DemiBold
                    font.strikeout: true
                    elide: Text.ElideRight
                    // The wrong form gives way first when the pill runs out of room.
                    width: Math.min(implicitWidth, Math.max(24, content.width - 12 - buttons.width - 8 - 10 - 30 - 6 * 3 - arrow.width - right.implicitWidth - (more.visible ? more.implicitWidth + 6 : 0)))
                }
                SymbolIcon {
                    id: arrow
                    visible: content.corrected.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10; height: 10; symbol: "arrow.right"; color: CapsulePalette.muted
                }
                Text {
                    id: right
                    visible: content.corrected.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: visible ? content.corrected[0].correct : ""
                    textFormat: Text.PlainText
                    color: CapsulePalette.accent
                    font: CapsulePalette.labelFont
                }
                Text {
                    id: more
                    visible: content.corrected.length > 1
                    anchors.verticalCenter: parent.verticalCenter
                    text: "+" + (content.corrected.length - 1)
                    textFormat: Text.PlainText
                    color: CapsulePalette.muted
                    font: CapsulePalette.labelFont
                }
            }
        }
        Item { width: Math.max(4, parent.width - pill.width - buttons.width - 2 * parent.spacing); height: 1 }
        Row {
            id: buttons
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            PanelIconButton {
                visible: content.st.notificationHasUndo
                symbol: content.correction ? "arrow.uturn.backward" : "checkmark"
                title: content.correction ? "Отменить добавление" : "Добавить в словарь"
                role: content.correction ? "ghost" : "accent"
                onActivated: content.st.triggerUndo()
            }
            PanelIconButton {
                visible: !content.correction && content.st.notificationCanEnableAutomatic
                symbol: "sparkles"; title: "Сохранить и включить автодобавление"; role: "ghost"
                onActivated: content.st.enableAutomatic()
            }
            PanelIconButton {
                symbol: "xmark"
                title: content.correction ? "Закрыть" : "Отмена"
                role: "ghost"
                onActivated: content.st.dismissNotification()
            }
        }
    }
}
