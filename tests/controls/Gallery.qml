// Every control of the kit in its states, for screenshots in the light and the dark scheme.
// Items that the test samples carry object names.
import QtQuick
import QtQuick.Layouts
import QtQuick.Controls
import Vesko.Controls

Rectangle {
    id: gallery
    width: 1500
    height: content.implicitHeight + 48
    color: Theme.workspaceBackground

    readonly property var states: ["rest", "hovered", "pressed", "focused", "disabled"]
    readonly property var languageOptions: [
        {value: "ru", title: "Русский"}, {value: "en", title: "Английский"}, {value: "de", title: "Немецкий"},
        {value: "fr", title: "Французский"}, {value: "es", title: "Испанский"}, {value: "it", title: "Итальянский"},
        {value: "pt", title: "Португальский"}, {value: "uk", title: "Украинский"}, {value: "pl", title: "Польский"},
        {value: "tr", title: "Турецкий"}, {value: "zh", title: "Китайский"}, {value: "ja", title: "Японский"},
        {value: "ko", title: "Корейский"}]

    component Heading: Text {
        color: Theme.secondaryInk
        font.pixelSize: 12
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
    }

    // One control in each of the five states.
    component StateRow: Row {
        id: stateRow
        property string label
        property Component control
        property real cellWidth: 170
        spacing: 12
        Text {
            width: 190; height: 52
            verticalAlignment: Text.AlignVCenter
            text: stateRow.label
            color: Theme.primaryInk
            font.pixelSize: 13
        }
        Repeater {
            model: gallery.states
            delegate: Item {
                width: stateRow.cellWidth; height: 52
                Loader {
                    anchors.centerIn: parent
                    sourceComponent: stateRow.control
                    onLoaded: {
                        item.objectName = stateRow.label + ":" + modelData
                        if (modelData === "hovered") item.hoverShown = true
                        else if (modelData === "pressed") item.down = true
                        else if (modelData === "focused") item.focusShown = true
                        else if (modelData === "disabled") item.enabled = false
                    }
                }
            }
        }
    }

    ColumnLayout {
        id: content
        x: 24; y: 24
        width: gallery.width - 48
        spacing: 14

        Heading { text: "Палитра" }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: ["accentGreen", "accentInk", "accentSoft", "workspaceBackground", "cardBackground",
                        "popoverBackground", "controlFill", "cardBorder", "raisedFill", "cardFill",
                        "destructiveInk", "destructiveFill", "deepGreen", "mutedInk", "warmOrange",
                        "primaryInk", "secondaryInk", "seekTrack", "updateDot"]
                delegate: Column {
                    spacing: 4
                    Rectangle {
                        objectName: "swatch:" + modelData
                        width: 70; height: 34; radius: 6
                        color: Theme[modelData]
                        border.color: Theme.cardBorder; border.width: 1
                    }
                    Text { text: modelData; font.pixelSize: 10; color: Theme.secondaryInk }
                }
            }
        }
        Text { text: "Заголовок листа"; font: Theme.titleFont; color: Theme.primaryInk }

        Heading { text: "Кнопки: покой, наведение, нажатие, фокус, недоступна" }
        StateRow { label: "SymbolButton"; control: Component { SymbolButton { symbol: "trash"; text: "Удалить" } } }
        StateRow { label: "PillButton"; control: Component { PillButton { text: "Записи" ; symbol: "mic" } } }
        StateRow { label: "PillButton accent"; control: Component { PillButton { text: "Поделиться"; accent: true } } }
        StateRow { label: "PillButton prominent"; control: Component { PillButton { text: "Обработать"; prominent: true; accent: true } } }
        StateRow { label: "IconButton"; control: Component { IconButton { symbol: "play.fill" } } }
        StateRow { label: "IconButton accent"; control: Component { IconButton { symbol: "pause.fill"; accent: true } } }
        StateRow { label: "ToolbarIconButton"; control: Component { ToolbarIconButton { symbol: "plus" } } }
        StateRow { label: "ToolbarIconButton accent"; control: Component { ToolbarIconButton { symbol: "sidebar.left"; accent: true } } }
        StateRow { label: "PopoverRow"; control: Component { PopoverRow { width: 160; text: "Копировать"; symbol: "doc.on.doc" } } }
        StateRow { label: "PopoverRow highlighted"; control: Component { PopoverRow { width: 160; text: "Папка"; symbol: "folder"; highlighted: true } } }
        StateRow { label: "PopoverRow destructive"; control: Component { PopoverRow { width: 160; text: "Удалить"; symbol: "trash"; destructive: true } } }
        StateRow { label: "ActionButton"; control: Component { ActionButton { text: "Отмена" } } }
        StateRow { label: "ActionButton primary"; control: Component { ActionButton { text: "Повторить"; primary: true } } }
        StateRow { label: "ActionButton destructive"; control: Component { ActionButton { text: "Удалить"; destructive: true } } }

        Heading { text: "Поля: пустое, с текстом, в фокусе, недоступно; переключатели; занято и ход" }
        Row {
            objectName: "fields"
            spacing: 16
            InputField { objectName: "field:rest"; width: 170; placeholderText: "Имя" }
            InputField { objectName: "field:text"; width: 170; text: "Анна Петрова" }
            InputField { objectName: "field:focused"; width: 170; placeholderText: "Фамилия"; focusShown: true }
            InputField { objectName: "field:disabled"; width: 170; text: "Недоступно"; enabled: false }
            InputArea { objectName: "area"; width: 260; height: 72; placeholderText: "Опиши проблему или идею" }
        }
        Row {
            objectName: "switches"
            spacing: 24
            ToggleSwitch { objectName: "switch:off"; anchors.verticalCenter: parent.verticalCenter }
            ToggleSwitch { objectName: "switch:on"; isOn: true; anchors.verticalCenter: parent.verticalCenter }
            ToggleSwitch { objectName: "switch:focused"; isOn: true; focusShown: true; anchors.verticalCenter: parent.verticalCenter }
            ToggleSwitch { objectName: "switch:disabled"; enabled: false; anchors.verticalCenter: parent.verticalCenter }
            Spinner { running: true; anchors.verticalCenter: parent.verticalCenter }
            Spinner { running: true; width: 28; height: 28; anchors.verticalCenter: parent.verticalCenter }
            ProgressTrack { objectName: "progress"; width: 160; value: 0.4; anchors.verticalCenter: parent.verticalCenter }
            ProgressTrack { width: 160; indeterminate: true; anchors.verticalCenter: parent.verticalCenter }
        }

        Heading { text: "Меню" }
        Row {
            objectName: "tipAndMenu"
            spacing: 40
            Item {
                id: menuSlot
                width: 240; height: 150
                PopoverMenu {
                    objectName: "menu"
                    parent: menuSlot
                    closePolicy: Popup.NoAutoClose
                    modal: false
                    PopoverMenuItem { text: "Копировать"; symbol: "doc.on.doc" }
                    PopoverMenuItem { text: "Поделиться"; symbol: "square.and.arrow.up"; highlighted: true }
                    MenuDivider {}
                    PopoverMenuItem { text: "Удалить"; symbol: "trash"; destructive: true }
                    Component.onCompleted: open()
                }
            }
        }

        Heading { text: "Символы" }
        Flow {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: symbolNames
                delegate: Column {
                    width: 88
                    spacing: 3
                    SymbolIcon { anchors.horizontalCenter: parent.horizontalCenter; width: 20; height: 20; symbol: modelData; color: Theme.primaryInk }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideMiddle
                        text: modelData
                        font.pixelSize: 9
                        color: Theme.secondaryInk
                    }
                }
            }
        }

        Heading { text: "Меню выбора: 12 и 13 вариантов" }
        Row {
            objectName: "pickers"
            spacing: 24
            Repeater {
                model: [12, 13]
                delegate: Rectangle {
                    required property int modelData
                    width: 230; height: picker.implicitHeight
                    radius: 10
                    color: Theme.popoverBackground
                    border.color: Theme.cardBorder
                    PickerMenu {
                        id: picker
                        objectName: "picker" + modelData
                        width: 230
                        options: gallery.languageOptions.slice(0, modelData)
                        selection: "de"
                    }
                }
            }
        }

        Heading { text: "Значки меню: в покое и на середине движения" }
        Flow {
            objectName: "glyphs"
            Layout.fillWidth: true
            spacing: 10
            Repeater {
                model: ["trash", "doc.on.doc", "square.and.arrow.up", "pencil", "chevron.left", "folder", "arrow.clockwise",
                        "person.2", "person.crop.circle", "person.badge.plus", "person.fill.questionmark", "scissors",
                        "arrow.up.to.line", "mic", "waveform", "text.bubble", "text.alignleft", "number",
                        "folder.badge.gearshape", "sparkles", "gearshape"]
                delegate: Column {
                    required property string modelData
                    width: 64
                    spacing: 3
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 6
                        MenuIcon { symbol: modelData; size: 24 }
                        MenuGlyphItem {
                            width: 24; height: 24
                            visible: animated
                            symbol: modelData
                            color: Theme.primaryInk
                            Component.onCompleted: showProgress(0.5)
                        }
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideMiddle
                        text: modelData
                        font.pixelSize: 9
                        color: Theme.secondaryInk
                    }
                }
            }
        }
        Row {
            spacing: 16
            PopoverRow { width: 190; text: "Удалить"; symbol: "trash"; destructive: true; hoverShown: true }
            PopoverRow { width: 190; text: "В папку"; symbol: "folder"; highlighted: true }
            PopoverRow { width: 190; text: "Настройки"; symbol: "gearshape" }
        }

        Heading { text: "Логотип: в покое и на середине каждого эффекта" }
        Flow {
            objectName: "logos"
            Layout.fillWidth: true
            spacing: 18
            Column {
                spacing: 4
                Item { width: restLogo.implicitWidth; height: 80; SidebarLogo { id: restLogo; y: 40 } }
                Text { text: "покой"; font.pixelSize: 10; color: Theme.secondaryInk }
            }
            Repeater {
                model: logoEffects
                delegate: Column {
                    required property var modelData
                    spacing: 4
                    Item {
                        width: logo.implicitWidth + 40; height: 80
                        SidebarLogo {
                            id: logo
                            objectName: "logo:" + modelData.name
                            y: 40
                            floorDepth: 30
                            Component.onCompleted: item.showFrame(modelData.name, modelData.duration / 2, 7)
                        }
                    }
                    Text { text: modelData.name; font.pixelSize: 10; color: Theme.secondaryInk }
                }
            }
        }

        Heading { text: "Сегменты и версии текста: 0, 1 и 2 версии" }
        Row {
            objectName: "versions"
            spacing: 24
            SlidingSegments {
                options: [{value: "notes", title: "Заметки"}, {value: "conversations", title: "Разговоры"}, {value: "all", title: "Всё"}]
                selection: "conversations"
            }
            VersionSwitcher { versions: [] }
            VersionSwitcher { versions: [{id: "a", style: "mac-writing"}]; selection: "a" }
            VersionSwitcher { versions: [{id: "a", style: "mac-writing"}, {id: "b", style: "translation:en"}]; selection: "b" }
        }

        Heading { text: "Устройство, перемотка, подпись" }
        Row {
            spacing: 24
            NoteDevice { source: "macos_app" }
            NoteDevice { source: "ios_keyboard" }
            NoteDevice { source: "web" }
            NoteDevice { source: null }
            NoteDevice { source: "ipad"; compact: true }
        }
        Row {
            spacing: 24
            AudioSeek { objectName: "seek:0"; width: 200; maximum: 100; playhead: 0 }
            AudioSeek { objectName: "seek:35"; width: 200; maximum: 100; playhead: 35 }
            AudioSeek { objectName: "seek:over"; width: 200; maximum: 100; playhead: 250 }
            AudioSeek { objectName: "seek:nan"; width: 200; maximum: 100; playhead: NaN }
        }
        WorkspaceSignature { Layout.fillWidth: true; Layout.preferredWidth: 400 }

        Heading { text: "Листы подтверждения" }
        Row {
            objectName: "sheets"
            spacing: 24
            Item {
                id: destructiveSlot
                width: 400; height: 230
                ConfirmationSheet {
                    objectName: "destructiveSheet"
                    parent: destructiveSlot
                    x: 0; y: 0
                    modal: false
                    closePolicy: Popup.NoAutoClose
                    title: "Удалить 3 заметки навсегда?"
                    message: "Заметки и их записи будут удалены с этого компьютера и из аккаунта. Это действие нельзя отменить."
                    actionTitle: "Удалить"
                    destructive: true
                    Component.onCompleted: open()
                }
            }
            Item {
                id: plainSlot
                width: 400; height: 230
                ConfirmationSheet {
                    objectName: "plainSheet"
                    parent: plainSlot
                    x: 0; y: 0
                    modal: false
                    closePolicy: Popup.NoAutoClose
                    title: "Повторить экспорт?"
                    actionTitle: "Повторить"
                    Component.onCompleted: open()
                }
            }
        }
    }
}
