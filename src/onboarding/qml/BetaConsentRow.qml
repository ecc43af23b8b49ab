// The guest preview's consent: a small switch, the sentence that flips it too, and the link to
// the page that says how the phrase and its text are processed.
//
//   BetaConsentRow { isOn: view.previewConsent; onToggled: on => view.previewConsent = on }
import QtQuick
import QtQuick.Controls
import Vesko.Controls

Row {
    id: row
    property bool isOn: false
    property string identifier: "preview-consent"
    // The product site's page on how the phrase and its text are processed.
    required property url consentURL
    signal toggled(bool on)
    spacing: 12

    ToggleSwitch {
        id: toggle
        objectName: row.identifier
        anchors.top: parent.top
        anchors.topMargin: 1
        isOn: row.isOn
        tint: BetaPalette.accent
        Accessible.name: "Согласен на пробную обработку записи и текста"
        onFlipped: (wanted) => row.toggled(wanted)
    }
    Column {
        width: row.width - toggle.width - row.spacing
        spacing: 3
        Text {
            width: parent.width
            text: "Согласен на пробную обработку записи и текста"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: BetaPalette.muted
            Accessible.ignored: true
            TapHandler { onTapped: row.toggled(!row.isOn) }
        }
        Text {
            objectName: "consentLink"
            text: "Как обрабатываются данные"
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: BetaPalette.green
            Accessible.role: Accessible.Link
            Accessible.name: text
            TapHandler { onTapped: Qt.openUrlExternally(row.consentURL) }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
    }
}
