// The Windows entry point. The words come from the wide command line: the
// narrow one the C run-time builds has been through the ANSI code page's
// best-fit mapping, which makes "5" of "５" and "INSERT" of "İNSERT". Each
// word reaches the parser in UTF-8, the bytes Linux hands it, so that a
// character beyond ASCII is no digit and matches no keyword on either
// platform. The program's name stays in the ANSI code page, as the usage line
// shows it.
#include <windows.h>

#include <string>
#include <vector>

#include "driver/palbench.hpp"

namespace {

std::string narrow(const wchar_t* word, UINT codePage) {
    const int bytes = WideCharToMultiByte(codePage, 0, word, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string s(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, 0, word, -1, s.data(), bytes, nullptr, nullptr);
    s.pop_back();  // the terminating NUL
    return s;
}

}  // namespace

extern "C" int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) words.push_back(narrow(argv[i], i == 0 ? CP_ACP : CP_UTF8));
    std::vector<const char*> pointers;
    for (const std::string& w : words) pointers.push_back(w.c_str());
    pointers.push_back(nullptr);
    return palbench::runPalbench(argc, pointers.data());
}
