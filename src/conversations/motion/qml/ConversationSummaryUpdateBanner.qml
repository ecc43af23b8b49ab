// The card above a summary being rebuilt (a pulsing sparkles symbol, "Обновляем итоги", or
// "Собираем итоги" while the first one is made, the
// progress line and "Отменить"), or after the rebuild failed ("Итоги не обновились", a sentence
// that the previous version is kept, and "Повторить"). Only whether a failure is present
// matters: its text is never shown. What the button does is the caller's.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationMotion

Rectangle {
    id: root

    required property date started
    /// Absent (undefined or null) while refreshing; any string, even empty, once it failed.
    property var failure: undefined
    /// The conversation has no summary yet: this run makes its first one, nothing is "updated".
    property bool first: false
    property color tint: Theme.accentInk
    property color ink: Theme.primaryInk
    property color muted: Theme.secondaryInk
    property color surface: Theme.accentSoft
    property bool reduceMotion: Theme.reduceMotion
    signal action()

    readonly property bool failed: failure !== undefined && failure !== null
    readonly property font headline: Qt.font({ pixelSize: 13, weight: Font.DemiBold })
    readonly property font subheadline: Qt.font({ pixelSize: 12 })

    objectName: "conversation-summary-update-banner"
    implicitWidth: row.implicitWidth + 32
    implicitHeight: row.implicitHeight + 32
    radius: 16
    color: surface

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        SymbolIcon {
            id: symbol
            objectName: "banner-symbol"
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            symbol: root.failed ? "exclamationmark.circle" : "sparkles"
            color: root.tint
            Accessible.ignored: true
            readonly property bool pulsing: !root.failed && !root.reduceMotion
            opacity: 1
            SequentialAnimation on opacity {
                running: symbol.pulsing && root.visible
                loops: Animation.Infinite
                onStopped: symbol.opacity = 1
                NumberAnimation { to: 0.35; duration: 700; easing.type: Easing.InOutSine }
                NumberAnimation { to: 1; duration: 700; easing.type: Easing.InOutSine }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 5
            Text {
                objectName: "banner-title"
                Layout.fillWidth: true
                text: root.failed ? "Итоги не обновились" : root.first ? "Собираем итоги" : "Обновляем итоги"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: root.headline
                color: root.ink
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Loader {
                Layout.fillWidth: true
                active: !root.failed
                visible: active
                sourceComponent: ConversationSummaryProgress {
                    started: root.started
                    showsSpinner: false
                    font: root.subheadline
                    color: root.muted
                }
            }
            Text {
                objectName: "banner-note"
                visible: root.failed
                Layout.fillWidth: true
                text: "Предыдущая версия сохранена. Можно попробовать ещё раз."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: root.subheadline
                color: root.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        AbstractButton {
            id: button
            objectName: "conversation-summary-update-action"
            Layout.minimumWidth: implicitWidth
            implicitWidth: label.implicitWidth + (root.failed ? 32 : 28)
            implicitHeight: Math.max(34, label.implicitHeight + 8)
            Accessible.role: Accessible.Button
            Accessible.name: root.failed ? "Повторить обновление итогов" : root.first ? "Отменить итоги" : "Отменить обновление итогов"
            Accessible.onPressAction: root.action()
            onClicked: root.action()
            opacity: pressed ? 0.7 : 1
            background: Rectangle {
                radius: 10
                color: root.failed ? Qt.rgba(61 / 255, 138 / 255, 90 / 255, 1)
                                   : Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.07)
            }
            contentItem: Item {
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: root.failed ? "Повторить" : "Отменить"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: root.failed ? "white" : root.ink
                }
            }
        }
    }
}
