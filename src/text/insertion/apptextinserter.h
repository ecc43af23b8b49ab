#pragma once
// @brief The shared paste operation as the application model uses it.



namespace vesko {

/// The shared paste operation (text insertion area).
class TextInsertionService {
public:
    virtual ~TextInsertionService() = default;
    /// Cancels an active paste and restores the clipboard snapshot; nothing when idle.
    virtual void cancelActivePaste() = 0;
};

} // namespace vesko
