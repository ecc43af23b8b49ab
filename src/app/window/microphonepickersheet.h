#pragma once
// @brief The microphone picker sheet over the main window: the picker's rows, notices and live
// check for the view, the device watch while the sheet is shown, and the dictation-busy
// notice that locks the list while a dictation records or is processed.
//
// The picker itself (rows, descriptions, check) is MicrophonePickerModel; this object
// creates one when the model's isMicrophonePickerPresented turns on and drops it when it
// turns off, so the check and the device watch run only while the sheet is up.
//
//   MicrophonePickerSheetModel sheet(model, inputsFactory, probeFactory);
//   model.showMicrophonePicker();   // the sheet comes up and starts watching the devices
//   sheet.choose(QVariant());       // "Автоматически"

#include "appmodel.h"

#include <audio/microphonepicker.h>

#include <support/listmodel.h>

#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace vesko::shell {
class TrayAudioInputs;
}

namespace vesko::app {


/// The busy notice's text for a locked area named `subject`; empty while nothing is busy.
QString dictationBusyText(const QString &subject, bool recording, bool busy);

/// Rows of the picker list with named roles.
class MicrophoneChoicesModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the picker sheet fills its lists")
public:
    enum Role {
        TitleRole = Qt::UserRole + 1, ///< the device's name, or "Автоматически"
        WarningRole,                  ///< the row shows the warning mark
        RecommendedRole,              ///< the row carries the recommendation
        SubtitleRole,                 ///< the line under the title; empty for none
        SelectedRole,                 ///< the stored choice
        ShowsLevelRole,               ///< the row shows the live level
        ValueRole,                    ///< what choosing the row stores; null for "Автоматически"
    };
    using ListModel::ListModel;
    int count() const override { return int(m_rows.size()); }
    QHash<int, QByteArray> roleNames() const override;
    /// The rows change in place while their number stays, so the view keeps its delegates
    /// (and the hover); another number of rows is a new list.
    void setRows(std::vector<MicrophoneRow> rows);
    const std::vector<MicrophoneRow> &rows() const { return m_rows; }

protected:
    QVariant rowData(int row, int role) const override;

private:
    std::vector<MicrophoneRow> m_rows;
};

class MicrophonePickerSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window model owns the picker sheet")
    Q_PROPERTY(bool presented READ presented NOTIFY presentedChanged)
    Q_PROPERTY(vesko::app::MicrophoneChoicesModel *choices READ choices CONSTANT)
    Q_PROPERTY(vesko::app::MicrophoneChoicesModel *otherChoices READ otherChoices CONSTANT)
    Q_PROPERTY(QString otherDevicesLabel READ otherDevicesLabel NOTIFY changed)
    Q_PROPERTY(bool showOther READ showOther WRITE setShowOther NOTIFY changed)
    Q_PROPERTY(bool selectedDeviceMissing READ selectedDeviceMissing NOTIFY changed)
    Q_PROPERTY(QString hiddenSelectionNote READ hiddenSelectionNote NOTIFY changed)
    Q_PROPERTY(QString emptyLabel READ emptyLabel NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool busyRecording READ busyRecording NOTIFY changed)
    Q_PROPERTY(QString busyText READ busyText NOTIFY changed)
    Q_PROPERTY(int probeState READ probeState NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool probeActive READ probeActive NOTIFY changed)
    Q_PROPERTY(bool canProbe READ canProbe NOTIFY changed)
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
    Q_PROPERTY(QString levelAccessibilityValue READ levelAccessibilityValue NOTIFY levelChanged)
public:
    /// A device watch that runs between begin and end (the tray's, by default).
    using InputsFactory = std::function<std::unique_ptr<shell::TrayAudioInputs>()>;
    /// The live check's own capture; `ingest` takes its levels.
    using ProbeFactory = std::function<std::unique_ptr<MicrophoneProbeCapture>(std::function<void(float)> ingest)>;

    MicrophonePickerSheetModel(AppModel &model, InputsFactory inputs = {}, ProbeFactory probe = {}, QObject *parent = nullptr);
    ~MicrophonePickerSheetModel() override;

    bool presented() const { return m_picker != nullptr; }
    MicrophoneChoicesModel *choices() const { return m_choices; }
    MicrophoneChoicesModel *otherChoices() const { return m_otherChoices; }
    QString otherDevicesLabel() const;
    bool showOther() const;
    void setShowOther(bool show);
    bool selectedDeviceMissing() const;
    QString hiddenSelectionNote() const;
    QString emptyLabel() const;
    bool busy() const;
    bool busyRecording() const { return busy() && m_model.isRecording(); }
    /// The compact busy notice under the check's status line.
    QString busyText() const { return dictationBusyText(QStringLiteral("Микрофоны"), m_model.isRecording(), busy()); }
    int probeState() const;
    QString statusText() const;
    bool probeActive() const;
    bool canProbe() const;
    float level() const;
    QString levelAccessibilityValue() const;
    MicrophonePickerModel *picker() const { return m_picker.get(); }
    /// Replaces the device watch and the check's capture of later openings (tests).
    void setFactories(InputsFactory inputs, ProbeFactory probe)
    {
        m_inputsFactory = std::move(inputs);
        m_probeFactory = std::move(probe);
    }

    /// The row's value: none for "Автоматически", else the stored string.
    Q_INVOKABLE void choose(const QVariant &value);
    Q_INVOKABLE void toggleProbe();
    /// Close button, Escape, "Готово" and Return.
    Q_INVOKABLE void dismiss();
    /// The application lost the focus: the check stops.
    void applicationResignedActive();

Q_SIGNALS:
    void presentedChanged();
    void changed();
    void levelChanged();

private:
    void follow();
    void open();
    void close();
    void refresh();

    AppModel &m_model;
    InputsFactory m_inputsFactory;
    ProbeFactory m_probeFactory;
    MicrophoneChoicesModel *m_choices;
    MicrophoneChoicesModel *m_otherChoices;
    std::unique_ptr<shell::TrayAudioInputs> m_inputs;
    std::unique_ptr<MicrophonePickerModel> m_picker;
    bool m_wasRecording = false;
};

} // namespace vesko::app
