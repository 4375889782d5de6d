/*
 * Carries the renderer's lights, environment and volume shaders and ambient colour to XML and
 * back. Saving goes from scene_of, which snapshots the renderer, through write_scene_elements to a
 * string or a file; loading runs the text through Reader into a Scene_settings, which
 * apply_scene_settings hands to the renderer. Shaders travel by name only, so loading leaves them
 * as deferred names in the renderer. Loading functions build a complete scene first, so a document
 * that fails to parse changes nothing.
 */
#include "preview/renderer/scene_settings.h"

#include "base/disk/replacement.h"
#include "base/xml/xml.h"
#include "qv/vesk_graph.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <sys/stat.h>

namespace QV {
namespace VRENDER {

namespace {

std::string number(double value)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Reads up to `count` numbers; those that do not parse, or are no finite float, keep their
// values.
void read_numbers(const char* text, float* values, int count)
{
    std::istringstream in(text ? text : "");
    in.imbue(std::locale::classic());
    for (int i = 0; i < count; ++i) {
        double v = 0;
        // Reading ends at the first item that does not parse, so "1 x 3" sets only the first
        // value.
        if (!(in >> v))
            return;
        // A number too large for a float, such as 1e39, is skipped but its place is used up: the
        // next number goes to the next value.
        if (std::isfinite(float(v)))
            values[i] = float(v);
    }
}

// 0 for a text that is no number or no finite float.
double read_double(const char* text)
{
    std::istringstream in(text ? text : "");
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    return in.fail() || !std::isfinite(float(v)) ? 0.0 : v;
}

// Each character is translated once, so the ampersands it adds are not escaped again. Newlines and
// tabs become character references because an XML parser turns raw ones in an attribute into
// spaces.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c;
        }
    }
    return out;
}

// Elements are recognised by name at any depth, so the same reader takes the fragment inside
// different enclosing elements. The scene is not owned and must outlive the parse.
class Reader : public XML::Xml<Reader> {
public:
    explicit Reader(Scene_settings* scene) : m_scene(scene) {}

    void on_start_element(const char* name, const char** attributes)
    {
        // The parser passes names and values alternately, ended by a null name; a missing
        // attribute gives null, and the defaults then stay.
        auto attribute = [attributes](const char* wanted) -> const char* {
            for (const char** a = attributes; a && a[0]; a += 2)
                if (std::strcmp(a[0], wanted) == 0)
                    return a[1];
            return nullptr;
        };
        const std::string element(name);
        if (element == "light_instance") {
            Vesk_default_renderer::Light_instance light;
            light.selected = false;
            light.on_off = false;
            light.camera_space = false;
            // 30 degrees in radians, kept when the element has no spread.
            light.spread = 0.5235988f;
            if (const char* v = attribute("shader"))
                light.shader_name = v;
            if (const char* v = attribute("selected"))
                light.selected = std::strcmp(v, "true") == 0;
            if (const char* v = attribute("on_off"))
                light.on_off = std::strcmp(v, "on") == 0;
            if (const char* v = attribute("camera_space"))
                light.camera_space = std::strcmp(v, "true") == 0;
            if (const char* v = attribute("type")) {
                const std::string t(v);
                // An unknown type is stored as -1, which get_light_type_string writes back as
                // "point".
                light.type = t == "point" ? 0 : t == "spot" ? 1 : t == "infinite" ? 2 : t == "planar" ? 3 : -1;
            }
            if (const char* v = attribute("position")) {
                // Parsing starts from zeros, so a short list does not mix with the light's earlier
                // values: "1 2" gives (1, 2, 0).
                float p[3] = {0, 0, 0};
                read_numbers(v, p, 3);
                std::memcpy(light.position, p, sizeof p);
            }
            if (const char* v = attribute("direction")) {
                float d[3] = {0, 0, 0};
                read_numbers(v, d, 3);
                std::memcpy(light.direction, d, sizeof d);
            }
            if (const char* v = attribute("spread")) {
                // The file holds degrees, the light radians: 45 becomes about 0.7854.
                light.spread = float(read_double(v) * 0.017453292519943295);
                // Written back in degrees, which must stay a float too.
                if (!std::isfinite(57.29578f * light.spread))
                    light.spread = 0;
            }
            if (const char* v = attribute("distance_limit"))
                light.distance_limit = float(read_double(v));
            m_scene->lights.push_back(light);
        } else if (element == "volume_shader" || element == "environment_shader") {
            if (const char* v = attribute("shader"))
                (element == "volume_shader" ? m_scene->volume : m_scene->environment) = v;
        } else if (element == "scene_ambient") {
            if (const char* v = attribute("color")) {
                // Read in place, unlike the light vectors: components missing from the text keep
                // the scene's existing values.
                read_numbers(v, m_scene->ambient, 4);
                m_scene->has_ambient = true;
            }
        }
    }
    void on_end_element(const char*) {}
    void on_character_data(const char*, int) {}

private:
    Scene_settings* m_scene;
};

} // namespace

const char* get_light_type_string(int type)
{
    return type == 2 ? "infinite" : type == 3 ? "planar" : type == 1 ? "spot" : "point";
}

// Produces a fragment without a root, for embedding at the given depth of two spaces per level. An
// empty shader name omits its element, while the light list and the ambient colour are written in
// every case.
std::string write_scene_elements(const Scene_settings& scene, int depth)
{
    const std::string indent(size_t(depth) * 2, ' ');
    std::string out;
    if (scene.lights.empty()) {
        out += indent + "<light_list/>\n";
    } else {
        out += indent + "<light_list>\n";
        for (const auto& light : scene.lights) {
            out += indent + "  <light_instance shader=\"" + escaped(light.shader_name) + "\" selected=\"" +
                   (light.selected ? "true" : "false") + "\" on_off=\"" + (light.on_off ? "on" : "off") +
                   "\" camera_space=\"" + (light.camera_space ? "true" : "false") + "\" type=\"" +
                   get_light_type_string(light.type) + "\" position=\"" + number(light.position[0]) + " " +
                   number(light.position[1]) + " " + number(light.position[2]) + "\" direction=\"" +
                   number(light.direction[0]) + " " + number(light.direction[1]) + " " + number(light.direction[2]) +
                   "\" spread=\"" + number(57.29578f * light.spread) + "\" distance_limit=\"" +
                   number(light.distance_limit) + "\"/>\n";
        }
        out += indent + "</light_list>\n";
    }
    if (!scene.environment.empty())
        out += indent + "<environment_shader shader=\"" + escaped(scene.environment) + "\"/>\n";
    if (!scene.volume.empty())
        out += indent + "<volume_shader shader=\"" + escaped(scene.volume) + "\"/>\n";
    out += indent + "<scene_ambient color=\"" + number(scene.ambient[0]) + " " + number(scene.ambient[1]) + " " +
           number(scene.ambient[2]) + " " + number(scene.ambient[3]) + "\"/>\n";
    return out;
}

std::string write_scene_settings(const Scene_settings& scene)
{
    // Depth 2 indents the elements by four spaces, below the two nested roots.
    return "<root>\n  <root>\n" + write_scene_elements(scene, 2) + "  </root>\n</root>\n";
}

Scene_settings scene_of(const Vesk_default_renderer& renderer)
{
    Scene_settings scene;
    for (unsigned i = 0; i < renderer.get_light_count(); ++i) {
        Vesk_default_renderer::Light_instance light = renderer.get_light(i);
        // The copied light keeps its shader's name but drops the pointer, so the snapshot does not
        // depend on how long that node lives.
        light.shader = nullptr;
        scene.lights.push_back(light);
    }
    for (int k = 0; k < 2; ++k) {
        VSDK::IGraph_node* node = k == 0 ? renderer.get_environment_shader() : renderer.get_volume_shader();
        if (node) {
            (k == 0 ? scene.environment : scene.volume) = node->get_name() ? node->get_name() : "";
            // Gives back the reference from the getter, after the name has been copied out of the
            // node.
            node->release();
        }
    }
    std::memcpy(scene.ambient, renderer.get_scene_ambient(), sizeof scene.ambient);
    scene.has_ambient = true;
    return scene;
}

bool parse_scene_settings(const std::string& text, Scene_settings* scene, std::string* error)
{
    // Filled separately and copied over only on success, so a failure leaves the caller's scene as
    // it was.
    Scene_settings read;
    Reader reader(&read);
    if (!reader.create_parser()) {
        if (error)
            *error = "Parser error at line 0 with message \"out of memory\"";
        return false;
    }
    // The parser takes the length as an int, hence the limit of 1 GiB before the cast. The final
    // argument marks the text as complete, so a truncated document is an error.
    if (text.size() > size_t(1) << 30 ||
        XML_Parse(reader.get_parser(), text.data(), int(text.size()), 1) != XML_STATUS_OK) {
        if (error)
            *error = reader.get_complete_error_string();
        return false;
    }
    *scene = read;
    return true;
}

bool read_scene_settings_file(const std::string& path, Scene_settings* scene, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = "Cannot open \"" + path + "\"";
        return false;
    }
    std::ostringstream text;
    // An empty file yields an empty string, which the parser rejects for having no root element.
    text << in.rdbuf();
    if (!parse_scene_settings(text.str(), scene, error)) {
        if (error)
            *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool write_scene_settings_file(const std::string& path, const Scene_settings& scene, bool overwrite,
                               std::string* error)
{
    struct stat info;
    if (!overwrite && ::stat(path.c_str(), &info) == 0) {
        if (error)
            *error = "\"" + path + "\" exists already";
        return false;
    }
    // The text goes to the scratch path, and commit is reached only after all of it was written
    // and closed without error.
    DISK::Replacement save(path.c_str());
    if (!save.create()) {
        if (error)
            *error = "Cannot create a file beside \"" + path + "\"";
        return false;
    }
    const std::string text = write_scene_settings(scene);
    FILE* file = std::fopen(save.scratch_path().c_str(), "wb");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file)
        written = std::fclose(file) == 0 && written;
    if (!written || !save.commit()) {
        if (error)
            *error = "Cannot write \"" + path + "\"";
        return false;
    }
    return true;
}

// The lights and both shader names are replaced even when empty, so loading a bare scene clears
// them. The ambient colour changes only if the caller wants it and the document had one.
void apply_scene_settings(const Scene_settings& scene, Vesk_default_renderer& renderer, bool with_ambient)
{
    renderer.set_deferred_light_list(scene.lights);
    renderer.set_deferred_environment_shader(scene.environment);
    renderer.set_deferred_volume_shader(scene.volume);
    if (with_ambient && scene.has_ambient)
        renderer.set_scene_ambient(scene.ambient);
    renderer.set_scene_settings_read(true);
}

std::string write_default_render_data(const VSDK::IVesk_renderer* renderer, int depth)
{
    // A plug-in renderer is not the built-in one, whatever it answers.
    if (!renderer || renderer != &Vesk_default_renderer::get_singleton())
        return std::string();
    return write_scene_elements(scene_of(Vesk_default_renderer::get_singleton()), depth);
}

bool parse_default_render_data(VSDK::IVesk_renderer* renderer, const std::string& text)
{
    if (!renderer || renderer != &Vesk_default_renderer::get_singleton())
        return false;
    Scene_settings scene;
    if (!parse_scene_settings(text, &scene, nullptr))
        return false;
    // The ambient colour in the text is parsed but not applied here; the renderer keeps its own.
    apply_scene_settings(scene, Vesk_default_renderer::get_singleton(), false);
    return true;
}

} // namespace VRENDER
} // namespace QV

namespace QV {
namespace VRENDER {

// Null text does nothing, and text that fails to parse leaves the renderer unchanged without a
// report.
void read_default_render_data(VSDK::IVesk_renderer* renderer, const char* text)
{
    if (text)
        parse_default_render_data(renderer, text);
}

} // namespace VRENDER
} // namespace QV
