// The floating transport bar of a conversation's audio: play/pause, the elapsed time, the seek
// slider with a tick for each mark, the total time and the speed menu.
//
//   ConversationPlayerBar { player: detail.player; duration: record.duration; marks: record.marks }
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.ConversationEditing
import Vesko.Conversations as Conversations

Item {
    id: bar
    required property Conversations.ConversationPlayer player
    property real duration: 0
    property var marks: []
    property bool speedShown: false
    readonly property Conversations.ConversationPlaybackClock clock: player ? player.clock : null
    readonly property alias figures: figures

    implicitWidth: 560
    implicitHeight: 46 + 10 + 22

    ConversationPlayerBarModel {
        id: figures
        player: bar.player
        duration: bar.duration
        marks: bar.marks
    }

    SoftShadow { target: capsule; cornerRadius: capsule.radius; blur: 12; offsetY: 4; strength: 0.12 }
    Rectangle {
        id: capsule
        anchors.fill: parent
        anchors.leftMargin: 36
        anchors.rightMargin: 36
        anchors.topMargin: 10
        anchors.bottomMargin: 22
        radius: height / 2
        color: Theme.popoverBackground
        border.width: 1
        border.color: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.14)

        Row {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 6
            anchors.rightMargin: 10
            spacing: 10

            T.AbstractButton {
                id: play
                objectName: "playPause"
                anchors.verticalCenter: parent.verticalCenter
                width: 34; height: 34
                enabled: bar.player && bar.player.ready
                opacity: !enabled ? 0.45 : down ? 0.75 : 1
                Accessible.name: bar.player && bar.player.playing ? "Пауза" : "Слушать"
                onClicked: figures.togglePlayback()
                contentItem: Item {}
                background: Rectangle {
                    radius: 17
                    color: Theme.accentGreen
                    SymbolIcon {
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: bar.player && bar.player.playing ? 0 : 1
                        width: 13; height: 13
                        symbol: bar.player && bar.player.playing ? "pause.fill" : "play.fill"
                        color: "white"
                    }
                }
            }
            Text {
                objectName: "elapsed"
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                horizontalAlignment: Text.AlignHCenter
                text: figures.clockText(bar.clock ? bar.clock.time : 0)
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.secondaryInk
            }
            Item {
                id: sliderArea
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(40, content.width - 34 - 40 - 40 - speed.width - 4 * 10)
                height: 28
                AudioSeek {
                    id: seek
                    anchors.fill: parent
                    maximum: figures.length
                    playhead: bar.clock ? bar.clock.time : 0
                    onSeeked: (position) => figures.seek(position)
                }
                Item {
                    // The ticks take no clicks: a click on one seeks there.
                    anchors.fill: parent
                    enabled: false
                    Accessible.ignored: true
                    Repeater {
                        model: bar.marks
                        Rectangle {
                            required property var modelData
                            width: 2; height: 12; radius: 1
                            x: figures.tickX(modelData, sliderArea.width) - 1
                            y: sliderArea.height * 0.5 - 6
                            color: ConversationPalette.markTint
                        }
                    }
                }
            }
            Text {
                objectName: "total"
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                horizontalAlignment: Text.AlignHCenter
                text: figures.lengthText
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.secondaryInk
            }
            T.AbstractButton {
                id: speed
                objectName: "speed"
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: speedText.implicitWidth + 18
                implicitHeight: 26
                Accessible.name: "Скорость воспроизведения"
                onClicked: bar.speedShown = !bar.speedShown
                contentItem: Item {}
                background: Rectangle {
                    radius: height / 2
                    color: ConversationPalette.fieldFill
                    Text {
                        id: speedText
                        anchors.centerIn: parent
                        text: figures.rateText
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.primaryInk
                    }
                }
                T.Popup {
                    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
                    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
                    id: speedMenu
                    objectName: "speedMenu"
                    parent: speed
                    width: 150
                    x: Math.round((speed.width - width) / 2)
                    y: -height - 6
                    margins: 8
                    padding: 8
                    visible: bar.speedShown
                    focus: true
                    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
                    onClosed: bar.speedShown = false
                    background: Rectangle {
                        color: Theme.popoverBackground; radius: 12; border.color: Theme.cardBorder
                        SoftShadow { target: parent; cornerRadius: 12; blur: 12; offsetY: 4; strength: 0.12 }
                    }
                    contentItem: Column {
                        spacing: 2
                        Repeater {
                            model: figures.rates
                            PopoverRow {
                                id: rateRow
                                required property var modelData
                                text: figures.formatRate(rateRow.modelData)
                                width: 134
                                contentItem: Item {
                                    implicitHeight: 40
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: figures.formatRate(rateRow.modelData)
                                        textFormat: Text.PlainText
                                        font: rateRow.font
                                        color: Theme.primaryInk
                                    }
                                    SymbolIcon {
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter
                                        visible: figures.rateText && figures.isCurrentRate(rateRow.modelData)
                                        width: 14; height: 14
                                        symbol: "checkmark"
                                        color: Theme.accentGreen
                                    }
                                }
                                onClicked: { figures.chooseRate(rateRow.modelData); bar.speedShown = false }
                            }
                        }
                    }
                }
            }
        }
    }
}
