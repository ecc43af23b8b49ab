// The sheet that offers the iPhone application: what it adds, the QR code of its page, the
// copy button and the system requirement. Escape or the cross closes it; every opening starts
// with nothing copied.
//
//   IPhoneOfferSheet { offer: window.iPhoneOffer; place: "sidebar" }   sheet.open()
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesko.Controls
import Vesko.Engagement

Popup {
    id: sheet
    objectName: "IPhoneOfferSheet"
    required property IPhoneOfferModel offer
    property string place: "sidebar"

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    width: 560
    padding: 24
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { radius: 14; color: Theme.workspaceBackground; border.color: Theme.cardBorder }
    onAboutToShow: offer.present(place)

    contentItem: ColumnLayout {
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.alignment: Qt.AlignBaseline
                text: "Vesko на iPhone"
                font: Theme.titleFont
                color: Theme.primaryInk
            }
            Item { Layout.fillWidth: true }
            SymbolButton {
                objectName: "iphoneOfferClose"
                Layout.preferredWidth: 26
                Layout.preferredHeight: 26
                symbol: "xmark"
                color: Theme.secondaryInk
                Accessible.name: "Закрыть"
                onClicked: sheet.close()
            }
        }

        ConversationArtwork {
            Layout.alignment: Qt.AlignHCenter
            name: "CompanionDevicesArtwork"
            artworkWidth: 240
            artworkHeight: 150
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 22

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 14
                Repeater {
                    model: sheet.offer.features
                    delegate: RowLayout {
                        id: feature
                        required property string symbol
                        required property string title
                        required property string text
                        Layout.fillWidth: true
                        spacing: 12
                        Accessible.role: Accessible.StaticText
                        Accessible.name: title + ". " + text
                        Rectangle {
                            Layout.alignment: Qt.AlignTop
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                            radius: 9
                            color: Qt.rgba(Theme.deepGreen.r, Theme.deepGreen.g, Theme.deepGreen.b, 0.12)
                            SymbolIcon { anchors.centerIn: parent; width: 15; height: 15; symbol: feature.symbol; color: Theme.accentInk }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            spacing: 2
                            Text { Layout.fillWidth: true; text: feature.title; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.primaryInk }
                            Text { Layout.fillWidth: true; text: feature.text; wrapMode: Text.Wrap; font.pixelSize: 12; color: Theme.secondaryInk }
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 8
                // The code keeps a white ground in either appearance, so a camera reads it.
                Rectangle {
                    objectName: "iphoneOfferCode"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 148 + 20
                    implicitHeight: 148 + 20
                    radius: 14
                    color: "white"
                    border.width: 1
                    border.color: Qt.rgba(0, 0, 0, 0.08)
                    Accessible.role: Accessible.Graphic
                    Accessible.name: sheet.offer.codeLabel
                    QRCodeImage {
                        id: code
                        anchors.centerIn: parent
                        width: 148
                        height: 148
                        text: sheet.offer.link
                    }
                    Text {
                        anchors.fill: code
                        visible: !code.rendered
                        text: sheet.offer.link
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        verticalAlignment: Text.AlignVCenter
                        horizontalAlignment: Text.AlignHCenter
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: "black"
                    }
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Наведи камеру iPhone"
                    font.pixelSize: 11
                    color: Theme.secondaryInk
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            ActionButton {
                objectName: "iphoneOfferCopy"
                text: sheet.offer.copyTitle
                onClicked: sheet.offer.copyLink()
            }
            Item { Layout.fillWidth: true }
            Text { text: "iPhone с iOS 18 и новее"; font.pixelSize: 11; color: Theme.secondaryInk }
        }
    }
}
