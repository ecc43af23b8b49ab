import QtQuick
import Vesko.Controls
import QtQuick.Controls
import Vesko.Overlay

// The post-dictation panel: the result bar, or the style and language choice with examples,
// the processing capsule and the error bar. Bottom-aligned; the rest stays transparent.
Item {
    id: root
    required property DictationMoment moment
    readonly property var m: moment
    property bool reduceMotion: false

    property int openMenu: m.initialMenu
    property bool errorExpanded: false
    property string hoveredOption: ""
    property bool grown: m.growsFromCapsule ? m.expanded : true
    property bool contentShown: grown

    function resetView() {
        openMenu = m.initialMenu
        errorExpanded = false
        hoveredOption = ""
        dwell.stop()
        grown = m.growsFromCapsule ? m.expanded : true
        contentShown = grown
        enter()
        if (Window.active)
            Qt.callLater(keepFocus)
    }

    // The panel has the keyboard only when its user asked for it (or for a menu): its first
    // control takes the focus then, and again whenever the focused one goes (a menu closing,
    // the bar changing its form), so Tab never starts from nowhere.
    function focusFirstControl() {
        const window = Window.window
        if (!window)
            return
        const first = window.contentItem.nextItemInFocusChain(true)
        if (first && first !== window.contentItem)
            first.forceActiveFocus(Qt.TabFocusReason)
    }
    function keepFocus() {
        const current = Window.activeFocusItem
        if (Window.active && (!current || !current.visible || current === Window.window.contentItem))
            focusFirstControl()
    }
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { Qt.callLater(root.keepFocus) }
    }
    // Escape closes the collapsed panel; the open one is closed by the hotkeys' Escape.
    Keys.onEscapePressed: event => {
        event.accepted = !m.expanded
        if (!m.expanded)
            m.hide()
    }
    function enter() {
        if (grown)
            return
        m.growsFromCapsule = false
        grown = true
        showContent.start()
    }
    Component.onCompleted: {
        enter()
        reportFrame()
    }
    Timer { id: showContent; interval: root.reduceMotion ? 0 : 140; onTriggered: root.contentShown = true }

    readonly property var example: m.expanded && !m.busy && !m.hasError && openMenu >= 0 && hoveredOption !== ""
                                   ? m.example(hoveredOption) : null

    Timer { id: dwell; objectName: "exampleDwell"; interval: 700; property string option; onTriggered: root.hoveredOption = option }
    // A menu that opens under a still pointer (a tip's button, a header just clicked) shows no
    // example for the row that came under it: a row counts as hovered once the pointer moves.
    property point menuOpenedAt: Qt.point(-1, -1)
    property bool menuOpenedUnderPointer: false
    onOpenMenuChanged: {
        menuOpenedAt = m.pointerPosition()
        menuOpenedUnderPointer = openMenu >= 0
    }
    function pointerStill() {
        if (!menuOpenedUnderPointer)
            return false
        const now = m.pointerPosition()
        // Once moved, it is a pointer like any other until the next menu opens.
        menuOpenedUnderPointer = now.x === menuOpenedAt.x && now.y === menuOpenedAt.y
        return menuOpenedUnderPointer
    }
    function hoverOption(option) {
        dwell.stop()
        if (hoveredOption !== "")
            hoveredOption = option
        else {
            dwell.option = option
            dwell.start()
        }
    }
    // The row entered next is told before the row left: leaving stops only its own dwell.
    function leaveOption(option) {
        if (dwell.option === option)
            dwell.stop()
    }
    function toggleMenu(index) {
        dwell.stop()
        hoveredOption = ""
        openMenu = openMenu === index ? -1 : index
        // Opened from the keyboard: the chosen option takes the focus.
        if (openMenu >= 0 && Window.active)
            Qt.callLater(focusChosenOption)
    }
    function focusChosenOption() {
        for (let i = 0; i < options.children.length; ++i)
            if (options.children[i].selected) {
                options.children[i].forceActiveFocus(Qt.TabFocusReason)
                return
            }
    }

    function reportFrame() {
        m.setInteractiveFrame(Qt.rect(column.x, column.y, column.width, column.height))
    }

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        spacing: 0
        onXChanged: root.reportFrame()
        onYChanged: root.reportFrame()
        onWidthChanged: root.reportFrame()
        onHeightChanged: root.reportFrame()

        Item { // the tip card
            objectName: "tipCard"
            visible: root.m.tip >= 0 && !root.m.expanded && !root.m.busy && !root.m.hasError
            anchors.horizontalCenter: parent.horizontalCenter
            width: tipCard.width
            height: visible ? tipCard.height + 10 : 0
            HoverHandler { onHoveredChanged: root.m.setHovering(hovered) }
            DictationTipCard {
                id: tipCard
                tip: root.m.tip === 0 ? "styles" : "translation"
                onChoose: root.m.chooseTip()
                onLater: root.m.declineTip(true)
                onDismiss: root.m.declineTip(false)
            }
        }

        Item { // error details
            visible: root.m.expanded && root.m.hasError && root.errorExpanded
            anchors.horizontalCenter: parent.horizontalCenter
            width: 300
            height: visible ? errorCard.height + 8 : 0
            DetailCard { id: errorCard; cardWidth: 300; text: root.m.error }
        }

        Item { // the example of the hovered option
            objectName: "exampleCard"
            visible: !!root.example
            anchors.horizontalCenter: parent.horizontalCenter
            width: 280
            height: visible ? exampleColumn.implicitHeight + 24 + 8 : 0
            // One element for assistive technology, following the hovered option.
            Accessible.role: Accessible.StaticText
            Accessible.name: root.example ? "Пример · " + root.example.caption : ""
            Accessible.description: root.example ? root.example.text : ""
            PanelSurface { width: parent.width; height: parent.height - 8; radius: 14 }
            Column {
                id: exampleColumn
                x: 14; y: 12
                width: parent.width - 28
                spacing: 6
                Text {
                    Accessible.ignored: true
                    text: root.example ? "Пример · " + root.example.caption : ""
                    textFormat: Text.PlainText
                    color: CapsulePalette.muted
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
                Text {
                    Accessible.ignored: true
                    width: parent.width
                    text: root.example ? root.example.text : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: CapsulePalette.ink
                    font.pixelSize: 13
                }
            }
        }

        Item { // the option menu
            objectName: "optionMenu"
            visible: root.m.expanded && !root.m.busy && !root.m.hasError && root.openMenu >= 0
            anchors.horizontalCenter: parent.horizontalCenter
            width: 280
            height: visible ? Math.min(options.implicitHeight + 10, 214) + 8 : 0
            PanelSurface { width: parent.width; height: parent.height - 8; radius: 14 }
            HoverHandler { onHoveredChanged: if (!hovered) { dwell.stop(); root.hoveredOption = "" } }
            Flickable {
                id: optionScroll
                x: 5; y: 5
                width: parent.width - 10
                height: parent.height - 18
                contentHeight: options.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                FocusReveal { flickable: optionScroll; margin: 4 }
                Column {
                    id: options
                    width: parent.width
                    spacing: 1
                    Repeater {
                        id: optionRows
                        model: root.openMenu === 0 ? root.m.styleOptions() : root.m.languageOptions()
                        delegate: Item {
                            id: optionRow
                            required property var modelData
                            required property int index
                            readonly property bool selected: root.openMenu === 0 ? root.m.style === modelData.value
                                                                                 : root.m.language === modelData.value
                            function focusRow(at) {
                                const row = optionRows.itemAt(at)
                                if (row)
                                    row.forceActiveFocus(Qt.TabFocusReason)
                            }
                            width: options.width
                            height: 32
                            // One choice of a group: a screen reader says which is the chosen one.
                            readonly property int screenReaderRole: Accessible.RadioButton
                            Accessible.name: modelData.title
                            Accessible.checked: selected
                            Accessible.focusable: true
                            Accessible.onPressAction: rowMouse.choose()
                            activeFocusOnTab: true
                            Keys.onSpacePressed: rowMouse.choose()
                            Keys.onReturnPressed: rowMouse.choose()
                            // The arrows walk the list as Tab does.
                            Keys.onDownPressed: focusRow(index + 1)
                            Keys.onUpPressed: focusRow(index - 1)
                            Rectangle { anchors.fill: parent; radius: 10; color: parent.selected || rowMouse.hovering || parent.activeFocus ? CapsulePalette.neutral : "transparent" }
                            Text {
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 40
                                text: modelData.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: parent.selected ? CapsulePalette.positive : CapsulePalette.ink
                                font.pixelSize: 13
                                font.weight: parent.selected ? Font.DemiBold : Font.Normal
                            }
                            SymbolIcon {
                                visible: parent.selected
                                anchors.right: parent.right; anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter
                                width: 11; height: 11; symbol: "checkmark"; color: CapsulePalette.positive
                            }
                            MouseArea {
                                id: rowMouse
                                anchors.fill: parent
                                hoverEnabled: true
                                // Came under a pointer that has not moved: not hovered until it does.
                                property bool underStillPointer: false
                                readonly property bool hovering: containsMouse && !underStillPointer
                                onContainsMouseChanged: {
                                    underStillPointer = containsMouse && root.pointerStill()
                                    if (!containsMouse)
                                        root.leaveOption(modelData.option)
                                    else if (!underStillPointer)
                                        root.hoverOption(modelData.option)
                                }
                                onPositionChanged: {
                                    if (!containsMouse || !underStillPointer || root.pointerStill())
                                        return
                                    underStillPointer = false
                                    root.hoverOption(modelData.option)
                                }
                                onClicked: choose()
                                function choose() {
                                    if (root.openMenu === 0)
                                        root.m.selectStyle(modelData.value)
                                    else
                                        root.m.selectLanguage(modelData.value)
                                    dwell.stop()
                                    root.hoveredOption = ""
                                    root.openMenu = -1
                                }
                            }
                        }
                    }
                }
            }
        }

        Item { // the field hint
            visible: !root.m.expanded && root.contentShown && root.m.fieldHint !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            width: hint.width
            height: visible ? hint.height + 6 : 0
            // A button's hint takes its place while it shows.
            // A long hint wraps inside the panel rather than running past its edges.
            CapsuleTooltip {
                id: hint
                objectName: "fieldHint"
                text: root.m.fieldHint
                maximumWidth: root.width > 48 ? root.width - 24 : Number.POSITIVE_INFINITY
                announced: true
                opacity: CapsuleHints.shown ? 0 : 1
            }
        }

        Item { // the one fix for what kept the text out
            visible: !root.m.expanded && root.contentShown && root.m.fixTitle !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            width: fix.width
            height: visible ? fix.height + 8 : 0
            PrimaryButton {
                id: fix
                objectName: "fixButton"
                text: root.m.fixTitle
                onClicked: root.m.takeFix()
            }
        }

        Item { // the main bar
            id: bar
            objectName: "mainBar"
            anchors.horizontalCenter: parent.horizontalCenter
            readonly property string form: root.m.expanded ? (root.m.busy ? "processing" : (root.m.hasError ? "error" : "preferences"))
                                                           : "result"
            // The error bar widens for a long chip, so that its three buttons stay on it.
            width: form === "processing" ? 310 : form === "error" ? Math.max(350, errorChip.width + 6 + 3 * 34 + 4 * 4 + 12)
                 : form === "preferences" ? 280
                 : (!root.grown ? 272 : (!root.m.inserted ? 330 : (root.m.transformed ? 330 : 300)))
            height: form === "preferences" ? preferences.implicitHeight : 44
            Behavior on width { enabled: !root.reduceMotion && bar.form === "result"; NumberAnimation { duration: 340; easing.type: Easing.OutCubic } }
            PanelSurface { anchors.fill: parent; radius: bar.form === "preferences" ? 18 : 22 }

            ProcessingContent {
                visible: bar.form === "processing"
                anchors.centerIn: parent
                label: root.m.processingLabel
                startedAt: root.m.processingStartedAt
                onCancel: root.m.cancelOperation()
            }

            Row { // error bar
                visible: bar.form === "error"
                x: 7
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 12
                spacing: 4
                readonly property bool stopped: root.m.error === "Обработка остановлена. Исходный текст сохранён."
                CapsuleChip {
                    id: errorChip
                    anchors.verticalCenter: parent.verticalCenter
                    kind: parent.stopped ? "neutral" : "problem"
                    text: parent.stopped ? "Обработка остановлена" : (root.m.transformed ? "Не удалось обновить текст" : "Не удалось обработать")
                }
                Item { width: Math.max(6, parent.width - errorChip.width - 3 * 34 - 4 * 4); height: 1 }
                PanelIconButton {
                    symbol: "info.circle"
                    title: root.errorExpanded ? "Скрыть подробности" : "Подробнее"
                    onActivated: root.errorExpanded = !root.errorExpanded
                }
                PanelIconButton {
                    symbol: root.m.copied ? "checkmark" : "doc.on.doc"
                    title: root.m.copied ? "Скопировано" : "Скопировать"
                    onActivated: root.m.copy()
                }
                PanelIconButton {
                    symbol: "xmark"; title: "Вернуться к стилю"
                    onActivated: { root.errorExpanded = false; root.m.error = "" }
                }
            }

            Row { // result header
                id: header
                visible: bar.form === "result"
                opacity: root.contentShown ? 1 : 0
                x: 7
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 12
                spacing: 4
                CapsuleChip {
                    id: resultChip
                    objectName: "resultChip"
                    anchors.verticalCenter: parent.verticalCenter
                    kind: root.m.inserted ? "success" : (root.m.insertionUncertain ? "neutral" : "problem")
                    text: root.m.inserted ? (root.m.transformed ? "Текст обновлён" : root.m.insertedLabel)
                                          : (root.m.insertionUncertain ? root.m.uncertainLabel : "Не удалось вставить")
                }
                Item {
                    width: Math.max(6, header.width - resultChip.width - headerButtons.width - 2 * header.spacing)
                    height: 1
                }
                Row {
                    id: headerButtons
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    PanelIconButton {
                        visible: root.m.transformed && root.m.inserted
                        symbol: "arrow.uturn.backward"; title: "Вернуть оригинал"
                        onActivated: { root.m.restoreOriginal(); root.m.replaceDelivered() }
                    }
                    PanelIconButton {
                        visible: !root.m.inserted
                        symbol: root.m.copied ? "checkmark" : "doc.on.doc"
                        title: root.m.copied ? "Скопировано" : "Скопировать"
                        onActivated: root.m.copy()
                    }
                    PanelIconButton { symbol: "sparkles"; title: "Стиль и перевод"; onActivated: root.m.show(true, -1) }
                    PanelIconButton {
                        symbol: "xmark"; title: "Закрыть"
                        deadline: root.m.dismissAt
                        duration: root.m.tip >= 0 ? 20 : 9
                        onActivated: root.m.hide()
                    }
                }
            }

            Column { // preferences
                id: preferences
                visible: bar.form === "preferences"
                width: parent.width
                padding: 8
                spacing: 2
                Text {
                    visible: root.m.preferencesOnly
                    leftPadding: 10; rightPadding: 10; topPadding: 4; bottomPadding: 4
                    text: "Для следующих записей"
                    textFormat: Text.PlainText
                    color: CapsulePalette.muted
                    font.pixelSize: 11
                    font.weight: Font.Medium
                }
                Repeater {
                    model: [
                        { symbol: "sparkles", title: "Стиль", value: root.m.styleTitle, index: 0 },
                        { symbol: "globe", title: "Перевод", value: root.m.languageTitle, index: 1 }
                    ]
                    delegate: Item {
                        required property var modelData
                        width: preferences.width - 16
                        height: 38
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.title
                        Accessible.description: modelData.value
                        Accessible.focusable: true
                        activeFocusOnTab: true
                        Keys.onSpacePressed: root.toggleMenu(modelData.index)
                        Keys.onReturnPressed: root.toggleMenu(modelData.index)
                        Rectangle {
                            anchors.fill: parent; radius: 10
                            color: root.openMenu === modelData.index || headerMouse.containsMouse || parent.activeFocus ? CapsulePalette.neutral : "transparent"
                            opacity: headerMouse.pressed ? 0.72 : 1
                        }
                        Row {
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            Item { width: 18; height: 14; SymbolIcon { anchors.centerIn: parent; width: 14; height: 14; symbol: modelData.symbol; color: CapsulePalette.accent } }
                            Text { text: modelData.title; textFormat: Text.PlainText; color: CapsulePalette.ink; font.pixelSize: 13; font.weight: Font.Medium }
                        }
                        Row {
                            anchors.right: parent.right; anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            Text { text: modelData.value; textFormat: Text.PlainText; color: CapsulePalette.muted; font.pixelSize: 13; font.weight: Font.Medium }
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 10; height: 10
                                symbol: "chevron.down"; color: CapsulePalette.muted
                                rotation: root.openMenu === modelData.index ? 180 : 0
                            }
                        }
                        Accessible.onPressAction: root.toggleMenu(modelData.index)
                        MouseArea { id: headerMouse; anchors.fill: parent; hoverEnabled: true; onClicked: root.toggleMenu(modelData.index) }
                    }
                }
                Item {
                    width: preferences.width - 16
                    height: 40
                    PanelIconButton {
                        x: 2; y: 6
                        symbol: "xmark"; title: "Отмена"; role: "cancel"
                        onActivated: root.m.hide()
                    }
                    PanelIconButton {
                        anchors.right: parent.right; anchors.rightMargin: 2; y: 6
                        symbol: "checkmark"; role: "confirm"
                        title: root.m.preferencesOnly ? "Сохранить настройки" : "Применить к тексту"
                        onActivated: root.m.apply()
                    }
                }
            }
        }
    }
}
