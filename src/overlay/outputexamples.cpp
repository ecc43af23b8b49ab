/*
 * Supplies the Russian wording of the post-dictation moment and the small rules behind it: which
 * styles may be chosen, what example an option shows, how many words were inserted and why a field
 * took no text. The functions keep no state besides constant tables built on first use. Unknown
 * ids and reasons lead to a default text or to nullopt, so callers may pass stored or foreign
 * values. Styles use "none" for no choice, while languages use the empty string.
 */
#include "outputexamples.h"

#include <support/desktopentry.h>

#include <shared/formatting.h>
#include <shared/outputlanguage.h>

#include <QHash>

namespace vesko::overlay {

namespace {

// Shown as the example for "none". The samples below say the same thing in another style or
// language, so a change of wording here means changing them too.
const QString kBaseSentence = QStringLiteral("Давай завтра созвонимся около десяти и обсудим релиз.");

// Holds no "none" entry, since outputExample() answers that id itself. A style missing here has no
// example, even if it has a title.
const QHash<QString, QString> &styleSamples()
{
    static const QHash<QString, QString> samples{
        {QStringLiteral("brief"), QStringLiteral("Созвон завтра в 10 — обсудим релиз.")},
        {QStringLiteral("formal"), QStringLiteral("Предлагаю провести созвон завтра в 10:00, чтобы обсудить релиз.")},
        {QStringLiteral("emoji"), QStringLiteral("Давай завтра созвонимся около десяти 📞 и обсудим релиз 🚀")},
        {QStringLiteral("yoda"), QStringLiteral("Созвонимся завтра около десяти мы. Релиз обсудим, хм.")},
    };
    return samples;
}

// Keyed by language id without the "lang:" prefix. An entry is shown only if
// TextOutputLanguage::all() lists the same id, because the title comes from there.
const QHash<QString, QString> &languageSamples()
{
    static const QHash<QString, QString> samples{
        {QStringLiteral("ru"), QStringLiteral("Давай завтра созвонимся около десяти и обсудим релиз.")},
        {QStringLiteral("en"), QStringLiteral("Let's call tomorrow around ten and discuss the release.")},
        {QStringLiteral("uk"), QStringLiteral("Давай завтра зідзвонимося близько десятої й обговоримо реліз.")},
        {QStringLiteral("de"), QStringLiteral("Lass uns morgen gegen zehn telefonieren und das Release besprechen.")},
        {QStringLiteral("fr"), QStringLiteral("Appelons-nous demain vers dix heures pour parler de la sortie.")},
        {QStringLiteral("es"), QStringLiteral("Hablemos mañana sobre las diez y comentemos el lanzamiento.")},
        {QStringLiteral("it"), QStringLiteral("Sentiamoci domani verso le dieci e parliamo del rilascio.")},
        {QStringLiteral("pt"), QStringLiteral("Vamos nos falar amanhã por volta das dez e discutir o lançamento.")},
        {QStringLiteral("pl"), QStringLiteral("Zdzwońmy się jutro około dziesiątej i omówmy wydanie.")},
        {QStringLiteral("tr"), QStringLiteral("Yarın saat on gibi görüşelim ve sürümü konuşalım.")},
        {QStringLiteral("zh"), QStringLiteral("我们明天十点左右通个电话，讨论一下发布。")},
        {QStringLiteral("ja"), QStringLiteral("明日の10時ごろに電話して、リリースについて話しましょう。")},
        {QStringLiteral("ko"), QStringLiteral("내일 10시쯤 통화해서 릴리스에 대해 이야기해요.")},
        {QStringLiteral("ar"), QStringLiteral("لنتحدث غدًا حوالي الساعة العاشرة ونناقش الإصدار.")},
        {QStringLiteral("he"), QStringLiteral("בוא נדבר מחר בסביבות עשר ונדון בגרסה.")},
        {QStringLiteral("hi"), QStringLiteral("चलो कल करीब दस बजे बात करते हैं और रिलीज़ पर चर्चा करते हैं।")},
        {QStringLiteral("nl"), QStringLiteral("Laten we morgen rond tien uur bellen en de release bespreken.")},
        {QStringLiteral("sv"), QStringLiteral("Vi hörs i morgon runt tio och pratar om releasen.")},
        {QStringLiteral("da"), QStringLiteral("Lad os ringes ved i morgen omkring ti og tale om udgivelsen.")},
        {QStringLiteral("no"), QStringLiteral("La oss ta en telefon i morgen rundt ti og snakke om lanseringen.")},
        {QStringLiteral("fi"), QStringLiteral("Soitetaan huomenna kymmenen maissa ja puhutaan julkaisusta.")},
        {QStringLiteral("cs"), QStringLiteral("Zavolejme si zítra kolem desáté a probereme vydání.")},
        {QStringLiteral("sk"), QStringLiteral("Zavolajme si zajtra okolo desiatej a preberieme vydanie.")},
        {QStringLiteral("ro"), QStringLiteral("Hai să vorbim mâine pe la zece și să discutăm lansarea.")},
        {QStringLiteral("hu"), QStringLiteral("Beszéljünk holnap tíz körül, és beszéljük meg a kiadást.")},
        {QStringLiteral("el"), QStringLiteral("Ας μιλήσουμε αύριο γύρω στις δέκα και ας συζητήσουμε την κυκλοφορία.")},
        {QStringLiteral("bg"), QStringLiteral("Да се чуем утре около десет и да обсъдим пускането.")},
        {QStringLiteral("sr"), QStringLiteral("Чујмо се сутра око десет и разговарајмо о издању.")},
        {QStringLiteral("hr"), QStringLiteral("Čujmo se sutra oko deset i razgovarajmo o izdanju.")},
        {QStringLiteral("ka"), QStringLiteral("მოდი, ხვალ ათი საათისთვის დავრეკოთ და რელიზი განვიხილოთ.")},
        {QStringLiteral("hy"), QStringLiteral("Եկ վաղը մոտ տասին զանգահարենք և քննարկենք թողարկումը։")},
        {QStringLiteral("kk"), QStringLiteral("Ертең сағат онға таман сөйлесіп, релизді талқылайық.")},
        {QStringLiteral("uz"), QStringLiteral("Ertaga soat oʻnlarda qoʻngʻiroqlashib, relizni muhokama qilaylik.")},
        {QStringLiteral("vi"), QStringLiteral("Mai khoảng mười giờ mình gọi nhau và bàn về bản phát hành nhé.")},
        {QStringLiteral("th"), QStringLiteral("พรุ่งนี้ประมาณสิบโมงโทรคุยกันเรื่องการเปิดตัวนะ")},
        {QStringLiteral("id"), QStringLiteral("Ayo teleponan besok sekitar jam sepuluh dan bahas rilisnya.")},
    };
    return samples;
}

// Decides what separates words in momentWordCount(). The explicit code points name the line
// breaks: LF to CR, NEL, and the line and paragraph separators. A no-break space is a gap too,
// through isSpace().
bool isLineBreakOrSpace(QChar c)
{
    const char16_t u = c.unicode();
    return c.isSpace() || (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

// The single list of selectable styles, which isMomentStyle() checks against; adding an id here
// also makes keptMomentStyle() accept it.
QStringList momentStyleOptions()
{
    return {QStringLiteral("none"), QStringLiteral("emoji"), QStringLiteral("brief"), QStringLiteral("formal"),
            QStringLiteral("yoda")};
}

// True for a selectable style that changes the text: "brief" passes, "none" doesn't, and neither
// does "raw", which has a title but is not among the options.
bool isMomentStyle(const QString &style) { return style != QLatin1String("none") && momentStyleOptions().contains(style); }

// A style survives only without a translation, as the two exclude each other here. "brief" with an
// empty language stays "brief"; "brief" with "en" becomes "none", and so does "warcraft" with no
// language, not being selectable.
QString keptMomentStyle(const QString &style, const QString &language)
{
    if (!isMomentStyle(style) || !language.isEmpty())
        return QStringLiteral("none");
    return style;
}

// Covers more ids than momentStyleOptions(), so styles that can't be picked here still get a
// proper name. An unknown id reads as the original.
QString momentStyleTitle(const QString &style)
{
    static const QHash<QString, QString> titles{
        {QStringLiteral("none"), QStringLiteral("Оригинал")},   {QStringLiteral("emoji"), QStringLiteral("Эмоджи")},
        {QStringLiteral("brief"), QStringLiteral("Коротко")},   {QStringLiteral("formal"), QStringLiteral("Деловой")},
        {QStringLiteral("yoda"), QStringLiteral("Йода")},       {QStringLiteral("raw"), QStringLiteral("Как есть")},
        {QStringLiteral("clean"), QStringLiteral("Чистый текст")}, {QStringLiteral("warcraft"), QStringLiteral("Варкрафт")},
        {QStringLiteral("papuas"), QStringLiteral("Папуас")},   {QStringLiteral("custom"), QStringLiteral("Свой промт")},
    };
    return titles.value(style, QStringLiteral("Оригинал"));
}

// An empty id means no translation, and an id absent from the language list gets the same title
// rather than an empty one.
QString momentLanguageTitle(const QString &language)
{
    if (language.isEmpty())
        return QStringLiteral("Без перевода");
    for (const auto &entry : TextOutputLanguage::all())
        if (entry.id == language)
            return entry.title;
    return QStringLiteral("Без перевода");
}

// Returns title and sample for an option id, which is either a bare style or "lang:" plus a
// language. For "lang:de", mid(5) leaves "de", which must be found both in the samples and in the
// language list. A bare "lang:" leaves an empty id and gives nullopt.
std::optional<std::pair<QString, QString>> outputExample(const QString &optionID)
{
    if (optionID.startsWith(QLatin1String("lang:"))) {
        const QString id = optionID.mid(5);
        const auto sample = languageSamples().find(id);
        // Comparing with end() from a second call works because languageSamples() returns a
        // reference to one static table; a copy returned by value would break it.
        if (sample == languageSamples().end())
            return std::nullopt;
        for (const auto &entry : TextOutputLanguage::all())
            if (entry.id == id)
                return std::pair(entry.title, *sample);
        return std::nullopt;
    }
    if (optionID == QLatin1String("none"))
        return std::pair(QStringLiteral("Оригинал"), kBaseSentence);
    const auto sample = styleSamples().find(optionID);
    if (sample == styleSamples().end())
        return std::nullopt;
    // Each key of the style samples needs a title in momentStyleTitle(), or the example would be
    // headed as the original.
    return std::pair(momentStyleTitle(optionID), *sample);
}

// Counts the passages from a gap into a word, so runs of spaces and gaps at either end add
// nothing. Anything that isn't a gap counts: the "brief" sample gives 7, its lone dash included.
// Text written without spaces, like the Japanese sample, counts as 1.
int momentWordCount(const QString &text)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool gap = isLineBreakOrSpace(c);
        if (!gap && !inWord)
            ++words;
        inWord = !gap;
    }
    return words;
}

QString insertedLabel(const QString &text)
{
    // Empty or blank text has no words and gets a label without a number, avoiding a count of
    // zero.
    const int n = momentWordCount(text);
    if (n == 0)
        return QStringLiteral("Текст вставлен");
    const QString form = russianPlural(n, QStringLiteral("слово"), QStringLiteral("слова"), QStringLiteral("слов"));
    // The first arg() fills %1 with the number and the second fills %2 with the noun form chosen
    // for it.
    return QStringLiteral("Вставлено · %1 %2").arg(n).arg(form);
}

// Maps a delivery failure reason to advice for the person. `shortcut` selects wording that offers
// Ctrl+Shift+V, and `xWindowsOnly` qualifies that wording, so it has no effect when `shortcut` is
// false. A reason not recognised falls through to the general text at the end.
QString fieldHint(const QString &reason, bool shortcut, bool xWindowsOnly)
{
    static const QStringList noField{QStringLiteral("no-target"), QStringLiteral("field-not-focused"),
                                     QStringLiteral("selection-not-acknowledged")};
    static const QStringList windowChanged{QStringLiteral("application-not-foreground"),
                                           QStringLiteral("application-closed"),
                                           QStringLiteral("focus-or-context-changed-before-key"),
                                           QStringLiteral("field-value-changed")};
    // Elsewhere in a Wayland session the chord never arrives: copying is the way there.
    const QString orCopy = xWindowsOnly ? QStringLiteral(" (в окнах приложений X11) или скопируй текст") : QString();
    if (noField.contains(reason))
        return shortcut ? QStringLiteral("Курсор не стоял в текстовом поле. Поставь его и нажми Ctrl+Shift+V") + orCopy
                        : QStringLiteral("Курсор не стоял в текстовом поле. Скопируй текст и вставь его в нужное поле");
    if (reason == QLatin1String("field-unknown"))
        return QStringLiteral("Vesko не видит поле в этом окне. Текст сохранён в заметках");
    // This reason carries a desktop entry id after its prefix, so it is parsed rather than
    // compared. With the prefix alone there is no browser to name, and the general text is used.
    if (const auto browser = browserOfReason(reason))
        return QStringLiteral("«%1» показывает поля страниц другим программам, только если запущен с доступностью. "
                              "Текст сохранён в заметках")
            .arg(applicationNameOf(*browser));
    if (reason == QLatin1String("copy-only"))
        return QStringLiteral("Текст скопирован: в это окно Vesko вставить его не может. Вставь сам — Ctrl+V "
                              "(в терминале Ctrl+Shift+V)");
    if (reason == QLatin1String("password-field"))
        return QStringLiteral("Это поле пароля — Vesko не вставляет туда текст. Он сохранён в заметках");
    if (windowChanged.contains(reason))
        return shortcut ? QStringLiteral("Окно сменилось, пока Vesko распознавал. Вернись в поле и нажми Ctrl+Shift+V") + orCopy
                        : QStringLiteral("Окно сменилось, пока Vesko распознавал. Скопируй текст и вставь его в нужное поле");
    if (!shortcut)
        return QStringLiteral("Поле не приняло текст. Скопируй его и вставь вручную");
    return xWindowsOnly ? QStringLiteral("Поле не приняло текст. Нажми Ctrl+Shift+V в нужном поле (в окнах приложений X11) "
                                         "или скопируй его")
                        : QStringLiteral("Поле не приняло текст. Нажми Ctrl+Shift+V в нужном поле или скопируй его");
}

std::optional<QString> browserOfReason(const QString &reason)
{
    // The prefix must be followed by something: "browser-no-tree:abc" gives "abc", while the bare
    // prefix gives nullopt, so a caller never gets an empty id.
    static const QString prefix = QStringLiteral("browser-no-tree:");
    if (!reason.startsWith(prefix) || reason.size() == prefix.size())
        return std::nullopt;
    return reason.mid(prefix.size());
}

QString applicationNameOf(const QString &entry)
{
    // Each step may fail: no such entry, an unreadable file, or an empty name. All of them fall
    // through to the id itself, so the hint still names something.
    if (const auto path = findDesktopEntry(entry))
        if (const auto file = readDesktopEntry(*path))
            if (const QString name = file->localized(QStringLiteral("Name")); !name.isEmpty())
                return name;
    return entry;
}

// Names the work only when exactly one of the two is set: "brief" with no language is styling,
// "none" with "en" is translating. Both or neither give the neutral label.
QString processingLabel(const QString &style, const QString &language)
{
    if (style != QLatin1String("none") && language.isEmpty())
        return QStringLiteral("Стилизуем…");
    if (style == QLatin1String("none") && !language.isEmpty())
        return QStringLiteral("Переводим…");
    return QStringLiteral("Обрабатываем…");
}

} // namespace vesko::overlay
