/*
 * Turns a raised request and a list of items into one delayed signal to open a picker, and offers
 * copy actions for a shared local file. Setting either the items or the request leads to update(),
 * which schedules a single callback on the clock; that callback checks visibility and then resets
 * the state. The copy actions work apart from this, through filePath(), which looks at the first
 * item alone.
 */
#include "shareanchor.h"

#include <support/clock.h>
#include <support/paths.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickWindow>

#include <algorithm>

namespace vesko::controls {

QRectF textShareAnchor(const QRectF &contentBounds, bool flipped)
{
    // For bounds of 400 by 300 at the origin, x is 352 and y is 24 when flipped or 276 when not;
    // at a width of 30, x stays at 0 instead of -18.
    const double x = std::max(contentBounds.left(), contentBounds.right() - 48);
    const double y = flipped ? contentBounds.top() + 24 : contentBounds.bottom() - 24;
    return QRectF(x, y, 1, 1);
}

ShareAnchorModel::ShareAnchorModel(QObject *parent)
    : ShareAnchorModel(Clock::system(), parent)
{
}

ShareAnchorModel::ShareAnchorModel(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    // The anchor is read at call time, so a later setAnchor() counts, and a destroyed item reads
    // as null and so as not visible.
    windowVisible = [this] { return m_anchor && m_anchor->window() && m_anchor->window()->isVisible() && m_anchor->isVisible(); };
}

void ShareAnchorModel::setItems(const QVariantList &items)
{
    m_items = items;
    Q_EMIT itemsChanged();
    // Starts a request that was raised while the list was still empty.
    update();
}

void ShareAnchorModel::setRequested(bool requested)
{
    if (requested == m_requested)
        return;
    m_requested = requested;
    Q_EMIT requestedChanged();
    update();
}

void ShareAnchorModel::setAnchor(QQuickItem *anchor)
{
    m_anchor = anchor;
    Q_EMIT anchorChanged();
}

void ShareAnchorModel::update()
{
    if (!m_requested || m_items.isEmpty() || m_pending)
        return;
    m_pending = true;
    Q_EMIT requestedChanged();
    QPointer<ShareAnchorModel> weak(this);
    m_clock.schedule(delay, this, [weak] {
        if (!weak)
            return;
        // The items are read now, so a list replaced during the delay is the one shown.
        if (weak->windowVisible && weak->windowVisible())
            Q_EMIT weak->pickerRequested(weak->m_items);
        // Both flags fall before the signal, so a handler that raises the request again starts a
        // new delay.
        weak->m_pending = false;
        weak->m_requested = false;
        Q_EMIT weak->requestedChanged();
    });
}

QString ShareAnchorModel::filePath() const
{
    if (m_items.isEmpty())
        return {};
    const QUrl url = m_items.front().toUrl();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

bool ShareAnchorModel::saveCopy(const QUrl &target) const
{
    const QString source = filePath();
    if (source.isEmpty() || !target.isLocalFile())
        return false;
    const QString path = target.toLocalFile();
    if (QFile::exists(path) && !QFile::remove(path))
        return false;
    return QFile::copy(source, path);
}

QUrl ShareAnchorModel::suggestedCopyURL() const
{
    const QString source = filePath();
    const QString name = QFileInfo(source).fileName();
    return QUrl::fromLocalFile(QDir(paths::dialogFolder(paths::contentOfFile(name))).filePath(name));
}

bool ShareAnchorModel::copyFileToClipboard() const
{
    const QString source = filePath();
    auto *clipboard = QGuiApplication::clipboard();
    if (source.isEmpty() || !clipboard)
        return false;
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(source)});
    // The clipboard takes ownership of the data, so it is not deleted here.
    clipboard->setMimeData(data);
    return true;
}

} // namespace vesko::controls

#include "moc_shareanchor.cpp"
