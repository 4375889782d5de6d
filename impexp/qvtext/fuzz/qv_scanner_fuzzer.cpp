// Scans arbitrary bytes as a text scene file to the end of input: every token consumes
// input, values stay within their limits, and a file that includes itself is refused.
#include "base/log/testing/log_capture.h"
#include "base/path/path.h"
#include "impexp/qvtext/qv_scanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Held for the whole run, so that no input pays for starting the path module.
    static QV::SYSTEM::Access_module<QV::PATH::Path_module> paths;
    static const std::string folder = [] {
        QV::LOG::TESTING::start_quiet_logger();
        const std::string made = "/tmp/impexp_qvtext_fuzz_" + std::to_string(getpid());
        ::mkdir(made.c_str(), 0700);
        return made + "/";
    }();
    const std::string path = folder + "in.qv";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    static const std::unique_ptr<QV::IMPEXP::Registry> registry = QV::IMPEXP::Registry::create();
    QV::IMPQV::Import_env env(*registry);
    QV::IMPQV::Context context(env);
    context.set_variable("v", "1");
    if (!context.push_file(path.c_str()))
        return 0;
    // The first byte may ask for binary scalar data, as the grammar does before a list.
    if (size > 1 && data[0] == 1) {
        context.scalars_expected = true;
        context.scalar_count = data[1] % 16;
    }
    std::size_t tokens = 0;
    for (int token = QV::IMPQV::qv_yylex(&context); token >= 0;
         token = QV::IMPQV::qv_yylex(&context)) {
        if (++tokens > size + 16)
            abort(); // a token that consumed nothing
        if (context.value.text && std::strlen(context.value.text) > 1024 &&
            token == QV::IMPQV::T_STRING)
            abort();
        if (context.value.byte_count < 0 || context.value.byte_count > 4096)
            abort();
        if (context.get_stack_size() > 1)
            abort(); // only the input exists, and it may not include itself
        context.free_token_value();
    }
    if (QV::IMPQV::qv_yylex(&context) != -1)
        abort();
    context.pop_file();
    return 0;
}
