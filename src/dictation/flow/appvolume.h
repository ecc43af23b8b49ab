#pragma once
// @brief The volume controller of the dictation flow as the application model uses it.



namespace vesko::flow {

/// The volume controller of the dictation flow.
class VolumeService {
public:
    virtual ~VolumeService() = default;
    /// Restores a lowered output volume; blocks until its own queue has done it.
    virtual void restoreNow() = 0;
};

} // namespace vesko::flow
