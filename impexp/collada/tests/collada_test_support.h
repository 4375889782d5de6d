// Imports a COLLADA text into a map transaction through an in-memory reader and keeps what
// the import logged and stored.
#ifndef IMPEXP_COLLADA_TESTS_COLLADA_TEST_SUPPORT_H
#define IMPEXP_COLLADA_TESTS_COLLADA_TEST_SUPPORT_H

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "impexp/collada/impdae_importer.h"
#include "impexp/testing/impexp_testing.h"

#include <memory>
#include <string>

namespace QV {
namespace COLLADA {
namespace TESTING {

// Wraps geometry, scene and library text in a document root of version 1.4.1.
inline std::string document(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/"
           "COLLADASchema\" version=\"1.4.1\">\n" +
           body + "\n</COLLADA>\n";
}

struct Import {
    explicit Import(const std::string& text, const char* scope = "t")
        : log(0xFFFF), assembly(&transaction, DB::Tag(9000))
    {
        // The reader copies nothing: the text lives as long as the import.
        source = text;
        importer.open(new Memory_reader(source.data(), source.size()), &transaction, &assembly,
                      scope, "doc.dae");
        ok = importer.read(&transaction);
        importer.is_parsing_complete();
    }

    DB::Tag tag(const std::string& name) { return transaction.name_to_tag(name.c_str()); }
    bool logged(int number, const std::string& part) const
    {
        for (const LOG::TESTING::Log_line& line : log.snapshot())
            if (line.module == 82 && line.text.find(part) != std::string::npos &&
                (number < 0 || line.number == number))
                return true;
        return false;
    }

    LOG::TESTING::Log_capture log;
    DB::TESTING::Map_transaction transaction;
    IMPEXP::TESTING::Storing_assembly assembly;
    Collada_importer importer;
    std::string source;
    bool ok = false;
};

// One triangle mesh "g" of four positions and the given triangles body, placed by node "n"
// of visual scene "vs".
inline std::string mesh_document(const std::string& primitives,
                                 const std::string& positions = "0 0 0 1 0 0 0 1 0 1 1 0",
                                 unsigned count = 4)
{
    return document(
        "<library_geometries><geometry id=\"g\"><mesh>"
        "<source id=\"pos\"><float_array id=\"pa\" count=\"" +
        std::to_string(count * 3) + "\">" + positions +
        "</float_array><technique_common><accessor source=\"#pa\" count=\"" +
        std::to_string(count) +
        "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" "
        "type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common>"
        "</source>"
        "<source id=\"nor\"><float_array id=\"na\" count=\"3\">0 0 1</float_array>"
        "<technique_common><accessor source=\"#na\" count=\"1\" stride=\"3\"/>"
        "</technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>" +
        primitives +
        "</mesh></geometry></library_geometries>"
        "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\">"
        "<instance_geometry url=\"#g\"/></node></visual_scene></library_visual_scenes>"
        "<scene><instance_visual_scene url=\"#vs\"/></scene>");
}

} // namespace TESTING
} // namespace COLLADA
} // namespace QV

#endif
