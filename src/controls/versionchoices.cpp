/*
 * Works out the choices, titles and width that the version switchers show for a note. The
 * overloads for QML convert their variant lists to typed values, call the typed function of the
 * same name and convert choices back to maps. Each list of choices opens with the original text,
 * which has no id. Nothing is stored between calls.
 */
#include "versionchoices.h"

#include <QFont>
#include <QFontMetricsF>
#include <QJSEngine>

#include <algorithm>

namespace vesko::controls {

namespace {

QVariantList toList(const std::vector<VersionChoices::Choice> &choices)
{
    QVariantList list;
    // An absent id is sent as a null value, so that QML sees null and not undefined.
    for (const auto &c : choices)
        list.append(QVariantMap{{QStringLiteral("value"), c.id ? QVariant(*c.id) : QVariant::fromValue(nullptr)},
                                {QStringLiteral("title"), c.title}});
    return list;
}

std::optional<QString> optionalId(const QVariant &v)
{
    // Undefined from QML arrives as an invalid variant and null as a Nullptr one; both select the
    // original.
    if (!v.isValid() || v.isNull() || v.typeId() == QMetaType::Nullptr)
        return std::nullopt;
    return v.toString();
}

} // namespace

VersionChoices *VersionChoices::create(QQmlEngine *, QJSEngine *)
{
    // The QML engine takes ownership of this object. One per engine is fine, since the class has
    // no state.
    return new VersionChoices;
}

std::vector<VersionChoices::Choice> VersionChoices::segmentOptions(const Versions &versions)
{
    std::vector<Choice> choices{{std::nullopt, originalTitle()}};
    // With no version or with several, the original is the only segment.
    if (versions.size() == 1)
        choices.push_back({versions.front().id, versions.front().displayTitle()});
    return choices;
}

// `index` must be below versions.size(). Titles A, B, A become "A · 1", "B", "A · 2": only
// repeated ones get a number.
QString VersionChoices::menuTitle(const Versions &versions, size_t index)
{
    const QString title = versions[index].displayTitle();
    const auto same = std::count_if(versions.begin(), versions.end(), [&](const auto &v) { return v.displayTitle() == title; });
    if (same < 2)
        return title;
    // Counts equal titles up to and including this one, so numbering starts at 1 and follows the
    // list's order.
    const auto upTo = std::count_if(versions.begin(), versions.begin() + qsizetype(index) + 1,
                                    [&](const auto &v) { return v.displayTitle() == title; });
    return title + QStringLiteral(" · ") + QString::number(upTo);
}

std::vector<VersionChoices::Choice> VersionChoices::menuOptions(const Versions &versions)
{
    std::vector<Choice> choices{{std::nullopt, originalTitle()}};
    for (size_t i = 0; i < versions.size(); ++i)
        choices.push_back({versions[i].id, menuTitle(versions, i)});
    return choices;
}

QString VersionChoices::currentTitle(const Versions &versions, const std::optional<QString> &selection)
{
    // An id that is not in the list falls through to the original's title. The title found here
    // carries no number, unlike the menu's.
    if (selection)
        for (const auto &v : versions)
            if (v.id == *selection)
                return v.displayTitle();
    return originalTitle();
}

qreal VersionChoices::segmentsWidth(const Versions &versions)
{
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    QStringList titles{originalTitle()};
    for (const auto &v : versions)
        titles.append(v.displayTitle());
    // Sums 8 overall, 30 around each title and 3 between neighbours: titles 60 and 50 wide give 8
    // + 90 + 80 + 3 = 181.
    qreal width = 8;
    for (const QString &t : titles)
        width += metrics.horizontalAdvance(t) + 30;
    width += 3 * std::max<qsizetype>(0, titles.size() - 1);
    return std::min<qreal>(width, 310);
}

VersionChoices::Versions VersionChoices::fromList(const QVariantList &versions)
{
    Versions out;
    for (const QVariant &v : versions) {
        // An entry without these keys, or one that is not a map, still yields a version with empty
        // fields, so positions match the input list.
        const QVariantMap m = v.toMap();
        SharedTranscriptStylization s;
        s.id = m.value(QStringLiteral("id")).toString();
        s.style = m.value(QStringLiteral("style")).toString();
        out.push_back(s);
    }
    return out;
}

QVariantList VersionChoices::segmentOptions(const QVariantList &versions)
{
    return toList(segmentOptions(fromList(versions)));
}

QVariantList VersionChoices::menuOptions(const QVariantList &versions)
{
    return toList(menuOptions(fromList(versions)));
}

QString VersionChoices::currentTitle(const QVariantList &versions, const QVariant &selection)
{
    return currentTitle(fromList(versions), optionalId(selection));
}

qreal VersionChoices::segmentsWidth(const QVariantList &versions)
{
    return segmentsWidth(fromList(versions));
}

} // namespace vesko::controls

#include "moc_versionchoices.cpp"
