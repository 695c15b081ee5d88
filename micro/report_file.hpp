#pragma once
// The report file of --benchmark_out=FILE, which the run writes whole or not
// at all. Google Benchmark writes the report to a temporary file beside FILE
// (the same file system, so that a rename can move it); only a run that has
// ended well renames it over FILE. A run that fails, is interrupted or is
// killed leaves FILE as it was: the earlier report of a run, perhaps, that
// took hours. A run that a signal ends leaves its unfinished report beside
// FILE, as FILE.XXXXXX.part: removing it would take a signal handler and the
// name in a global, or a thread that waits for the signal, and a second
// thread makes glibc's malloc take its locks, which changes what the
// containers that allocate are measured to cost.
//
// A FILE that holds nothing to lose, a device or a pipe (/dev/null, a
// shell's process substitution), is written as it is: a rename would put a
// file in its place.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace palbench::micro {

class ReportFile {
public:
    // Checks the target and creates the temporary file beside it. A
    // symbolic link to a file is followed, so that the file it names gets
    // the report. Returns the one line that says why not.
    static std::variant<ReportFile, std::string> open(const std::string& given) {
        const std::string cannot = "could not write the report file " + given + ": ";
        ReportFile file;
        file.target = given;
        struct stat old {};
        const bool exists = ::stat(given.c_str(), &old) == 0;
        if (!exists && errno != ENOENT) return cannot + std::strerror(errno);
        if (exists && S_ISDIR(old.st_mode)) return cannot + std::strerror(EISDIR);
        if (exists && !S_ISREG(old.st_mode)) return file;
        if (exists) {
            std::error_code error;
            file.target = std::filesystem::canonical(given, error).string();
            if (error) return cannot + error.message();
        }
        file.temporary = file.target + ".XXXXXX" + std::string(SUFFIX);
        file.fd = ::mkstemps(file.temporary.data(), static_cast<int>(SUFFIX.size()));
        if (file.fd < 0) {
            file.temporary.clear();
            return cannot + std::strerror(errno);
        }
        // The mode a file created in its place would have, or the one it has.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        file.mode = exists ? (old.st_mode & 07777) : (0666 & ~mask);
        return file;
    }

    ReportFile(ReportFile&& other) noexcept
        : target(std::move(other.target)),
          temporary(std::exchange(other.temporary, {})),
          fd(std::exchange(other.fd, -1)),
          mode(other.mode) {}
    ReportFile& operator=(ReportFile&&) = delete;
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // An unfinished report goes with the run.
    ~ReportFile() {
        if (fd >= 0) ::close(fd);
        if (!temporary.empty()) ::unlink(temporary.c_str());
    }

    // Where the library is to write the report.
    const std::string& path() const { return temporary.empty() ? target : temporary; }

    // What a run that fails is to remove: the temporary file, or nothing.
    const std::string& unfinished() const { return temporary; }

    // Puts the finished report in the target's place: on the disk first,
    // then under the target's name. Returns the one line of a failure, when
    // the target is still what it was.
    std::optional<std::string> commit() {
        if (temporary.empty()) return std::nullopt;  // written in place
        const std::string cannot = "could not write the report file " + target + ": ";
        const bool stored = ::fsync(fd) == 0 && ::fchmod(fd, mode) == 0;
        const int saved = errno;
        ::close(std::exchange(fd, -1));
        if (!stored) return cannot + std::strerror(saved);
        if (::rename(temporary.c_str(), target.c_str()) != 0) return cannot + std::strerror(errno);
        temporary.clear();
        return std::nullopt;
    }

private:
    static constexpr std::string_view SUFFIX = ".part";

    ReportFile() = default;

    std::string target;
    std::string temporary;  // empty once renamed, or when there is none
    int fd = -1;
    mode_t mode = 0;
};

}  // namespace palbench::micro
