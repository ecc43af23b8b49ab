// The running summary's skeleton: two groups of placeholder bars, at most 560 px wide.
import QtQuick
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationDetail

ColumnLayout {
    id: skeleton
    objectName: "summary-running"
    spacing: 22
    Accessible.role: Accessible.StaticText
    Accessible.name: "Собираем итоги"
    readonly property color bar: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, Theme.dark ? 0.1 : 0.07)

    Repeater {
        model: [[1.0, 0.92, 0.70], [0.84, 0.58]]
        delegate: ColumnLayout {
            required property var modelData
            Layout.fillWidth: true
            spacing: 11
            Rectangle { implicitWidth: 120; implicitHeight: 11; radius: 6; color: skeleton.bar }
            Repeater {
                model: parent.modelData
                delegate: Item {
                    required property real modelData
                    Layout.fillWidth: true
                    implicitHeight: 14
                    Rectangle {
                        width: parent.width * parent.modelData
                        height: 14
                        radius: 6
                        color: skeleton.bar
                        SequentialAnimation on opacity {
                            running: !Theme.reduceMotion
                            loops: Animation.Infinite
                            NumberAnimation { from: 1; to: 0.55; duration: 800; easing.type: Easing.InOutQuad }
                            NumberAnimation { from: 0.55; to: 1; duration: 800; easing.type: Easing.InOutQuad }
                        }
                    }
                }
            }
        }
    }
}
