// The iPhone offer sheet; replaced by the engagement workspace's own.
import QtQuick
import QtQuick.Controls

Popup {
    objectName: "IPhoneOfferSheet"
    property string place
}
