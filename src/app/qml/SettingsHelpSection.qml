// The "Справка" section: nine topics, each opening its article sheet, and the support rows.
// Every text, link and navigation is the help model's; the articles are built when opened, so
// they name the current hotkey and recording mode.
import QtQuick
import QtQuick.Templates as T
import Vesko.Controls
import Vesko.Account
import Vesko.Settings
import Vesko.App

Column {
    id: root
    required property SettingsWorkspaceModel workspace
    readonly property HelpContentModel help: workspace.help
    property string selectedTopic
    spacing: 24

    // The page stays built when another section is chosen (an article's "Открыть" does that):
    // its sheets close with it.
    onVisibleChanged: if (!visible) { article.close(); support.close() }

    function openTopic(topic) {
        root.selectedTopic = topic
        article.open()
    }

    SettingsNote { width: root.width; text: "Как диктовать на компьютере, настроить Vesko и решить частые проблемы." }

    SettingsGroup {
        width: root.width
        title: "Работа с Vesko"
        Repeater {
            model: root.help
            delegate: Column {
                id: topicRow
                required property string topic
                required property string title
                required property string symbol
                required property bool last
                width: parent ? parent.width : 0
                T.AbstractButton {
                    id: topicButton
                    objectName: "mac-help-" + topicRow.topic
                    width: parent.width
                    implicitHeight: 24 + 32
                    hoverEnabled: true
                    Accessible.name: topicRow.title
                    onClicked: root.openTopic(topicRow.topic)
                    background: Rectangle {
                        color: topicButton.down ? Theme.controlFill : "transparent"
                        radius: 12
                        FocusRing { control: topicButton; shapeRadius: 12; outset: 0 }
                    }
                    contentItem: Item {
                        SymbolIcon {
                            x: 16
                            width: 24
                            height: 17
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: topicRow.symbol
                            color: Theme.secondaryInk
                        }
                        Text {
                            x: 16 + 24 + 12
                            width: parent.width - x - 16 - 11 - 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: topicRow.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: Theme.primaryInk
                        }
                        SymbolIcon {
                            anchors.right: parent.right
                            anchors.rightMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: 11
                            height: 11
                            symbol: "chevron.right"
                            color: Theme.secondaryInk
                        }
                    }
                }
                SettingsDivider { visible: !topicRow.last }
            }
        }
    }

    SettingsGroup {
        width: root.width
        title: "Нужна помощь?"
        SettingsRow {
            title: "Инструкции Vesko"
            detail: "Подробные инструкции по использованию приложения."
            controlWidth: 190
            control: ActionButton { objectName: "helpInstructions"; text: "Открыть"; onClicked: root.workspace.openLink(root.help.instructionsURL) }
        }
        SettingsDivider {}
        SettingsRow {
            title: "Связаться с поддержкой"
            detail: "Опиши проблему или поделись идеей — мы ответим."
            controlWidth: 190
            control: ActionButton {
                objectName: "helpSupport"
                text: root.help.signedIn ? "Обратная связь" : "Написать нам"
                onClicked: root.help.signedIn ? support.open() : root.workspace.openLink(root.help.supportMailURL)
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: "Присоединяйся к нам в Telegram"
            controlWidth: 190
            control: ActionButton { objectName: "helpCommunity"; text: "Открыть"; onClicked: root.workspace.openLink(root.help.communityURL) }
        }
    }

    HelpArticleSheet {
        id: article
        objectName: "helpArticle"
        title: root.help.articleTitle(root.selectedTopic)
        sections: article.opened || article.visible ? root.help.articleSections(root.selectedTopic) : []
        openTitle: root.help.openSettingsTitle(root.selectedTopic)
        onOpenSettings: root.help.openSettings(root.selectedTopic)
        onClosed: root.selectedTopic = ""
    }
    ReportProblemSheet { id: support; profile: root.workspace.profile }
}
