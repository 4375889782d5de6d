// An XML text read into an element tree, printed and searched.
#include "base/log/testing/log_capture.h"
#include "prod/veskgui/vsettings/vsettings_xml_importer.h"
#include "prod/veskgui/vwxhelper/log/vwxhelper_log.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::LOG::TESTING::start_quiet_logger();
    QV::VWXHELPER::Vwxhelper_log::instance()->set_output_device("null:");
    // The first byte picks the importer's flag and also stays in the text: "<a/>" runs with false,
    // "t<a/>" with true. Empty input is not indexed.
    QV::VSETTINGS::Vsettings_xml_importer importer(size > 0 && data[0] == 't');
    importer.import_xml_string(std::string(reinterpret_cast<const char*>(data), size));
    importer.print_document_tree();
    QV::VSETTINGS::Vsettings_xml_find_node_strategy find;
    find.set_searching_node_name("veskmenu");
    // The root may be null, which skips the search; printing runs whatever the import made of the
    // text.
    if (QV::VSETTINGS::Xml_document_element* root = importer.peek_root_node())
        root->traverse_strategy(&find, 0);
    return 0;
}
