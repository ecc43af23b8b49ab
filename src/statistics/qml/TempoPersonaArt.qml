// The page illustration of a tempo persona ("SpeechTempo-" and its identifier).
import QtQuick

Image {
    property string identifier
    source: identifier === "" ? "" : "qrc:/vesko/statistics/SpeechTempo-" + identifier + ".svg"
    fillMode: Image.PreserveAspectFit
    sourceSize.width: 240
    sourceSize.height: 260
    smooth: true
}
