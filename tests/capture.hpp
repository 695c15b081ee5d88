#pragma once
// Points a file descriptor (standard output or error) at a temporary file for
// as long as the capture lives, C stdio and C++ streams included.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace palbench::testkit {

class FdCapture {
public:
    explicit FdCapture(int fd) : fd(fd), file(std::tmpfile()), saved(dup(fd)) {
        flushAll();
        dup2(fileno(file), fd);
    }
    ~FdCapture() {
        restore();
        std::fclose(file);
    }
    FdCapture(const FdCapture&) = delete;
    FdCapture& operator=(const FdCapture&) = delete;

    // Ends the capture (if not ended yet) and returns what was written.
    std::string text() {
        restore();
        struct stat st {};
        fstat(fileno(file), &st);
        std::string out(static_cast<std::size_t>(st.st_size), '\0');
        if (!out.empty()) {
            const auto n = pread(fileno(file), out.data(), out.size(), 0);
            out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    static void flushAll() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(stdout);
        std::fflush(stderr);
    }
    void restore() {
        if (saved < 0) return;
        flushAll();
        dup2(saved, fd);
        close(saved);
        saved = -1;
    }
    int fd;
    std::FILE* file;
    int saved;
};

}  // namespace palbench::testkit
