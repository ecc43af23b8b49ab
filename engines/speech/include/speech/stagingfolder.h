#pragma once
// The one way a model folder is installed: written whole into a staging folder beside its
// place (".<name>.installing-XXXXXX"), every file and the folder flushed to the disk, then
// exchanged with the old folder in one rename, so that a stop at any moment leaves either the
// old folder or the new one, never a mix. A staging folder that was not placed is removed; one
// that a killed process left is swept by the application at its next start.
//
//   speech::StagingFolder staging(modelFolder);
//   write(staging.path() / "weights.safetensors");
//   verify(staging.path());
//   staging.place();

#include <filesystem>
#include <string>

namespace speech {

class StagingFolder {
public:
    /// Creates the staging folder beside `target` (its parent made if missing).
    explicit StagingFolder(const std::filesystem::path &target);
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    const std::filesystem::path &target() const { return m_target; }
    /// Flushes every file, puts the folder in the target's place and removes the old one.
    void place();

private:
    std::filesystem::path m_target;
    std::filesystem::path m_path;
    bool m_placed = false;
};

/// Flushes every file under `folder`, and the folder itself, to the disk.
void flushFolder(const std::filesystem::path &folder);

/// Writes `text` as the whole file and flushes it to the disk.
void writeDurably(const std::filesystem::path &file, const std::string &text);

} // namespace speech
