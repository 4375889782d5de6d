// A resource text cut into tokens until its end or the first error; each token must move the
// reader on.
#include "preview/shared/vwxhelper/core/vwxhelper_lex.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::VWXHELPER::Vwxhelper_log::instance()->set_output_device("null:");
    QV::VWXHELPER::Vwxhelper_repository_lex lex;
    lex.set_input_string(std::string(reinterpret_cast<const char*>(data), size));
    std::string token;
    for (size_t count = 0;; ++count) {
        const int code = lex.get_next_token_with_skip_comment(token);
        if (code <= QV::VWXHELPER::Vwxhelper_lex::TOKEN_EOS)
            break;
        if (count > size)
            __builtin_trap();
        if (code == QV::VWXHELPER::Vwxhelper_lex::TOKEN_STRING) {
            std::string inner;
            QV::VWXHELPER::Vwxhelper_lex::strip_doublequotes(token, inner);
        }
    }
    return 0;
}
