#pragma once
// @brief The address book behind "Выбрать из контактов…".
//
// ContactPicker is what the namer asks: whether a system contact picker exists and, when it
// does, to show it and hand back the chosen contact's display name and identifier once. Linux
// has no system contact picker, so the process's picker (shared()) reports it unavailable and
// the namer hides the row; directory people, call-window names and a typed name stand in.

#include <QString>

#include <functional>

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

} // namespace vesko
