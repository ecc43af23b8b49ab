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
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.fillHeight: true
            // The date, the length and the reading time stay on one line: a short row cuts the
            // end with an ellipsis (the screen reader still reads it whole); the device shows
            // its symbol alone and the call's name gives way to its symbol.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 48
                Layout.preferredWidth: meta.implicitWidth
                Text {
                    id: meta
                    objectName: "detail-meta"
                    width: parent.width
                    anchors.verticalCenter: parent.verticalCenter
                    text: header.heading.metaText
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.secondaryInk
                    Accessible.role: Accessible.StaticText
                    Accessible.name: header.heading.metaText
                }
            }
            NoteDevice { source: header.heading.device; compact: header.width < 760 }
            // Where the conversation came from: the call's symbol and name, its tooltip the call.
            Row {
                objectName: "detail-source"
                visible: header.heading.sourceName !== ""
                Layout.fillWidth: true
                Layout.minimumWidth: 18
                Layout.preferredWidth: 18 + sourceName.implicitWidth
                Layout.maximumWidth: 18 + sourceName.implicitWidth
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
                    width: Math.min(implicitWidth, parent.width - 18)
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
