// The settings page "Стиль и шаблоны": the style per application category, rules for single
// applications and sites, and the voice snippets. Every change is stored at once.
import QtQuick
import Vesko.Controls
import QtQuick.Controls
import QtQuick.Layouts

ScrollView {
    id: page
    required property QtObject workspace

    contentWidth: availableWidth

    component Group: ColumnLayout {
        property alias title: heading.text
        default property alias content: body.data
        Layout.fillWidth: true
        spacing: 8
        Label { id: heading; font.weight: Font.DemiBold; font.pixelSize: 15 }
        Frame {
            Layout.fillWidth: true
            padding: 0
            ColumnLayout { id: body; anchors.left: parent.left; anchors.right: parent.right; spacing: 0 }
        }
    }
    component Note: Label {
        opacity: 0.7; wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    ColumnLayout {
        width: page.availableWidth
        spacing: 24

        Group {
            objectName: "categories"
            title: qsTr("Оформление по типу приложения")
            Note {
                Layout.margins: 16
                text: qsTr("Заглавные буквы и конечная точка настраиваются на этом компьютере. Эти правила работают без интернета и не переписывают содержание.")
            }
            Repeater {
                model: page.workspace.categories
                StylePicker {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.leftMargin: 16; Layout.rightMargin: 16; Layout.bottomMargin: 8
                    title: modelData.title
                    options: page.workspace.styleTitles
                    selection: modelData.style
                    onChosen: style => page.workspace.setCategoryStyle(modelData.category, style)
                }
            }
        }

        Group {
            objectName: "rules"
            title: qsTr("Отдельные приложения и сайты")
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 16
                Note { text: qsTr("Отдельное правило имеет приоритет перед типом приложения.") }
                Button { objectName: "addApplication"; text: qsTr("Добавить приложение"); onClicked: chooser.open() }
            }
            Repeater {
                model: page.workspace.rules
                RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.margins: 16
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label { text: modelData.name; font.weight: Font.Medium }
                        Label { visible: modelData.site.length > 0; text: modelData.site; font.pixelSize: 11; opacity: 0.7 }
                    }
                    StylePicker {
                        enabled: !modelData.damaged
                        title: qsTr("Оформление в ") + modelData.name
                        options: page.workspace.styleTitles
                        selection: modelData.style
                        onChosen: style => page.workspace.setRuleStyle(modelData.key, style)
                    }
                    ToolButton {
                        icon.name: "edit-delete"
                        text: "🗑"
                        enabled: !modelData.damaged
                        Accessible.name: qsTr("Удалить правило для ") + modelData.name
                        onClicked: {
                            ruleDeletion.key = modelData.key
                            ruleDeletion.message = page.workspace.ruleDeletionMessage(modelData.key)
                            ruleDeletion.open()
                        }
                    }
                }
            }
        }

        Group {
            objectName: "snippets"
            title: qsTr("Голосовые шаблоны")
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 16
                Note { text: qsTr("Скажи короткую фразу, чтобы вставить подпись, адрес или готовый ответ. Шаблоны хранятся на этом компьютере отдельно для твоего аккаунта.") }
                Button { objectName: "addSnippet"; text: qsTr("Добавить"); highlighted: true; onClicked: page.workspace.openSnippetEditor("") }
            }
            Repeater {
                model: page.workspace.snippets
                RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.margins: 16
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 5
                        Label { text: modelData.trigger; font.weight: Font.Medium }
                        Label {
                            text: modelData.text; opacity: 0.7
                            maximumLineCount: 3; elide: Text.ElideRight; wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                    }
                    ToolButton {
                        text: "✎"
                        Accessible.name: qsTr("Изменить шаблон ") + modelData.trigger
                        onClicked: page.workspace.openSnippetEditor(modelData.id)
                    }
                    ToolButton {
                        text: "🗑"
                        Accessible.name: qsTr("Удалить шаблон ") + modelData.trigger
                        onClicked: {
                            snippetDeletion.snippetId = modelData.id
                            snippetDeletion.message = modelData.trigger
                            snippetDeletion.open()
                        }
                    }
                }
            }
            Note {
                objectName: "snippetExample"
                visible: page.workspace.snippets.length === 0
                Layout.margins: 16
                text: qsTr("Например: «моя подпись» → твоё имя и контакты.")
            }
        }

        Label {
            objectName: "error"
            visible: page.workspace.error.length > 0
            text: page.workspace.error
            color: Theme.destructiveInk; wrapMode: Text.Wrap; Layout.fillWidth: true
        }
    }

    // Linux has no application bundles to pick: the installed desktop applications are offered.
    Dialog {
        id: chooser
        title: qsTr("Приложение для отдельного правила")
        modal: true
        anchors.centerIn: parent
        width: 420; height: 420
        standardButtons: Dialog.Cancel
        ListView {
            id: applications
            anchors.fill: parent
            clip: true
            model: chooser.opened ? page.workspace.installedApplications() : []
            delegate: ItemDelegate {
                required property var modelData
                width: applications.width
                text: modelData.name
                onClicked: {
                    chooser.close()
                    page.workspace.chooseApplication(modelData.id)
                }
            }
        }
    }

    Popup {
        id: ruleSheet
        modal: true
        anchors.centerIn: parent
        padding: 0
        visible: page.workspace.ruleEditor !== null
        onClosed: page.workspace.closeRuleEditor()
        contentItem: Loader {
            active: page.workspace.ruleEditor !== null
            sourceComponent: RuleEditor {
                editorModel: page.workspace.ruleEditor
                styleTitles: page.workspace.styleTitles
                onFinished: page.workspace.closeRuleEditor()
            }
        }
    }

    Popup {
        id: snippetSheet
        modal: true
        anchors.centerIn: parent
        padding: 0
        visible: page.workspace.snippetEditor !== null
        onClosed: page.workspace.closeSnippetEditor()
        contentItem: Loader {
            active: page.workspace.snippetEditor !== null
            sourceComponent: SnippetEditor {
                editorModel: page.workspace.snippetEditor
                onFinished: page.workspace.closeSnippetEditor()
            }
        }
    }

    ConfirmationSheet {
        id: ruleDeletion
        property string key
        title: qsTr("Удалить правило?")
        actionTitle: qsTr("Удалить")
        destructive: true
        onConfirmed: page.workspace.deleteRule(key)
    }
    ConfirmationSheet {
        id: snippetDeletion
        property string snippetId
        title: qsTr("Удалить шаблон?")
        actionTitle: qsTr("Удалить")
        destructive: true
        onConfirmed: page.workspace.deleteSnippet(snippetId)
    }
}
