#pragma once
// @brief Ctrl+Alt+P reaches the post-dictation panel: the panel takes the keyboard focus (its
// first control), so that a screen reader's user, whose focus stays in the field the text went
// to, can copy, restyle or close it; a panel that hid by itself opens again. The chord is
// grabbed while the panel shows and while its delivery is held (until the next dictation), and
// the result the screen reader is told names it then.
//
//   MomentPanelKey key(moment); // for as long as the moment lives

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

namespace vesko {
class GlobalHotKey;
}
namespace vesko::overlay {
class DictationMoment;
}

namespace vesko::app {

class MomentPanelKey final : public QObject {
public:
    static constexpr std::uint16_t kKeyCode = 35; // P
    static constexpr std::uint32_t kKeyID = 3;
    /// As the screen reader says it.
    static QString keyName() { return QStringLiteral("Ctrl+Alt+P"); }

    explicit MomentPanelKey(overlay::DictationMoment &moment);
    ~MomentPanelKey() override;

    /// The chord is held now (the panel shows and the session granted it).
    bool isHeld() const { return bool(m_key); }

private:
    void follow();

    QPointer<overlay::DictationMoment> m_moment;
    std::unique_ptr<GlobalHotKey> m_key;
};

} // namespace vesko::app
