#pragma once
// @brief The volume controller of the dictation flow as the application model uses it.



namespace vesko::app {

/// The volume controller of the dictation flow.
class AppVolume {
public:
    virtual ~AppVolume() = default;
    /// Restores a lowered output volume; blocks until its own queue has done it.
    virtual void restoreNow() = 0;
};

} // namespace vesko::app
