// Effects and materials: a shading model becomes a shader instance of its declaration with
// the model's colours and numbers as inputs, a material holds its effect's shader, and each
// geometry instance lists the materials of its object's symbols in order, keeping the place
// of one that cannot be found.
#include "impexp/collada/tests/collada_test_support.h"

#include "base/attr/attribute.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "image/module/image_module.h"
#include "scene/element/dbimage.h"
#include "scene/element/material.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/texture.h"

#include <sys/stat.h>

#include <cstring>

#include <gtest/gtest.h>

namespace QV {
namespace COLLADA {
namespace {

// Imports with the given declarations already stored, as the "kvd" reader leaves them.
struct Declared {
    // Stores the declarations first, because a shader instance can only be made from one already
    // in the transaction, and then opens, reads and completes the import. A failed read is only
    // recorded in ok, so a test that depends on success has to check it.
    Declared(const std::string& text, std::initializer_list<const char*> declarations)
        : log(0xFFFF), source(text)
    {
        for (const char* name : declarations) {
            auto* declaration = new FUNCDECL::Function_decl();
            declaration->set_name(name);
            transaction.store(declaration, name);
        }
        // The reader gets a pointer into the member source, not into the constructor's argument,
        // so the text lasts as long as this object.
        importer.open(new Memory_reader(source.data(), source.size()), &transaction, nullptr,
                      "t", "d.dae");
        ok = importer.read(&transaction);
        importer.is_parsing_complete();
    }
    DB::Tag tag(const char* name) { return transaction.name_to_tag(name); }

    // The order of the members matters. The log is built first and so catches messages from the
    // whole import, and the importer is destroyed first, while the text and the transaction it was
    // given still exist.
    LOG::TESTING::Log_capture log;
    DB::TESTING::Map_transaction transaction;
    std::string source;
    Collada_importer importer;
    bool ok = false;
};

// Returns the values of a shader's named input, or null if the shader has no such input, so
// callers test the pointer before reading. It is a view and not a copy. Inputs holding a single
// number are read through it too, and then only the first float may be used.
const float* color_input(DB::Transaction& transaction, DB::Tag shader, const char* name)
{
    DB::Access<FUNCTION::Function> function(shader, &transaction);
    const ATTR::Attribute* attribute = function->get_input().lookup(name);
    return attribute ? reinterpret_cast<const float*>(attribute->get_values()) : nullptr;
}

// Builds a document in which material "mat" uses effect "fx" with the given model. The mesh has
// two triangles, "red" then "blue", while the bindings list "blue" first and point it at a
// material that does not exist. The order of the symbols can thus be told from that of the
// bindings, and the place of a failed binding can be checked. The ambient light comes before the
// effects, so its colour is known when they are read.
std::string material_document(const char* model_body)
{
    const std::string vertex = "<input semantic=\"VERTEX\" source=\"#v\"/>";
    return TESTING::document(
        "<library_lights><light id=\"sky\"><technique_common><ambient><color>0.1 0.2 0.3"
        "</color></ambient></technique_common></light></library_lights>"
        "<library_effects><effect id=\"fx\"><profile_COMMON><technique sid=\"common\">" +
        std::string(model_body) +
        "</technique></profile_COMMON></effect></library_effects>"
        "<library_materials><material id=\"mat\"><instance_effect url=\"#fx\"/></material>"
        "</library_materials>"
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" "
        "count=\"12\">0 0 0 1 0 0 0 1 0 1 1 0</float_array><technique_common><accessor "
        "source=\"#pa\" count=\"4\" stride=\"3\"/></technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
        "<triangles count=\"1\" material=\"red\">" + vertex + "<p>0 1 2</p></triangles>"
        "<triangles count=\"1\" material=\"blue\">" + vertex + "<p>1 2 3</p></triangles>"
        "</mesh></geometry></library_geometries>"
        "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\"><instance_geometry "
        "url=\"#g\"><bind_material><technique_common>"
        "<instance_material symbol=\"blue\" target=\"#missing\"/>"
        "<instance_material symbol=\"red\" target=\"#mat\"/>"
        "</technique_common></bind_material></instance_geometry></node></visual_scene>"
        "</library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene>");
}

// Covers a colour, a number and a texture in one model. Emission is left out on purpose, and "img"
// names no image in the document.
const char* const PHONG =
    "<phong><diffuse><color>0.5 0.25 1 1</color></diffuse><shininess><float>20</float>"
    "</shininess><transparent><texture texture=\"img\" texcoord=\"uv\"/></transparent></phong>";

TEST(Collada_material, shading_model_becomes_a_shader_instance)
{
    // Only the model's declaration is stored and not the one for texture lookups, which the check
    // of "transparent" relies on.
    Declared import(material_document(PHONG), {"collada_common_phong"});
    ASSERT_TRUE(import.ok);
    // The instance is named after the scope, its declaration and a number that starts at 0.
    const DB::Tag shader = import.tag("t::collada_common_phong_inst_0");
    ASSERT_TRUE(shader.is_valid()) << import.log.all_text();
    const float* diffuse = color_input(import.transaction, shader, "diffuse");
    ASSERT_TRUE(diffuse);
    EXPECT_FLOAT_EQ(diffuse[0], 0.5f);
    EXPECT_FLOAT_EQ(diffuse[1], 0.25f);
    EXPECT_FLOAT_EQ(diffuse[2], 1.f);
    // The ambient lights that ended before the effect light it.
    const float* ambient_light = color_input(import.transaction, shader, "ambient_light");
    ASSERT_TRUE(ambient_light);
    // The light's colour (0.1, 0.2, 0.3) is written with three numbers, and the alpha of the input
    // is filled in as 1.
    EXPECT_FLOAT_EQ(ambient_light[2], 0.3f);
    EXPECT_FLOAT_EQ(ambient_light[3], 1.f);
    const float* shininess = color_input(import.transaction, shader, "shininess");
    ASSERT_TRUE(shininess);
    EXPECT_FLOAT_EQ(shininess[0], 20.f);
    // A property not given gives no input; a texture gives a colour input even without its
    // lookup declaration, so that the texture is kept (here: no lookup could be made).
    EXPECT_FALSE(color_input(import.transaction, shader, "emission"));
    EXPECT_TRUE(color_input(import.transaction, shader, "transparent"));
}

TEST(Collada_material, instance_lists_its_materials_in_symbol_order)
{
    Declared import(material_document(PHONG), {"collada_common_phong"});
    const DB::Tag material = import.tag("t::mat");
    ASSERT_TRUE(material.is_valid());
    {
        // The block ends the access to the material before the instance and the object are
        // examined.
        DB::Access<MATERIAL::Material> stored(material, &import.transaction);
        const GROUP::Group* surface = stored->get_group(MATERIAL::SHADER_SURFACE);
        ASSERT_TRUE(surface);
        ASSERT_EQ(surface->count(), 1u);
        EXPECT_EQ(surface->get(0), import.tag("t::collada_common_phong_inst_0"));
    }
    DB::Access<INSTANCE::Instance> instance(import.tag("t::g_inst_0"), &import.transaction);
    // Attribute 34 of the instance holds the material tags, one for each symbol of the mesh.
    const ATTR::Attribute* list = instance->get_attributes().lookup(34);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->get_arraysize(), 2u);
    // The tags are stored as plain 32-bit numbers, so they are compared with get_uint() and 0
    // stands for no material.
    const uint32_t* tags = reinterpret_cast<const uint32_t*>(list->get_values());
    // "red" came first in the mesh; "blue" names no material and keeps its place.
    EXPECT_EQ(tags[0], material.get_uint());
    EXPECT_EQ(tags[1], 0u);
    bool warned = false;
    // The message must name the target that was not found, so that another message with the same
    // number does not pass for it.
    for (const LOG::TESTING::Log_line& line : import.log.snapshot())
        warned = warned || (line.number == 8 && line.text.find("missing") != std::string::npos);
    EXPECT_TRUE(warned);
    // The object's primitives take the instance's materials by index: red, then blue.
    DB::Access<SCENE::Object_tri> object(import.tag("t::g"), &import.transaction);
    const ATTR::Attribute* index = object->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    ASSERT_TRUE(index);
    // The attribute's value is a pointer to a run-length coded array and not the array itself, so
    // the type is checked before the value is read as a pointer.
    ASSERT_EQ(index->get_type_code(), ATTR::TYPE_RLE_UINT_PTR);
    const ATTR::Rle_uint_array* runs = nullptr;
    // Copying the bytes takes the pointer out without assuming that the attribute's storage is
    // aligned or typed for one.
    std::memcpy(&runs, index->get_values(0), sizeof runs);
    ASSERT_TRUE(runs);
    // The two triangles use different materials and cannot share a run, so the array has two
    // entries. They index the instance's list, and the 1 of "blue" points to its empty place
    // there.
    ASSERT_EQ(runs->size(), 2u);
    EXPECT_EQ((*runs)[0], 0u);
    EXPECT_EQ((*runs)[1], 1u);
}

TEST(Collada_material, without_its_declaration_an_effect_makes_no_material)
{
    // With no declarations stored the phong effect cannot get a shader. This costs the material
    // and brings a warning, but the read still succeeds.
    Declared import(material_document(PHONG), {});
    EXPECT_TRUE(import.ok);
    EXPECT_FALSE(import.tag("t::mat").is_valid());
    bool warned = false;
    for (const LOG::TESTING::Log_line& line : import.log.snapshot())
        warned = warned || line.number == 17;
    EXPECT_TRUE(warned);
    DB::Access<INSTANCE::Instance> instance(import.tag("t::g_inst_0"), &import.transaction);
    // Here neither symbol finds a material, so the instance gets no list at all, whereas one found
    // material is enough to keep a place for both.
    EXPECT_FALSE(instance->get_attributes().lookup(34));
}

TEST(Collada_material, model_inputs_by_kind)
{
    struct Case {
        const char* model;
        const char* declaration;
        bool has_ambient, has_specular;
    };
    // Each model sets a single colour, so an input that appears without being given would show up
    // as a mismatch.
    const Case cases[] = {
        {"<constant><emission><color>1 0 0 1</color></emission></constant>",
         "collada_common_constant", false, false},
        {"<lambert><ambient><color>1 0 0 1</color></ambient></lambert>",
         "collada_common_lambert", true, false},
        {"<blinn><specular><color>1 1 1 1</color></specular></blinn>", "collada_common_blinn",
         false, true},
    };
    for (const Case& c : cases) {
        Declared import(material_document(c.model), {c.declaration});
        // Finding the instance under this name also shows that the model element selected the
        // right declaration.
        const DB::Tag shader =
            import.tag(("t::" + std::string(c.declaration) + "_inst_0").c_str());
        ASSERT_TRUE(shader.is_valid()) << c.declaration;
        EXPECT_EQ(color_input(import.transaction, shader, "ambient") != nullptr, c.has_ambient)
            << c.declaration;
        EXPECT_EQ(color_input(import.transaction, shader, "specular") != nullptr, c.has_specular)
            << c.declaration;
        // The constant model takes no light, and its declaration has no such parameter, so it is
        // the one model that does not get the colour of the ambient lights.
        EXPECT_EQ(color_input(import.transaction, shader, "ambient_light") != nullptr,
                  std::string(c.declaration) != "collada_common_constant")
            << c.declaration;
    }
}

} // namespace
} // namespace COLLADA
} // namespace QV

namespace QV {
namespace COLLADA {
namespace {

TEST(Collada_material, authoring_tool_decides_how_transparency_reads)
{
    struct Case {
        const char* tool;
        float transparency_value;
    };
    // Each document says 0.25. For the first two tools the value is reversed, 1 - 0.25 = 0.75, and
    // otherwise it is taken as written. One trailing blank is enough for a tool not to be
    // recognised.
    const Case cases[] = {
        {"Pallux|Qrt version 6.0.2007.0323", 0.75f},
        {"Google SketchUp 6.4.112", 0.75f},
        {"Google SketchUp 6.4.112 ", 0.25f}, // matched exactly, blanks included
        {"Blender", 0.25f},
    };
    for (const Case& c : cases) {
        std::string text = material_document(
            "<lambert><transparency><float>0.25</float></transparency></lambert>");
        const std::string asset = std::string("<asset><contributor><authoring_tool>") + c.tool +
                                  "</authoring_tool></contributor></asset>";
        // The asset goes in front of the libraries, so the tool is known before the effect that
        // depends on it is read.
        text.insert(text.find("<library_lights>"), asset);
        Declared import(text, {"collada_common_lambert"});
        const DB::Tag shader = import.tag("t::collada_common_lambert_inst_0");
        ASSERT_TRUE(shader.is_valid()) << c.tool;
        const float* value = color_input(import.transaction, shader, "transparency_value");
        ASSERT_TRUE(value) << c.tool;
        EXPECT_FLOAT_EQ(*value, c.transparency_value) << c.tool;
    }
}

} // namespace
} // namespace COLLADA
} // namespace QV

namespace QV {
namespace COLLADA {
namespace {

TEST(Collada_material, textures_are_looked_up_in_their_images)
{
    // The image comes from an installed package and not from this source tree, so the test is
    // skipped where the file does not exist.
    const char* const png = "/usr/share/assimp/models/Collada/teapots_reference.png";
    struct stat info;
    if (::stat(png, &info) != 0)
        GTEST_SKIP() << "assimp-testmodels is not installed";
    // Held for the whole test, because the imports in the loop need the image module to open the
    // picture.
    SYSTEM::Access_module<IMAGE::Image_module> images;
    struct Case {
        const char* name;
        std::string init_from;
        std::string texture; // what the texture property names
        bool found;
    };
    // The chain to be followed is the sampler "samp", its surface "surf" and then the image "pic".
    // The parameters are present in each case, even where the texture names the image directly.
    const std::string params =
        "<newparam sid=\"surf\"><surface type=\"2D\"><init_from>pic</init_from></surface>"
        "</newparam><newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D>"
        "</newparam>";
    // Blanks and line ends around a path are dropped, the file scheme is removed, and %5F is
    // decoded to an underscore. A directory exists but is no picture, so it has to fail just like
    // a missing file.
    const Case cases[] = {
        {"through sampler and surface", std::string("  ") + png + "\n", "samp", true},
        {"straight by the image id", png, "pic", true},
        {"file scheme and escapes",
         "file:///usr/share/assimp/models/Collada/teapots%5Freference.png", "samp", true},
        {"a directory", "/usr/share/assimp/models/Collada", "samp", false},
        {"no such file", "/usr/share/assimp/models/Collada/none.png", "samp", false},
    };
    for (const Case& c : cases) {
        std::string text = material_document(
            "<lambert><diffuse><texture texture=\"TEXTURE\" texcoord=\"uv\"/></diffuse>"
            "</lambert>");
        // The upper-case word is a placeholder of 7 characters. The search is case-sensitive, so
        // the lower-case element and attribute names before it do not match.
        text.replace(text.find("TEXTURE"), 7, c.texture);
        // Replacing 0 characters inserts the parameters just before the technique, inside the
        // common profile, where the technique can refer to them.
        text.replace(text.find("<technique sid"), 0, params);
        text.insert(text.find("<library_effects>"),
                    "<library_images><image id=\"pic\"><init_from>" + c.init_from +
                        "</init_from></image></library_images>");
        Declared import(text, {"collada_common_lambert", "collada_tex_lookup_2d"});
        // The lookup is made even when its image cannot be loaded; only its texture input is then
        // absent.
        const DB::Tag lookup = import.tag("t::collada_tex_lookup_2d_inst_0");
        ASSERT_TRUE(lookup.is_valid()) << c.name << "\n" << import.log.all_text();
        // The diffuse input takes the lookup's colour.
        {
            DB::Access<FUNCTION::Function> shader(import.tag("t::collada_common_lambert_inst_0"),
                                                  &import.transaction);
            const ATTR::Attribute* diffuse = shader->get_input().lookup("diffuse");
            ASSERT_TRUE(diffuse) << c.name;
            // The colour comes from the lookup through an attachment on the input, so the
            // connection is checked there and not by the input's own values.
            ASSERT_EQ(diffuse->get_attachments().size(), 1u) << c.name;
            EXPECT_EQ(diffuse->get_attachments()[0].get_shader(), lookup) << c.name;
        }
        DB::Access<FUNCTION::Function> function(lookup, &import.transaction);
        const ATTR::Attribute* texture = function->get_input().lookup("texture");
        EXPECT_EQ(texture != nullptr, c.found) << c.name << "\n" << import.log.all_text();
        if (!texture)
            continue;
        // The input holds the tag of a texture element, and that element refers to the image, so
        // two steps are needed to reach the stored picture.
        const uint32_t texture_tag = *reinterpret_cast<const uint32_t*>(texture->get_values());
        DB::Access<TEXTURE::Texture> stored(DB::Tag(texture_tag), &import.transaction);
        EXPECT_EQ(import.transaction.get_class_id(stored->get_image()),
                  +DBIMAGE::Image::CLASS_ID)
            << c.name;
    }
}

} // namespace
} // namespace COLLADA
} // namespace QV

namespace QV {
namespace COLLADA {
namespace {

TEST(Collada_material, extension_levels_and_bumps)
{
    const char* const png = "/usr/share/assimp/models/Collada/teapots_reference.png";
    struct stat info;
    if (::stat(png, &info) != 0)
        GTEST_SKIP() << "assimp-testmodels is not installed";
    SYSTEM::Access_module<IMAGE::Image_module> images;
    struct Case {
        const char* name;
        const char* model;
        const char* bump_image;
        const char* instance;
        bool normal_map;
    };
    // Only the two declarations with the "fcollada" prefix are stored, so the blinn shader must
    // come from one of them although its instance is named without the leading "f". A missing bump
    // image costs only the normal map.
    const Case cases[] = {
        {"phong with its bump image", "phong", "pic", "t::fcollada_common_phong_inst_0", true},
        {"phong with a missing bump image", "phong", "nothing", "t::fcollada_common_phong_inst_0",
         false},
        {"blinn keeps the plain name", "blinn", "pic", "t::collada_common_blinn_inst_0", true},
    };
    for (const Case& c : cases) {
        const std::string model = c.model;
        // The extension follows the closing tag of the model inside the same technique, so its
        // levels apply to colours that were already read. The bump amount is nested one level
        // deeper, in an extension of the texture itself.
        std::string text = material_document(
            ("<" + model + "><emission><color>0.5 0.5 0.5 1</color></emission><specular>"
             "<color>1 1 1 1</color></specular></" + model + "><extra><technique "
             "profile=\"FCOLLADA\"><spec_level><float>0.5</float></spec_level>"
             "<emission_level><float>2</float></emission_level><bump><texture texture=\"" +
             std::string(c.bump_image) + "\" texcoord=\"uv\"><extra><technique profile=\"MAYA\">"
             "<amount>3</amount></technique></extra></texture></bump></technique></extra>")
                .c_str());
        // The image library goes in front of the effects, so "pic" is known when the bump texture
        // is read, while "nothing" matches no image.
        text.insert(text.find("<library_effects>"),
                    std::string("<library_images><image id=\"pic\"><init_from>") + png +
                        "</init_from></image></library_images>");
        Declared import(text, {"fcollada_common_phong", "fcollada_common_blinn"});
        const DB::Tag shader = import.tag(c.instance);
        ASSERT_TRUE(shader.is_valid()) << c.name << "\n" << import.log.all_text();
        const float* specular = color_input(import.transaction, shader, "specular");
        ASSERT_TRUE(specular) << c.name;
        // The level multiplies the model's colour: specular 1 * 0.5 is 0.5, and emission 0.5 * 2
        // is 1.
        EXPECT_FLOAT_EQ(specular[0], 0.5f) << c.name;
        const float* emission = color_input(import.transaction, shader, "emission");
        ASSERT_TRUE(emission) << c.name;
        EXPECT_FLOAT_EQ(emission[0], 1.f) << c.name;
        const float* amount = color_input(import.transaction, shader, "amount");
        ASSERT_TRUE(amount) << c.name;
        // The amount is kept even in the case without a usable bump image.
        EXPECT_FLOAT_EQ(*amount, 3.f) << c.name;
        // The normal map is a texture and not a colour, so the helper only serves to tell whether
        // the input exists.
        EXPECT_EQ(color_input(import.transaction, shader, "normal_map") != nullptr, c.normal_map)
            << c.name;
    }
}

} // namespace
} // namespace COLLADA
} // namespace QV
