// The ready conversation's header row, 64 px high: the meta text with the device and source,
// the "Итоги"/"Диалог" switch, the copy button with its check mark and the actions button with
// its popover and the audio share anchor behind it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.ConversationDetail

Item {
    id: header
    required property ConversationDetail detail
    required property ConversationHeaderModel heading
    required property ConversationSummaryModel summary
    /// Asks the application to share a text (the share anchor's text path).
    signal shareText(string text)
    implicitHeight: 64

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 36
        anchors.rightMargin: 18
        spacing: 8
        // The date, the length and the reading time with the device and the source: one row
        // while it fits, else the device and the source go under the text, which takes a
        // second line before anything is cut.
        Item {
            id: metaGroup
            objectName: "detail-meta-group"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 48
            Layout.preferredWidth: oneRow
            readonly property real oneRow: meta.implicitWidth + 8 + device.implicitWidth + (source.visible ? 8 + source.natural : 0)
            readonly property bool stacked: width < oneRow - 0.5
            readonly property real stackHeight: meta.height + 3 + details.height
            Text {
                id: meta
                objectName: "detail-meta"
                width: Math.min(implicitWidth, metaGroup.width)
                y: metaGroup.stacked ? (metaGroup.height - metaGroup.stackHeight) / 2 : (metaGroup.height - height) / 2
                text: header.heading.metaText
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.secondaryInk
                Accessible.role: Accessible.StaticText
                Accessible.name: header.heading.metaText
            }
            Row {
                id: details
                x: metaGroup.stacked ? 0 : meta.width + 8
                y: metaGroup.stacked ? meta.y + meta.height + 3 : (metaGroup.height - height) / 2
                spacing: 8
                NoteDevice { id: device; source: header.heading.device; compact: header.width < 760 }
                // Where the conversation came from: the call's symbol and name, its tooltip the call.
                Row {
                    id: source
                    objectName: "detail-source"
                    visible: header.heading.sourceName !== ""
                    readonly property real natural: 18 + sourceName.implicitWidth
                    width: Math.min(natural, Math.max(18, metaGroup.width - device.implicitWidth - 8))
                    clip: true
                    spacing: 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: header.heading.sourceName
                    Accessible.description: header.heading.sourceHelp
                    // The site's or the application's own icon once there is one, else the symbol.
                    Item {
                        width: 14; height: 14
                        anchors.verticalCenter: parent.verticalCenter
                        Image {
                            id: sourceImage
                            objectName: "detail-source-icon"
                            anchors.fill: parent
                            visible: status === Image.Ready
                            source: header.heading.sourceIcon
                            sourceSize: Qt.size(28, 28)
                            smooth: true
                            mipmap: true
                            fillMode: Image.PreserveAspectFit
                        }
                        SymbolIcon {
                            anchors.centerIn: parent
                            visible: !sourceImage.visible
                            width: 11; height: 11
                            symbol: header.heading.sourceSymbol
                            color: Theme.secondaryInk
                        }
                    }
                    Text {
                        id: sourceName
                        width: Math.max(0, parent.width - 18)
                        text: header.heading.sourceName
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: Theme.secondaryInk
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    HoverTip { text: header.heading.sourceHelp; shown: sourceHover.hovered }
                    HoverHandler { id: sourceHover }
                }
            }
        }
        Item { Layout.minimumWidth: 8; Layout.fillWidth: true }
        SlidingSegments {
            objectName: "detail-mode"
            segmentHeight: 30
            options: [{ value: "summary", title: "Итоги" }, { value: "dialog", title: "Диалог" }]
            identifier: function(value) { return value }
            selection: header.detail.modeName
            onSelected: (id) => header.detail.switchMode(id)
        }
        IconButton {
            objectName: "detail-copy"
            symbol: header.detail.copied ? "checkmark" : "doc.on.doc"
            accent: true
            symbolSize: 16
            HoverTip { text: header.heading.copyHelp }
            Accessible.name: header.heading.copyHelp
            onClicked: header.detail.copy()
        }
        IconButton {
            id: actions
            objectName: "detail-actions"
            symbol: "ellipsis"
            symbolSize: 18
            HoverTip { text: "Действия с разговором"; shown: parent.hovered && !header.detail.actionsShown }
            Accessible.name: "Действия с разговором"
            onClicked: header.detail.toggleActions()
            ShareAnchor {
                anchors.fill: parent
                items: header.detail.audioFile !== "" ? [header.detail.audioFileURL] : []
                requested: header.detail.audioRequested
                onRequestedChanged: header.detail.audioRequested = requested
                onShareText: (text) => header.shareText(text)
            }
            // Made when first opened; it stays for the page's life after that.
            Loader {
                readonly property bool wanted: header.detail.actionsShown
                active: false
                onWantedChanged: if (wanted) active = true
                Component.onCompleted: if (wanted) active = true
                sourceComponent: ConversationActionsPopover {
                    detail: header.detail
                    heading: header.heading
                    summary: header.summary
                    x: actions.width - width
                    y: actions.height + 6
                }
            }
        }
    }
}
