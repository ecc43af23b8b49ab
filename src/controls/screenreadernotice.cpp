#include "screenreadernotice.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QQmlEngine>

namespace vesko::controls {

namespace {

/// One saying: its words stay its own. A screen reader asks for a notice's words only when it
/// comes to it, maybe after the next saying: one object for all would read that one's twice.
class Saying final : public QObject {
public:
    QString text;
};

constexpr std::size_t kSayings = 8; // more than a reader falls behind by

class SayingAccessible final : public QAccessibleObject {
public:
    explicit SayingAccessible(Saying *saying) : QAccessibleObject(saying), m_saying(saying) {}

    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override { return kind == QAccessible::Name ? m_saying->text : QString(); }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }

private:
    Saying *m_saying;
};

QAccessibleInterface *sayingFactory(const QString &, QObject *object)
{
    if (auto *saying = dynamic_cast<Saying *>(object))
        return new SayingAccessible(saying);
    return nullptr;
}

} // namespace

ScreenReaderNotice::ScreenReaderNotice()
{
    QAccessible::installFactory(sayingFactory);
    for (std::size_t i = 0; i < kSayings; ++i)
        m_sayings.push_back(new Saying);
}

ScreenReaderNotice &ScreenReaderNotice::instance()
{
    static auto *notice = new ScreenReaderNotice;
    return *notice;
}

ScreenReaderNotice *ScreenReaderNotice::create(QQmlEngine *, QJSEngine *)
{
    ScreenReaderNotice *notice = &instance();
    QQmlEngine::setObjectOwnership(notice, QQmlEngine::CppOwnership);
    return notice;
}

void ScreenReaderNotice::say(const QString &text)
{
    ScreenReaderNotice &notice = instance();
    notice.m_text = text.simplified();
    if (notice.m_text.isEmpty() || !QAccessible::isActive())
        return;
    auto *saying = static_cast<Saying *>(notice.m_sayings[notice.m_next]);
    notice.m_next = (notice.m_next + 1) % kSayings;
    saying->text = notice.m_text;
    // Shown anew each time: the same words twice are said twice.
    QAccessibleEvent hidden(saying, QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&hidden);
    QAccessibleEvent shown(saying, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

QString ScreenReaderNotice::lastText() { return instance().m_text; }

void ScreenReaderNotice::valueChanged(QObject *control)
{
    if (!control || !QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent changed(control, control->property("value"));
    QAccessible::updateAccessibility(&changed);
}

} // namespace vesko::controls

#include "moc_screenreadernotice.cpp"
