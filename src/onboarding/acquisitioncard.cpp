/*
 * Runs a single-question card as a list model whose rows are the answers. choose() selects a row,
 * clears the typed detail, and then either focuses the detail field or goes straight to send().
 * Whether anything can be sent is decided in one place, answer(), from the selection and the
 * detail together. A successful send sets the thanked state, which blocks further choosing and
 * sending and starts the timer for the close request; reset() lifts it for the next showing.
 */
#include "acquisitioncard.h"

#include "clock.h"

#include <map>

namespace vesko::onboarding {

using engagement::VeskoAcquisitionOption;

namespace {

// The texts of one row. Whether a row asks for detail is decided by engagement::needsDetail() and
// not by this prompt, so the two have to be kept in agreement.
struct Tile {
    QString title;
    QString subtitle;
    QString symbol;
    QString prompt; ///< empty: choosing sends at once
};

// Every option in options() needs an entry here, since at() throws for a missing one. The map is
// static, so the returned reference stays valid.
const Tile &tileOf(VeskoAcquisitionOption option)
{
    static const std::map<VeskoAcquisitionOption, Tile> tiles = {
        {VeskoAcquisitionOption::Search, {QStringLiteral("Поиск"), QStringLiteral("Яндекс, Google"), QStringLiteral("magnifyingglass"), {}}},
        {VeskoAcquisitionOption::Article,
         {QStringLiteral("Статья"), QStringLiteral("Хабр, VC, блоги"), QStringLiteral("newspaper"), QStringLiteral("Где именно? Например, Хабр")}},
        {VeskoAcquisitionOption::Youtube,
         {QStringLiteral("YouTube"), QStringLiteral("Видео и обзоры"), QStringLiteral("play.rectangle"), QStringLiteral("Какой канал? Необязательно")}},
        {VeskoAcquisitionOption::Telegram,
         {QStringLiteral("Telegram"), QStringLiteral("Каналы и чаты"), QStringLiteral("paperplane"), QStringLiteral("Какой канал? Необязательно")}},
        {VeskoAcquisitionOption::Friends, {QStringLiteral("Друзья"), QStringLiteral("Посоветовали"), QStringLiteral("person.2"), {}}},
        {VeskoAcquisitionOption::Other,
         {QStringLiteral("Другое"), QStringLiteral("Свой вариант"), QStringLiteral("ellipsis.bubble"), QStringLiteral("Расскажи в двух словах")}},
    };
    return tiles.at(option);
}

} // namespace

AcquisitionCardModel::AcquisitionCardModel(Clock &clock, Recorder record, QObject *parent)
    : ListModel(parent)
    , m_clock(clock)
    , m_record(std::move(record))
{
}

// The position in this list is the row number used by choose(), selected() and rowData().
// Reordering it moves the tiles and changes what a given row number means.
const std::vector<VeskoAcquisitionOption> &AcquisitionCardModel::options()
{
    static const std::vector<VeskoAcquisitionOption> all = {VeskoAcquisitionOption::Search,   VeskoAcquisitionOption::Article,
                                                            VeskoAcquisitionOption::Youtube,  VeskoAcquisitionOption::Telegram,
                                                            VeskoAcquisitionOption::Friends, VeskoAcquisitionOption::Other};
    return all;
}

QStringList AcquisitionCardModel::symbols()
{
    QStringList names;
    for (const VeskoAcquisitionOption option : options())
        names << tileOf(option).symbol;
    return names;
}

QVariant AcquisitionCardModel::rowData(int row, int role) const
{
    const Tile &tile = tileOf(options()[std::size_t(row)]);
    switch (role) {
    case TitleRole:
        return tile.title;
    case SubtitleRole:
        return tile.subtitle;
    case SymbolRole:
        return tile.symbol;
    case ChosenRole:
        // An empty selection compares unequal to every row, so no tile is marked before the first
        // choice.
        return m_selected == std::size_t(row);
    case AccessibleNameRole:
        return tile.title + QStringLiteral(", ") + tile.subtitle;
    default:
        return {};
    }
}

QHash<int, QByteArray> AcquisitionCardModel::roleNames() const
{
    return {{TitleRole, "title"}, {SubtitleRole, "subtitle"}, {SymbolRole, "symbol"}, {ChosenRole, "chosen"}, {AccessibleNameRole, "accessibleName"}};
}

// The detail is part of the answer, so a change to it can also change canSend, and both signals go
// out.
void AcquisitionCardModel::setDetail(const QString &detail)
{
    if (detail == m_detail)
        return;
    m_detail = detail;
    Q_EMIT detailChanged();
    Q_EMIT canSendChanged();
}

// Written by the view as well as by this model; the equality test keeps the two from echoing the
// same value back and forth.
void AcquisitionCardModel::setDetailFocused(bool focused)
{
    if (focused == m_detailFocused)
        return;
    m_detailFocused = focused;
    Q_EMIT detailFocusedChanged();
}

bool AcquisitionCardModel::asksForDetail() const
{
    return m_selected && engagement::needsDetail(options()[*m_selected]);
}

QString AcquisitionCardModel::detailPrompt() const
{
    return m_selected ? tileOf(options()[*m_selected]).prompt : QString();
}

void AcquisitionCardModel::setSendsAnswer(bool sends)
{
    if (sends == m_sendsAnswer)
        return;
    m_sendsAnswer = sends;
    Q_EMIT sendsAnswerChanged();
}

// Empty means there is nothing to send: either no tile is chosen, or acquisitionAnswer() gives
// none for this option and detail. canSend() and send() both ask here, so the button and the
// action cannot disagree.
std::optional<std::pair<QString, QString>> AcquisitionCardModel::answer() const
{
    if (!m_selected)
        return std::nullopt;
    return engagement::acquisitionAnswer(options()[*m_selected], m_detail);
}

// Stores the new row before announcing, so that views read the new state. Going from row 1 to row
// 2 announces both, one losing its mark and one gaining it; a first choice or a reset announces a
// single row.
void AcquisitionCardModel::changeSelection(std::optional<std::size_t> row)
{
    const std::optional<std::size_t> was = m_selected;
    m_selected = row;
    for (const std::optional<std::size_t> changed : {was, row}) {
        if (changed)
            announceRow(int(*changed), {ChosenRole});
    }
    Q_EMIT selectionChanged();
    Q_EMIT canSendChanged();
}

void AcquisitionCardModel::choose(int row)
{
    // After the thanks a tap must not start a second answer. The range test protects the unchecked
    // indexing of options().
    if (m_thanked || row < 0 || row >= rowCount())
        return;
    changeSelection(std::size_t(row));
    // Cleared before the branch below, so a detail typed for one option is never sent with
    // another: after "Хабр" under the article tile, choosing friends sends without it.
    setDetail(QString());
    if (asksForDetail())
        setDetailFocused(true);
    else
        send();
}

void AcquisitionCardModel::send()
{
    // Stops a second press during the thanks from recording the answer twice.
    if (m_thanked)
        return;
    const auto sent = answer();
    if (!sent)
        return;
    // Only the recording is skipped here; the thanks and the delayed close follow in either case.
    if (m_sendsAnswer && m_record)
        m_record(sent->first, sent->second);
    setDetailFocused(false);
    m_thanked = true;
    Q_EMIT thankedChanged();
    // Dropped only with the model itself, which the owner keeps while the card may show.
    m_clock.schedule(kCloseDelay, this, [this] { Q_EMIT closeRequested(); });
}

// During the thanks the timer is already going to ask for closing, so a press then is ignored and
// the owner does not get the request twice.
void AcquisitionCardModel::close()
{
    if (!m_thanked)
        Q_EMIT closeRequested();
}

// The setters emit only on a real change, so resetting an untouched card emits nothing.
void AcquisitionCardModel::reset()
{
    if (m_selected)
        changeSelection(std::nullopt);
    setDetail(QString());
    setDetailFocused(false);
    if (m_thanked) {
        m_thanked = false;
        Q_EMIT thankedChanged();
    }
}

} // namespace vesko::onboarding

#include "moc_acquisitioncard.cpp"
