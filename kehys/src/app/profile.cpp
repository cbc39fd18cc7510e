#include "kehys/app/profile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace kehys {

namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kGroupAndOther = 077;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

Error failure(std::string_view what, const fs::path& path, int error) {
  return Error(std::string(what) + " " + path.string() + ": " +
               std::generic_category().message(error));
}

// Gives an open file or folder exactly `mode` (the umask played its part when it was made).
Result<void> set_mode(const Descriptor& fd, const fs::path& path, mode_t current, mode_t mode) {
  if ((current & 07777) == mode || fchmod(fd.get(), mode) == 0) return {};
  return std::unexpected(failure("cannot restrict", path, errno));
}

// The folder, opened without following a final symbolic link and given mode 0700; an invalid
// descriptor when it is a link, which is the user's to look after.
Result<Descriptor> open_private_folder(const fs::path& folder) {
  Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    int error = errno;
    // Linux reports a link as ENOTDIR when it is asked for a folder.
    struct stat link{};
    if (lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) return fd;
    return std::unexpected(failure("cannot open", folder, error));
  }
  struct stat status{};
  if (fstat(fd.get(), &status) != 0)
    return std::unexpected(failure("cannot inspect", folder, errno));
  if (auto set = set_mode(fd, folder, status.st_mode, kPrivateFolder); !set)
    return std::unexpected(set.error());
  return fd;
}

// Makes the folder and its missing parents with mode 0700, as the base directory conventions
// ask of the parents; parents that exist are the user's and stay as they are.
Result<Descriptor> make_private_folder(const fs::path& folder) {
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (partial == folder) break;
    if (mkdir(partial.c_str(), kPrivateFolder) == 0) {
      if (auto made = open_private_folder(partial); !made) return made;
    } else if (errno != EEXIST) {
      return std::unexpected(failure("cannot create", partial, errno));
    }
  }
  if (mkdir(folder.c_str(), kPrivateFolder) != 0 && errno != EEXIST)
    return std::unexpected(failure("cannot create", folder, errno));
  return open_private_folder(folder);
}

// Strips group and other bits from a file of the cookie store; the store itself is made empty
// with mode 0600 when it is missing. Absent files and symbolic links are left alone.
Result<void> make_private_file(const Descriptor& folder, const fs::path& path, bool create) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  auto name = path.filename();
  int opened =
      create ? openat(folder.get(), name.c_str(), kFlags | O_CREAT | O_EXCL, kPrivateFile) : -1;
  bool created = opened >= 0;
  if (!created && (!create || errno == EEXIST)) opened = openat(folder.get(), name.c_str(), kFlags);
  Descriptor fd(opened);
  if (opened < 0) {
    if (errno == ENOENT || errno == ELOOP) return {};
    return std::unexpected(failure("cannot open", path, errno));
  }
  struct stat status{};
  if (fstat(fd.get(), &status) != 0) return std::unexpected(failure("cannot inspect", path, errno));
  if (!S_ISREG(status.st_mode)) return {};
  return set_mode(fd, path, status.st_mode,
                  created ? kPrivateFile : status.st_mode & 07777 & ~kGroupAndOther);
}

}  // namespace

Result<void> make_private_profile(const fs::path& data, const fs::path& cache,
                                  std::string_view cookie_store) {
  std::optional<Error> first;
  auto keep = [&first](const auto& step) {
    if (!step && !first) first = step.error();
  };

  auto data_folder = make_private_folder(data);
  keep(data_folder);
  if (data_folder && data_folder->get() >= 0) {
    std::string store(cookie_store);
    keep(make_private_file(*data_folder, data / store, true));
    for (const char* suffix : {"-wal", "-shm", "-journal"})
      keep(make_private_file(*data_folder, data / (store + suffix), false));
  }
  keep(make_private_folder(cache));

  if (first) return std::unexpected(*first);
  return {};
}

}  // namespace kehys
