// A source file the built-in editor opens: any bytes must either load as exactly themselves,
// as text the text field holds unchanged, or be refused with a reason; never half of them.
#include "prod/veskgui/vgraph/code_editor/code_editor_window.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Removed when the search ends, so runs leave nothing behind.
    static struct Input_file {
        std::string path;
        ~Input_file()
        {
            if (!path.empty())
                std::remove(path.c_str());
        }
    } input;
    std::string& path = input.path;
    if (path.empty()) {
        char pattern[] = "/tmp/vesk_source_fuzz_XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            std::abort();
        close(fd);
        path = pattern;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0)
        std::abort();
    std::string text, error;
    const bool loaded = QV::VGRAPH::load_source_text(path, text, error, 4096);
    if (loaded) {
        if (text != bytes || !error.empty())
            std::abort();
        const wxString shown = wxString::FromUTF8(text.data(), text.size());
        const wxScopedCharBuffer back = shown.utf8_str();
        if (std::string(back.data(), back.length()) != bytes)
            std::abort();
    } else if (!text.empty() || error.empty()) {
        std::abort();
    }
    return 0;
}
