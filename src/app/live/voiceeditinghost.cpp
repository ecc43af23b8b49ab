#include "voiceeditinghost.h"

#include "appmodel.h"

#include <controls/controlsmodule.h>
#include <transcripts/cache/transcriptioncache.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace vesko::app::live {

namespace {
const QString kVoiceEditingView = QStringLiteral("qrc:/Vesko/Writing/qml/VoiceEditingPanel.qml");
constexpr qsizetype kLongestSelection = 20000;
} // namespace

QString AppVoiceEditingHost::signInScope()
{
    if (!m_model)
        return {};
    const auto user = m_model->sessionUser();
    const auto revision = m_model->transcripts().accountRevision();
    return VoiceEditing::signInScope(user ? user->id : QString(), m_model->sessionGeneration().value_or(QString()),
                                        revision.value_or(QUuid()));
}

void AppVoiceEditingHost::replaceLastTranscript(const QString &text)
{
    if (m_flow)
        m_flow->replaceLastTranscript(text, std::nullopt, true);
}

void AppVoiceEditingHost::copyToClipboard(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

bool openVoiceEdit(VoiceEditing &editing, const TextDeliveryTarget::Pointer &target, TextInserter *inserter,
                   std::weak_ptr<VoiceEditingHost> host)
{
    if (!target)
        return false;
    const AtspiTextRange range = target->range();
    const QString &value = target->expected();
    if (range.length <= 0 || range.length > kLongestSelection || range.location < 0
        || range.location + range.length > value.size())
        return false;
    // The captured value and selection are what the replacement checks the field against.
    editing.begin(value.mid(range.location, range.length), VoiceEditing::targetOf(target, inserter), std::move(host));
    return editing.isCurrent();
}

VoiceEditingWindow::VoiceEditingWindow(VoiceEditing &editing, QObject *parent)
    : QObject(parent)
    , m_editing(editing)
{
    connect(&editing, &VoiceEditing::panelVisibleChanged, this, &VoiceEditingWindow::follow);
}

VoiceEditingWindow::~VoiceEditingWindow() { delete m_window; }

void VoiceEditingWindow::follow()
{
    if (!m_editing.panelVisible() || m_window)
        return;
    // The window binds its visibility to the edit's and closes it when the user closes it.
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        ::vesko::controls::registerQmlModule(*m_engine);
        m_engine->addImportPath(QStringLiteral("qrc:/"));
    }
    QQmlComponent component(m_engine.get(), QUrl(kVoiceEditingView));
    QObject *object =
        component.createWithInitialProperties({{QStringLiteral("editing"), QVariant::fromValue<QObject *>(&m_editing)}});
    m_window = qobject_cast<QQuickWindow *>(object);
    if (!m_window) {
        qWarning("voice editing panel failed: %s", qPrintable(component.errorString()));
        delete object;
        return;
    }
    m_window->raise();
    m_window->requestActivate();
}

} // namespace vesko::app::live

#include "moc_voiceeditinghost.cpp"
