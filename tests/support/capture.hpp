#pragma once
// Points a file descriptor (standard output or error) at a temporary file for
// as long as the capture lives, C stdio and C++ streams included. On Windows
// the descriptor takes the file's binary mode along with it, so the text
// comes back with its lines ending in "\n", as written.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace palbench::support {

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
        // The descriptor wrote past this stream's back, so the stream has
        // nothing buffered: rewinding it reads the file from its start.
        std::rewind(file);
        std::string out;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file)) > 0;) out.append(buf, n);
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

}  // namespace palbench::support
