// The bottom notice on deep green: the dictation's or the feature's error, "Выбрать микрофон"
// when it is the current microphone problem, and "Закрыть".
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.App

Rectangle {
    id: bar
    required property MainWindowModel windowModel
    objectName: "noticeBar"
    visible: windowModel.noticeMessage !== ""
    color: Theme.deepGreen
    implicitHeight: row.implicitHeight + 20

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16; anchors.rightMargin: 16; anchors.topMargin: 10; anchors.bottomMargin: 10
        spacing: 12
        SymbolIcon { width: 16; height: 16; symbol: "exclamationmark.circle.fill"; color: Theme.warmOrange }
        TextEdit {
            Layout.fillWidth: true
            Layout.minimumWidth: 12
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: bar.windowModel.noticeMessage
            font.pixelSize: 13
            color: "white"
            // Read out as the notice it is, not as an empty field.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        NoticeButton {
            visible: bar.windowModel.noticeOffersMicrophone
            text: "Выбрать микрофон"
            onClicked: bar.windowModel.chooseMicrophone()
        }
        NoticeButton {
            objectName: "noticeClose"
            text: "Закрыть"
            onClicked: bar.windowModel.closeNotice()
        }
    }
}
