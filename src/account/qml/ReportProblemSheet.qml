// The report-a-problem sheet: topic, message, up to three screenshots (chosen or dropped) and
// the diagnostics toggle, then a confirmation. Each opening starts a fresh draft; a change of
// the signed-in account closes it.
//
//   ReportProblemSheet { id: report; profile: workspace.profile }   report.open()
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Settings
import Vesko.Account

Popup {
    id: sheet
    objectName: "ReportProblemSheet"
    property ProfileManager profile
    // The draft of the current opening.
    property ReportProblemModel report: null
    readonly property bool sent: report !== null && report.didSend

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    width: 560
    height: sent ? 300 : 660
    padding: 24
    closePolicy: report !== null && report.isSubmitting ? Popup.NoAutoClose : Popup.CloseOnEscape
    background: Rectangle { radius: 14; color: Theme.workspaceBackground; border.color: Theme.cardBorder }

    // A fresh draft at each opening; the last one stays until then, so nothing bound to it
    // ever reads a null draft while the sheet closes.
    onAboutToShow: {
        const previous = report
        report = draft.createObject(sheet, { profile: sheet.profile })
        if (previous)
            previous.destroy()
    }

    Component {
        id: draft
        ReportProblemModel { onDismissRequested: sheet.close() }
    }

    // The message is what the sheet is for: it opens with the focus there.
    onOpened: if (contentItem.item && contentItem.item.firstField) contentItem.item.firstField.forceActiveFocus(Qt.PopupFocusReason)

    contentItem: Loader {
        active: sheet.report !== null
        sourceComponent: sheet.sent ? confirmation : form
    }

    Component {
        id: confirmation
        ColumnLayout {
            spacing: 20
            Text {
                text: "Сообщение отправлено"
                textFormat: Text.PlainText
                font: Theme.titleFont
                color: Theme.primaryInk
                // A screen reader announces the outcome of the sending.
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: "Мы свяжемся с тобой по email, если потребуется дополнительная информация."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.secondaryInk
            }
            ActionButton { objectName: "reportClose"; text: "Закрыть"; primary: true; onClicked: sheet.close() }
            Item { Layout.fillHeight: true }
        }
    }

    Component {
        id: form
        ColumnLayout {
            id: page
            readonly property ReportProblemModel report: sheet.report
            readonly property Item firstField: editor
            spacing: 20
            Text { text: "Обратная связь"; textFormat: Text.PlainText; font: Theme.titleFont; color: Theme.primaryInk }

            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                enabled: !page.report.isSubmitting
                contentWidth: availableWidth
                Column {
                    width: parent.width - 2
                    spacing: 20

                    SettingsGroup {
                        width: parent.width
                        title: "Обращение"
                        SettingsRow {
                            title: "Тема"
                            controlWidth: 190
                            control: SettingsPicker {
                                objectName: "reportCategory"
                                title: "Тема обращения"
                                options: page.report.categoryTitles.map((t, i) => ({ value: i, title: t }))
                                selection: page.report.categoryIndex
                                missingSelectionTitle: "Не выбрано"
                                onChosen: (value) => page.report.categoryIndex = value
                            }
                        }
                        SettingsDivider {}
                        InputArea {
                            id: editor
                            objectName: "reportMessage"
                            boxed: false
                            width: parent.width
                            height: Math.max(120, implicitHeight)
                            padding: 12
                            textFormat: TextEdit.PlainText
                            font.pixelSize: 14
                            placeholderText: "Опиши проблему или идею"
                            Accessible.name: "Сообщение"
                            text: page.report.message
                            onTextChanged: if (text !== page.report.message) page.report.message = text
                        }
                    }

                    SettingsGroup {
                        width: parent.width
                        title: "Скриншоты · необязательно"
                        Item {
                            width: parent.width
                            height: shots.implicitHeight + 32
                            DropArea {
                                anchors.fill: parent
                                onDropped: (drop) => {
                                    drop.accepted = page.report.dropImages(drop.urls)
                                }
                            }
                            Column {
                                id: shots
                                x: 16; y: 16
                                width: parent.width - 32
                                spacing: 12
                                Row {
                                    visible: page.report.screenshotCount > 0
                                    spacing: 12
                                    Repeater {
                                        model: page.report.screenshotSources
                                        Column {
                                            id: thumb
                                            required property string modelData
                                            required property int index
                                            spacing: 6
                                            Rectangle {
                                                width: 100; height: 70; radius: 8
                                                color: Theme.controlFill
                                                Image {
                                                    anchors.fill: parent
                                                    anchors.margins: 2
                                                    source: thumb.modelData
                                                    fillMode: Image.PreserveAspectFit
                                                }
                                            }
                                            SymbolButton {
                                                objectName: "removeScreenshot" + thumb.index
                                                anchors.horizontalCenter: parent.horizontalCenter
                                                text: "Убрать"
                                                font.pixelSize: 12
                                                color: Theme.accentInk
                                                Accessible.name: "Убрать скриншот " + (thumb.index + 1)
                                                onClicked: page.report.removeScreenshot(thumb.index)
                                            }
                                        }
                                    }
                                }
                                ActionButton {
                                    objectName: "addImages"
                                    text: "Добавить изображения"
                                    enabled: page.report.canAddImages
                                    onClicked: page.choosePictures()
                                }
                                SettingsNote { text: "До 3 изображений, не больше 10 МБ каждое. Можно перетащить файлы сюда." }
                            }
                        }
                    }

                    SettingsGroup {
                        width: parent.width
                        title: "Диагностика"
                        SettingsToggleRow {
                            objectName: "includeDiagnostics"
                            title: "Приложить диагностику"
                            detail: "Логи и отчёты о сбоях помогут найти причину."
                            checked: page.report.includeDiagnostics
                            onToggled: (on) => page.report.includeDiagnostics = on
                        }
                    }
                }
            }

            SettingsNote {
                objectName: "reportError"
                Layout.fillWidth: true
                visible: page.report.errorText.length > 0
                error: true
                text: page.report.errorText
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Spinner { visible: page.report.isSubmitting; running: visible; implicitWidth: 18; implicitHeight: 18 }
                Text {
                    objectName: "lengthHint"
                    visible: !page.report.isSubmitting
                    text: page.report.lengthHint
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.secondaryInk
                }
                Item { Layout.fillWidth: true }
                ActionButton {
                    objectName: "reportCancel"
                    text: "Отмена"
                    enabled: !page.report.isSubmitting
                    onClicked: sheet.close()
                }
                ActionButton {
                    objectName: "reportSend"
                    text: "Отправить"
                    primary: true
                    enabled: page.report.canSubmit
                    onClicked: page.report.submit()
                }
            }
            Shortcut {
                sequences: ["Ctrl+Return", "Ctrl+Enter"]
                enabled: page.report.canSubmit
                onActivated: page.report.submit()
            }

            // The dialog keeps the folder it was last in: each opening starts in Pictures. Qt's
            // own dialog takes the folder only once it is open.
            function choosePictures() {
                picker.currentFolder = page.report.imageFolder
                picker.open()
                picker.currentFolder = page.report.imageFolder
            }
            FileDialog {
                id: picker
                title: "Добавить изображения"
                fileMode: FileDialog.OpenFiles
                nameFilters: ["Изображения (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.tif *.tiff)"]
                onAccepted: page.report.addImages(selectedFiles)
            }
        }
    }
}
