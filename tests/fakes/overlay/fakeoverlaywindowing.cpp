/*
 * Creates panels that only record what they are told, and hands them to the caller while keeping
 * raw pointers for lookups. A panel enters the shared registry when constructed and leaves it when
 * destroyed, so capsule() and idle() find live panels only. Panels hold a pointer to that vector
 * inside the windowing, so the windowing must outlive them.
 */
#include "fakeoverlaywindowing.h"

#include <algorithm>

namespace vesko::overlay {

FakeOverlayPanel::FakeOverlayPanel(Role role, const QSizeF &size, std::vector<FakeOverlayPanel *> *registry)
    : m_role(role)
    , m_frame(QPointF(0, 0), size)
    , m_registry(registry)
{
    m_registry->push_back(this);
}

FakeOverlayPanel::~FakeOverlayPanel()
{
    m_registry->erase(std::remove(m_registry->begin(), m_registry->end(), this), m_registry->end());
}

void FakeOverlayPanel::setSize(const QSizeF &size)
{
    m_frame.setSize(size);
    ++m_resizeCount;
}

void FakeOverlayPanel::setOrigin(const QPointF &origin)
{
    m_frame.moveTopLeft(origin);
    ++m_moveCount;
}

void FakeOverlayPanel::setInputShape(const InputShape &shape)
{
    // Setting an equal shape again does not count, while the resize and move counters rise on
    // every call.
    if (m_shape == shape)
        return;
    m_shape = shape;
    ++m_shapeChanges;
}

bool FakeOverlayPanel::takesClickAt(const QPointF &screenPoint) const
{
    if (!m_visible || !m_frame.contains(screenPoint))
        return false;
    switch (m_shape.kind) {
    case InputShape::Kind::Everything:
        return true;
    case InputShape::Kind::Nothing:
        return false;
    case InputShape::Kind::Area:
        // The area is relative to the panel: with the frame at (100, 50), a click at (110, 70) is
        // tested as (10, 20).
        return m_shape.area.contains(screenPoint - m_frame.topLeft());
    }
    return false;
}

FakeOverlayWindowing::FakeOverlayWindowing()
    : m_screen(ScreenArea{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040)})
{
}

std::unique_ptr<OverlayPanel> FakeOverlayWindowing::createCapsulePanel(OverlayState &, const QSizeF &size)
{
    ++m_capsulesCreated;
    return std::make_unique<FakeOverlayPanel>(FakeOverlayPanel::Role::Capsule, size, &m_panels);
}

std::unique_ptr<OverlayPanel> FakeOverlayWindowing::createIdlePanel(const QSizeF &size)
{
    ++m_idleCreated;
    return std::make_unique<FakeOverlayPanel>(FakeOverlayPanel::Role::Idle, size, &m_panels);
}

void FakeOverlayWindowing::setScreen(std::optional<ScreenArea> screen)
{
    // Stored before the handler runs, so a handler that calls mainScreen() gets the new value.
    m_screen = screen;
    if (m_handler)
        m_handler();
}

FakeOverlayPanel *FakeOverlayWindowing::capsule() const
{
    // Searched from the back because an older capsule may still be alive when its successor has
    // been created.
    for (auto it = m_panels.rbegin(); it != m_panels.rend(); ++it)
        if ((*it)->role() == FakeOverlayPanel::Role::Capsule)
            return *it;
    return nullptr;
}

FakeOverlayPanel *FakeOverlayWindowing::idle() const
{
    for (auto *panel : m_panels)
        if (panel->role() == FakeOverlayPanel::Role::Idle)
            return panel;
    return nullptr;
}

} // namespace vesko::overlay
