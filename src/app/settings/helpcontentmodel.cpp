/*
 * Builds the in-app help: a list of topics, the headed sections of each article, and the jump from
 * an article to the settings it talks about. The topic list is the source for rows, titles,
 * sections and settings targets; it is rebuilt on every request from the application model's
 * current hotkey and recording mode, so nothing here caches text. An article's paragraphs are
 * paired by index with a fixed table of headings and symbols, while the "conversations" topic
 * takes ready sections from elsewhere. Lookups by an id that no topic has give empty results, and
 * opening its settings does nothing.
 */
#include "helpcontentmodel.h"

#include "appmodel.h"
#include "settings/dictationsettingsmodel.h"

#include <dictation/hotkey/hotkeydisplay.h>
#include <engagement/communitylinks.h>
#include <settings/settingskit.h>
#include <support/typedsettings.h>

#include <algorithm>

namespace vesko::app {

using namespace Qt::StringLiterals;

namespace {

// Heading and symbol name for one paragraph. It carries no paragraph id: its place in the topic's
// vector is the only link to the text.
struct SectionHead {
    QString title;
    QString symbol;
};

/// The section titles and symbols of each topic, by paragraph position.
const QHash<QString, std::vector<SectionHead>> &sectionTables()
{
    // Built once, on the first call, and shared afterwards. The order inside each entry must
    // follow the paragraphs in topics(): inserting or moving a paragraph there without the same
    // change here puts headings over the wrong text, and the compiler will not notice.
    // "conversations" has no entry because sections() answers for it before reading the table.
    static const QHash<QString, std::vector<SectionHead>> tables{
        {u"start"_s, {{u"Разрешения"_s, u"lock.open"_s}, {u"Первая запись"_s, u"mic"_s}, {u"Готовый текст"_s, u"doc.text"_s}}},
        {u"dictation"_s,
         {{u"Горячая клавиша"_s, u"keyboard"_s}, {u"Завершение и отмена"_s, u"stop.circle"_s}, {u"Микрофон и язык"_s, u"mic"_s}}},
        {u"output"_s,
         {{u"Применить стиль"_s, u"sparkles"_s},
          {u"Заменить текст"_s, u"arrow.triangle.2.circlepath"_s},
          {u"Версии заметки"_s, u"doc.on.doc"_s},
          {u"Без интернета"_s, u"wifi.slash"_s},
          {u"Стиль или перевод"_s, u"character.bubble"_s}}},
        {u"dictionary"_s,
         {{u"Добавить слово"_s, u"text.book.closed"_s},
          {u"Варианты написания"_s, u"arrow.triangle.2.circlepath"_s},
          {u"Поиск"_s, u"magnifyingglass"_s},
          {u"Из другого приложения"_s, u"plus.app"_s}}},
        {u"notes"_s, {{u"История"_s, u"doc.text"_s}, {u"Действия с заметкой"_s, u"ellipsis.circle"_s}, {u"Аудио"_s, u"waveform"_s}}},
        {u"offline"_s, {{u"Включить"_s, u"wifi.slash"_s}, {u"Подготовка"_s, u"arrow.down.circle"_s}, {u"Языки и ограничения"_s, u"globe"_s}}},
        {u"troubleshooting"_s,
         {{u"Не начинается запись"_s, u"mic.slash"_s},
          {u"Не работает вставка"_s, u"keyboard"_s},
          {u"Не проходит обработка"_s, u"arrow.clockwise"_s},
          {u"Неточный текст"_s, u"text.magnifyingglass"_s}}},
        {u"privacy"_s,
         {{u"Обработка"_s, u"hand.raised"_s}, {u"Хранение аудио"_s, u"waveform"_s}, {u"Экспорт и удаление"_s, u"square.and.arrow.up"_s}}},
    };
    return tables;
}

/// A paragraph that opens with a lead-in restating its heading ("Не начинается запись: проверь…")
/// reads without it under that heading: "Проверь…". A lead-in is the text before the first ": "
/// when it holds no sentence end and every word of the heading.
QString withoutRepeatedHeading(const QString &text, const QString &heading)
{
    // Only the first ": " counts. The <= 0 test covers both no colon (-1) and an empty lead-in
    // (0). A full stop before the colon means it belongs to a later sentence, as in the
    // "--add-to-dictionary" paragraph, so that text stays whole.
    const qsizetype colon = text.indexOf(u": "_s);
    if (colon <= 0 || text.left(colon).contains(u'.'))
        return text;
    // Words are compared whole, in lower case and in any order. Under «Неточный текст» the lead-in
    // «Текст пустой или неточный» holds both words and is dropped, leaving «Говори ближе к
    // микрофону…». Under «Экспорт и удаление» the lead-in has no «удаление», so the paragraph is
    // kept. Punctuation stuck to a word counts as part of it and prevents a match.
    const QStringList lead = text.left(colon).toLower().split(u' ', Qt::SkipEmptyParts);
    const QStringList words = heading.toLower().split(u' ', Qt::SkipEmptyParts);
    // The isEmpty test is needed because all_of is true for an empty range: a blank heading would
    // otherwise strip every lead-in.
    if (words.isEmpty() || !std::all_of(words.begin(), words.end(), [&](const QString &w) { return lead.contains(w); }))
        return text;
    // Skips the two characters of ": ". The rest is empty when the text ends there, hence the
    // check before the first letter is indexed and raised.
    QString rest = text.mid(colon + 2);
    if (!rest.isEmpty())
        rest[0] = rest[0].toUpper();
    return rest;
}

} // namespace

// The engagement:: qualifier matters: without it the name would resolve to this function and
// recurse.
QUrl communityChannelURL(const TypedSettings &defaults) { return engagement::communityChannelURL(defaults); }

// dictation may be null; openSettings() then writes the stored setting itself.
HelpContentModel::HelpContentModel(AppModel &model, DictationSettingsModel *dictation, QObject *parent)
    : ListModel(parent)
    , m_model(model)
    , m_dictation(dictation)
{
    // Passes the sign-in change on, so that readers of signedIn() know to ask again. With this
    // object as the receiver, Qt drops the connection when it is destroyed.
    connect(&model, &AppModel::isAuthenticatedChanged, this, &HelpContentModel::signedInChanged);
}

// Toggle gives the press-and-press-again wording, otherwise hold-and-release. The hotkey arrives
// already formatted for display and is inserted as is.
QString HelpContentModel::modeSentence(bool toggle, const QString &hotkey)
{
    if (toggle)
        return u"Нажми "_s + hotkey + u", чтобы начать запись. Нажми ещё раз, чтобы завершить её и обработать текст."_s;
    return u"Удерживай "_s + hotkey + u", пока говоришь, затем отпусти — начнётся обработка."_s;
}

// Row order is the order of this list. Each entry holds the id, the title, the paragraphs and the
// settings section its button opens. That last string is both shown in the button's title and
// passed to setSettingsSection(), so rewording it also changes where the button leads.
std::vector<HelpContentModel::Topic> HelpContentModel::topics() const
{
    const AppModel::Hotkey key = m_model.hotkey();
    // The local name hotkey does not hide the namespace: a name before :: is looked up only among
    // namespaces and types, so hotkey:: on the next line still compiles.
    const QString hotkey = hotkey::hotkeyDisplayString(key.keyCode, key.modifiers);
    const QString mode = modeSentence(m_model.recordingMode() == hotkey::HotkeyService::RecordingMode::Toggle, hotkey);
    const QString dictation = u"Диктовка"_s;
    const QString audio = u"Аудио и приватность"_s;
    return {
        {u"start"_s, u"Быстрый старт"_s,
         {u"1. Разреши Vesko доступ к микрофону и Универсальному доступу в настройках системы. Микрофон нужен для записи, Универсальный доступ — для горячей клавиши и вставки текста."_s,
          u"2. Открой приложение с текстовым полем и поставь в него курсор. "_s + mode,
          u"3. Дождись обработки. Результат появится в поле ввода и в «Заметках». Начать запись также можно кнопкой «+» рядом с заголовком «Заметки»."_s},
         dictation},
        {u"dictation"_s, u"Диктовка и горячая клавиша"_s,
         {u"Сейчас используется сочетание "_s + hotkey + u". "_s + mode
              + u" Сочетание и режим записи можно изменить в «Настройки → Диктовка»."_s,
          u"Чтобы отменить запись, нажми Esc или × на капсуле диктовки — запись удалится без вставки. Во время обработки Esc или × останавливают обработку, а запись сохраняется для повтора."_s,
          u"Выбери микрофон и язык диктовки в настройках. Vesko продолжает работать из значка на панели, даже когда основное окно закрыто."_s},
         dictation},
        {u"output"_s, u"Стилизация и перевод"_s,
         {u"После диктовки нажми «Стиль и перевод» на появившейся панели. Выбери параметры и нажми «Применить», чтобы просмотреть результат. Панель можно снова открыть из меню значка Vesko на панели."_s,
          u"Нажми «Заменить», чтобы обновить вставленный текст. Если исходное поле изменилось, Vesko предложит скопировать результат для ручной вставки. Параметры в настройках диктовки задают стиль и перевод заранее."_s,
          u"В заметке можно переключаться между оригиналом и сохранёнными обработанными версиями. Кнопка копирования берёт текст выбранной версии."_s,
          u"Для стилизации и перевода нужен интернет. Языки перевода не зависят от распознавания на устройстве."_s,
          u"Перевод и стиль в настройках диктовки не работают вместе: выбор одного выключает другое. После диктовки любой вариант можно применить на панели «Стиль и перевод»."_s},
         dictation},
        {u"dictionary"_s, u"Словарь и замены"_s,
         {u"Добавляй имена, названия и термины кнопкой «+» в «Словаре». Словарь помогает выбрать правильное написание, но не гарантирует результат распознавания."_s,
          u"Открой слово и добавь варианты, которые Vesko распознаёт неправильно. После распознавания они будут заменены правильным написанием. Затем сохрани изменения."_s,
          u"Для выбора слова нажми в любом месте его строки. Найти слово можно через значок лупы рядом с заголовком."_s,
          u"Чтобы добавить слово из другого приложения, выдели его и выполни команду «vesko --add-to-dictionary» (например, назначь ей сочетание клавиш в настройках системы). Vesko откроет черновик: проверь написание и сохрани."_s},
         std::nullopt},
        {u"notes"_s, u"Заметки и аудио"_s,
         {u"Диктовки сгруппированы по дням в «Заметках». Лупа рядом с заголовком ищет записи по тексту. В заметке отображаются дата и устройство, с которого сделана запись."_s,
          u"Открой заметку, чтобы прочитать и скопировать текст. В меню «…» доступны отправка текста и удаление. Эти действия также есть в контекстном меню строки заметки."_s,
          u"Если аудио записи сохранено и доступно на этом компьютере, в заметке появится плеер. Сохранение аудио и срок его хранения настраиваются отдельно."_s},
         audio},
        {u"conversations"_s, u"Разговоры"_s, {}, u"Разговоры"_s},
        {u"offline"_s, u"Распознавание без интернета"_s,
         {u"Обычно Vesko сам выбирает доступный способ распознавания. Обработку на устройстве можно включить в «Настройки → Диктовка → Дополнительно»."_s,
          u"В режиме «Только на этом компьютере» аудио распознаётся на компьютере. Нужные для этого данные загружаются автоматически, когда есть интернет."_s,
          u"На устройстве поддерживаются не все языки. Если выбранный язык недоступен, приложение покажет подсказку. Для стилизации и синхронизации всё равно нужен интернет."_s},
         dictation},
        {u"troubleshooting"_s, u"Решение проблем"_s,
         {u"Не начинается запись: проверь, что микрофон включён в настройках звука системы. Убедись, что выбран нужный микрофон."_s,
          u"Не работает горячая клавиша или вставка: проверь, что в системе включены специальные возможности («Настройки → Диктовка → Универсальный доступ»). Затем поставь курсор в обычное текстовое поле и повтори диктовку. В защищённых полях вставка может быть ограничена."_s,
          u"Не проходит обработка: проверь интернет и настройку обработки на устройстве. Если запись сохранена для повтора, на боковой панели появится «Ожидают обработки»: там можно обработать одну запись или все сразу. Повтор доступен и из меню значка Vesko на панели."_s,
          u"Текст пустой или неточный: говори ближе к микрофону, проверь язык диктовки и добавь сложные имена или термины в словарь. Если проблема повторяется, отправь описание через кнопку поддержки ниже."_s},
         dictation},
        {u"privacy"_s, u"Данные и приватность"_s,
         {u"Обычно Vesko может отправлять аудио на сервер для распознавания. Если включить обработку на устройстве, речь и текст остаются на компьютере, записи не синхронизируются, а AI-стили недоступны."_s,
          u"Аудио заметок хранится на этом компьютере и удаляется по выбранному сроку. «Удалить аудио» очищает сохранённое аудио заметок, сохраняя их тексты. Для разговоров используется тот же срок; автоудаление старых записей нужно сначала включить отдельно."_s,
          u"Экспорт — в «Настройки → Экспорт и данные»: ZIP с аудио с этого компьютера или данные аккаунта на почту. Аккаунт удаляется в «Настройки → Аккаунт». Удаление происходит не мгновенно: прежние данные могут какое-то время оставаться в резервных копиях."_s},
         audio},
    };
}

// Joins a topic's paragraphs with their headings. A topic other than "conversations" that lacks a
// table entry takes the headings of "privacy", so a new topic needs its own entry in
// sectionTables().
std::vector<HelpArticleSection> HelpContentModel::sections(const Topic &topic)
{
    if (topic.id == u"conversations"_s)
        return conversationHelpSections(true);
    const auto &tables = sectionTables();
    // operator[] on a const QHash returns a copy, not a reference into the table. Binding it to a
    // const reference keeps that temporary alive until the function returns.
    const std::vector<SectionHead> &table = tables.contains(topic.id) ? tables[topic.id] : tables[u"privacy"_s];
    std::vector<HelpArticleSection> result;
    for (qsizetype i = 0; i < topic.paragraphs.size(); ++i) {
        // Paragraphs beyond the table's end still appear, under «Подробнее» with the info symbol;
        // surplus headings are ignored.
        const bool known = std::size_t(i) < table.size();
        const QString title = known ? table[std::size_t(i)].title : u"Подробнее"_s;
        // The id is the topic's id and the paragraph's index, so the first section of "start" is
        // "start-0". Reordering paragraphs therefore moves ids to other texts.
        result.push_back({topic.id + u'-' + QString::number(i), known ? table[std::size_t(i)].symbol : u"info.circle"_s, title,
                          withoutRepeatedHeading(topic.paragraphs[i], title)});
    }
    return result;
}

std::optional<HelpContentModel::Topic> HelpContentModel::topic(const QString &id) const
{
    // The list is a temporary that lives for the whole loop, so the match can be moved out of it
    // instead of copied.
    for (Topic &candidate : topics())
        if (candidate.id == id)
            return std::move(candidate);
    return std::nullopt;
}

// Flattens the sections into maps keyed "id", "symbol", "title" and "text". Those keys are plain
// strings, so a renamed one fails only when it is read.
QVariantList HelpContentModel::articleSections(const QString &topicID) const
{
    QVariantList list;
    if (const auto found = topic(topicID))
        for (const HelpArticleSection &section : sections(*found))
            list.append(QVariantMap{{u"id"_s, section.id}, {u"symbol"_s, section.symbol}, {u"title"_s, section.title},
                                    {u"text"_s, section.text}});
    return list;
}

QString HelpContentModel::articleTitle(const QString &topicID) const
{
    const auto found = topic(topicID);
    return found ? found->title : QString();
}

QString HelpContentModel::openSettingsTitle(const QString &topicID) const
{
    // Empty for an unknown id and also for a topic without a settings section, such as
    // "dictionary"; "start" gives «Открыть «Диктовка»».
    const auto found = topic(topicID);
    return found && found->settings ? u"Открыть «"_s + *found->settings + u"»"_s : QString();
}

void HelpContentModel::openSettings(const QString &topicID)
{
    const auto found = topic(topicID);
    if (!found)
        return;
    // The offline article sends the reader to the «Дополнительно» block, so that block is expanded
    // as well. With a live section this goes through its setter; without one the flag is written
    // under the same key in the defaults.
    if (found->id == u"offline"_s) {
        if (m_dictation)
            m_dictation->setAdvancedExpanded(true);
        else
            m_model.defaults().setValue(DictationSettingsModel::kAdvancedExpandedKey, true);
    }
    m_model.setSelectedTab(AppModel::SidebarTab::Settings);
    // A topic with no section of its own, such as "dictionary", lands on «Справка».
    m_model.features().setSettingsSection(found->settings.value_or(u"Справка"_s));
}

bool HelpContentModel::signedIn() const { return m_model.isAuthenticated(); }

QUrl HelpContentModel::instructionsURL() const { return settings::siteURL(u"/instructions"_s); }

QUrl HelpContentModel::supportMailURL() const
{
    // The mail domain is the host of the site URL, so the two cannot drift apart.
    return QUrl(u"mailto:support@"_s + settings::siteURL(u"/"_s).host());
}

QUrl HelpContentModel::communityURL() const { return communityChannelURL(m_model.defaults()); }

QVariant HelpContentModel::rowData(int row, int role) const
{
    // Every role of every row rebuilds the whole topic list, hotkey text included, so keep
    // topics() cheap.
    const std::vector<Topic> all = topics();
    // A negative row turns into a huge unsigned value, so this one comparison rejects both ends.
    if (std::size_t(row) >= all.size())
        return {};
    const Topic &topic = all[std::size_t(row)];
    switch (role) {
    case TopicRole:
        return topic.id;
    case TitleRole:
        return topic.title;
    case SymbolRole: {
        // A row has no symbol of its own: it borrows that of its article's first section, so
        // "start" shows "lock.open". The question mark stands in when an article has no sections.
        const auto list = sections(topic);
        return list.empty() ? u"questionmark.circle"_s : list.front().symbol;
    }
    case LastRole:
        // Compares against the current list: with nine topics, only row 8 is last.
        return std::size_t(row) + 1 == all.size();
    default:
        return {};
    }
}

QHash<int, QByteArray> HelpContentModel::roleNames() const
{
    // QML delegates reach the roles by these names, so renaming one breaks them at run time, not
    // at compile time.
    return {{TopicRole, "topic"}, {TitleRole, "title"}, {SymbolRole, "symbol"}, {LastRole, "last"}};
}

} // namespace vesko::app

#include "moc_helpcontentmodel.cpp"
