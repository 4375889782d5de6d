// An XML text read into an element tree, printed and searched.
#include "base/log/testing/log_capture.h"
#include "preview/shared/vsettings/vsettings_xml_importer.h"
#include "preview/shared/vsettings/vsettings_xml_menu.h"
#include "preview/shared/vwxhelper/core/vwxhelper_lex.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger();
    QV::VWXHELPER::Vwxhelper_log::instance()->set_output_device("null:");
    // The first byte picks the importer's flag and still belongs to the text parsed below. The
    // size test comes first because empty input has no byte to read.
    QV::VSETTINGS::Vsettings_xml_importer importer(size > 0 && data[0] == 't');
    importer.import_xml_string(std::string(reinterpret_cast<const char*>(data), size));
    importer.print_document_tree();
    QV::VSETTINGS::Vsettings_xml_find_node_strategy find;
    find.set_searching_node_name("veskmenu");
    // There may be no root, for example after text that could not be parsed; nothing is left to
    // search then.
    QV::VSETTINGS::Xml_document_element* root = importer.peek_root_node();
    if (!root)
        return 0;
    root->traverse_strategy(&find, 0);
    // Converted menu descriptions must be texts the resource tokenizer reads without error.
    for (QV::VSETTINGS::Xml_document_element* menu : find.peek_node_vector()) {
        QV::VSETTINGS::Vsettings_xml_menu converter;
        menu->traverse_strategy(&converter, 0);
        // A menu the converter rejects makes no promise about its text, so only accepted ones are
        // tokenized.
        if (!converter.is_valid_spec())
            continue;
        QV::VWXHELPER::Vwxhelper_repository_lex lex;
        lex.set_input_string(converter.get_spec());
        std::string token;
        int code;
        // Codes above TOKEN_EOS are ordinary tokens. The loop stops at the end of the text or at
        // an error, and the check after it tells the two apart.
        while ((code = lex.get_next_token(token)) > QV::VWXHELPER::Vwxhelper_lex::TOKEN_EOS) {
        }
        if (code == QV::VWXHELPER::Vwxhelper_lex::TOKEN_ERROR)
            __builtin_trap();
    }
    return 0;
}
