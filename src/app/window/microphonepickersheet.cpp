#include "microphonepickersheet.h"

#include <shell/trayaudioinputs.h>
#include "typedsettings.h"

#include <audio/audiocapture.h>
#include <audio/audioinputinventory.h>

#include <QGuiApplication>
#include <QPointer>

namespace vesko::app {

namespace {

/// The live check over a capture of its own, kept alive as long as the check.
class OwnedProbe : public MicrophoneProbeCapture {
public:
    explicit OwnedProbe(std::function<void(float)> ingest)
        : m_capture(std::make_unique<AudioCapture>())
        , m_probe(makeProbeCapture(*m_capture, std::move(ingest)))
    {
    }
    QCoro::Task<> start(QUuid sessionID) override { return m_probe->start(sessionID); }
    void stop(QUuid sessionID) override { m_probe->stop(sessionID); }
    void setPreferredInputDevice(std::optional<QString> uid) override { m_probe->setPreferredInputDevice(std::move(uid)); }

private:
    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<MicrophoneProbeCapture> m_probe;
};

} // namespace

QString dictationBusyText(const QString &subject, bool recording, bool busy)
{
    if (!busy)
        return {};
    const QString lower = subject.toLower();
    return recording ? QStringLiteral("Идёт запись — ") + lower + QStringLiteral(" станут доступны после неё")
                     : QStringLiteral("Обрабатываем запись — ") + lower + QStringLiteral(" станут доступны через пару секунд");
}

QVariant MicrophoneChoicesModel::rowData(int row, int role) const
{
    const MicrophoneRow &r = m_rows[size_t(row)];
    switch (role) {
    case TitleRole: return r.title;
    case WarningRole: return r.warning;
    case RecommendedRole: return r.recommended;
    case SubtitleRole: return r.subtitle;
    case SelectedRole: return r.selected;
    case ShowsLevelRole: return r.showsLevel;
    case ValueRole: return r.value ? QVariant(*r.value) : QVariant();
    default: return {};
    }
}

QHash<int, QByteArray> MicrophoneChoicesModel::roleNames() const
{
    return {{TitleRole, "title"},       {WarningRole, "warning"},       {RecommendedRole, "recommended"}, {SubtitleRole, "subtitle"},
            {SelectedRole, "selected"}, {ShowsLevelRole, "showsLevel"}, {ValueRole, "value"}};
}

void MicrophoneChoicesModel::setRows(std::vector<MicrophoneRow> rows)
{
    const auto differ = [](const MicrophoneRow &a, const MicrophoneRow &b) {
        const bool same = a.title == b.title && a.warning == b.warning && a.recommended == b.recommended && a.subtitle == b.subtitle
            && a.selected == b.selected && a.showsLevel == b.showsLevel && a.value == b.value;
        return same ? Roles() : Roles(QList<int>());
    };
    refreshRows(m_rows, std::move(rows), byPosition, differ);
}

MicrophonePickerSheetModel::MicrophonePickerSheetModel(AppModel &model, InputsFactory inputs, ProbeFactory probe, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_inputsFactory(inputs ? std::move(inputs) : InputsFactory([] { return std::make_unique<shell::TrayAudioInputs>(); }))
    , m_probeFactory(probe ? std::move(probe) : ProbeFactory([](std::function<void(float)> ingest) {
        return std::make_unique<OwnedProbe>(std::move(ingest));
    }))
    , m_choices(new MicrophoneChoicesModel(this))
    , m_otherChoices(new MicrophoneChoicesModel(this))
{
    connect(&model, &AppModel::microphonePickerPresentedChanged, this, &MicrophonePickerSheetModel::follow);
    connect(&model, &AppModel::changed, this, [this] {
        // A dictation that starts stops the check; the busy notice and the lock follow the flags.
        const bool recording = m_model.isRecording();
        if (recording && !m_wasRecording && m_picker)
            m_picker->recordingStarted();
        m_wasRecording = recording;
        refresh();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            applicationResignedActive();
    });
    follow();
}

MicrophonePickerSheetModel::~MicrophonePickerSheetModel() { close(); }

void MicrophonePickerSheetModel::follow()
{
    if (m_model.isMicrophonePickerPresented())
        open();
    else
        close();
}

void MicrophonePickerSheetModel::open()
{
    if (m_picker)
        return;
    MicrophonePickerModel::Host host;
    AppModel *model = &m_model;
    host.storedChoice = [model] { return model->defaults().optionalString(QString::fromLatin1(kInputDeviceUIDKey)); };
    host.selectInputDevice = [model](std::optional<QString> uid) { model->selectInputDevice(std::move(uid)); };
    host.lidClosed = [] { return isLidClosed() || onlyExternalDisplaysActive(); };
    host.isRecording = [model] { return model->isRecording(); };
    host.isTranscribing = [model] { return model->isTranscribing(); };
    host.automaticRetryRunning = [model] { return model->automaticRetryRunning(); };
    // The check's levels go to the picker made after it; nowhere once the picker is gone.
    auto target = std::make_shared<QPointer<MicrophonePickerModel>>();
    auto probe = m_probeFactory([target](float x) {
        if (*target)
            (*target)->ingestLevel(x);
    });
    m_picker = std::make_unique<MicrophonePickerModel>(std::move(host), std::move(probe), m_model.clock());
    MicrophonePickerModel *raw = m_picker.get();
    *target = raw;
    connect(raw, &MicrophonePickerModel::changed, this, &MicrophonePickerSheetModel::refresh);
    connect(&raw->meter(), &MicrophoneLevelMeter::levelChanged, this, &MicrophonePickerSheetModel::levelChanged);
    m_inputs = m_inputsFactory();
    connect(m_inputs.get(), &shell::TrayAudioInputs::inventoryChanged, this, [this] {
        if (m_picker)
            m_picker->inventoryChanged(m_inputs->inventory());
    });
    m_inputs->menuDidBeginTracking();
    // The watch only signals a change, and the first reading may be in already.
    if (m_inputs->hasInventory())
        m_picker->inventoryChanged(m_inputs->inventory());
    m_wasRecording = m_model.isRecording();
    refresh();
    Q_EMIT presentedChanged();
}

void MicrophonePickerSheetModel::close()
{
    if (!m_picker)
        return;
    m_picker->sheetDisappeared();
    if (m_inputs)
        m_inputs->menuDidEndTracking();
    m_inputs.reset();
    m_picker.reset();
    m_choices->setRows({});
    m_otherChoices->setRows({});
    Q_EMIT presentedChanged();
    Q_EMIT changed();
}

void MicrophonePickerSheetModel::refresh()
{
    if (m_picker) {
        m_choices->setRows(m_picker->rows());
        m_otherChoices->setRows(m_picker->otherRows());
    }
    Q_EMIT changed();
}

QString MicrophonePickerSheetModel::otherDevicesLabel() const { return m_picker ? m_picker->otherDevicesLabel().value_or(QString()) : QString(); }
bool MicrophonePickerSheetModel::showOther() const { return m_picker && m_picker->showOther(); }

void MicrophonePickerSheetModel::setShowOther(bool show)
{
    if (m_picker)
        m_picker->setShowOther(show);
    refresh();
}

bool MicrophonePickerSheetModel::selectedDeviceMissing() const { return m_picker && m_picker->selectedDeviceMissing(); }
QString MicrophonePickerSheetModel::hiddenSelectionNote() const { return m_picker ? m_picker->hiddenSelectionNote().value_or(QString()) : QString(); }
QString MicrophonePickerSheetModel::emptyLabel() const { return m_picker ? m_picker->emptyLabel().value_or(QString()) : QString(); }

bool MicrophonePickerSheetModel::busy() const
{
    return m_model.isRecording() || (m_model.isTranscribing() && !m_model.automaticRetryRunning());
}

int MicrophonePickerSheetModel::probeState() const { return m_picker ? m_picker->probeStateValue() : 0; }
QString MicrophonePickerSheetModel::statusText() const { return m_picker ? m_picker->statusText() : QString(); }
bool MicrophonePickerSheetModel::probeActive() const { return m_picker && m_picker->probeActive(); }
bool MicrophonePickerSheetModel::canProbe() const { return m_picker && m_picker->canProbe(); }
float MicrophonePickerSheetModel::level() const { return m_picker ? m_picker->meter().level() : 0.0f; }
QString MicrophonePickerSheetModel::levelAccessibilityValue() const { return m_picker ? m_picker->levelAccessibilityValue() : QString(); }

void MicrophonePickerSheetModel::choose(const QVariant &value)
{
    if (!m_picker || busy())
        return;
    m_picker->choose(value);
    m_picker->storedChoiceChanged();
    refresh();
}

void MicrophonePickerSheetModel::toggleProbe()
{
    if (m_picker)
        m_picker->toggleProbe();
    refresh();
}

void MicrophonePickerSheetModel::dismiss() { m_model.setMicrophonePickerPresented(false); }

void MicrophonePickerSheetModel::applicationResignedActive()
{
    if (m_picker)
        m_picker->applicationResignedActive();
}

} // namespace vesko::app

#include "moc_microphonepickersheet.cpp"
