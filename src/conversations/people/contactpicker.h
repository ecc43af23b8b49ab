#pragma once
// @brief The address book behind "Выбрать из контактов…".
//
// ContactPicker is what the namer asks: whether a system contact picker exists and, when it
// does, to show it and hand back the chosen contact's display name and identifier once. Linux
// has no system contact picker, so the process's picker (shared()) reports it unavailable and
// the namer hides the row; directory people, call-window names and a typed name stand in.
//
// WindowContactPicker is the picker's state machine over a platform window
// (ContactPickerWindow): idle → shown (present) → chosen (a contact delivered, the window
// told to close) → idle (the window reports its close). A second present() replaces the
// handler and the window; the earlier window's close is then ignored. No anchor in a window:
// present() does nothing and keeps the previous handler.

#include "peoplerules.h"

#include <QString>

#include <functional>
#include <optional>

namespace vesko {

class ContactPicker {
public:
    using Picked = std::function<void(const QString &displayName, const QString &contactID)>;
    virtual ~ContactPicker() = default;
    virtual bool available() const = 0;
    /// Shows the picker; `picked` runs at most once, for a contact with a display name.
    virtual void present(Picked picked) = 0;

    /// The process's picker: on Linux one that is never available.
    static ContactPicker &shared();
};

/// The picker of a system without an address book: never available, never shown.
class UnavailableContactPicker final : public ContactPicker {
public:
    bool available() const override { return false; }
    void present(Picked) override {}
};

/// A system picker window shown next to an anchor control.
class ContactPickerWindow {
public:
    virtual ~ContactPickerWindow() = default;
    /// The anchor control exists and is in a window.
    virtual bool anchorInWindow() const = 0;
    /// Shows a new picker window next to the anchor; its handle.
    virtual int show() = 0;
    virtual void close(int window) = 0;
};

class WindowContactPicker final : public ContactPicker {
public:
    enum class State { idle, shown, chosen };
    explicit WindowContactPicker(ContactPickerWindow &windows);

    bool available() const override { return true; }
    void present(Picked picked) override;
    /// The window reported a chosen contact.
    void didSelectContact(int window, const ContactNameParts &name, const QString &contactID);
    /// The window reported that it closed.
    void didClose(int window);

    State state() const;
    bool hasHandler() const { return bool(m_picked); }

private:
    ContactPickerWindow &m_windows;
    std::optional<int> m_window;
    Picked m_picked;
};

} // namespace vesko
