// The bell of the statistics page's header with its unread dot, and the popover below it: the
// in-app notifications with their unread marks, the empty state, and "Прочитать все". A tap
// on a row marks it read; a daily summary closes the popover and then opens its sheet.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Statistics

ToolbarIconButton {
    id: bell
    required property StatisticsWorkspaceModel page
    readonly property NotificationListModel list: page.notifications
    objectName: "notificationsButton"
    symbol: "bell"
    accent: true
    symbolSize: 16
    font.weight: Font.Medium
    Accessible.name: "Уведомления"
    HoverTip { text: "Уведомления"; shown: parent.hovered && !popover.visible }
    onClicked: page.notificationsShown = !page.notificationsShown

    // The unread mark: 5 px at the bell's top-trailing corner, 3 right and 2 up; never a number.
    Rectangle {
        objectName: "unreadDot"
        visible: bell.list.unreadCount > 0
        width: 5; height: 5; radius: 2.5
        x: (bell.width + bell.symbolSize) / 2 - width + 3
        y: (bell.height - bell.symbolSize) / 2 - 2
        color: Theme.warmOrange
    }

    T.Popup {
        id: popover
        objectName: "notificationsPopover"
        parent: bell
        y: bell.height + 6
        x: Math.round((bell.width - width) / 2)
        width: 350
        implicitHeight: contentItem.implicitHeight
        padding: 0
        margins: 8 // keeps the popover inside the window
        focus: true
        visible: bell.page.notificationsShown
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
        onClosed: bell.page.notificationsShown = false
        background: Rectangle { color: Theme.popoverBackground; radius: 10; border.color: Theme.cardBorder; border.width: 1 }

        contentItem: ColumnLayout {
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 18; Layout.rightMargin: 10; Layout.topMargin: 8; Layout.bottomMargin: 8
                spacing: 10
                Text { text: "Уведомления"; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.primaryInk }
                Rectangle {
                    objectName: "unreadPill"
                    visible: bell.list.unreadCount > 0
                    implicitWidth: pill.implicitWidth + 14; implicitHeight: pill.implicitHeight + 6
                    radius: height / 2
                    color: Theme.accentSoft
                    Text { id: pill; anchors.centerIn: parent; text: bell.list.unreadText; textFormat: Text.PlainText; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.accentInk }
                }
                Item { Layout.fillWidth: true }
                ToolbarIconButton {
                    symbol: "xmark"; symbolSize: 12; font.weight: Font.Medium
                    Accessible.name: "Закрыть уведомления"
                    onClicked: bell.page.notificationsShown = false
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.cardBorder; opacity: 0.6 }

            ColumnLayout {
                objectName: "notificationsEmpty"
                visible: bell.list.count === 0
                Layout.fillWidth: true
                Layout.leftMargin: 32; Layout.rightMargin: 32; Layout.topMargin: 28; Layout.bottomMargin: 28
                spacing: 10
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 54; implicitHeight: 54; radius: 16
                    color: Theme.accentSoft
                    SymbolIcon { anchors.centerIn: parent; width: 25; height: 25; symbol: "bell.badge"; color: Theme.accentInk }
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Пока нет уведомлений"; font.pixelSize: 14; font.weight: Font.Medium; color: Theme.primaryInk
                    Accessible.role: Accessible.StaticText; Accessible.name: text
                }
                Text {
                    Layout.fillWidth: true
                    Accessible.role: Accessible.StaticText; Accessible.name: text
                    text: "Здесь появятся новости Vesko."
                    font.pixelSize: 12; color: Theme.secondaryInk
                    horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                }
            }

            ListView {
                id: rows
                objectName: "notificationsList"
                visible: bell.list.count > 0
                Layout.fillWidth: true
                Layout.preferredHeight: bell.list.listHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: bell.list
                ScrollBar.vertical: ScrollBar { policy: rows.contentHeight > rows.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
                delegate: Column {
                    id: entry
                    required property int index
                    required property string notificationId
                    required property string title
                    required property string body
                    required property string symbol
                    required property string dateLabel
                    required property bool isRead
                    required property bool hasSummary
                    required property bool isLast
                    width: ListView.view.width
                    T.AbstractButton {
                        id: row
                        objectName: "notificationRow"
                        width: parent.width
                        implicitHeight: implicitContentHeight + topPadding + bottomPadding
                        hoverEnabled: true
                        padding: 16
                        Accessible.name: entry.title
                        Accessible.description: entry.body
                        onClicked: bell.list.activate(entry.index)
                        SymbolEffect { id: press; active: row.down }
                        background: Rectangle { color: row.hovered || row.down ? Theme.accentSoft : "transparent" }
                        contentItem: RowLayout {
                            spacing: 12
                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                implicitWidth: 32; implicitHeight: 32; radius: 10
                                color: Theme.accentSoft
                                ButtonLabel {
                                    anchors.centerIn: parent
                                    symbol: entry.symbol; symbolSize: 14
                                    color: Theme.accentInk
                                    bounces: press.count
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                spacing: 5
                                Text {
                                    objectName: "notificationTitle"
                                    Layout.fillWidth: true
                                    text: entry.title; textFormat: Text.PlainText; wrapMode: Text.Wrap
                                    font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.primaryInk
                                }
                                Text {
                                    Layout.fillWidth: true
                                    visible: entry.body !== ""
                                    text: entry.body; textFormat: Text.PlainText; wrapMode: Text.Wrap
                                    maximumLineCount: 3; elide: Text.ElideRight
                                    font.pixelSize: 12; color: Theme.secondaryInk
                                }
                                Row {
                                    visible: entry.dateLabel !== "" || entry.hasSummary
                                    spacing: 8
                                    Text { visible: entry.dateLabel !== ""; text: entry.dateLabel; textFormat: Text.PlainText; font.pixelSize: 11; color: Theme.secondaryInk }
                                    Text { visible: entry.hasSummary; text: "Подробнее"; font.pixelSize: 11; color: Theme.accentInk }
                                }
                            }
                            Rectangle {
                                objectName: "rowUnreadMark"
                                Layout.alignment: Qt.AlignTop
                                Layout.topMargin: 5
                                visible: !entry.isRead
                                implicitWidth: 5; implicitHeight: 5; radius: 2.5
                                color: Theme.accentGreen
                            }
                        }
                    }
                    Rectangle {
                        visible: !entry.isLast
                        x: 60; width: parent.width - 60; height: 1
                        color: Theme.cardBorder; opacity: 0.5
                    }
                }
            }

            Rectangle { visible: bell.list.unreadCount > 0; Layout.fillWidth: true; implicitHeight: 1; color: Theme.cardBorder; opacity: 0.6 }
            T.Button {
                id: readAll
                objectName: "markAllRead"
                visible: bell.list.unreadCount > 0
                Layout.alignment: Qt.AlignHCenter
                padding: 15
                implicitWidth: implicitContentWidth + leftPadding + rightPadding
                implicitHeight: implicitContentHeight + topPadding + bottomPadding
                text: "Прочитать все"
                font.pixelSize: 12; font.weight: Font.DemiBold
                contentItem: Text { text: readAll.text; font: readAll.font; color: Theme.accentInk; opacity: readAll.down ? 0.6 : 1 }
                background: Item {}
                onClicked: bell.list.markAllRead()
            }
        }
    }
}
