// The sidebar entry for saved dictations waiting for processing, on the warm orange, with
// its popover: the list (42 a row, at most 300), one row's retry and "Обработать все".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.App

SymbolButton {
    showsFocusRing: false // rings its own shape
    id: entry
    required property SidebarRetriesModel retries
    required property bool expanded
    objectName: "mac-sidebar-retries"
    implicitHeight: Math.max(38, implicitContentHeight + 16)
    leftPadding: expanded ? 10 : 0
    rightPadding: leftPadding
    font.pixelSize: 12
    font.weight: Font.Medium
    Accessible.name: retries.accessibleName
    HoverTip { text: retries.title }
    onClicked: retries.click()

    background: Rectangle {
        radius: 10
        color: Qt.rgba(Theme.warmOrange.r, Theme.warmOrange.g, Theme.warmOrange.b, entry.hovered ? 0.35 : 0.22)
        FocusRing { control: entry; shapeRadius: 10; outset: 3 }
    }
    contentItem: RowLayout {
        spacing: 9
        Item {
            Layout.preferredWidth: entry.expanded ? 20 : entry.availableWidth
            Layout.preferredHeight: 20
            SymbolIcon { anchors.centerIn: parent; width: 16; height: 16; symbol: "exclamationmark.circle"; color: Theme.primaryInk }
        }
        // The title is never cut: where the font leaves it too little room it wraps, and the
        // entry grows.
        Text {
            visible: entry.expanded
            Layout.fillWidth: true
            text: entry.retries.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: entry.font
            color: Theme.primaryInk
        }
        Item { visible: entry.expanded; Layout.minimumWidth: 2; Layout.fillWidth: false }
        Rectangle {
            visible: entry.expanded
            implicitWidth: badge.implicitWidth + 14
            implicitHeight: badge.implicitHeight + 6
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.35)
            Text {
                id: badge
                anchors.centerIn: parent
                text: String(entry.retries.count)
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.primaryInk
            }
        }
    }

    Popup {
        id: popover
        objectName: "retriesPopover"
        focus: true
        x: entry.width + 8
        y: Math.min(0, entry.height - height)
        width: 250
        padding: 8
        visible: entry.retries.shown
        onClosed: entry.retries.shown = false
        onAboutToShow: entry.retries.load()
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        background: Rectangle { color: Theme.popoverBackground; radius: 10; border.color: Theme.cardBorder }

        contentItem: ColumnLayout {
            spacing: 8
            // Every text fills the width and wraps or elides, so none widens the popover.
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 12; Layout.rightMargin: 12; Layout.topMargin: 8
                elide: Text.ElideRight
                text: entry.retries.heading
                font.pixelSize: 14; font.weight: Font.DemiBold
                color: Theme.primaryInk
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 12; Layout.rightMargin: 12
                wrapMode: Text.WordWrap
                text: "Записи сохранены на этом компьютере."
                font.pixelSize: 11
                color: Theme.secondaryInk
            }
            // Which go by themselves, and why the others wait for a press.
            Text {
                objectName: "retriesWhy"
                visible: text !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 12; Layout.rightMargin: 12
                wrapMode: Text.WordWrap
                text: entry.retries.why
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                font.pixelSize: 11
                color: Theme.secondaryInk
            }
            Text {
                visible: entry.retries.statusText !== ""
                Layout.fillWidth: true
                Layout.margins: 12
                wrapMode: Text.WordWrap
                text: entry.retries.statusText
                font.pixelSize: 12
                color: Theme.secondaryInk
            }
            ListView {
                id: list
                objectName: "retriesList"
                visible: entry.retries.statusText === ""
                Layout.fillWidth: true
                Layout.preferredHeight: entry.retries.listHeight
                clip: true
                spacing: 2
                model: entry.retries
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: PopoverRow {
                    id: draftRow
                    required property int index
                    required property string title
                    required property string detail
                    width: list.width
                    enabled: entry.retries.rowsEnabled
                    HoverTip { text: "Повторить обработку этой записи" }
                    Accessible.name: draftRow.title + ", " + draftRow.detail
                    Accessible.description: "Повторить обработку этой записи"
                    onClicked: entry.retries.retry(index)
                    contentItem: RowLayout {
                        ColumnLayout {
                            spacing: 3
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                text: draftRow.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 13
                                color: Theme.primaryInk
                            }
                            Text {
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                text: draftRow.detail
                                font.pixelSize: 11
                                color: Theme.secondaryInk
                            }
                        }
                        SymbolIcon { Layout.preferredWidth: 14; Layout.preferredHeight: 14; symbol: "arrow.clockwise"; color: Theme.accentGreen }
                    }
                }
            }
            Rectangle {
                visible: list.visible
                Layout.fillWidth: true
                Layout.leftMargin: 6; Layout.rightMargin: 6
                implicitHeight: 1
                color: Theme.cardBorder
            }
            PillButton {
                objectName: "retryAll"
                visible: list.visible
                Layout.fillWidth: true
                Layout.leftMargin: 6; Layout.rightMargin: 6; Layout.bottomMargin: 4
                prominent: true
                symbol: "arrow.clockwise"
                text: entry.retries.retryAllTitle
                enabled: entry.retries.retryAllEnabled
                onClicked: entry.retries.retryAll()
            }
        }
    }
}
