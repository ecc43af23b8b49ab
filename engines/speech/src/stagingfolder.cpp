/*
 * Lets a folder be filled under a temporary name beside its target and then moved into place as a
 * whole. The constructor creates the temporary folder, the caller writes into it, and place
 * flushes it and swaps it in; without a completed place, the destructor deletes it. Files and
 * folders are flushed with fsync so that the result can outlast a power loss.
 */
#include "speech/stagingfolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace speech {

namespace {

// The flags also decide how a failed flush is treated, so a folder has to be opened with
// O_DIRECTORY.
void syncPath(const std::filesystem::path &path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    const int synced = ::fsync(fd);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    // A folder on a file system that cannot flush one is no reason to fail; a file is.
    if (synced != 0 && !(flags & O_DIRECTORY))
        throw std::system_error(error, std::generic_category(), "cannot flush " + path.string());
}

} // namespace

StagingFolder::StagingFolder(const std::filesystem::path &target)
{
    // An absolute path stays right if the working directory changes before place.
    m_target = std::filesystem::absolute(target).lexically_normal();
    if (!m_target.has_filename())
        m_target = m_target.parent_path(); // "models/parakeet/"
    const std::filesystem::path parent = m_target.parent_path();
    std::filesystem::create_directories(parent);
    // The folder is made in the target's own parent because rename cannot cross file systems. For
    // "models/parakeet" the name is ".parakeet.installing-" and six characters, which mkdtemp
    // writes over the X's in this string.
    std::string pattern = (parent / ("." + m_target.filename().string() + ".installing-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "cannot create a folder in " + parent.string());
    m_path = pattern;
    // mkdtemp's folder is the owner's alone; a model is no secret, its folder is read as any.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
}

StagingFolder::~StagingFolder()
{
    if (m_placed)
        return;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void StagingFolder::place()
{
    // The contents go to disk before the rename, or a crash could leave the target name on
    // incomplete files.
    flushFolder(m_path);
    std::error_code ec;
    // The link itself is examined, so a symbolic link that points nowhere still counts as an
    // existing target.
    if (std::filesystem::symlink_status(m_target, ec).type() == std::filesystem::file_type::not_found) {
        std::filesystem::rename(m_path, m_target);
    } else if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, m_target.c_str(), RENAME_EXCHANGE) == 0) {
        std::filesystem::remove_all(m_path, ec); // now the old folder
    } else {
        // A file system without exchange: the old one aside first, for a moment without either.
        const std::filesystem::path old = m_path.string() + ".old";
        std::filesystem::rename(m_target, old);
        std::filesystem::rename(m_path, m_target);
        std::filesystem::remove_all(old, ec);
    }
    m_placed = true;
    // The rename is a change to the parent folder, so that is what has to be flushed.
    syncPath(m_target.parent_path(), O_RDONLY | O_DIRECTORY);
}

void flushFolder(const std::filesystem::path &folder)
{
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            syncPath(entry.path(), O_RDONLY);
    syncPath(folder, O_RDONLY | O_DIRECTORY);
}

// An existing file is emptied first. Only the file is flushed here; its entry in the folder is
// left to flushFolder.
void writeDurably(const std::filesystem::path &file, const std::string &text)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot create " + file.string());
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from what was done, and an
    // interrupted call is repeated.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            throw std::system_error(e, std::generic_category(), "cannot write " + file.string());
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        throw std::system_error(e, std::generic_category(), "cannot flush " + file.string());
    }
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot flush " + file.string());
}

} // namespace speech
