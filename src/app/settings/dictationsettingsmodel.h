#pragma once
// @brief The dictation section of the settings: the recording group, the result group with
// translation and style excluding each other, and the advanced block (processing, text, sounds,
// corrections). Every value belongs to its owner (the application model, the feature state, the
// hotkey manager, the dictionary); the section keeps only its notice and the block's expansion.
//
//   DictationSettingsModel section(model, permissions);
//   section.selectTranslation(u"en"_s);   // the style goes to "none", the notice says so

#include <audio/audioinputinventory.h>
#include <dictation/hotkey/hotkeyrecorder.h>
#include <text/insertion/secureinputnotice.h>

#include <support/listmodel.h>

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>

namespace vesko::onboarding {
class PermissionManager;
}

namespace vesko::app {

class AppModel;
using onboarding::PermissionManager;

/// The on-device models this computer can install, one row each, with its state from the
/// background preparation.
class RecognitionModelsModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the dictation section owns its model list")
public:
    enum Role {
        EngineRole = Qt::UserRole + 1, ///< the engine's raw value
        TitleRole,                     ///< "Parakeet", "Whisper"
        DetailRole,                    ///< its languages and download size
        StatusRole,                    ///< "Готово", the installer's text, or what the preparation waits for
        DownloadingRole,               ///< its transfer runs now
        ProgressRole,                  ///< the transfer's fraction, -1 while none is known
        SpokenRole,                    ///< what a screen reader says of the row beyond its title
        DownloadAgainRole,             ///< «Загрузить заново» is offered: ready, damaged or failed
    };
    struct Row {
        QString engine;
        QString title;
        QString detail;
        QString status;
        bool downloading = false;
        double progress = -1;
        bool downloadAgain = false;
        bool operator==(const Row &) const = default;
    };
    using ListModel::ListModel;
    int count() const override { return int(m_rows.size()); }
    QHash<int, QByteArray> roleNames() const override;
    void setRows(std::vector<Row> rows);
    /// "Языки · 2,5 ГБ. Загрузка…, 42 %": the detail, the state and the share done.
    static QString spoken(const Row &row);
    const std::vector<Row> &rows() const { return m_rows; }

protected:
    QVariant rowData(int row, int role) const override;

private:
    std::vector<Row> m_rows;
};

class DictationSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings page owns its dictation section")
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY permissionsChanged)
    Q_PROPERTY(vesko::hotkey::HotkeyRecorder *recorder READ recorder CONSTANT)
    Q_PROPERTY(QString hotkeyTooltip READ hotkeyTooltip NOTIFY changed)
    /// The notice while another application keeps the chord hotkey from arriving.
    Q_PROPERTY(QObject *secureInput READ secureInput CONSTANT)
    /// What the hotkey cannot reach in this session (native windows of a Wayland session).
    Q_PROPERTY(QString hotkeySessionNotice READ hotkeySessionNotice NOTIFY sessionChanged)
    /// "Выбрать Ctrl+Alt+D" where a lone modifier cannot reach every window; empty otherwise.
    Q_PROPERTY(QString nearestChordTitle READ nearestChordTitle NOTIFY sessionChanged)
    /// GNOME's own shortcut for dictation (DesktopShortcutOffer), or null without a hotkey.
    Q_PROPERTY(QObject *desktopShortcut READ desktopShortcut CONSTANT)
    /// The browser launchers Vesko made on request, each removable (BrowserLauncherList).
    Q_PROPERTY(QObject *browserLaunchers READ browserLaunchers CONSTANT)
    Q_PROPERTY(QVariantList recordingModeOptions READ recordingModeOptions CONSTANT)
    Q_PROPERTY(QString recordingMode READ recordingMode NOTIFY changed)
    Q_PROPERTY(bool pasteLastDictationShortcut READ pasteLastDictationShortcut WRITE setPasteLastDictationShortcut NOTIFY changed)
    /// What the paste-again row says under its title: where the chord reaches in this session.
    Q_PROPERTY(QString pasteLastDictationDetail READ pasteLastDictationDetail CONSTANT)
    Q_PROPERTY(QString microphoneTitle READ microphoneTitle NOTIFY changed)
    Q_PROPERTY(QVariantList dictationLanguageOptions READ dictationLanguageOptions CONSTANT)
    Q_PROPERTY(QString dictationLanguage READ dictationLanguage WRITE setDictationLanguage NOTIFY changed)
    Q_PROPERTY(QVariantList translationOptions READ translationOptions CONSTANT)
    Q_PROPERTY(QVariantList styleOptions READ styleOptions CONSTANT)
    Q_PROPERTY(QString outputLanguage READ outputLanguage NOTIFY changed)
    Q_PROPERTY(QString outputStyle READ outputStyle NOTIFY changed)
    Q_PROPERTY(QString translationNote READ translationNote NOTIFY changed)
    Q_PROPERTY(QString styleNote READ styleNote NOTIFY changed)
    Q_PROPERTY(QString outputConflict READ outputConflict NOTIFY outputConflictChanged)
    Q_PROPERTY(bool advancedExpanded READ advancedExpanded NOTIFY advancedChanged)
    Q_PROPERTY(bool deviceOnly READ deviceOnly WRITE setDeviceOnly NOTIFY changed)
    Q_PROPERTY(bool contextAwareness READ contextAwareness WRITE setContextAwareness NOTIFY changed)
    Q_PROPERTY(bool languageUnavailableOnDevice READ languageUnavailableOnDevice NOTIFY changed)
    /// The background preparation of the on-device models: its rows are shown once it has looked.
    Q_PROPERTY(bool modelPreparationShown READ modelPreparationShown NOTIFY modelPreparationChanged)
    /// The installable on-device models with their states, and which one device-only dictation
    /// takes ("onDevice": the engine for the language; "whisperKit": Whisper for every language).
    Q_PROPERTY(vesko::app::RecognitionModelsModel *recognitionModels READ recognitionModels CONSTANT)
    Q_PROPERTY(QVariantList onDeviceEngineOptions READ onDeviceEngineOptions CONSTANT)
    Q_PROPERTY(QString onDeviceEngine READ onDeviceEngine NOTIFY changed)
    Q_PROPERTY(bool keepFinalDictationPeriod READ keepFinalDictationPeriod WRITE setKeepFinalDictationPeriod NOTIFY changed)
    Q_PROPERTY(bool soundEnabled READ soundEnabled WRITE setSoundEnabled NOTIFY changed)
    Q_PROPERTY(double soundVolume READ soundVolume WRITE setSoundVolume NOTIFY changed)
    Q_PROPERTY(bool muteMusicWhileDictating READ muteMusicWhileDictating WRITE setMuteMusicWhileDictating NOTIFY changed)
    Q_PROPERTY(bool autoLearnCorrections READ autoLearnCorrections WRITE setAutoLearnCorrections NOTIFY changed)
    Q_PROPERTY(QVariantList learningModeOptions READ learningModeOptions CONSTANT)
    Q_PROPERTY(QString learningMode READ learningMode WRITE setLearningMode NOTIFY changed)
public:
    static const QString kAdvancedExpandedKey; // "VeskoMac.settings.dictationAdvancedExpanded"

    DictationSettingsModel(AppModel &model, PermissionManager &permissions, QObject *parent = nullptr);
    ~DictationSettingsModel() override;

    /// The title of a style of the picker, or "стиль" for one it does not offer.
    static QString styleTitle(const QString &style);
    /// The title of a language of the table, or "перевод" for one it does not have.
    static QString translationTitle(const QString &language);

    bool hasAccessibilityPermission() const;
    Q_INVOKABLE void openAccessibilitySettings();
    hotkey::HotkeyRecorder *recorder() const { return m_recorder.get(); }
    QString hotkeySessionNotice() const;
    QString nearestChordTitle() const;
    Q_INVOKABLE void chooseNearestChord();
    QObject *desktopShortcut() const { return m_desktopShortcut; }
    QObject *browserLaunchers() const { return m_browserLaunchers; }
    SecureInputNotice *secureInputNotice() const { return m_secureInput; }
    QObject *secureInput() const { return m_secureInput; }
    /// The hotkey row's tooltip while a dictation records or is processed (an automatic retry
    /// included, though that one leaves the row usable); empty otherwise.
    QString hotkeyTooltip() const;

    QVariantList recordingModeOptions() const;
    QString recordingMode() const;
    /// Stores "Удержание" or "Нажатие", then the hotkey forgets its press and takes the mode.
    Q_INVOKABLE void setRecordingMode(const QString &mode);
    bool pasteLastDictationShortcut() const;
    QString pasteLastDictationDetail() const;
    void setPasteLastDictationShortcut(bool on);
    /// The chosen input's name, or the system default's title.
    QString microphoneTitle() const;
    Q_INVOKABLE void showMicrophonePicker();
    /// The page's device task hands over every new list of inputs.
    void setInputDevices(std::vector<AudioInputDevice> devices);
    QVariantList dictationLanguageOptions() const;
    QString dictationLanguage() const;
    void setDictationLanguage(const QString &language);

    QVariantList translationOptions() const;
    QVariantList styleOptions() const;
    QString outputLanguage() const;
    QString outputStyle() const;
    QString translationNote() const;
    QString styleNote() const;
    /// The picked translation switches a style off; an empty one resets the preparation.
    Q_INVOKABLE void selectTranslation(const QString &language);
    /// The picked style switches a translation off.
    Q_INVOKABLE void selectStyle(const QString &style);
    QString outputConflict() const { return m_outputConflict; }
    void clearOutputConflict();

    /// Stored, or shown for a while without being stored (a help article's preview).
    bool advancedExpanded() const;
    Q_INVOKABLE void toggleAdvanced();
    void setAdvancedExpanded(bool expanded);
    void setPreviewAdvanced(bool preview);

    bool deviceOnly() const;
    /// On: "onDevice"; off: "automatic"; either way the choice is reported.
    void setDeviceOnly(bool on);
    bool contextAwareness() const;
    void setContextAwareness(bool on);
    /// Device-only recognition is on and the dictation language has no engine on this computer.
    bool languageUnavailableOnDevice() const;

    bool modelPreparationShown() const;
    static const QString kModelDownloadingText;
    static const QString kModelWaitingText;
    static const QString kModelWaitingForWiFiText;
    static const QString kModelReadyText;
    static const QString kModelDamagedText;
    static const QString kModelRepairingText;
    static const QString kModelBusyText;

    RecognitionModelsModel *recognitionModels() const { return m_recognitionModels; }
    QVariantList onDeviceEngineOptions() const;
    QString onDeviceEngine() const;
    /// Stores the engine for device-only dictation and has the preparation look again, so a
    /// chosen Whisper is downloaded.
    Q_INVOKABLE void chooseOnDeviceEngine(const QString &engine);
    /// The rows as the preparation stands now.
    std::vector<RecognitionModelsModel::Row> modelRows() const;
    /// «Загрузить заново» of a row: the engine's model (raw value) is deleted and downloaded
    /// again. A model in use now stays, and its row says why.
    Q_INVOKABLE void downloadAgain(const QString &engine);

    bool keepFinalDictationPeriod() const;
    void setKeepFinalDictationPeriod(bool keep);
    bool soundEnabled() const;
    void setSoundEnabled(bool on);
    double soundVolume() const;
    void setSoundVolume(double volume);
    /// The slider was let go: the insertion sound at the stored volume, when sounds are on.
    Q_INVOKABLE void volumeReleased();
    bool muteMusicWhileDictating() const;
    void setMuteMusicWhileDictating(bool on);
    bool autoLearnCorrections() const;
    void setAutoLearnCorrections(bool on);
    QVariantList learningModeOptions() const;
    /// "suggest" or "automatic" for the dictionary's account; stored only while it has one.
    QString learningMode() const;
    void setLearningMode(const QString &mode);

Q_SIGNALS:
    void changed();
    void permissionsChanged();
    void outputConflictChanged();
    void advancedChanged();
    void modelPreparationChanged();
    void sessionChanged();

private:
    void setOutputConflict(const QString &text);

    AppModel &m_model;
    PermissionManager &m_permissions;
    std::unique_ptr<hotkey::HotkeyRecorder> m_recorder;
    SecureInputNotice *m_secureInput;
    RecognitionModelsModel *m_recognitionModels;
    hotkey::HotkeyManager *m_hotkeys = nullptr;
    QObject *m_desktopShortcut = nullptr;
    QObject *m_browserLaunchers = nullptr;
    std::vector<AudioInputDevice> m_inputDevices;
    /// What the last «Загрузить заново» could not do, by engine; until its row changes state.
    std::map<QString, QString> m_downloadAgainFailures;
    QString m_outputConflict;
    bool m_previewAdvanced = false;
};

} // namespace vesko::app
