#include "screenreadernotice.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QGuiApplication>
#include <QQmlEngine>

namespace vesko::controls {

namespace {

class NoticeAccessible final : public QAccessibleObject {
public:
    explicit NoticeAccessible(QObject *notice) : QAccessibleObject(notice) {}

    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? ScreenReaderNotice::lastText() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }
};

QAccessibleInterface *noticeFactory(const QString &, QObject *object)
{
    if (qobject_cast<ScreenReaderNotice *>(object))
        return new NoticeAccessible(object);
    return nullptr;
}

} // namespace

ScreenReaderNotice::ScreenReaderNotice() { QAccessible::installFactory(noticeFactory); }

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
    // Shown anew each time: the same words twice are said twice.
    QAccessibleEvent hidden(&notice, QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&hidden);
    QAccessibleEvent shown(&notice, QAccessible::ObjectShow);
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
