/*
 * Turns a chosen engine, a language and an account into a concrete recognition engine, and
 * supplies the user-facing texts for errors. The table of rows links an engine to its stored name
 * and model folder. The on-device choice is a placeholder that resolved() replaces by language,
 * preferring GigaAM for Russian when it can be downloaded or is installed, and supports() goes
 * through the same step. Preferences are kept per account under a key built from its canonical
 * UUID, and an absent or unreadable one means automatic.
 */
#include "localrecognitionengine.h"

#include "gigaamdownload.h"
#include "installationmanifest.h"
#include "modeldownload.h"

#include "identifiers.h"
#include "paths.h"
#include "typedsettings.h"

namespace vesko {

namespace localengine {

namespace {
// raw is the name written to settings and matched against saved drafts, so changing one makes
// stored values unknown. folder is empty for choices that have no model of their own.
struct Row {
    LocalRecognitionEngine engine;
    const char *raw;
    const char *folder;
};
// Rows must stand in the numeric order of the enum, because row() uses the engine's value as the
// index.
constexpr Row rows[] = {
    {LocalRecognitionEngine::automatic, "automatic", ""},
    {LocalRecognitionEngine::cloud, "cloud", ""},
    {LocalRecognitionEngine::onDevice, "onDevice", ""},
    {LocalRecognitionEngine::parakeet, "parakeet", "parakeet-ultra-coreml"},
    {LocalRecognitionEngine::whisperKit, "whisperKit", "openai_whisper-large-v3-v20240930_626MB"},
    {LocalRecognitionEngine::gigaam, "gigaam", "gigaam-v3-mlx-fp16"},
    {LocalRecognitionEngine::gigaamCoreML, "gigaamCoreML", "gigaam-v3-coreml-fp16-846833ef"},
};

const Row &row(LocalRecognitionEngine engine) { return rows[static_cast<int>(engine)]; }

// "auto" is a list entry, so Parakeet accepts automatic language detection. The lookup compares
// whole codes: "en" is found, "en-US" is not.
const QStringList &parakeetLanguages()
{
    static const QStringList list{QStringLiteral("auto"), QStringLiteral("bg"), QStringLiteral("hr"), QStringLiteral("cs"), QStringLiteral("da"), QStringLiteral("nl"), QStringLiteral("en"),
                                  QStringLiteral("et"),   QStringLiteral("fi"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("el"), QStringLiteral("hu"), QStringLiteral("it"),
                                  QStringLiteral("lv"),   QStringLiteral("lt"), QStringLiteral("mt"), QStringLiteral("pl"), QStringLiteral("pt"), QStringLiteral("ro"), QStringLiteral("sk"),
                                  QStringLiteral("sl"),   QStringLiteral("es"), QStringLiteral("sv"), QStringLiteral("ru"), QStringLiteral("uk")};
    return list;
}

// Part of the stored key: with another prefix, saved preferences would no longer be found.
constexpr const char *preferencePrefix = "Vesko.localRecognition.v1.";
} // namespace

std::optional<LocalRecognitionEngine> fromRawValue(QStringView raw)
{
    // The comparison is exact and case-sensitive, so "ondevice" yields none.
    for (const Row &r : rows)
        if (raw == QLatin1String(r.raw))
            return r.engine;
    return std::nullopt;
}

QString rawValue(LocalRecognitionEngine engine) { return QString::fromLatin1(row(engine).raw); }
QString modelFolderName(LocalRecognitionEngine engine) { return QString::fromLatin1(row(engine).folder); }
// Relies on the enum order: automatic and cloud come first, then onDevice, then the engines with a
// model. onDevice is therefore local but has no model until it is resolved.
bool isLocal(LocalRecognitionEngine engine) { return static_cast<int>(engine) > static_cast<int>(LocalRecognitionEngine::cloud); }
bool hasModel(LocalRecognitionEngine engine) { return static_cast<int>(engine) > static_cast<int>(LocalRecognitionEngine::onDevice); }

QString defaultModelRoot() { return paths::veskoData() + QStringLiteral("/Recognition/v1"); }

bool gigaamIsAvailable()
{
    // The folder is examined only when the download table cannot be used. That check is repeated
    // on each such call, so a model installed while the program runs is noticed.
    return canDownloadGigaAM() || InstallationChecks(defaultModelRoot()).isInstalled(LocalRecognitionEngine::gigaamCoreML);
}

std::optional<LocalRecognitionEngine> engineForLanguage(QStringView language)
{
    // Must come before the Parakeet test, whose list also contains "ru". "auto" does not match
    // here and goes to Parakeet.
    if (language == u"ru" && gigaamIsAvailable())
        return LocalRecognitionEngine::gigaamCoreML;
    if (supports(LocalRecognitionEngine::parakeet, language))
        return LocalRecognitionEngine::parakeet;
    return std::nullopt;
}

LocalRecognitionEngine conversationEngine()
{
    return gigaamIsAvailable() ? LocalRecognitionEngine::gigaamCoreML : LocalRecognitionEngine::parakeet;
}

LocalRecognitionEngine resolved(LocalRecognitionEngine engine, QStringView language)
{
    // Other choices, automatic included, pass through unchanged.
    if (engine != LocalRecognitionEngine::onDevice)
        return engine;
    // A language no engine covers still gives Parakeet, so callers must ask supports() whether it
    // can be used: "ja" resolves to Parakeet, which supports() then refuses.
    return engineForLanguage(language).value_or(LocalRecognitionEngine::parakeet);
}

bool supports(LocalRecognitionEngine engine, QStringView language)
{
    if (engine == LocalRecognitionEngine::onDevice)
        return supports(resolved(engine, language), language);
    switch (engine) {
    case LocalRecognitionEngine::gigaam:
    case LocalRecognitionEngine::gigaamCoreML:
        return language == u"ru" || language == u"auto";
    case LocalRecognitionEngine::parakeet:
        return parakeetLanguages().contains(language.toString());
    default:
        // Automatic, cloud and WhisperKit are not limited by language here.
        return true;
    }
}

std::optional<QString> preferenceKey(const std::optional<QString> &account)
{
    if (!account)
        return std::nullopt;
    // An account that is not accepted as a UUID has no key: preference() then reports automatic
    // and setPreference() writes nothing.
    const auto canonical = canonicalUuid(*account);
    if (!canonical)
        return std::nullopt;
    return QLatin1String(preferencePrefix) + *canonical;
}

LocalRecognitionEngine preference(const std::optional<QString> &account, const TypedSettings &defaults)
{
    const auto key = preferenceKey(account);
    if (!key)
        return LocalRecognitionEngine::automatic;
    const auto stored = defaults.optionalString(*key);
    if (!stored)
        return LocalRecognitionEngine::automatic;
    // A stored name that is not in the table reads as automatic, and the stored value is left as
    // it is.
    return fromRawValue(*stored).value_or(LocalRecognitionEngine::automatic);
}

void setPreference(LocalRecognitionEngine engine, const std::optional<QString> &account, TypedSettings &defaults,
                   TypedSettings *appGroup, const std::function<void()> &privacyChanged)
{
    const auto key = preferenceKey(account);
    if (!key)
        return;
    // Read before the write below, or the comparison at the end would never see a change.
    const auto old = defaults.optionalString(*key);
    defaults.setValue(*key, rawValue(engine));
    // The second store gets the value even when it did not change, which brings a differing copy
    // back in line.
    if (appGroup)
        appGroup->setValue(*key, rawValue(engine));
    // A first choice counts as a change, even when it is automatic and so equals what preference()
    // reported before. Choosing the same engine again does not call back.
    if ((!old || *old != rawValue(engine)) && privacyChanged)
        privacyChanged();
}

namespace {
// The parsed result is thrown away; whether an exception was raised is the whole answer.
template<typename Parse>
bool parses(Parse parse)
{
    try {
        parse();
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

bool canDownloadGigaAM()
{
    // Parsed once per process and remembered, so repeated calls are cheap and the answer stays the
    // same while the program runs.
    static const bool complete = parses([] { GigaAMAssetTable::parse(GigaAMAssetTable::builtinDocument(), ModelHub()); });
    return complete;
}

bool canInstall(LocalRecognitionEngine engine)
{
    // The first call parses both built-in descriptions, whichever engine it asks about, and later
    // calls reuse the results.
    static const bool parakeet = parses([] { PinnedModel::parse(PinnedModel::builtinParakeet()); });
    static const bool whisper = parses([] { PinnedModel::parse(PinnedModel::builtinWhisper(), defaultWhisperVariant()); });
    switch (engine) {
    case LocalRecognitionEngine::parakeet:
        return parakeet;
    case LocalRecognitionEngine::whisperKit:
        return whisper;
    case LocalRecognitionEngine::gigaam:
    case LocalRecognitionEngine::gigaamCoreML:
        return canDownloadGigaAM();
    // onDevice lands here too, so it has to be resolved to a concrete engine before asking.
    default:
        return false;
    }
}

QString missingModelText(bool saved)
{
    // A desktop has no Wi-Fi to be sent to: the words say when the download happens.
    const QString kept = saved ? QStringLiteral(" Запись сохранена.") : QString();
    return QStringLiteral("Данные для распознавания ещё не скачаны: Vesko загрузит их автоматически, когда будет интернет.") + kept;
}

QString notDownloadableText()
{
    return QStringLiteral("Эту модель Vesko пока не может скачать: её файлы нельзя проверить. Когда папка модели установлена, Vesko работает с ней.");
}

LocalRecognitionEngine forSavedDraft(const std::optional<QString> &engine, const std::optional<QString> &model,
                                     QStringView language)
{
    // A draft without a recorded engine is treated as a cloud recording.
    if (!engine)
        return LocalRecognitionEngine::cloud;
    const auto parsed = fromRawValue(*engine);
    if (!parsed)
        throw LocalRecognitionError(LocalRecognitionError::Code::unknownEngine);
    // The recorded model must be the folder this engine uses now; otherwise the draft is refused
    // instead of being processed with a different model. For onDevice the folder name is empty, so
    // a recorded non-empty model name is refused as well. A draft with no model recorded skips the
    // check.
    if (isLocal(*parsed) && model && *model != modelFolderName(*parsed))
        throw LocalRecognitionError(LocalRecognitionError::Code::unknownEngine);
    // A draft saved as onDevice is resolved at the time of the call, so its engine can depend on
    // what is available then.
    return resolved(*parsed, language);
}

} // namespace localengine

QString LocalRecognitionError::message(Code code)
{
    // Texts that named the phone of the original design speak of the computer here.
    switch (code) {
    case Code::notInstalled:
        // Passes true, so this text also tells the user that the recording was saved.
        return localengine::missingModelText(true);
    case Code::busy:
        return QStringLiteral("Модель занята. Дождись завершения текущей обработки.");
    case Code::unknownEngine:
        return QStringLiteral("Движок этой записи недоступен. Обнови Vesko и повтори обработку.");
    case Code::damagedModel:
        return QStringLiteral("Файлы модели повреждены или не полностью загружены. Загрузи модель заново в настройках.");
    case Code::insufficientSpace:
        return QStringLiteral("Для загрузки и подготовки модели нужно не менее 2 ГБ свободного места.");
    case Code::unsupportedLanguage:
        return QStringLiteral("Этот язык пока недоступен на устройстве. Запись сохранена.");
    case Code::translationUnavailable:
        return QStringLiteral("Локальная диктовка работает без перевода. Выбери «Без перевода» и повтори обработку.");
    case Code::deviceTooHot:
        return QStringLiteral("Компьютер перегрелся. Дай ему остыть и повтори обработку сохранённой записи.");
    case Code::unsupportedDevice:
        return QStringLiteral("Режим «Только на этом компьютере» пока недоступен на этом устройстве. Запись сохранена.");
    case Code::notReady:
        return QStringLiteral("Модель ещё готовится. Запись сохранена для повтора.");
    }
    // Reached just for a value outside the enum, which gets an empty text.
    return {};
}

const char *LocalRecognitionError::name(Code code)
{
    // Indexed by the numeric value of the code, so the names must keep the enum's order, and a new
    // code needs its name at the same position.
    static const char *names[] = {"notInstalled",   "busy",         "unknownEngine",     "damagedModel",
                                  "insufficientSpace", "unsupportedLanguage", "translationUnavailable",
                                  "deviceTooHot",   "unsupportedDevice", "notReady"};
    return names[static_cast<int>(code)];
}

// The text is converted to UTF-8 once, at construction, and kept in the object.
LocalRecognitionError::LocalRecognitionError(Code code)
    : m_code(code)
    , m_what(message(code).toStdString())
{
}

QString LocalRecognitionError::message() const { return message(m_code); }

// m_what is built by message(), which reads the code and the payload, so both members have to be
// initialised before it.
TranscriberError::TranscriberError(Code code, QString payload)
    : m_code(code)
    , m_payload(std::move(payload))
    , m_what(message().toStdString())
{
}

QString TranscriberError::message() const
{
    // The payload appears in the first two texts, as the model name and as the failure detail; the
    // other codes ignore it.
    switch (m_code) {
    case Code::modelNotAvailable:
        return QStringLiteral("Модель ") + m_payload + QStringLiteral(" недоступна");
    case Code::transcriptionFailed:
        return QStringLiteral("Ошибка транскрибации: ") + m_payload;
    case Code::modelNotLoaded:
        return QStringLiteral("Модель транскрибации не загружена");
    case Code::audioTooShort:
        return QStringLiteral("Запись слишком короткая");
    case Code::noAudioData:
        return QStringLiteral("Нет аудио данных");
    }
    return {};
}

} // namespace vesko
