// How the time saved is estimated: a title and two short paragraphs, 340 wide.
import QtQuick
import Vesko.Controls

Column {
    width: 340
    padding: 20
    spacing: 12
    Text { width: 300; text: "Как считаем экономию"; font.pixelSize: 17; font.weight: Font.DemiBold; font.family: Theme.roundedFamily; color: Theme.primaryInk; Accessible.role: Accessible.Heading }
    Text {
        width: 300; wrapMode: Text.WordWrap; font.pixelSize: 13; lineHeight: 1.25; color: Theme.primaryInk
        text: "Сравниваем время диктовки с временем, которое понадобилось бы для набора такого же объёма текста на клавиатуре."
    }
    Text {
        width: 300; wrapMode: Text.WordWrap; font.pixelSize: 13; lineHeight: 1.25; color: Theme.secondaryInk
        text: "Это приблизительная оценка: фактическая скорость печати и диктовки у всех разная."
    }
}
