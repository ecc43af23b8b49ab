/*
 * Follows one language pair through its preparation phases and gives each accepted request a new
 * random revision. request chooses the first phase; after that, setPhase and waitUntilInstalled
 * act only while their caller's revision is still the current one. Phase and message change
 * together in set, which then emits changed. The pair, last request and revision are updated
 * before set is called, so a slot connected to changed sees them all in step.
 */
#include "translationpreparation.h"

#include <support/async.h>
#include <support/clock.h>

#include <QMetaEnum>

namespace vesko {

TranslationPreparationState::TranslationPreparationState(QObject *parent)
    : QObject(parent)
    , m_message(messageFor(Phase::idle))
{
}

void TranslationPreparationState::setManualSheetPresented(bool on)
{
    // Writing the same value emits nothing, so a two-way binding that writes the value back does
    // not loop.
    if (m_manualSheet == on)
        return;
    m_manualSheet = on;
    Q_EMIT changed();
}

void TranslationPreparationState::setHostWindowVisible(bool on)
{
    if (m_hostVisible == on)
        return;
    m_hostVisible = on;
    Q_EMIT changed();
}

QString TranslationPreparationState::phaseName() const
{
    // The result is the enumerator's own spelling, such as "needsSource", so renaming a Phase
    // value also changes what readers of phaseName compare with.
    return QString::fromLatin1(QMetaEnum::fromType<Phase>().valueToKey(int(m_phase)));
}

QString TranslationPreparationState::messageFor(Phase phase)
{
    switch (phase) {
    case Phase::idle:
        return QStringLiteral("Выбери язык перевода — Vesko подготовит его заранее.");
    case Phase::needsSource:
        return QStringLiteral("Для подготовки заранее выбери исходный язык в разделе «Подготовить языки».");
    case Phase::checking:
        return QStringLiteral("Проверяем языки локального перевода…");
    case Phase::preparing:
        return QStringLiteral("Готовим языки локального перевода заранее…");
    case Phase::downloading:
        return QStringLiteral("Ожидаем загрузки языков. Пока используем облачный перевод.");
    case Phase::ready:
        // request sets this line only when source and target are equal; for other pairs the caller
        // of setPhase supplies the message.
        return QStringLiteral("Языки совпадают — перевод не требуется.");
    case Phase::waitingForInternet:
        return QStringLiteral("Для загрузки языков подключись к интернету.");
    case Phase::failed:
        return QStringLiteral("Языки пока не подготовлены. При наличии интернета используем облачный перевод; "
                              "подготовку можно повторить.");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new phase lacks its message.
    return {};
}

QString TranslationPreparationState::russianName(const QString &language)
{
    static const std::pair<const char16_t *, const char16_t *> names[] = {
        {u"ru", u"русский"},     {u"en", u"английский"},   {u"uk", u"украинский"}, {u"de", u"немецкий"},
        {u"fr", u"французский"}, {u"es", u"испанский"},    {u"it", u"итальянский"}, {u"pt", u"португальский"},
        {u"pl", u"польский"},    {u"tr", u"турецкий"},     {u"zh", u"китайский"},  {u"ja", u"японский"},
        {u"ko", u"корейский"},   {u"ar", u"арабский"},     {u"he", u"иврит"},      {u"hi", u"хинди"},
        {u"nl", u"нидерландский"}, {u"sv", u"шведский"},   {u"da", u"датский"},    {u"no", u"норвежский"},
        {u"fi", u"финский"},     {u"cs", u"чешский"},      {u"sk", u"словацкий"},  {u"ro", u"румынский"},
        {u"hu", u"венгерский"},  {u"el", u"греческий"},    {u"bg", u"болгарский"}, {u"sr", u"сербский"},
        {u"hr", u"хорватский"},  {u"ka", u"грузинский"},   {u"hy", u"армянский"},  {u"kk", u"казахский"},
        {u"uz", u"узбекский"},   {u"vi", u"вьетнамский"},  {u"th", u"тайский"},    {u"id", u"индонезийский"},
    };
    // Region and script are cut off for the lookup: "pt-BR" becomes "pt" and "zh_CN" becomes "zh".
    // The match is case-sensitive, and a code without an entry returns the identifier uncut.
    const QString code = language.section(u'-', 0, 0).section(u'_', 0, 0);
    for (const auto &[c, name] : names) {
        if (code == QStringView(c))
            return QString::fromUtf16(name);
    }
    return language;
}

QString TranslationPreparationState::readyLine(const Pair &pair)
{
    // Only the source name opens the sentence, so only its words get a capital; {en, ru} starts
    // with "Английский → русский".
    QStringList words = russianName(pair.source).split(u' ');
    for (QString &w : words) {
        if (!w.isEmpty())
            w[0] = w[0].toUpper();
    }
    return words.join(u' ') + QStringLiteral(" → ") + russianName(pair.target)
        + QStringLiteral(": перевод готов и работает без интернета.");
}

void TranslationPreparationState::set(Phase phase, const QString &message)
{
    m_phase = phase;
    m_message = message;
    Q_EMIT changed();
}

void TranslationPreparationState::request(const QString &requestedSource, const QString &target,
                                             const std::optional<QString> &text, bool force)
{
    QString source = requestedSource;
    // When detection finds nothing, source stays "auto" and the request ends in the needsSource
    // branch or keeps the present pair.
    if (text && source == u"auto") {
        if (const auto detected = resolvedTranslationSource(*text, source))
            source = *detected;
    }
    if (target.isEmpty()) {
        reset();
        return;
    }
    if (source == u"auto") {
        // A pair that already has this target stands, with its phase and revision: "auto" to "ru"
        // leaves {en, ru} in place. Another target drops the pair, and the new revision ends any
        // wait for it.
        if (m_pair && m_pair->target == target)
            return;
        m_pair.reset();
        m_lastRequest.reset();
        m_revision = QUuid::createUuid();
        set(Phase::needsSource, messageFor(Phase::needsSource));
        return;
    }
    const Pair asked{source, target};
    // Repeating the same pair does not restart its preparation. While waiting for the internet a
    // repeat does start again; after a failure it needs force.
    if (!force && m_lastRequest == asked && m_phase != Phase::waitingForInternet)
        return;
    m_lastRequest = asked;
    m_pair = asked;
    m_revision = QUuid::createUuid();
    if (source == target)
        set(Phase::ready, messageFor(Phase::ready));
    else
        set(Phase::checking, messageFor(Phase::checking));
}

void TranslationPreparationState::requestForDictation(const QString &source, const QString &target,
                                                         const QString &text)
{
    // Without force, request would ignore a repeat of a ready pair. Forcing sends it back to
    // checking under a new revision, while a pair still in preparation is left to finish.
    request(source, target, text, m_phase == Phase::ready);
}

void TranslationPreparationState::reset()
{
    m_pair.reset();
    m_lastRequest.reset();
    m_revision = QUuid::createUuid();
    set(Phase::idle, messageFor(Phase::idle));
}

bool TranslationPreparationState::isPreparing(const QUuid &revision) const
{
    // Waiting for the internet still counts as preparing, while failed and needsSource do not.
    return revision == m_revision
        && (m_phase == Phase::checking || m_phase == Phase::preparing || m_phase == Phase::downloading
            || m_phase == Phase::waitingForInternet);
}

void TranslationPreparationState::setPhase(Phase phase, const QString &message, const QUuid &revision)
{
    if (revision != m_revision)
        return;
    set(phase, message);
}

QCoro::Task<bool> TranslationPreparationState::waitUntilInstalled(QUuid revision, Duration interval,
                                                                     std::function<QCoro::Task<QString>()> status,
                                                                     Clock &clock, CancellationToken token)
{
    // This object and clock are used across suspensions, so both must outlive the coroutine. After
    // each sleep the revision is tested before the token, so a replaced wait ends with false even
    // if it was cancelled too.
    for (;;) {
        if (revision != m_revision)
            co_return false;
        token.throwIfCancelled();
        const QString answer = co_await status();
        token.throwIfCancelled();
        // request or reset may run while status is awaited; without this second test an
        // "installed" meant for the old pair would return true.
        if (revision != m_revision)
            co_return false;
        if (answer == u"installed")
            co_return true;
        setPhase(Phase::downloading, messageFor(Phase::downloading), revision);
        co_await sleepOrThrow(clock, interval, token);
    }
}

} // namespace vesko

#include "moc_translationpreparation.cpp"
