// The daily summary sheet: the calendar-page badge, "Итоги дня", the day and the counts, the
// summary as headings, numbered points, paragraphs and the important thought, revealed one
// after another, and the button that copies the summary as the service wrote it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Statistics

T.Popup {
    id: sheet
    required property DailySummarySheetModel summary
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape
    // 560 wide, 620 to 660 high, but never past a smaller window's edges (its content scrolls).
    width: Math.min(560, parent ? parent.width - 24 : 560)
    height: Math.min(parent ? parent.height - 24 : 660, Math.max(620, Math.min(660, parent ? parent.height - 40 : 660)))
    background: Rectangle { radius: 12; color: Theme.popoverBackground }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.25) }

    contentItem: ColumnLayout {
        spacing: 0
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 48
            radius: 12
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(Theme.accentSoft.r, Theme.accentSoft.g, Theme.accentSoft.b, Theme.accentSoft.a * 0.9) }
                GradientStop { position: 1; color: Theme.popoverBackground }
            }
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 28; anchors.rightMargin: 28; anchors.topMargin: 26; anchors.bottomMargin: 22
                spacing: 16
                Rectangle {
                    Layout.preferredWidth: 56; Layout.preferredHeight: 60
                    radius: 13
                    color: Theme.raisedFill
                    border.width: 1
                    border.color: Qt.rgba(Theme.primaryInk.r, Theme.primaryInk.g, Theme.primaryInk.b, 0.08)
                    clip: true
                    Accessible.ignored: true
                    Rectangle {
                        width: parent.width; height: 17; color: Theme.accentGreen
                        Text { anchors.centerIn: parent; text: sheet.summary.weekday; textFormat: Text.PlainText; font.pixelSize: 10; font.bold: true; color: "white" }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 17 + (parent.height - 17 - height) / 2
                        text: sheet.summary.dayNumber; textFormat: Text.PlainText
                        font.pixelSize: 26; font.bold: true; font.family: Theme.roundedFamily; color: Theme.primaryInk
                    }
                }
                ColumnLayout {
                    spacing: 4
                    Text { text: "Итоги дня"; font.pixelSize: 24; font.bold: true; font.family: Theme.roundedFamily; color: Theme.primaryInk }
                    Text { text: sheet.summary.dateLine; textFormat: Text.PlainText; font.pixelSize: 14; color: Theme.secondaryInk }
                    Row {
                        visible: sheet.summary.chips.length > 0
                        Layout.topMargin: 4
                        spacing: 6
                        Repeater {
                            model: sheet.summary.chips
                            Rectangle {
                                required property string modelData
                                implicitWidth: chip.implicitWidth + 18; implicitHeight: 22; radius: 11
                                color: Theme.accentSoft
                                Text { id: chip; anchors.centerIn: parent; text: parent.modelData; textFormat: Text.PlainText; font.pixelSize: 12; font.weight: Font.Medium; color: Theme.accentInk }
                            }
                        }
                    }
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                IconButton { Layout.alignment: Qt.AlignTop; symbol: "xmark"; Accessible.name: "Закрыть"; onClicked: sheet.close() }
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ColumnLayout {
                x: 28; y: 22
                width: parent.width - 56
                spacing: 16
                Repeater {
                    model: sheet.summary.blocks
                    Loader {
                        id: block
                        required property int index
                        required property string kind
                        required property string text
                        required property string topic
                        required property string detail
                        required property int number
                        Layout.fillWidth: true
                        Layout.bottomMargin: kind === "heading" ? -8 : 0
                        opacity: 0
                        Component.onCompleted: reveal.start()
                        SequentialAnimation {
                            id: reveal
                            PauseAnimation { duration: Theme.reduceMotion ? 0 : 120 + 140 * block.index }
                            NumberAnimation { target: block; property: "opacity"; to: 1; duration: Theme.reduceMotion ? 0 : 450; easing.type: Easing.OutCubic }
                        }
                        sourceComponent: kind === "heading" ? heading : kind === "point" ? point : kind === "thought" ? thought : paragraph
                        Component {
                            id: heading
                            Text { text: block.text; textFormat: Text.PlainText; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.secondaryInk; wrapMode: Text.Wrap }
                        }
                        Component {
                            id: paragraph
                            TextEdit { readOnly: true; selectByMouse: true; text: block.text; textFormat: TextEdit.PlainText; font.pixelSize: 14; color: Theme.primaryInk; wrapMode: TextEdit.Wrap }
                        }
                        Component {
                            id: point
                            RowLayout {
                                spacing: 12
                                Rectangle {
                                    Layout.alignment: Qt.AlignTop
                                    Layout.preferredWidth: 24; Layout.preferredHeight: 24; radius: 12; color: Theme.accentSoft
                                    Text { anchors.centerIn: parent; text: String(block.number); font.pixelSize: 12; font.bold: true; font.family: Theme.roundedFamily; color: Theme.accentInk }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 3
                                    TextEdit { visible: block.topic !== ""; Layout.fillWidth: true; readOnly: true; selectByMouse: true; text: block.topic; textFormat: TextEdit.PlainText; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.primaryInk; wrapMode: TextEdit.Wrap }
                                    TextEdit { Layout.fillWidth: true; readOnly: true; selectByMouse: true; text: block.detail; textFormat: TextEdit.PlainText; font.pixelSize: block.topic !== "" ? 14 : 15; color: block.topic !== "" ? Theme.secondaryInk : Theme.primaryInk; wrapMode: TextEdit.Wrap }
                                }
                            }
                        }
                        Component {
                            id: thought
                            Rectangle {
                                implicitHeight: thoughtRow.implicitHeight + 36
                                radius: 16
                                color: Qt.rgba(Theme.accentSoft.r, Theme.accentSoft.g, Theme.accentSoft.b, Theme.accentSoft.a * 0.7)
                                RowLayout {
                                    id: thoughtRow
                                    anchors.fill: parent; anchors.margins: 18
                                    spacing: 12
                                    SymbolIcon { Layout.alignment: Qt.AlignTop; Layout.topMargin: 2; Layout.preferredWidth: 18; Layout.preferredHeight: 18; symbol: "text.bubble"; color: Theme.accentInk }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        spacing: 6
                                        Text { text: "Важная мысль"; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.accentInk }
                                        TextEdit { Layout.fillWidth: true; readOnly: true; selectByMouse: true; text: block.text; textFormat: TextEdit.PlainText; font.pixelSize: 16; font.weight: Font.Medium; color: Theme.primaryInk; wrapMode: TextEdit.Wrap }
                                    }
                                }
                            }
                        }
                    }
                }
                Item { implicitHeight: 20 }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.cardBorder }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 28; Layout.rightMargin: 28; Layout.topMargin: 14; Layout.bottomMargin: 14
            Item { Layout.fillWidth: true }
            ActionButton {
                objectName: "copySummary"
                text: sheet.summary.copied ? "Скопировано" : "Скопировать"
                symbol: sheet.summary.copied ? "checkmark" : "doc.on.doc"
                onClicked: sheet.summary.copy()
            }
        }
    }
}
