/*
 * Checks how a texture input that is unset gets the default file its class names:
 * load_default_parameter_textures resolves the file, stores a texture and writes its tag into the
 * declaration. The fixture builds both sides by hand, a graph class whose "map" parameter names a
 * file and a stored declaration with an attribute of the same name. An edit replaces the stored
 * element by a copy, so results are read back by tag and not through the pointer first stored. The
 * captured log tells loading, reusing and failing to read apart.
 */
#include "shaderdb/shaderdb_textures.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/value_iterator.h"
#include "db/core/access.h"
#include "shaderdb/tests/edit_transaction.h"
#include "scene/element/dbimage.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "scene/element/texture.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_access_vesk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace QV;
using QV::DB::Tag;
using namespace QV::SHADERDB;

namespace {

// The size line gives 2 by 2 pixels, and at four bytes a pixel that takes the 16 bytes appended
// here.
const std::string PICTURE = std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n") + std::string(16, '\x80');

// Classes whose texture inputs name default files, and declarations of them in a scene whose
// image, texture and search paths are folders of the test's own.
class Default_textures : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests compare the complete list of messages or expect none, so entries of other modules
        // would break them.
        log.only_modules({SYSTEM::M_SHDB});
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/shdb-textures-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        for (const char* sub : {"/images", "/textures", "/scene"})
            ASSERT_EQ(::mkdir((dir + sub).c_str(), 0700), 0);
        paths->set_path("image", (dir + "/images").c_str());
        paths->set_path("texture", (dir + "/textures").c_str());
        // Contexts resolve against the process's local context, which is set once.
        search->create_local_context({"/"});
        context = search->create_context(&t, {dir + "/scene"}, Tag());
        graph = get_vesk_access().get_graph();
        ASSERT_NE(graph, nullptr);
        library.reset(graph->create_graph_library());
    }
    void TearDown() override
    {
        // Emptied so that neither setting goes on pointing into the folder removed below.
        paths->set_path("image", "");
        paths->set_path("texture", "");
        library->destroy();
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // The stream is a temporary, closed at the end of the statement, so the content is written out
    // before the code under test opens the file.
    void write(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

    // A class with one texture input "map" whose default is `file`.
    Interface_ptr<VSDK::IGraph_node_class> textured_class(const char* name, const char* file)
    {
        Vesk_block block;
        Interface_ptr<VSDK::IGraph_node_class> made(
            library->create_class(VSDK::IGraph_node_class::PACKAGED_GRAPH, name));
        Interface_ptr<VSDK::IType> type(graph->create_type_atomic(VSDK::IType_atomic::CODE_TEXTURE2D));
        Interface_ptr<VSDK::IValue_iterator> value(new VSDK::Value_iterator_imp(type.get(), nullptr));
        value->to_first();
        // The default is only a file name at this point; nothing is looked up or read until the
        // loader runs.
        EXPECT_TRUE(value->set_texture2d(file));
        EXPECT_TRUE(made->add_parameter(0, "map", type.get(), value.get()));
        return made;
    }
    // A declaration with the texture input "map" holding `texture`.
    Tag declaration(std::uint32_t texture = 0, bool material = false)
    {
        // The source has no text. It is stored because it carries the search context, which the
        // declaration reaches only through its source.
        auto* source = new FUNCSOURCE::Function_source_code;
        source->set_context(context);
        const Tag source_tag = t.store(source);
        auto* attribute = new ATTR::Attribute(ATTR::TYPE_TEXTURE2D, "map");
        // The attribute holds the texture as a raw 32-bit tag number, with 0 for none.
        std::memcpy(attribute->set_values(), &texture, sizeof texture);
        if (material) {
            auto* decl = new MATERIAL::Material_decl;
            decl->set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(source_tag));
            decl->add_input(attribute);
            return t.store(decl);
        }
        auto* decl = new FUNCDECL::Function_decl;
        decl->set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(source_tag));
        decl->add_input(attribute);
        return t.store(decl);
    }
    // Reads the raw tag back. The class id picks the type to access, since function and material
    // declarations are separate element classes. The declaration must have an input "map", as
    // those made by declaration() do.
    std::uint32_t texture_of(Tag decl)
    {
        const ATTR::Attribute* attribute = nullptr;
        std::uint32_t tag = 0;
        if (t.get_class_id(decl) == MATERIAL::Material_decl::CLASS_ID) {
            DB::Access<MATERIAL::Material_decl> access(decl, &t);
            attribute = access->get_input().lookup("map");
            std::memcpy(&tag, attribute->get_values(), sizeof tag);
        } else {
            DB::Access<FUNCDECL::Function_decl> access(decl, &t);
            attribute = access->get_input().lookup("map");
            std::memcpy(&tag, attribute->get_values(), sizeof tag);
        }
        return tag;
    }
    std::vector<std::string> infos() const { return log.texts(LOG::SEV_INFO); }

    // Members are built in this order and destroyed in reverse: the log is there before the
    // modules start and outlives them, and the library pointer is released before the transaction
    // and the modules.
    LOG::TESTING::Log_capture log{0xFFF};
    SYSTEM::Access_module<Shaderdb_module> module;
    SYSTEM::Access_module<PATH::Path_module> paths;
    SYSTEM::Access_module<SEARCH_PATH::Search_path_module> search;
    TESTS::Edit_transaction t;
    VSDK::IVesk_graph* graph = nullptr;
    Interface_ptr<VSDK::IGraph_library> library;
    std::string dir;
    Tag context;
};

TEST_F(Default_textures, defaults_are_found_loaded_and_reused)
{
    write(dir + "/images/on_image.hdr", PICTURE);
    write(dir + "/textures/on_texture.hdr", PICTURE);
    write(dir + "/scene/in_scene.hdr", PICTURE);
    write(dir + "/absolute.hdr", PICTURE);
    struct Case {
        const char* title;
        std::string file;  // the class's default
        std::string found; // "" when no texture results
    };
    // Each file that exists lies in just one folder, so the resolved path in the log proves which
    // place supplied it.
    const std::vector<Case> cases = {
        {"absolute path", dir + "/absolute.hdr", dir + "/absolute.hdr"},
        {"image path set", "on_image.hdr", dir + "/images/on_image.hdr"},
        {"texture path set", "on_texture.hdr", dir + "/textures/on_texture.hdr"},
        {"search-path context", "in_scene.hdr", dir + "/scene/in_scene.hdr"},
        {"missing file", "missing.hdr", ""},
        {"missing absolute file", dir + "/missing.hdr", ""},
        {"empty default", "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        log.clear();
        // The counter gives each case a class name of its own, as the classes share one library.
        Interface_ptr<VSDK::IGraph_node_class> node_class =
            textured_class(("Textured_" + std::to_string(n++)).c_str(), c.file.c_str());
        const Tag decl = declaration();
        load_default_parameter_textures(decl, node_class.get(), &t);
        const Tag texture(texture_of(decl));
        // A file that is not found leaves the tag at 0 and logs nothing at all, unlike a file that
        // is found but cannot be read, which leaves a note.
        if (c.found.empty()) {
            EXPECT_FALSE(texture.is_valid());
            EXPECT_TRUE(log.empty()) << log.all_text();
            continue;
        }
        ASSERT_TRUE(texture.is_valid()) << log.all_text();
        EXPECT_EQ(infos(), std::vector<std::string>{"Loaded default texture " + c.found + "."});
        // The texture is stored under a fixed prefix and the resolved path. That name is what a
        // later request for the same file can be matched by.
        EXPECT_EQ(t.name_to_tag(("QV_default_texture_" + c.found).c_str()), texture);
        DB::Access<TEXTURE::Texture> element(texture, &t);
        DB::Access<DBIMAGE::Image> image(element->get_image(), &t);
        ASSERT_TRUE(image.get_ptr());
        EXPECT_STREQ(image->get_relative_filename(), c.file.c_str()) << "the name as the class wrote it";

        // The next declaration that asks for the file gets the same texture.
        log.clear();
        // A material declaration this time, so the texture made for a function declaration is also
        // shared across the two kinds.
        const Tag again = declaration(0, true);
        load_default_parameter_textures(again, node_class.get(), &t);
        EXPECT_EQ(texture_of(again), texture.get_uint());
        EXPECT_EQ(infos(), std::vector<std::string>{"Reusing default texture " + c.found + "."});
    }
}

TEST_F(Default_textures, what_is_left_alone)
{
    write(dir + "/images/wood.hdr", PICTURE);
    write(dir + "/images/broken.hdr", "not a picture at all");
    Interface_ptr<VSDK::IGraph_node_class> wood = textured_class("Wood", "wood.hdr");
    Interface_ptr<VSDK::IGraph_node_class> broken = textured_class("Broken", "broken.hdr");

    // A texture set already stays.
    const Tag set = declaration(77);
    load_default_parameter_textures(set, wood.get(), &t);
    EXPECT_EQ(texture_of(set), 77u);

    // A file found that does not read is skipped with a note.
    const Tag unreadable = declaration();
    load_default_parameter_textures(unreadable, broken.get(), &t);
    EXPECT_EQ(texture_of(unreadable), 0u);
    // The note gives the resolved path, so the lookup worked and only the reading failed. As the
    // sole message it also shows that wood.hdr has not been loaded so far.
    EXPECT_EQ(infos(), std::vector<std::string>{"Default texture not found " + dir + "/images/broken.hdr."});

    // Tag 0 and elements that are no declarations change nothing.
    const Tag function = t.store(new FUNCTION::Function);
    // Neither call has a result to compare; returning normally is the check.
    load_default_parameter_textures(Tag(), wood.get(), &t);
    load_default_parameter_textures(function, wood.get(), &t);

    // A name that holds something other than a texture is not taken for one.
    const Tag squatter = t.store(new FUNCTION::Function, ("QV_default_texture_" + dir + "/images/wood.hdr").c_str());
    const Tag decl = declaration();
    load_default_parameter_textures(decl, wood.get(), &t);
    EXPECT_EQ(texture_of(decl), 0u);
    EXPECT_TRUE(squatter.is_valid());
}

TEST_F(Default_textures, parameter_defaults_as_text)
{
    // The file is never written in this test: the text comes straight from the class's default,
    // without a lookup. An unknown parameter and a null class both give an empty string.
    Interface_ptr<VSDK::IGraph_node_class> wood = textured_class("Wood_text", "wood.hdr");
    EXPECT_EQ(get_parameter_string_value("map", wood.get()), "wood.hdr");
    EXPECT_EQ(get_parameter_string_value("other", wood.get()), "");
    EXPECT_EQ(get_parameter_string_value("map", nullptr), "");
}

} // namespace
