// A one-line text field of the profile forms: the kit's field, 190 wide.
import QtQuick
import Vesko.Controls

InputField {
    implicitWidth: 190
}
