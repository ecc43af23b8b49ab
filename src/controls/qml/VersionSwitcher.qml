// Which text of a note is shown: "Оригинал" or its one processed version as two segments;
// with two or more versions the compact menu button instead. `versions` are the note's
// stylizations as [{id, style}]; `selection` is a version id, or null for the original.
//
//   VersionSwitcher { versions: note.versions; selection: note.shownVersion
//                     onSelected: (id) => note.shownVersion = id }
import QtQuick
import Vesko.Controls

Item {
    id: switcher
    property var versions: []
    property var selection: null
    signal selected(var id)

    implicitWidth: loader.implicitWidth
    implicitHeight: 40
    Accessible.name: qsTr("Версия текста")

    Loader {
        id: loader
        sourceComponent: switcher.versions.length >= 2 ? compact : segments
    }
    Component {
        id: segments
        SlidingSegments {
            width: VersionChoices.segmentsWidth(switcher.versions)
            segmentHeight: 32
            options: VersionChoices.segmentOptions(switcher.versions)
            selection: switcher.selection
            identifier: function(value) { return value === null || value === undefined ? "mac-version-original" : "mac-version-processed" }
            onSelected: (id) => switcher.selected(id)
        }
    }
    Component {
        id: compact
        CompactVersions {
            versions: switcher.versions
            selection: switcher.selection
            onSelected: (id) => switcher.selected(id)
        }
    }
}
