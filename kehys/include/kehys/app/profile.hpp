// The webview's profile on disk. Its folders hold the signed-in session, so they are the user's
// alone, as browsers keep their profiles, whatever the umask the program started with.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "kehys/error/error.hpp"

namespace kehys {

// Makes the data and cache folders with mode 0700 (missing parents 0700 too) or tightens
// existing ones to 0700. In the data folder, creates the cookie store `cookie_store` empty with
// mode 0600 when it is missing (SQLite then gives its journal files the same mode) and strips
// group and other bits from the store and its "-wal", "-shm" and "-journal" files.
// A profile folder or store file that is a symbolic link is left as it is, and so is what lies
// behind it: the user has put it there. Goes on past a failure and reports the first.
[[nodiscard]] Result<void> make_private_profile(const std::filesystem::path& data,
                                                const std::filesystem::path& cache,
                                                std::string_view cookie_store);

}  // namespace kehys
