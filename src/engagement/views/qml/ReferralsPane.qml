// "Друзья и бонусы": the invitation programme of the account. Without a snapshot a loading or
// failure line; with one the code with its copy and invite actions, the used invitations, the
// rules on request and the invited friends; then the error note and "Обновить".
//
//   ReferralsPane { width: 600; pane: workspace.referrals }
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Vesko.Controls
import Vesko.Settings
import Vesko.Engagement

Column {
    id: root
    required property ReferralsPaneModel pane
    readonly property var easeOut: [0, 0, 0.58, 1, 1, 1]
    spacing: 24

    // Built ahead of time with the other sections: the refresh waits until the pane is in view.
    Component.onCompleted: if (visible) pane.shown()
    onVisibleChanged: if (visible) pane.shown()
    Connections {
        target: Qt.application
        function onStateChanged() { if (Qt.application.state === Qt.ApplicationActive && root.visible) root.pane.refresh() }
    }

    // --- without a snapshot --------------------------------------------------------------------
    SettingsGroup {
        objectName: "referralsLoading"
        visible: !root.pane.hasSnapshot
        width: root.width
        title: "Приглашения"
        Row {
            x: 16
            width: parent.width - 32
            height: implicitHeight + 32
            topPadding: 16
            spacing: 12
            Spinner { visible: root.pane.refreshing; running: visible; width: 16; height: 16 }
            SettingsNote {
                width: parent.width - (root.pane.refreshing ? 28 : 0)
                text: root.pane.loadingText
            }
        }
    }

    // --- the invitations ----------------------------------------------------------------------
    SettingsGroup {
        objectName: "referralsInvitations"
        visible: root.pane.hasSnapshot
        width: root.width
        title: "Приглашения"
        Item {
            width: parent.width
            height: rules.implicitHeight + 36
            ActionButton {
                id: rules
                objectName: "referralsRules"
                x: 18; y: 18
                text: root.pane.rulesButtonText
                onClicked: root.pane.toggleRules()
            }
        }
        SettingsDivider { visible: root.pane.paused }
        Item {
            visible: root.pane.paused
            width: parent.width
            height: pausedNote.implicitHeight + 32
            SettingsNote { id: pausedNote; x: 16; y: 16; width: parent.width - 32; text: "Новые приглашения пока приостановлены." }
        }
        SettingsDivider { visible: root.pane.allUsed }
        Item {
            visible: root.pane.allUsed
            width: parent.width
            height: usedNote.implicitHeight + 32
            SettingsNote { id: usedNote; x: 16; y: 16; width: parent.width - 32; text: "Все приглашения использованы." }
        }
        SettingsDivider { visible: root.pane.showsCode }
        Loader {
            width: parent.width
            active: root.pane.showsCode
            visible: active
            sourceComponent: codeRow
        }
        SettingsDivider {}
        SettingsValueRow {
            objectName: "referralsUsed"
            width: parent.width
            title: "Использовано приглашений"
            value: root.pane.usedText
        }
    }

    // --- the rules ----------------------------------------------------------------------------
    SettingsGroup {
        id: rulesGroup
        objectName: "referralsRulesGroup"
        visible: root.pane.hasSnapshot && (root.pane.showRules || fade.running)
        width: root.width
        title: "Правила"
        opacity: root.pane.showRules ? 1 : 0
        transform: Translate { y: root.pane.showRules || Theme.reduceMotion ? 0 : -6; Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut } } }
        Behavior on opacity { NumberAnimation { id: fade; duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: root.easeOut } }
        Repeater {
            model: [
                { title: "Пригласи друга", note: "Друг вводит твой код, когда регистрируется в Vesko." },
                { title: "Друг диктует", note: "Считаем диктовки через интернет и на устройстве, кроме режима «Только на этом устройстве»." },
                { title: root.pane.totalRuleTitle, note: "Каждый друг учитывается один раз." }
            ]
            delegate: Column {
                required property var modelData
                required property int index
                width: rulesGroup.width
                SettingsDivider { visible: index > 0 }
                Column {
                    x: 16
                    width: parent.width - 32
                    topPadding: 16
                    bottomPadding: 16
                    spacing: 8
                    Text {
                        width: parent.width
                        text: modelData.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: Theme.primaryInk
                    }
                    SettingsNote { width: parent.width; text: modelData.note }
                }
            }
        }
    }

    // --- the friends --------------------------------------------------------------------------
    SettingsGroup {
        objectName: "referralsFriends"
        visible: root.pane.hasSnapshot
        width: root.width
        title: "Приглашённые друзья"
        Item {
            visible: friendRows.count === 0
            width: parent.width
            height: visible ? emptyNote.implicitHeight + 32 : 0
            SettingsNote {
                id: emptyNote
                x: 16; y: 16
                width: parent.width - 32
                text: "Когда друг введёт твой код при регистрации, здесь появится его прогресс."
            }
        }
        Repeater {
            id: friendRows
            model: root.pane.friends
            delegate: Column {
                required property string title
                required property string detail
                required property string status
                required property bool last
                width: parent ? parent.width : 0
                SettingsRow {
                    width: parent.width
                    title: parent.title
                    detail: parent.detail
                    controlWidth: 190
                    control: Text {
                        text: status
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignRight
                        font.pixelSize: 12
                        color: Theme.secondaryInk
                    }
                }
                SettingsDivider { visible: !last }
            }
        }
    }

    SettingsNote {
        objectName: "referralsError"
        visible: text !== ""
        width: root.width
        error: true
        text: root.pane.errorText
    }

    SettingsNote {
        objectName: "referralsCardSaveError"
        visible: text !== ""
        width: root.width
        error: true
        text: root.pane.inviteCardSaveError
    }

    Item {
        width: root.width
        height: refreshButton.implicitHeight
        Row {
            anchors.right: parent.right
            spacing: 10
            Spinner {
                visible: root.pane.refreshing
                running: visible
                width: 16; height: 16
                anchors.verticalCenter: parent.verticalCenter
            }
            ActionButton {
                id: refreshButton
                objectName: "referralsRefresh"
                text: "Обновить"
                enabled: !root.pane.refreshing
                onClicked: root.pane.refresh()
            }
        }
    }

    // --- the code row, with its two arrangements of actions ------------------------------------
    Component {
        id: codeRow
        Item {
            id: row
            implicitHeight: Math.max(30, codeColumn.implicitHeight, labelled.implicitHeight) + 20
            readonly property real room: width - 32 - codeColumn.implicitWidth - 8
            readonly property bool iconsOnly: labelled.implicitWidth > room

            Column {
                id: codeColumn
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Text { text: "Твой код"; textFormat: Text.PlainText; font.pixelSize: 14; color: Theme.primaryInk }
                TextEdit {
                    objectName: "referralsCode"
                    text: root.pane.code
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    font.pixelSize: 12
                    color: Theme.secondaryInk
                }
            }
            Row {
                id: labelled
                visible: !row.iconsOnly
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                ActionButton {
                    objectName: "referralsCopy"
                    text: root.pane.copyText
                    HoverTip { text: root.pane.copyTooltip }
                    Accessible.name: root.pane.copyTooltip
                    onClicked: root.pane.copyCode()
                }
                ActionButton {
                    id: inviteLabelled
                    objectName: "referralsInvite"
                    visible: root.pane.canShare
                    primary: true
                    text: "Пригласить друга"
                    symbol: "square.and.arrow.up"
                    HoverTip { text: "Пригласить друга" }
                    onClicked: shareMenu.popup(inviteLabelled, 0, inviteLabelled.height)
                }
            }
            Row {
                visible: row.iconsOnly
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                ActionButton {
                    symbol: root.pane.copiedCode ? "checkmark" : "doc.on.doc"
                    HoverTip { text: root.pane.copyTooltip }
                    Accessible.name: root.pane.copyTooltip
                    onClicked: root.pane.copyCode()
                }
                ActionButton {
                    id: inviteIcon
                    visible: root.pane.canShare
                    primary: true
                    symbol: "square.and.arrow.up"
                    HoverTip { text: "Пригласить друга" }
                    Accessible.name: "Пригласить друга"
                    onClicked: shareMenu.popup(inviteIcon, 0, inviteIcon.height)
                }
            }

            // The desktop has no share picker: the invitation goes to the clipboard, the card to a file.
            PopoverMenu {
                id: shareMenu
                PopoverMenuItem { text: "Скопировать приглашение"; symbol: "doc.on.doc"; onTriggered: root.pane.copyShareText() }
                PopoverMenuItem {
                    text: "Сохранить открытку…"
                    symbol: "arrow.down.doc"
                    enabled: root.pane.inviteCard.toString() !== ""
                    onTriggered: saveDialog.open()
                }
            }
            FileDialog {
                id: saveDialog
                fileMode: FileDialog.SaveFile
                acceptLabel: "Сохранить"
                currentFolder: root.pane.inviteCardSaveFolder
                currentFile: root.pane.inviteCardSaveURL
                nameFilters: ["PNG (*.png)"]
                onAccepted: root.pane.saveInviteCard(selectedFile)
            }

            // The card is rendered once per code, off screen, in the light look.
            InviteCard {
                id: card
                x: -width - 100
                visible: true
                code: root.pane.code
                onCodeChanged: if (drawn) Qt.callLater(render)
                onDrawnChanged: if (drawn) Qt.callLater(render)
                function render() {
                    const forCode = code
                    if (forCode === "")
                        return
                    card.grabToImage(function(result) {
                        root.pane.inviteCardRendered(forCode, result.saveToFile(root.pane.inviteCardPath))
                    }, Qt.size(1200, 630))
                }
            }
        }
    }
}
