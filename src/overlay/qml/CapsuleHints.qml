pragma Singleton
import QtQuick

// The one hover hint on the capsules and panels: a button whose hint shows takes the place of any
// other at once, so two hints never stand over each other.
QtObject {
    property Item shown: null
}
