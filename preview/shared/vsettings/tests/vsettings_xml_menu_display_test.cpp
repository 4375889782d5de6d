/*
 * Takes a menu description all the way from XML to live widgets. The importer builds the element
 * tree, a find strategy picks out the veskmenu element, and the converter walks it to produce the
 * text specification that the repository imports. The test needs a running wx application, because
 * the result is real menus on a shown frame.
 */
#include "preview/shared/vsettings/vsettings_xml_importer.h"
#include "preview/shared/vsettings/vsettings_xml_menu.h"

#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_repository.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

namespace {

using namespace QV::VSETTINGS;
namespace T = QV::VWXHELPER::TESTING;

TEST(Vsettings_xml_menu_display, a_converted_description_imports_into_the_repository)
{
    ASSERT_TRUE(T::ensure_wx_app());
    QV::VWXHELPER::TESTING::Facade_capture log;
    Vsettings_xml_importer importer(false);
    // The popup is first created with "new" and later placed on the bar with "add", which gives it
    // its label; the modify elements name their target by id.
    ASSERT_TRUE(importer.import_xml_string(
        "<?xml version=\"1.0\"?>\n<veskmenu version=\"1\">\n"
        " <widget class=\"GVMenuBar\" id=\"menu-bar\" action=\"new\"/>\n"
        " <widget class=\"GVAccelerator\" id=\"accelerator\" action=\"new\">\n"
        "  <property name=\"KEY_SEQUENCE_DEFAULT_FORMAT\" value=\"X11\"/>\n </widget>\n"
        " <widget class=\"GVMenu\" id=\"file-popup\" action=\"new\"/>\n"
        " <modify parentid=\"menu-bar\">\n"
        "  <widget class=\"GVMenu\" id=\"file-popup\" action=\"add\" value=\"&amp;File\"/>\n"
        " </modify>\n"
        " <modify parentid=\"file-popup\">\n"
        "  <widget class=\"GVMenuItem\" id=\"file-open\" action=\"add\" value=\"Open &quot;it&quot;\">\n"
        "   <property name=\"ACCELKEY\" value=\"Control+o\"/>\n  </widget>\n"
        " </modify>\n</veskmenu>\n"));
    Vsettings_xml_find_node_strategy find;
    find.set_searching_node_name("veskmenu");
    importer.peek_root_node()->traverse_strategy(&find, 0);
    ASSERT_EQ(find.peek_node_vector().size(), 1u);
    Vsettings_xml_menu converter;
    // The walk starts at veskmenu and not at the document root, whose name the converter would
    // reject as unknown.
    find.peek_node_vector()[0]->traverse_strategy(&converter, 0);
    ASSERT_TRUE(converter.is_valid_spec()) << converter.get_error();

    wxFrame* frame = T::new_shown_frame("converted");
    {
        // The inner scope ends the repository while the frame still exists; the frame is destroyed
        // only afterwards.
        QV::VWXHELPER::Vwxhelper_repository repository;
        repository.set_main_window(frame);
        ASSERT_TRUE(repository.import(converter.get_spec())) << log.take();
        QV::VWXHELPER::Vwxhelper_menu* open =
            repository.peek_vwxhelpermenu("file-popup")->peek_menu("file-open");
        ASSERT_NE(open, nullptr);
        // The quotes pass through two encodings, &quot; in the XML and an escaped quote in the
        // specification, and must come out plain.
        EXPECT_EQ(open->get_display_name(), "Open \"it\"");
        // The document holds one ACCELKEY property, on file-open.
        EXPECT_EQ(repository.peek_accelerator_map("accelerator")->size(), 1);
        frame->SetMenuBar(repository.peek_menubar("menu-bar"));
    }
    frame->Destroy();
    T::pump_events(50);
}

} // namespace
