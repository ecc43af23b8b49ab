// "Стиль и шаблоны": the style per application category, rules for single applications and
// sites, and the voice snippets, as groups of the settings kit. Every change is stored at once.
// The settings place it as the last block of the dictation section, which scrolls it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Settings

Column {
    id: page
    required property QtObject workspace
    readonly property var styleOptions: {
        const titles = workspace.styleTitles
        const options = []
        for (let style = 0; style < titles.length; ++style)
            options.push({ value: style, title: titles[style] })
        return options
    }
    spacing: 24

    // A note with 16 points around it, beside the buttons it holds, on the right.
    component Header: Item {
        id: header
        property alias text: note.text
        default property alias trailing: slot.data
        width: parent ? parent.width : 0
        implicitHeight: Math.max(note.implicitHeight, slot.height) + 32
        SettingsNote {
            id: note
            x: 16
            width: header.width - 32 - (slot.width > 0 ? slot.width + 16 : 0)
            anchors.verticalCenter: parent.verticalCenter
            font.pixelSize: 13
        }
        Row {
            id: slot
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    SettingsGroup {
        objectName: "categories"
        width: page.width
        title: qsTr("Оформление по типу приложения")
        Header { text: qsTr("Заглавные буквы и конечная точка настраиваются на этом компьютере. Эти правила работают без интернета и не переписывают содержание.") }
        Repeater {
            model: page.workspace.categories
            delegate: Column {
                required property var modelData
                width: parent ? parent.width : 0
                SettingsDivider {}
                SettingsRow {
                    width: parent.width
                    title: modelData.title
                    controlWidth: 190
                    control: SettingsPicker {
                        title: modelData.title
                        options: page.styleOptions
                        selection: modelData.style
                        onChosen: (style) => page.workspace.setCategoryStyle(modelData.category, style)
                    }
                }
            }
        }
    }

    SettingsGroup {
        objectName: "rules"
        width: page.width
        title: qsTr("Отдельные приложения и сайты")
        Header {
            text: qsTr("Отдельное правило имеет приоритет перед типом приложения.")
            ActionButton { objectName: "addApplication"; text: qsTr("Добавить приложение"); onClicked: chooser.open() }
        }
        Repeater {
            model: page.workspace.rules
            delegate: Column {
                id: rule
                required property var modelData
                width: parent ? parent.width : 0
                SettingsDivider {}
                Item {
                    width: parent.width
                    height: Math.max(names.implicitHeight, 32) + 32
                    Column {
                        id: names
                        x: 16
                        width: parent.width - 32 - 190 - 12 - 28 - 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text {
                            width: parent.width
                            text: rule.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: Theme.primaryInk
                        }
                        Text {
                            width: parent.width
                            visible: rule.modelData.site.length > 0
                            text: rule.modelData.site
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: Theme.secondaryInk
                        }
                    }
                    SettingsPicker {
                        width: 190
                        anchors.right: remove.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        enabled: !rule.modelData.damaged
                        title: qsTr("Оформление в ") + rule.modelData.name
                        options: page.styleOptions
                        selection: rule.modelData.style
                        onChosen: (style) => page.workspace.setRuleStyle(rule.modelData.key, style)
                    }
                    SymbolButton {
                        id: remove
                        width: 28
                        height: 28
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "trash"
                        color: Theme.secondaryInk
                        enabled: !rule.modelData.damaged
                        Accessible.name: qsTr("Удалить правило для ") + rule.modelData.name
                        onClicked: {
                            ruleDeletion.key = rule.modelData.key
                            ruleDeletion.message = page.workspace.ruleDeletionMessage(rule.modelData.key)
                            ruleDeletion.open()
                        }
                    }
                }
            }
        }
    }

    SettingsGroup {
        objectName: "snippets"
        width: page.width
        title: qsTr("Голосовые шаблоны")
        Header {
            text: qsTr("Скажи короткую фразу, чтобы вставить подпись, адрес или готовый ответ. Шаблоны хранятся на этом компьютере отдельно для твоего аккаунта.")
            ActionButton { objectName: "addSnippet"; text: qsTr("Добавить"); primary: true; onClicked: page.workspace.openSnippetEditor("") }
        }
        Repeater {
            model: page.workspace.snippets
            delegate: Column {
                id: snippet
                required property var modelData
                width: parent ? parent.width : 0
                SettingsDivider {}
                Item {
                    width: parent.width
                    height: texts.implicitHeight + 32
                    Column {
                        id: texts
                        x: 16
                        y: 16
                        width: parent.width - 32 - 2 * (28 + 12)
                        spacing: 5
                        Text {
                            width: parent.width
                            text: snippet.modelData.trigger
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: Theme.primaryInk
                        }
                        Text {
                            objectName: "snippetPreview"
                            width: parent.width
                            text: snippet.modelData.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: Theme.secondaryInk
                        }
                    }
                    Row {
                        y: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        spacing: 12
                        SymbolButton {
                            width: 28
                            height: 28
                            symbol: "pencil"
                            color: Theme.secondaryInk
                            Accessible.name: qsTr("Изменить шаблон ") + snippet.modelData.trigger
                            onClicked: page.workspace.openSnippetEditor(snippet.modelData.id)
                        }
                        SymbolButton {
                            width: 28
                            height: 28
                            symbol: "trash"
                            color: Theme.destructiveInk
                            Accessible.name: qsTr("Удалить шаблон ") + snippet.modelData.trigger
                            onClicked: {
                                snippetDeletion.snippetId = snippet.modelData.id
                                snippetDeletion.message = snippet.modelData.trigger
                                snippetDeletion.open()
                            }
                        }
                    }
                }
            }
        }
        SettingsDivider { visible: page.workspace.snippets.length === 0 }
        Header {
            objectName: "snippetExample"
            visible: page.workspace.snippets.length === 0
            text: qsTr("Например: «моя подпись» → твоё имя и контакты.")
        }
    }

    SettingsNote {
        objectName: "error"
        width: page.width
        visible: page.workspace.error.length > 0
        error: true
        text: page.workspace.error
    }

    // Linux has no application bundles to pick: the installed desktop applications are offered.
    Sheet {
        id: chooser
        objectName: "applicationChooser"
        width: 420
        height: 460
        contentItem: ColumnLayout {
            objectName: "applicationChooserContent"
            spacing: 14
            Text {
                text: qsTr("Приложение для отдельного правила")
                textFormat: Text.PlainText
                font.pixelSize: 19
                font.weight: Font.DemiBold
                color: Theme.primaryInk
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            ListView {
                id: applications
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 2
                model: chooser.opened ? page.workspace.installedApplications() : []
                delegate: PopoverRow {
                    required property var modelData
                    width: applications.width
                    text: modelData.name
                    onClicked: {
                        chooser.close()
                        page.workspace.chooseApplication(modelData.id)
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                ActionButton { text: qsTr("Отмена"); onClicked: chooser.close() }
            }
        }
    }

    Sheet {
        id: ruleSheet
        objectName: "ruleSheet"
        width: 500
        visible: page.workspace.ruleEditor !== null
        firstField: ruleLoader.item ? ruleLoader.item.firstField : null
        onClosed: page.workspace.closeRuleEditor()
        contentItem: Loader {
            id: ruleLoader
            active: page.workspace.ruleEditor !== null
            sourceComponent: RuleEditor {
                editorModel: page.workspace.ruleEditor
                styleTitles: page.workspace.styleTitles
                onFinished: page.workspace.closeRuleEditor()
            }
        }
    }

    Sheet {
        id: snippetSheet
        objectName: "snippetSheet"
        width: 560
        height: 470
        visible: page.workspace.snippetEditor !== null
        firstField: snippetLoader.item ? snippetLoader.item.firstField : null
        onClosed: page.workspace.closeSnippetEditor()
        contentItem: Loader {
            id: snippetLoader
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
