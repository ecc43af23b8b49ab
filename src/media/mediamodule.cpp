/*
 * Opens the media module with dlopen the first time its function table is asked for and hands that
 * same table out afterwards. A process-wide record, guarded by one mutex, keeps the table and the
 * chosen path it was opened for, so a changed choice triggers a new open on the next call. An open
 * that fails throws and leaves no table behind, so the next call tries again.
 */
#include "mediamodule.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <system_error>

namespace vesko::media {

namespace {

using Entry = const Api *(*)(int version);

struct State {
    std::mutex mutex;
    const Api *api = nullptr;
    std::filesystem::path chosen;   // what the api was opened for
};

State &state()
{
    static State s;
    return s;
}

const Api *open(const std::filesystem::path &path)
{
    // Its own symbols stay its own (RTLD_LOCAL): nothing of FFmpeg's reaches the rest.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        throw ModuleUnavailable("The media module " + path.string() + " cannot be loaded: " + (why ? why : "unknown"));
    }
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kEntryPoint));
    const Api *api = entry ? entry(kApiVersion) : nullptr;
    // Null covers both a library without the entry point and an entry point that declines this
    // version number.
    if (!api) {
        dlclose(handle);
        throw ModuleUnavailable("The media module " + path.string() + " is not the one of this build");
    }
    // Kept open for the life of the process: the FFmpeg state it holds is not undone.
    return api;
}

} // namespace

std::filesystem::path modulePath(const std::filesystem::path &executable)
{
    std::error_code programError;
    std::error_code buildError;
    const std::filesystem::path program = std::filesystem::weakly_canonical(executable, programError);
    const std::filesystem::path build = std::filesystem::weakly_canonical(VESKO_MEDIA_BUILD_DIR, buildError);
    // Compares whole path components, so with a build directory /b the program /b/bin/x is inside
    // it, while /b2/x is not.
    const bool inBuild = std::mismatch(build.begin(), build.end(), program.begin(), program.end()).first == build.end();
    if (!programError && !buildError && inBuild)
        return VESKO_MEDIA_BUILD_MODULE;
    return program.parent_path() / VESKO_MEDIA_INSTALLED_MODULE;
}

const Api &module()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    const std::filesystem::path chosen = chosenModulePath();
    if (!s.api || chosen != s.chosen) {
        // Cleared before the open, so a throw below cannot leave the previous path's table paired
        // with the new choice.
        s.api = nullptr;
        s.chosen = chosen;
        std::filesystem::path path = chosen;
        if (path.empty()) {
            std::error_code ec;
            const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
            if (ec)
                throw ModuleUnavailable("The program's own path is unknown: " + ec.message());
            path = modulePath(self);
        }
        s.api = open(path);
    }
    return *s.api;
}

bool isLoaded()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    return s.api != nullptr;
}

std::filesystem::path &chosenModulePath()
{
    static std::filesystem::path chosen;
    return chosen;
}

} // namespace vesko::media
