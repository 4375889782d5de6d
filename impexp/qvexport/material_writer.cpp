// The material, texture and light-profile writers.
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "image/core/mipmap.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/value_text.h"
#include "scene/element/dbimage.h"
#include "scene/element/group.h"
#include "scene/element/lightprofile.h"
#include "scene/element/material.h"
#include "scene/element/texture.h"

#include <algorithm>
#include <cctype>

namespace QV {
namespace EXPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// Indexed by MATERIAL::Shader_type, so the order must follow that enum. A type added there without
// a name here would leave a null pointer for the warning in write_tag to print.
const char* const SHADER_TYPE_NAMES[MATERIAL::SHADER_TYPE_COUNT] = {
    "displacement", "surface", "transparency", "ior", "volume", "volume_absorption",
    "volume_scattering", "light", "radiant_exitance", "environment", "surface_bsdf",
    "volume_bsdf", "light_bsdf"};

// Writes a material in one of two forms: with a declaration, as a shader statement plus its
// parameter list; without one, as a material block built from its shader groups.
// write_material_params is public and static because write_material_ref prints the same list
// inline.
class Exportable_material : public Exportable {
public:
    // Queues what the material refers to, from two sources: the shader groups of all types,
    // including those write_tag has no keyword for, and the values in its parameter set.
    void collect_prereqs(File_context* context, DB::Tag tag, Tag_queue& queue) override
    {
        DB::Access<MATERIAL::Material> material(tag, context->get_transaction());
        if (!material.get_ptr())
            return;
        for (int type = 0; type < MATERIAL::SHADER_TYPE_COUNT; ++type)
            collect_group_prereqs(context, material->get_group(MATERIAL::Shader_type(type)), queue);
        // Textures and shaders its parameters name.
        collect_value_prereqs(context, material->get_input(), queue);
    }

    // Writes nothing if the tag does not give a material. The declaration decides the form, and
    // the declared form ignores the shader groups.
    void write_tag(File_context* context, DB::Tag tag) override
    {
        DB::Access<MATERIAL::Material> material(tag, context->get_transaction());
        if (!material.get_ptr())
            return;
        // This form ends with the parameter list and returns before the material block and its
        // write_element_exit call.
        if (material->get_decl().is_valid()) {
            context->write_element_intro(tag, "shader", material->get_decl(), false);
            write_material_params(context, *material);
            return;
        }
        context->write_element_intro(tag, "material", DB::Tag(), false);
        // The surface shaders stand bare; the other kinds the format names have a keyword.
        static const struct {
            MATERIAL::Shader_type type;
            const char* keyword;
        } KINDS[] = {{MATERIAL::SHADER_SURFACE, ""},
                     {MATERIAL::SHADER_DISPLACEMENT, "displace "},
                     {MATERIAL::SHADER_VOLUME, "volume "},
                     {MATERIAL::SHADER_ENVIRONMENT, "environment "}};
        // Records which types the keyword table covers, so that the second loop can report the
        // rest without repeating the table.
        bool written[MATERIAL::SHADER_TYPE_COUNT] = {};
        for (const auto& kind : KINDS) {
            // Set before the group is looked at, since it marks the kind as having a statement,
            // not as having shaders.
            written[kind.type] = true;
            const GROUP::Group* group = material->get_group(kind.type);
            if (!group || group->count() == 0)
                continue;
            // For surface shaders the keyword is empty, so the line is a tab and the function
            // reference alone.
            context->write_text(std::string("\t") + kind.keyword);
            write_function_ref(context, group);
            context->write_text("\n");
        }
        // Only reports; nothing is written here. A group that is missing or empty loses nothing
        // and stays silent, and without a logger the loop has no effect.
        for (int type = 0; type < MATERIAL::SHADER_TYPE_COUNT; ++type) {
            const GROUP::Group* group = material->get_group(MATERIAL::Shader_type(type));
            if (!written[type] && group && group->count() != 0 && mod_log)
                mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 26,
                                 "material \"%s\": its %s shaders have no statement and are left out",
                                 context->get_element_name().c_str(), SHADER_TYPE_NAMES[type]);
        }
        context->write_element_exit(tag, "material", true);
    }

    // Builds the whole list in one string and writes it once. Two parameters give an opening
    // parenthesis, two lines joined by a comma and line break, and a closing parenthesis. The
    // names are put in quotes, so they have to pass is_legal_text first.
    static void write_material_params(File_context* context, const MATERIAL::Material& material)
    {
        std::string text = "\t(\n";
        // Stays true until a parameter is really written. Testing the loop position instead would
        // leave a stray comma when the first attribute is skipped.
        bool first = true;
        for (const auto& entry : material.get_input().get_attributes()) {
            const ATTR::Attribute& attribute = *entry.second;
            const char* name = attribute.get_name();
            // An empty string stands for failure here, whether the name is missing, the name
            // cannot be quoted or the value has no text form. The three cases then share one
            // warning.
            const std::string value =
                name && is_legal_text(name) ? parameter_value_text(attribute, context, nullptr)
                                            : std::string();
            if (value.empty()) {
                if (mod_log)
                    mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 9,
                                     "Incomplete shader parameter %s in material \"%s\" will be "
                                     "ignored.",
                                     name ? name : "", context->get_element_name().c_str());
                continue;
            }
            // The separator goes in front of the entry, so the last one is not followed by a
            // comma. The value text is appended directly after the closing quote of the name.
            text += std::string(first ? "" : ",\n") + "\t\t \"" + name + "\"" + value;
            first = false;
        }
        // After at least one entry the last line is still open and needs a break before the
        // parenthesis. With no entries the opening line has already ended, so the result is an
        // empty pair of parentheses.
        text += first ? "\t)\n" : "\n\t)\n";
        context->write_text(text);
    }
};

// Writes a texture as a statement that names its image file. The pixels themselves are not
// exported.
class Exportable_texture : public Exportable {
public:
    // Nothing to queue: the image is named by its file, not by a reference to another element.
    void collect_prereqs(File_context*, DB::Tag, Tag_queue&) override {}

    void write_tag(File_context* context, DB::Tag tag) override
    {
        DB::Access<TEXTURE::Texture> texture(tag, context->get_transaction());
        if (!texture.get_ptr())
            return;
        DB::Access<DBIMAGE::Image> image(texture->get_image(), context->get_transaction());
        // A missing image, missing pixel data or missing file name all end up as null and take the
        // same way out below.
        const char* file = image.get_ptr() && image->get_img() ? image->get_img()->get_filename() : nullptr;
        // The pixels of an image made in memory have no file to name.
        if (!file || !*file || !is_legal_text(file)) {
            if (mod_log)
                mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 27,
                                 "texture \"%s\": its image has no file to name and is left out",
                                 context->get_element_name().c_str());
            // Leaves before the intro is written, so a texture without a usable file puts no half
            // statement into the output.
            return;
        }
        context->write_element_intro(tag, "color texture", std::string(file), false);
        context->write_element_exit(tag, "color texture", false);
    }
};

// Writes a light profile by its file name and settings; the measured data is not exported.
class Exportable_lightprofile : public Exportable {
public:
    void collect_prereqs(File_context*, DB::Tag, Tag_queue&) override {}

    void write_tag(File_context* context, DB::Tag tag) override
    {
        DB::Access<LIGHTPROFILE::Lightprofile> profile(tag, context->get_transaction());
        if (!profile.get_ptr())
            return;
        context->write_element_intro(tag, "lightprofile", DB::Tag(), false);
        std::string text;
        const std::string& file = profile->get_filename();
        // Unlike a texture, a profile whose file name cannot be quoted is still written, only
        // without its file line. An empty name drops the line without a warning.
        if (!file.empty()) {
            if (is_legal_text(file.c_str()))
                text += "\tfile \"" + file + "\"\n";
            else if (mod_log)
                mod_log->warning(SYSTEM::M_EQV, ILogger::IO, 21,
                                 "light profile \"%s\": its file name cannot be quoted and is left out",
                                 context->get_element_name().c_str());
        }
        // The casts make std::to_string print plain numbers whatever types the getters return.
        text += "\tflags " + std::to_string(int32_t(profile->get_flags())) + "\n";
        text += "\thermite " + std::to_string(int32_t(profile->get_degree())) + "\n";
        text += "\tresolution " + std::to_string(int32_t(profile->get_resolution_x())) + " " +
                std::to_string(int32_t(profile->get_resolution_y())) + "\n";
        // Lower case is needed for the comparison below and for the output: "IES" is written as
        // "ies". The lambda takes unsigned char because std::tolower is undefined for negative
        // values.
        std::string format = profile->get_format();
        std::transform(format.begin(), format.end(), format.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        // Other format names, and an empty one, get no line.
        if (format == "eulumdat" || format == "ies")
            text += "\tformat " + format + "\n";
        context->write_text(text);
        context->write_element_exit(tag, "lightprofile", true);
    }
};

} // namespace

// Writes a material in place, inside a statement the caller has open, instead of as an element of
// its own. The declaration's name is relative to the open namespace, so the caller has to open
// that first. A tag that gives no material writes nothing.
void write_material_ref(File_context* context, DB::Tag tag)
{
    DB::Access<MATERIAL::Material> material(tag, context->get_transaction());
    if (!material.get_ptr())
        return;
    if (material->get_decl().is_valid()) {
        context->write_text("\"" + context->reference_name(material->get_decl()) + "\" ");
        Exportable_material::write_material_params(context, *material);
        return;
    }
    // A material without declaration stands for its light shaders.
    write_function_ref(context, material->get_group(MATERIAL::SHADER_LIGHT));
}

// The writer classes add no data members; what they need comes in through the context and tag of
// each call.
std::shared_ptr<Exportable> make_material_writer() { return std::make_shared<Exportable_material>(); }
std::shared_ptr<Exportable> make_texture_writer() { return std::make_shared<Exportable_texture>(); }
std::shared_ptr<Exportable> make_lightprofile_writer()
{
    return std::make_shared<Exportable_lightprofile>();
}

} // namespace EXPQV
} // namespace QV
