// What the POSIX systems share: Linux, and Node.js through Emscripten's POSIX layer (its file
// system on the real one).
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cli/platform/Platform.h"

namespace cli {
namespace {
struct sigaction previousResizeAction {};
}  // namespace

bool Utf8Arguments(int argc, char** argv, std::vector<std::string>& arguments,
                   std::string& /*problem*/) {
    // The bytes as given: the options tell bytes that are no UTF-8 where they matter.
    arguments.assign(argv, argv + argc);
    return true;
}

bool WriteText(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

namespace {
// Opens `path` for writing with `flags`; where it waits (a FIFO with no reader), a stop signal
// ends the wait: -1 with errno EINTR then. The stop handlers restart the calls they interrupt,
// which would keep the open waiting; they do not meanwhile.
int OpenStoppably(const char* path, int flags, mode_t mode, const std::atomic<int>& stop) {
    struct sigaction previous[3]{};
    const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i) {
        sigaction(signals[i], nullptr, &previous[i]);
        struct sigaction once = previous[i];
        once.sa_flags &= ~SA_RESTART;
        if (once.sa_handler != SIG_DFL && once.sa_handler != SIG_IGN)
            sigaction(signals[i], &once, nullptr);
    }
    int fd = -1;
    while (!stop.load()) {
        fd = open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) break;
    }
    const int saved = fd < 0 && stop.load() ? EINTR : errno;
    for (int i = 0; i < 3; ++i) {
        // A handler that ran once (SA_RESETHAND) is the default action now: leave it so.
        struct sigaction now {};
        sigaction(signals[i], nullptr, &now);
        if (now.sa_handler == previous[i].sa_handler) sigaction(signals[i], &previous[i], nullptr);
    }
    errno = saved;
    return fd;
}

std::vector<int> inheritedDescriptors;
bool descriptorsNoted = false;

bool WasInherited(int fd) {
    return !descriptorsNoted || std::find(inheritedDescriptors.begin(), inheritedDescriptors.end(),
                                          fd) != inheritedDescriptors.end();
}

// The descriptor `folder`/`name` stands for when folder is this process's descriptor folder
// (/proc/PID/fd, /proc/PID/task/TID/fd: where /dev/fd, /dev/stdout and /proc/self/fd lead), -1
// otherwise.
int DescriptorNamed(const std::string& folder, const std::string& name) {
    const std::string self = "/proc/" + std::to_string(getpid());
    const bool descriptors =
        folder == self + "/fd" || (folder.rfind(self + "/task/", 0) == 0 && folder.size() > 3 &&
                                   folder.compare(folder.size() - 3, 3, "/fd") == 0);
    if (!descriptors || name.empty() || name.size() > 9) return -1;
    int fd = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') return -1;
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

// The folder and the last name of `path` ("." for a name alone).
void Split(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder.assign(1, '.');
        name = path;
    } else {
        folder = path.substr(0, slash == 0 ? 1 : slash);
        name = path.substr(slash + 1);
    }
}

std::string Joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// A new file beside `target` (same folder) made as `>` makes one: mode 0666 less the umask, or
// the folder's default ACL. Its name is the target's, cut to leave room for ".tmp-" and six
// random letters within the folder's longest name, so that any name the folder takes has one.
int CreateTemporary(const std::string& folder, const std::string& name, std::string& made) {
    long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0) longest = NAME_MAX;
    constexpr std::size_t kSuffix = 11;  // ".tmp-XXXXXX"
    std::string stem = name;
    if (stem.size() + kSuffix > static_cast<std::size_t>(longest)) {
        stem.resize(static_cast<std::size_t>(longest) > kSuffix ? longest - kSuffix : 0);
        // Whole UTF-8 characters only.
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
            stem.pop_back();
        if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) stem.pop_back();
    }
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = Joined(folder, stem + ".tmp-");
        for (int i = 0; i < 6; ++i) candidate += kLetters[random() % (sizeof kLetters - 1)];
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            made = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Gives the new file `to` what `from` has that a shell's > keeps: owner and group, mode, ACLs
// and the other extended attributes. False when any of it cannot be given.
bool CopyWhatRedirectionKeeps(int from, const struct stat& old, int to) {
    struct stat made {};
    if (fstat(to, &made) != 0) return false;
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
        fchown(to, old.st_uid, old.st_gid) != 0)
        return false;
    // What a write through > takes away, a replacement does not give: the set-user-ID bit and
    // an executable set-group-ID bit (unless the process may keep them), file capabilities.
    mode_t mode = old.st_mode & 07777;
    if (geteuid() != 0) {
        mode &= ~S_ISUID;
        if ((mode & S_IXGRP) != 0) mode &= ~S_ISGID;
    }
    if (fchmod(to, mode) != 0) return false;
#if defined(__linux__)
    // The ACLs are the attributes system.posix_acl_access and system.posix_acl_default.
    const ssize_t size = flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t listed = flistxattr(from, names.data(), names.size());
    if (listed < 0) return false;
    names.resize(static_cast<std::size_t>(listed));
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* name = names.c_str() + at;
        if (std::strcmp(name, "security.capability") == 0) continue;
        const auto valueOf = [name](int fd, std::string& value) {
            const ssize_t length = fgetxattr(fd, name, nullptr, 0);
            if (length < 0) return false;
            value.assign(static_cast<std::size_t>(length), '\0');
            const ssize_t got = fgetxattr(fd, name, value.data(), value.size());
            if (got < 0) return false;
            value.resize(static_cast<std::size_t>(got));
            return true;
        };
        std::string value;
        if (!valueOf(from, value)) return false;
        if (fsetxattr(to, name, value.data(), value.size(), 0) != 0) {
            // One the new file has already (a security label given to every new file) is kept.
            std::string has;
            if (!valueOf(to, has) || has != value) return false;
        }
    }
#else
    (void)from;
#endif
    // The mode as the ACL left it, and set-ID bits the system may have dropped.
    return fstat(to, &made) == 0 && (made.st_mode & 07777) == mode;
}

// A sticky folder lets only the file's owner, the folder's owner and root rename over a file.
bool MayRenameOver(const struct stat& folder, const struct stat& file) {
    const uid_t me = geteuid();
    return (folder.st_mode & S_ISVTX) == 0 || me == 0 || file.st_uid == me || folder.st_uid == me;
}
}  // namespace

void NoteInheritedDescriptors() {
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr) return;
    const int own = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd != own)
            inheritedDescriptors.push_back(static_cast<int>(fd));
    }
    closedir(listing);
    descriptorsNoted = true;
}

bool OpenOutputPlace(const std::string& path, bool open, OutputPlace& place, int& error,
                     const std::atomic<int>& stop) {
    place = OutputPlace{};
    place.writePath = path;
    // Each link followed by hand, as the system's lookup would (at most 40 of them), so that
    // a link is never taken for the file: a descriptor's name is known before its link is read,
    // and a dangling link's target is the file to create.
    std::string at = path;
    std::string folder, name, resolved;
    struct stat st {};
    bool exists = false;
    for (int links = 0;; ++links) {
        Split(at, folder, name);
        char* real = realpath(folder.c_str(), nullptr);
        if (real == nullptr) {
            error = errno;
            return false;
        }
        folder = real;
        std::free(real);
        if (name.empty() || name == "." || name == "..") {
            error = EISDIR;
            return false;
        }
        const int fd = DescriptorNamed(folder, name);
        if (fd >= 0) {
            // Written through as the shell opened it (appending, at its offset); one the process
            // does not have is not there, as for the shell.
            const int flags = WasInherited(fd) ? fcntl(fd, F_GETFL) : -1;
            if (flags < 0) {
                error = ENOENT;
                return false;
            }
            if ((flags & O_ACCMODE) == O_RDONLY) {
                error = EBADF;
                return false;
            }
            if (fstat(fd, &st) != 0) {
                error = errno;
                return false;
            }
            place.fd = fd;
            place.inherited = true;
            place.mayBlock = !S_ISREG(st.st_mode);
            place.terminal = isatty(fd) == 1;
            return true;
        }
        resolved = Joined(folder, name);
        if (lstat(resolved.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                error = errno;
                return false;
            }
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            break;
        }
        if (links == 40) {
            error = ELOOP;
            return false;
        }
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const ssize_t length = readlink(resolved.c_str(), target.data(), target.size());
        if (length < 0) {
            error = errno;
            return false;
        }
        target.resize(static_cast<std::size_t>(length));
        at = !target.empty() && target[0] == '/' ? target : Joined(folder, target);
    }
    if (exists && S_ISDIR(st.st_mode)) {
        error = EISDIR;
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, FIFO or socket: opened as > opens it, written where it is.
        place.writePath = path;
        place.mayBlock = true;
        if (!open) return true;
        place.fd = OpenStoppably(resolved.c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666, stop);
        if (place.fd < 0) {
            error = stop.load() ? 0 : errno;
            return false;
        }
        place.terminal = isatty(place.fd) == 1;
        return true;
    }
    struct stat folderStat {};
    if (stat(folder.c_str(), &folderStat) != 0) {
        error = errno;
        return false;
    }
    int file = -1;
    if (exists) {
        // What > would refuse is refused now, with its reason (permission, a read-only or
        // immutable file, a running program).
        file = ::open(resolved.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (file < 0) {
            error = errno;
            return false;
        }
    }
    std::string temporary;
    int made = -1;
    if (!exists || (st.st_nlink == 1 && MayRenameOver(folderStat, st))) {
        made = CreateTemporary(folder, name, temporary);
        if (made < 0 && !exists) {
            // Where no temporary can be made, no file can.
            error = errno;
            return false;
        }
        if (made >= 0 && exists && !CopyWhatRedirectionKeeps(file, st, made)) {
            close(made);
            unlink(temporary.c_str());
            made = -1;
        }
    }
    if (made >= 0) {
        if (file >= 0) close(file);
        place.temporary = true;
        place.target = resolved;
        place.writePath = temporary;
        if (open) place.fd = made;
        else close(made);
        return true;
    }
    // The file in place, as > writes it: its other names, an owner or attributes a new file
    // could not have, a folder that takes no new file or a sticky one that lets no rename.
    place.writePath = resolved;
    if (!open) {
        close(file);
        return true;
    }
    if (ftruncate(file, 0) != 0) {
        error = errno;
        close(file);
        return false;
    }
    place.fd = file;
    return true;
}

bool ReplaceWithTemporary(OutputPlace& place, int& error, bool& renamed) {
    renamed = false;
    // Durable: the lines on the disk before the name points at them, the name after.
    if (place.fd >= 0 && fsync(place.fd) != 0) {
        error = errno;
        return false;
    }
    if (!CloseOutputPlace(place, error)) return false;
    if (rename(place.writePath.c_str(), place.target.c_str()) != 0) {
        error = errno;
        return false;
    }
    renamed = true;
    std::string folder, name;
    Split(place.target, folder, name);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A file system that cannot flush a folder (EINVAL) keeps its names its own way.
    if (folderFd >= 0) {
        const bool synced = fsync(folderFd) == 0 || errno == EINVAL;
        error = errno;
        close(folderFd);
        if (!synced) return false;
    }
    place.temporary = false;
    return true;
}

bool CloseOutputPlace(OutputPlace& place, int& error) {
    if (place.fd < 0 || place.inherited) {
        place.fd = -1;
        return true;
    }
    const int fd = place.fd;
    place.fd = -1;
    if (close(fd) != 0) {
        error = errno;
        return false;
    }
    return true;
}

void RemoveTemporary(OutputPlace& place) {
    int ignored = 0;
    CloseOutputPlace(place, ignored);
    if (place.temporary) unlink(place.writePath.c_str());
    place.temporary = false;
}

std::string SystemErrorText(int error) { return std::strerror(error); }

int StandardErrorColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0) return size.ws_col;
    return 0;
}

void FollowResizes(void (*onResize)(int)) {
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &previousResizeAction);
}

void StopFollowingResizes() { sigaction(SIGWINCH, &previousResizeAction, nullptr); }

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

const SystemHelp& HelpOfThisSystem() {
    static const SystemHelp help{
        "of LC_NUMERIC\n",
        "The window takes its decimal separator from the desktop's settings (Qt's tables),\n"
        "this program from the C library's LC_NUMERIC; in some locales (fr_CH, en_ZA, es_PE\n"
        "among them) the two differ, and --separator gives the window's text.\n",
        "SIGINT, SIGTERM or SIGHUP ends the run at a line end (none cut off).\n",
        "129 after SIGHUP, 130\n"
        "after SIGINT, 143 after SIGTERM.\n",
        "mode, owner, group, ACLs and extended attributes; FILE is\n"
        "written in place, as > writes it, when these cannot be kept or\n"
        "the rename is not allowed (another hard link, someone else's\n"
        "file, a read-only or sticky folder); a device, a FIFO or a\n"
        "descriptor (/dev/stdout, /dev/fd/N) is written as it is, links\n"
        "are followed and never replaced\n"};
    return help;
}
}  // namespace cli
