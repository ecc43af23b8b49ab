/*
 * Backs the dictation settings: getters read the application model, its feature state and
 * services, and setters write there, so this object holds little beyond notices, input devices and
 * display state. Changes come back as signals, which the constructor joins into a few
 * notifications for the page; the same notifications rebuild the list of recognition models.
 * Downloading a model again runs as a detached coroutine that ends by raising the preparation
 * signal, so the rows show any failure it noted. Translation and style exclude each other, and the
 * two selectors keep that rule.
 */
#include "dictationsettingsmodel.h"

#include <text/insertion/browserlauncher.h>

#include <dictation/hotkey/desktopshortcutoffer.h>
#include <dictation/hotkey/hotkeydisplay.h>
#include <dictation/hotkey/waylandhotkeytap.h>
#include <dictation/hotkey/hotkeymanager.h>
#include <dictation/hotkey/hotkeyrecorder.h>

#include "appmodel.h"
#include "neighbours/permissions.h"

#include <audio/microphonepicker.h>

#include <algorithm>
#include <controls/soundeffect.h>
#include <shared/outputlanguage.h>
#include <support/typedsettings.h>
#include <audio/audioinputinventory.h>
#include <recognition/localrecognitionengine.h>
#include <recognition/modeldownload.h>
#include <recognition/standardlocalrecognition.h>

#include "async.h"

#include <QLocale>
#include <QPointer>

namespace vesko::app {

using namespace Qt::StringLiterals;

const QString DictationSettingsModel::kAdvancedExpandedKey = u"VeskoMac.settings.dictationAdvancedExpanded"_s;
const QString DictationSettingsModel::kModelDownloadingText = u"Загружаем модель распознавания…"_s;
const QString DictationSettingsModel::kModelWaitingText = u"Продолжим загрузку, когда компьютер освободится"_s;
const QString DictationSettingsModel::kModelWaitingForWiFiText = u"Продолжим загрузку в сети без ограничения трафика"_s;
const QString DictationSettingsModel::kModelReadyText = u"Готово"_s;
const QString DictationSettingsModel::kModelDamagedText = u"Файлы модели повреждены. Загрузим её заново автоматически."_s;
// Put in front of the transfer's own text while a damaged model is being fetched;
// kModelDamagedText is for the time before that transfer starts.
const QString DictationSettingsModel::kModelRepairingText = u"Файлы модели были повреждены, загружаем её заново."_s;
const QString DictationSettingsModel::kModelBusyText = u"Модель сейчас занята распознаванием. Загрузи её заново, когда оно закончится."_s;

namespace {

QVariantMap option(const QString &value, const QString &title) { return {{u"value"_s, value}, {u"title"_s, title}}; }

// The identifiers are what the feature state stores; the titles serve both the option list, in
// this order, and the notes about style and translation.
const std::vector<std::pair<QString, QString>> &offeredStyles()
{
    static const std::vector<std::pair<QString, QString>> styles{
        {u"none"_s, u"Без стилизации"_s}, {u"emoji"_s, u"Эмоджи"_s}, {u"brief"_s, u"Коротко"_s},
        {u"formal"_s, u"Деловой"_s},      {u"yoda"_s, u"Йода"_s}};
    return styles;
}

// The caller supplies the first entry because having no particular language means automatic
// detection for the dictation but no translation for the output.
QVariantList languageOptions(const QString &firstValue, const QString &firstTitle)
{
    QVariantList options{option(firstValue, firstTitle)};
    for (const auto &language : TextOutputLanguage::all())
        options.push_back(option(language.id, language.title));
    return options;
}

} // namespace

QString DictationSettingsModel::hotkeySessionNotice() const { return m_hotkeys ? m_hotkeys->sessionNotice() : QString(); }

QString DictationSettingsModel::nearestChordTitle() const
{
    // A replacement is offered only under this one limitation. Otherwise the title is empty, which
    // chooseNearestChord also takes as a sign that there is nothing to choose.
    if (!m_hotkeys || m_hotkeys->limitation() != hotkey::HotkeyLimitation::x11WindowsOnlyForLoneModifier)
        return {};
    const hotkey::Hotkey chord = hotkey::nearestChord({m_hotkeys->targetKeyCode(), m_hotkeys->targetModifiers()});
    return QStringLiteral("Выбрать ") + hotkey::hotkeyDisplayString(chord.keyCode, chord.modifiers);
}

void DictationSettingsModel::chooseNearestChord()
{
    if (!m_hotkeys || !m_recorder || nearestChordTitle().isEmpty())
        return;
    // Worked out by the same call as the title, so the chord that is saved is the one the title
    // names.
    const hotkey::Hotkey chord = hotkey::nearestChord({m_hotkeys->targetKeyCode(), m_hotkeys->targetModifiers()});
    m_recorder->save(chord.keyCode, chord.modifiers);
}

DictationSettingsModel::DictationSettingsModel(AppModel &model, PermissionManager &permissions, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_permissions(permissions)
    , m_secureInput(new SecureInputNotice(this))
    , m_recognitionModels(new RecognitionModelsModel(this))
    , m_browserLaunchers(new BrowserLauncherList(this))
{
    // Without a hotkey service, or with one that has no recorder target, this block is skipped,
    // which is why the hotkey methods test their pointers first.
    if (hotkey::HotkeyManager *manager = model.services().hotkeys ? model.services().hotkeys->recorderTarget() : nullptr) {
        m_recorder = std::make_unique<hotkey::HotkeyRecorder>(model.defaults(), *manager, model.clock());
        const auto follow = [this, manager] { m_secureInput->setSecureInputApp(manager->secureInputAppText()); };
        connect(manager, &hotkey::HotkeyManager::secureInputAppChanged, m_secureInput, follow);
        // The signal tells of later changes only, so the text in force now is taken once by hand.
        follow();
        m_hotkeys = manager;
        m_desktopShortcut = &hotkey::DesktopShortcutOffer::of(*manager);
        connect(manager, &hotkey::HotkeyManager::availabilityChanged, this, &DictationSettingsModel::sessionChanged);
    }
    // The getters read through to other objects, so the change signals of those objects are passed
    // on as this one's own. A new getter over another source needs its connection here, or its
    // binding goes stale.
    connect(&model, &AppModel::changed, this, &DictationSettingsModel::changed);
    connect(&model, &AppModel::isRecordingChanged, this, &DictationSettingsModel::changed);
    connect(&model, &AppModel::isTranscribingChanged, this, &DictationSettingsModel::changed);
    connect(&model.features(), &FeatureState::outputLanguageChanged, this, &DictationSettingsModel::changed);
    connect(&model.features(), &FeatureState::outputStyleChanged, this, &DictationSettingsModel::changed);
    connect(&model.features(), &FeatureState::recognitionChanged, this, &DictationSettingsModel::changed);
    connect(&model.features(), &FeatureState::contextAwarenessChanged, this, &DictationSettingsModel::changed);
    connect(&model.dictionary(), &DictionaryManager::dictionaryChanged, this, &DictationSettingsModel::changed);
    connect(&permissions, &PermissionManager::changed, this, &DictationSettingsModel::permissionsChanged);
    // What a «Загрузить заново» could not do is said until the preparation moves on.
    connect(&model.features().assets, &LocalRecognitionAssets::stateChanged, this, [this] { m_downloadAgainFailures.clear(); });
    // Connected after the clearing above on purpose: Qt runs slots in the order of connection, so
    // the rows are rebuilt when the old failures are already gone.
    connect(&model.features().assets, &LocalRecognitionAssets::stateChanged, this, &DictationSettingsModel::modelPreparationChanged);
    const auto refreshModels = [this] { m_recognitionModels->setRows(modelRows()); };
    connect(this, &DictationSettingsModel::modelPreparationChanged, m_recognitionModels, refreshModels);
    connect(this, &DictationSettingsModel::changed, m_recognitionModels, refreshModels);
    // Fills the list once before any signal has come.
    refreshModels();
}

DictationSettingsModel::~DictationSettingsModel() = default;

QString DictationSettingsModel::styleTitle(const QString &style)
{
    // "none" is an offered option but not a style that could be switched off, so it falls through
    // to the generic word together with unknown identifiers. The notes then still have a word
    // between their quotes.
    for (const auto &[id, title] : offeredStyles())
        if (id == style && id != u"none"_s)
            return title;
    return u"стиль"_s;
}

QString DictationSettingsModel::translationTitle(const QString &language)
{
    const auto entry = TextOutputLanguage::find(language);
    return entry ? entry->title : u"перевод"_s;
}

bool DictationSettingsModel::hasAccessibilityPermission() const { return m_permissions.hasAccessibilityPermission(); }

void DictationSettingsModel::openAccessibilitySettings() { m_permissions.openAccessibilitySettings(); }

QVariantList DictationSettingsModel::recordingModeOptions() const
{
    // The options are titled with their stored spelling.
    QVariantList options;
    for (const auto mode : {hotkey::HotkeyService::RecordingMode::HoldToTalk, hotkey::HotkeyService::RecordingMode::Toggle})
        options.push_back(option(hotkey::HotkeyService::rawValue(mode), hotkey::HotkeyService::rawValue(mode)));
    return options;
}

QString DictationSettingsModel::recordingMode() const { return hotkey::HotkeyService::rawValue(m_model.recordingMode()); }

void DictationSettingsModel::setRecordingMode(const QString &mode)
{
    const auto picked = hotkey::HotkeyService::fromRaw(mode);
    m_model.preferences().setRecordingMode(picked);
    // The preference alone would not reach the running hotkey service, so the service is told as
    // well when there is one.
    if (const auto &hotkeys = m_model.services().hotkeys)
        hotkeys->changeRecordingMode(picked);
    // Announced on the model and not here, so that its other listeners hear it too; this object's
    // own changed follows through the connection made in the constructor.
    Q_EMIT m_model.changed();
}

QString DictationSettingsModel::hotkeyTooltip() const
{
    return hotkey::recorderAvailability(m_model.isRecording(), m_model.isTranscribing(), m_model.automaticRetryRunning()).tooltip;
}

bool DictationSettingsModel::pasteLastDictationShortcut() const { return m_model.pasteLastDictationShortcut(); }

QString DictationSettingsModel::pasteLastDictationDetail() const
{
    static const QString plain = QStringLiteral("Выключи, если в приложениях нужна «Вставить без форматирования»");
    if (!hotkey::HotkeyManager::inWaylandSession())
        return plain;
    return QStringLiteral("В этом сеансе Wayland — только в окнах приложений X11. ") + plain;
}

void DictationSettingsModel::setPasteLastDictationShortcut(bool on)
{
    m_model.preferences().setPasteLastDictationShortcut(on);
    Q_EMIT m_model.changed();
}

QString DictationSettingsModel::microphoneTitle() const
{
    const QVariant stored = m_model.defaults().value(QString::fromLatin1(kInputDeviceUIDKey));
    // A stored value that is not a string counts as no choice, and the picker gets nullopt, which
    // stays distinct from an empty string.
    const std::optional<QString> choice = stored.typeId() == QMetaType::QString ? std::optional(stored.toString()) : std::nullopt;
    return MicrophonePickerModel::buttonTitle(choice, m_inputDevices);
}

void DictationSettingsModel::setInputDevices(std::vector<AudioInputDevice> devices)
{
    // The same devices reported again send no signal, so the page does not re-read its values for
    // nothing.
    if (devices == m_inputDevices)
        return;
    m_inputDevices = std::move(devices);
    Q_EMIT changed();
}

void DictationSettingsModel::showMicrophonePicker() { m_model.showMicrophonePicker(); }

QVariantList DictationSettingsModel::dictationLanguageOptions() const { return languageOptions(u"auto"_s, u"Автоопределение"_s); }

QString DictationSettingsModel::dictationLanguage() const { return m_model.dictationLanguage(); }

void DictationSettingsModel::setDictationLanguage(const QString &language) { m_model.setDictationLanguage(language); }

QVariantList DictationSettingsModel::translationOptions() const { return languageOptions(QString(), u"Без перевода"_s); }

QVariantList DictationSettingsModel::styleOptions() const
{
    QVariantList options;
    for (const auto &[id, title] : offeredStyles())
        options.push_back(option(id, title));
    return options;
}

QString DictationSettingsModel::outputLanguage() const { return m_model.features().outputLanguage(); }

QString DictationSettingsModel::outputStyle() const { return m_model.features().outputStyle(); }

QString DictationSettingsModel::translationNote() const
{
    // This computer has no translation of its own: only the service translates.
    if (deviceOnly())
        return u"Недоступно в режиме «Только на этом компьютере»: переводу нужен интернет."_s;
    // Without a style there is nothing to lose and no warning. With "yoda" stored, the note names
    // «Йода» as the style that choosing a translation will switch off.
    if (outputStyle() == u"none"_s)
        return {};
    return u"Перевод и стиль не работают вместе: выбор перевода выключит стиль «"_s + styleTitle(outputStyle()) + u"»."_s;
}

QString DictationSettingsModel::styleNote() const
{
    // This reason comes first: when styles cannot be used at all, a warning about losing the
    // translation would be beside the point.
    if (deviceOnly())
        return u"Недоступно в режиме «Только на этом компьютере»: стилям нужен интернет."_s;
    if (outputLanguage().isEmpty())
        return {};
    return u"Перевод и стиль не работают вместе: выбор стиля выключит перевод «"_s + translationTitle(outputLanguage()) + u"»."_s;
}

void DictationSettingsModel::selectTranslation(const QString &language)
{
    FeatureState &features = m_model.features();
    // The title is taken before the style is overwritten below. With "formal" set, picking a
    // language gives a notice naming «Деловой»; picking no translation, or having no style, gives
    // nullopt, and the notice is cleared.
    const std::optional<QString> switchedOff =
        !language.isEmpty() && features.outputStyle() != u"none"_s ? std::optional(styleTitle(features.outputStyle())) : std::nullopt;
    // Translation always goes to the service here: there is no language pair to prepare.
    features.setOutputLanguage(language);
    // Going back to no translation conflicts with nothing, so the style is then left as it is.
    if (!language.isEmpty())
        features.setOutputStyle(u"none"_s);
    setOutputConflict(switchedOff ? u"Стиль «"_s + *switchedOff + u"» выключен: перевод и стиль не работают вместе."_s : QString());
}

void DictationSettingsModel::selectStyle(const QString &style)
{
    FeatureState &features = m_model.features();
    // The mirror of selectTranslation: the translation's title is read while it is still set, and
    // only a style other than "none" clears the translation.
    const std::optional<QString> switchedOff = style != u"none"_s && !features.outputLanguage().isEmpty()
        ? std::optional(translationTitle(features.outputLanguage()))
        : std::nullopt;
    features.setOutputStyle(style);
    if (style != u"none"_s)
        features.setOutputLanguage(QString());
    setOutputConflict(switchedOff ? u"Перевод «"_s + *switchedOff + u"» выключен: перевод и стиль не работают вместе."_s
                                  : QString());
}

void DictationSettingsModel::clearOutputConflict() { setOutputConflict(QString()); }

void DictationSettingsModel::setOutputConflict(const QString &text)
{
    // An empty text means no notice, and setting the same text again sends no signal.
    if (text == m_outputConflict)
        return;
    m_outputConflict = text;
    Q_EMIT outputConflictChanged();
}

bool DictationSettingsModel::advancedExpanded() const
{
    return m_previewAdvanced || m_model.defaults().value(kAdvancedExpandedKey).toBool();
}

void DictationSettingsModel::toggleAdvanced()
{
    // The shown state is read before the preview flag is dropped. With the preview on and false
    // stored, expanded is true, so the toggle stores false and the section closes, as the user
    // sees it.
    const bool expanded = advancedExpanded();
    m_previewAdvanced = false;
    m_model.defaults().setValue(kAdvancedExpandedKey, !expanded);
    Q_EMIT advancedChanged();
}

void DictationSettingsModel::setAdvancedExpanded(bool expanded)
{
    m_model.defaults().setValue(kAdvancedExpandedKey, expanded);
    Q_EMIT advancedChanged();
}

void DictationSettingsModel::setPreviewAdvanced(bool preview)
{
    // The preview is held in memory only and never written to the settings, so the user's stored
    // choice survives it.
    if (preview == m_previewAdvanced)
        return;
    m_previewAdvanced = preview;
    Q_EMIT advancedChanged();
}

bool DictationSettingsModel::deviceOnly() const
{
    const RecognitionEngineChoice engine = m_model.features().recognition();
    // Defined by exclusion: the general on-device choice and every named engine count, and so
    // would a new value of the enum unless it is added here.
    return engine != RecognitionEngineChoice::Automatic && engine != RecognitionEngineChoice::Cloud;
}

void DictationSettingsModel::setDeviceOnly(bool on)
{
    FeatureState &features = m_model.features();
    // Switching on takes the general on-device choice, not a named engine, and switching off goes
    // to automatic rather than to cloud. An earlier choice of Whisper is therefore not restored by
    // switching off and on.
    features.setRecognition(on ? RecognitionEngineChoice::OnDevice : RecognitionEngineChoice::Automatic);
    if (const auto &analytics = m_model.services().analytics)
        analytics->track(u"recognition_mode_selected"_s, {{u"mode"_s, rawValue(features.recognition())}});
}

bool DictationSettingsModel::contextAwareness() const { return m_model.features().contextAwareness(); }

void DictationSettingsModel::setContextAwareness(bool on) { m_model.features().setContextAwareness(on); }

bool DictationSettingsModel::languageUnavailableOnDevice() const
{
    if (!deviceOnly())
        return false;
    // Whisper takes every language.
    if (m_model.features().recognition() == RecognitionEngineChoice::WhisperKit)
        return false;
    // Normalised first, so that the comparison with "auto" and the engine lookup work on the same
    // spelling.
    const QString language = TextOutputLanguage::normalizedID(m_model.dictationLanguage());
    // "auto" listens for the language the engine has.
    return language != u"auto"_s && !AppModel::automaticLocalEngine(language);
}

namespace {

/// "2,5 ГБ": the download of a table, in decimal gigabytes as a disk's size is told.
QString gigabytes(qint64 bytes)
{
    // The fixed locale gives a decimal comma whatever the system's language is. 640 000 000 bytes
    // become 0.64, which one decimal place shows as "0,6 ГБ".
    return QLocale(QLocale::Russian).toString(double(bytes) / 1e9, 'f', 1) + u" ГБ"_s;
}

qint64 downloadBytes(LocalRecognitionEngine engine)
{
    // The size is summed from the built-in model table. A table that fails to parse gives 0
    // instead of an exception, because modelRows runs from signal handlers and only needs the
    // number for a text.
    try {
        // Anything but Parakeet is sized as Whisper, so a third engine offered in modelRows needs
        // its own branch here.
        if (engine == LocalRecognitionEngine::parakeet)
            return PinnedModel::parse(PinnedModel::builtinParakeet()).totalBytes();
        return PinnedModel::parse(PinnedModel::builtinWhisper(), StandardLocalRecognition::configuredWhisperVariant()).totalBytes();
    } catch (...) {
        return 0;
    }
}

} // namespace

QHash<int, QByteArray> RecognitionModelsModel::roleNames() const
{
    // QML reaches the values by these names, so a renamed role has to be renamed in the delegates
    // too.
    return {{EngineRole, "engine"}, {TitleRole, "title"}, {DetailRole, "detail"},
            {StatusRole, "status"}, {DownloadingRole, "downloading"}, {ProgressRole, "progress"}, {SpokenRole, "spoken"}, {DownloadAgainRole, "downloadAgain"}};
}

QString RecognitionModelsModel::spoken(const Row &row)
{
    QStringList parts{row.detail};
    if (!row.status.isEmpty())
        parts << row.status;
    QString said = parts.join(u". "_s);
    // Rounded to a whole percent: 0.426 adds ", 43 %". A negative progress is how modelRows marks
    // an unknown fraction, and it adds nothing; a value above 1 is read as 100 %.
    if (row.downloading && row.progress >= 0)
        said += u", "_s + QString::number(qRound(std::clamp(row.progress, 0.0, 1.0) * 100)) + u" %"_s;
    return said;
}

// The engine name is passed as the key of a row. modelRows makes at most one row for an engine, so
// the keys do not repeat.
void RecognitionModelsModel::setRows(std::vector<Row> rows) { updateRows(m_rows, std::move(rows), &Row::engine); }

QVariant RecognitionModelsModel::rowData(int row, int role) const
{
    // Expects an index within m_rows, since the subscript itself checks nothing.
    const Row &r = m_rows[std::size_t(row)];
    switch (role) {
    case EngineRole: return r.engine;
    case TitleRole: return r.title;
    case DetailRole: return r.detail;
    case StatusRole: return r.status;
    case DownloadingRole: return r.downloading;
    case ProgressRole: return r.progress;
    case SpokenRole: return spoken(r);
    case DownloadAgainRole: return r.downloadAgain;
    default: return {};
    }
}

// Builds the rows from scratch on every call. For each engine the first case that fits wins:
// installed, being transferred, damaged, not wanted, then waiting. The order matters, because an
// installed model has to read as ready even while the preparation works on another one.
std::vector<RecognitionModelsModel::Row> DictationSettingsModel::modelRows() const
{
    using Kind = ModelPreparationState::Kind;
    const LocalRecognitionAssets &assets = m_model.features().assets;
    const std::vector<RecognitionEngineChoice> prepared = assets.currentEngines();
    // While the preparation is still checking, a wanted model that fits none of the earlier cases
    // keeps an empty status, since nothing is known about it yet.
    const bool preparing = assets.state().kind != Kind::Checking;
    std::vector<RecognitionModelsModel::Row> rows;
    const struct {
        LocalRecognitionEngine engine;
        RecognitionEngineChoice choice;
        QString title;
        QString languages;
    } offered[] = {
        {LocalRecognitionEngine::parakeet, RecognitionEngineChoice::Parakeet, u"Parakeet"_s, u"Русский, английский и ещё 23 европейских языка"_s},
        {LocalRecognitionEngine::whisperKit, RecognitionEngineChoice::WhisperKit, u"Whisper"_s, u"Все языки"_s},
    };
    for (const auto &o : offered) {
        // No engine is offered that this build cannot download and verify.
        if (!localengine::canInstall(o.engine))
            continue;
        RecognitionModelsModel::Row row;
        row.engine = localengine::rawValue(o.engine);
        row.title = o.title;
        row.detail = o.languages + u" · "_s + gigabytes(downloadBytes(o.engine));
        const bool listed = std::find(prepared.begin(), prepared.end(), o.choice) != prepared.end();
        const bool repairing = assets.isRepairing(o.choice);
        if (m_model.services().recognition && m_model.services().recognition->isInstalled(o.choice)) {
            row.status = kModelReadyText;
            // Only a model the preparation brings back is offered to be downloaded again.
            row.downloadAgain = listed;
        } else if (assets.transferEngine() == o.choice) {
            row.downloading = true;
            // The transfer's own text is more exact and wins when there is one. For a repair the
            // reason is put in front, so that the user learns why a model that was there is being
            // downloaded.
            row.status = assets.transferText().isEmpty() ? kModelDownloadingText : assets.transferText();
            if (repairing)
                row.status = kModelRepairingText + u' ' + row.status;
            // -1 marks a fraction that is not known, apart from a real 0 at the start of a
            // transfer.
            row.progress = assets.transferFraction().value_or(-1.0);
        } else if (repairing) {
            row.status = kModelDamagedText;
            row.downloadAgain = true;
        } else if (!listed) {
            row.status = u"Загрузим, если выбрать его для диктовки на компьютере"_s;
        } else if (preparing) {
            // Only an unavailable preparation offers a new try by hand. The texts of the two
            // waiting states promise to go on without the user, and in any other state the model
            // is announced as next.
            switch (assets.state().kind) {
            case Kind::Unavailable:
                row.status = assets.state().message;
                row.downloadAgain = true;
                break;
            case Kind::WaitingForWiFi: row.status = kModelWaitingForWiFiText; break;
            case Kind::WaitingForIdle: row.status = kModelWaitingText; break;
            default: row.status = u"Загрузим следом"_s; break;
            }
        }
        // A noted failure replaces the status chosen above, or a model that could not be removed
        // would just read as ready. A transfer under way is fresher news than the failure and
        // keeps its own text.
        if (const auto failed = m_downloadAgainFailures.find(row.engine); failed != m_downloadAgainFailures.end() && !row.downloading)
            row.status = failed->second;
        rows.push_back(std::move(row));
    }
    return rows;
}

void DictationSettingsModel::downloadAgain(const QString &engine)
{
    const std::optional<RecognitionEngineChoice> choice = engineFromRaw(engine);
    if (!choice)
        return;
    // The failure of the last try is forgotten at the start, so that what the row shows afterwards
    // belongs to this one.
    m_downloadAgainFailures.erase(engine);
    // The task is detached and may outlast the page, so both this object and the application model
    // are held weakly and tested before use.
    QPointer<DictationSettingsModel> self(this);
    spawnDetached([self, model = QPointer<AppModel>(&m_model), engine, choice = *choice]() -> QCoro::Task<> {
        QString failure;
        try {
            if (model)
                co_await model->prepareModelAgain(choice);
        } catch (const LocalRecognitionError &error) {
            // A busy model is no defect, only a matter of waiting, so it gets a text that says so;
            // the other errors of the recognition show their own message.
            failure = error.code() == LocalRecognitionError::Code::busy ? kModelBusyText : error.message();
        } catch (const std::exception &error) {
            failure = u"Не удалось удалить файлы модели: "_s + QString::fromUtf8(error.what());
        }
        // The page may have been closed during the wait, and then there is no row left to show the
        // failure on.
        if (!self)
            co_return;
        if (!failure.isEmpty())
            self->m_downloadAgainFailures[engine] = failure;
        // Raised after success and failure alike to rebuild the rows. It is this object's signal
        // and not the stateChanged of the assets, so it does not set off the clearing of failures,
        // and the one just noted reaches its row.
        Q_EMIT self->modelPreparationChanged();
    });
}

QVariantList DictationSettingsModel::onDeviceEngineOptions() const
{
    QVariantList options;
    // "onDevice" takes the engine for the dictation's language: Parakeet while GigaAM cannot be had.
    options.push_back(option(u"onDevice"_s, localengine::gigaamIsAvailable() ? u"По языку"_s : u"Parakeet"_s));
    // Whisper is listed only where it can be installed; chooseOnDeviceEngine makes the same test
    // when the choice comes back.
    if (localengine::canInstall(LocalRecognitionEngine::whisperKit))
        options.push_back(option(u"whisperKit"_s, u"Whisper"_s));
    return options;
}

QString DictationSettingsModel::onDeviceEngine() const
{
    // Folds all choices into the two offered values: a stored Parakeet reads as "onDevice", and so
    // do automatic and cloud while the device-only mode is off.
    return m_model.features().recognition() == RecognitionEngineChoice::WhisperKit ? u"whisperKit"_s : u"onDevice"_s;
}

void DictationSettingsModel::chooseOnDeviceEngine(const QString &engine)
{
    FeatureState &features = m_model.features();
    // An unknown name, or Whisper where it cannot be installed, falls back to the general
    // on-device choice instead of being refused.
    const RecognitionEngineChoice chosen = engine == u"whisperKit"_s && localengine::canInstall(LocalRecognitionEngine::whisperKit)
                                               ? RecognitionEngineChoice::WhisperKit
                                               : RecognitionEngineChoice::OnDevice;
    // Picking the engine already in force is neither tracked nor followed by another preparation.
    if (features.recognition() == chosen)
        return;
    // Has to come before the request at the end, because the preparation reads the chosen engine
    // from the feature state.
    features.setRecognition(chosen);
    if (const auto &analytics = m_model.services().analytics)
        analytics->track(u"recognition_mode_selected"_s, {{u"mode"_s, rawValue(features.recognition())}});
    // The preparation takes the chosen model into its list.
    features.requestAssetPreparation();
}

bool DictationSettingsModel::keepFinalDictationPeriod() const { return m_model.keepFinalDictationPeriod(); }

void DictationSettingsModel::setKeepFinalDictationPeriod(bool keep)
{
    m_model.setKeepFinalDictationPeriod(keep);
    Q_EMIT m_model.changed();
}

bool DictationSettingsModel::soundEnabled() const { return m_model.soundEnabled(); }

void DictationSettingsModel::setSoundEnabled(bool on)
{
    m_model.preferences().setSoundEnabled(on);
    Q_EMIT m_model.changed();
}

double DictationSettingsModel::soundVolume() const { return m_model.soundVolume(); }

void DictationSettingsModel::setSoundVolume(double volume)
{
    m_model.preferences().setSoundVolume(volume);
    Q_EMIT m_model.changed();
}

void DictationSettingsModel::volumeReleased()
{
    // The sample lets the user hear the level just set, so it is played on release and not at each
    // step of the slider, and it stays silent when sounds are off.
    if (!soundEnabled())
        return;
    if (const auto &sounds = m_model.services().sounds)
        sounds->play(controls::InterfaceSound::transcriptInsert, float(soundVolume()));
}

bool DictationSettingsModel::muteMusicWhileDictating() const { return m_model.muteMusicWhileDictating(); }

void DictationSettingsModel::setMuteMusicWhileDictating(bool on)
{
    m_model.preferences().setMuteMusicWhileDictating(on);
    Q_EMIT m_model.changed();
}

bool DictationSettingsModel::autoLearnCorrections() const { return m_model.autoLearnCorrections(); }

void DictationSettingsModel::setAutoLearnCorrections(bool on)
{
    m_model.preferences().setAutoLearnCorrections(on);
    Q_EMIT m_model.changed();
}

QVariantList DictationSettingsModel::learningModeOptions() const
{
    return {option(u"suggest"_s, u"Предлагать добавить"_s), option(u"automatic"_s, u"Добавлять автоматически"_s)};
}

QString DictationSettingsModel::learningMode() const
{
    return m_model.dictionary().isAutomaticLearning() ? u"automatic"_s : u"suggest"_s;
}

void DictationSettingsModel::setLearningMode(const QString &mode)
{
    DictionaryManager &dictionary = m_model.dictionary();
    // The learning mode belongs to an account, so without an active one the choice is not stored.
    if (const auto account = dictionary.activeAccountID()) {
        Q_EMIT dictionary.dictionaryChanged();
        // Anything other than "automatic" is stored as "suggest", so an unknown value does not get
        // into the settings.
        dictionary.preferences().setValue(DictionaryManager::learningModeKey(*account),
                                          mode == u"automatic"_s ? u"automatic"_s : u"suggest"_s);
    }
    // Sent without an account as well, so that the control returns to the mode that is really in
    // force.
    Q_EMIT m_model.changed();
}

bool DictationSettingsModel::modelPreparationShown() const
{
    // Before the preparation has looked at the models there is nothing to say.
    return m_model.features().assets.state().kind != ModelPreparationState::Kind::Checking;
}

} // namespace vesko::app

#include "moc_dictationsettingsmodel.cpp"
