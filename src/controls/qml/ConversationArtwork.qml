// One of the application's illustrations, by its name, fitted into a fixed frame with its
// proportions kept and centred. Decoration only: screen readers skip it.
//
//   ConversationArtwork { name: "ConversationFolderArtwork"; artworkWidth: 220; artworkHeight: 190 }
import QtQuick
import QtQuick.Window

Item {
    id: artwork
    required property string name
    property real artworkWidth
    property real artworkHeight
    implicitWidth: artworkWidth
    implicitHeight: artworkHeight
    Accessible.ignored: true

    Image {
        objectName: "artworkImage"
        anchors.fill: parent
        source: artwork.name.length > 0 ? "qrc:/vesko/artwork/" + artwork.name + ".svg" : ""
        fillMode: Image.PreserveAspectFit
        // Drawn at the frame's size (and the screen's scale), never stretched from a small raster.
        sourceSize: Qt.size(Math.ceil(artwork.width * Screen.devicePixelRatio), Math.ceil(artwork.height * Screen.devicePixelRatio))
        smooth: true
        asynchronous: false
    }
}
