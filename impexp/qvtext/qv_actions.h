// What the text scene grammar's actions share during one parse call: the element being
// defined and its attribute set, the propagation and privacy in force, and the steps every
// element block takes (open or create the element by name, fill it, store it or finish its
// edit). The generated parser only recognises statements and calls these.
#ifndef IMPEXP_QVTEXT_QV_ACTIONS_H
#define IMPEXP_QVTEXT_QV_ACTIONS_H

#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "db/core/access.h"
#include "impexp/qvtext/group_tracker.h"
#include "impexp/qvtext/object_tracker.h"
#include "impexp/qvtext/qv_context.h"
#include "impexp/qvtext/shader_decl.h"
#include "impexp/qvtext/shader_def.h"
#include "impexp/qvtext/verbatim_texture.h"
#include "scene/element/dbimage.h"
#include "scene/element/texture.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/element/options.h"
#include "scene/element/select.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace IMPQV {

// A symbol or string value of the grammar; owns it from the action on.
class Owned_text {
public:
    explicit Owned_text(char* text) : m_text(text) {}
    ~Owned_text() { delete[] m_text; }
    Owned_text(const Owned_text&) = delete;
    Owned_text& operator=(const Owned_text&) = delete;
    const char* get() const { return m_text; }

private:
    char* m_text;
};

// The element of one kind that a block defines: a new one, or one opened for an edit.
template <class T>
struct Element_slot {
    std::unique_ptr<T> fresh;
    DB::Edit<T> edit;
    T* element = nullptr;
    std::string name;
    // A name that belongs to an element of another class: the block is read and dropped.
    bool dropped = false;
};

// The reserved attribute ids the grammar writes.
enum Reserved_attribute : uint32_t {
    RA_DISABLE = 0,
    RA_VISIBLE = 1,
    RA_TRANSPARENCY_CAST = 2,
    RA_TRANSPARENCY_RECV = 3,
    RA_REFLECTION_CAST = 4,
    RA_REFLECTION_RECV = 5,
    RA_REFRACTION_CAST = 6,
    RA_REFRACTION_RECV = 7,
    RA_SHADOW_CAST = 8,
    RA_SHADOW_RECV = 9,
    RA_FINALGATHER = 10,
    RA_FINALGATHER_CAST = 11,
    RA_FINALGATHER_RECV = 12,
    RA_CAUSTIC = 13,
    RA_CAUSTIC_CAST = 14,
    RA_CAUSTIC_RECV = 15,
    RA_GLOBILLUM = 16,
    RA_GLOBILLUM_CAST = 17,
    RA_GLOBILLUM_RECV = 18,
    RA_MOTION = 19,
    RA_MOVABLE = 20,
    RA_FACE_FRONT = 21,
    RA_FACE_BACK = 22,
    RA_PICKABLE = 23,
    RA_HULL = 24,
    RA_LABEL = 32,
    RA_MATERIAL = 34,
    RA_APPROX = 35,
    RA_SHMAP_MOTION = 62,
    RA_COLOR = 44,
    RA_C_PHOTONS_STORE = 46,
    RA_C_PHOTONS_EMIT = 47,
    RA_GI_PHOTONS_STORE = 48,
    RA_GI_PHOTONS_EMIT = 49,
    RA_AREA_SAMPLES = 50,
    RA_SHMAP_TYPE = 51,
    RA_SHMAP_MODE = 52,
    RA_SHMAP_BIAS = 53,
    RA_SHMAP_RESOLUTION_X = 55,
    RA_SHMAP_RESOLUTION_Y = 56,
    RA_SHMAP_WINDOW = 57,
    RA_SHMAP_SAMPLES = 58,
    RA_SHMAP_SOFTNESS = 60,
    RA_SHMAP_FILTER = 61,
    RA_SAMPLES = 72,
    RA_SAMPLES_ADAPTIVITY = 73,
    RA_SAMPLES_SHADING = 74,
    RA_SAMPLES_MOTION = 76,
    RA_MODE = 78,
    RA_JITTER = 79,
    RA_FILTER = 80,
    RA_RADIUS = 81,
    RA_DEPTH_REFLECT = 82,
    RA_DEPTH_REFRACT = 83,
    RA_DEPTH_TRANSP = 84,
    RA_DEPTH_DIFFUSE = 85,
    RA_DEPTH = 86,
    RA_SAMPLE_MIN = 171,
    RA_BSP_FILENAME_PREFIX = 65,
    RA_AO_FILENAME = 98,
    RA_DL_FILENAME = 112,
    RA_FG_FILENAME = 125,
    RA_GLOSSY_FILENAME = 139,
    RA_IBL_FILENAME = 152,
    RA_CA_FILENAME = 165,
    RA_GI_FILENAME = 185,
    RA_IBL_MODE = 145,
    RA_IBL_SAMPLES = 146,
    RA_FG_SAMPLES = 119,
    RA_FG_RADIUS = 124,
};

// The lighting methods whose options share statement forms; "photon" stands for the first
// two together in trace depths.
enum Lighting { METHOD_GLOBILLUM, METHOD_CAUSTIC, METHOD_AMBIENTOCCLUSION, METHOD_FINALGATHER,
                METHOD_PHOTON };

// The kinds of user attribute values.
enum User_type { USER_BOOLEAN, USER_INTEGER, USER_SCALAR, USER_COLOR, USER_VECTOR, USER_STRING };

class Grammar {
public:
    explicit Grammar(Context& context) : context(context) {}

    Context& context;
    ATTR::Attribute_set* current_attributes = nullptr;
    ATTR::Attribute_propagation propagation = ATTR::PROPAGATION_STANDARD;
    bool user_attribute_const = false;
    bool user_attribute_global = false;
    uint8_t privacy_level = 0;
    bool incremental = false;
    DB::Journal_type journal = DB::JOURNAL_NONE;
    Element_slot<OPTIONS::Options> options;
    Element_slot<CAMERA::Camera> camera;
    Element_slot<INSTANCE::Instance> instance;
    Element_slot<GROUP::Group> group;
    Element_slot<SELECT::Select> select;
    Element_slot<DBASSEMBLY::Assembly> assembly;
    std::string instanced_name;
    std::vector<DB::Tag> materials;
    // Whether a lighting method is on and what rebuild it asks for ('0' none, '1' rebuild,
    // 'f' freeze); options and view blocks start afresh.
    struct Method_state {
        bool on = false;
        char mark = '0';
    };
    Method_state methods[4];
    // The shader declaration being read, and what its last type and defaults were.
    std::unique_ptr<Shader_decl> shader_decl;
    std::unique_ptr<FUNCDECL::Function_decl> function_decl;
    ATTR::Type_code declared_type = ATTR::TYPE_COLOR;
    Values_ptr default_values;
    // The const flags of the open struct parameters, innermost last.
    std::vector<bool> struct_const;

    // Shader references: the tracker of the one being read, the tags the list collected, and
    // the instance being defined (new, or opened for an incremental edit).
    std::unique_ptr<Shader_def_tracker> shader_def_tracker;
    std::vector<DB::Tag> shader_list;
    uint32_t anonymous_shader_counter = 0;
    std::unique_ptr<FUNCTION::Function> function;
    DB::Edit<FUNCTION::Function> function_edit;
    // A reference to a material declaration makes a material of its own, apart from the
    // material block around it; its tag is what a light takes as its definition.
    std::unique_ptr<MATERIAL::Material> reference_material;
    DB::Edit<MATERIAL::Material> reference_material_edit;
    DB::Tag reference_material_decl;
    DB::Tag light_material_tag;
    // The numbers of one parameter value; more than a matrix holds are counted, not kept.
    std::vector<double> numbers;
    size_t number_count = 0;

    // The texture statement being read: its flags, kind (0 color, 1 scalar, 2 vector), the
    // image its source made, and the inline pixels.
    std::unique_ptr<TEXTURE::Texture> texture_settings;
    int texture_kind_code = 3;
    std::unique_ptr<DBIMAGE::Image> texture_image;
    std::unique_ptr<Verbatim_texture_tracker> verbatim_tracker;
    Element_slot<TEXTURE::Texture> texture;
    Element_slot<MATERIAL::Material> material;
    Element_slot<LIGHT::Light> light;
    // The light-profile block being read; invalid once a clause refused it.
    struct Profile_state {
        std::string name;
        bool valid = true;
        std::string file;
        uint32_t flags = 2, degree = 1, resolution_x = 0, resolution_y = 0;
    };
    std::unique_ptr<Profile_state> profile;
    struct Brdf_state {
        std::string name, source, type;
    };
    std::unique_ptr<Brdf_state> brdf;
    Light_data* light_data = nullptr;

    // The object block being read: its tracker, name and attributes, the geometry trackers
    // its sections made (owned by the object tracker), and the polygon being read.
    std::unique_ptr<Object_tracker> object;
    std::string object_name;
    ATTR::Attribute_set object_attributes;
    Group_tracker* group_tracker = nullptr;
    Trilist_tracker* trilist = nullptr;
    Trilist_tracker_old* trilist_old = nullptr;
    Trilist_tracker_new* trilist_new = nullptr;
    Polygon_data polygon;
    Sds_data* subdivision = nullptr;
    Curve_data curve;
    Surface_data surface;
    Control_points control_points;
    std::vector<double> parameter_list;
    int32_t trim_type = 0;
    std::vector<uint32_t> index_list;
    bool after_hole = false;
    std::string polygon_material;
    bool polygon_named = false;
    // The approximation being read, and which unsupported techniques were reported.
    Approx_tracker::Type approx_type = Approx_tracker::NONE;
    Approx_tracker::Technique approx_technique = Approx_tracker::NO_TECHNIQUE;
    SCENE::Approx current_approx = initial_approx();
    bool warned[8] = {};
    std::vector<std::string> approx_element_names;
    // The approximations of an options, instance or group statement, and whether they are
    // the curve approximation.
    std::vector<SCENE::Approx> attached;
    bool attached_curve = false;
    // 100 after a render statement, 101 after a frame block: the parse pauses there.
    int stop = 0;

    // False, with the context's flag set, once the import's transaction has been closed.
    bool transaction_ok();

    bool begin_options(const char* name);
    bool end_options();
    bool begin_camera(const char* name);
    bool end_camera();
    void check_compression(const char* name);
    bool begin_instance(const char* name);
    void instance_item(const char* item);
    void instance_transform(const float values[16], bool motion);
    void add_material(const char* name, int message_number);
    void end_materials();
    bool end_instance();
    // A bare "approximate" drops the instance's own approximation.
    void remove_approximation();
    bool begin_group(const char* name);
    void group_member(const char* name);
    bool end_group();
    bool begin_select(const char* name);
    void select_member(const char* name);
    bool end_select();
    bool begin_assembly(const char* name);
    // A relative name is taken from the scene's directory.
    void assembly_file(const char* file);
    void assembly_box(const float low[3], const float high[3], bool motion);
    bool end_assembly();

    // The frame's group, camera and options are made before its number is read.
    bool begin_frame();
    void begin_view();
    bool end_frame();

    void render(const char* root, const char* camera_instance, const char* options);
    // Whether the statement paused the parse.
    bool root(const char* root, const char* options);

    // Attribute statements; none writes without a current attribute set.
    void set_bool(uint32_t id, bool value);
    void set_bool(uint32_t id, bool value, ATTR::Attribute_propagation propagation);
    void set_bits(uint32_t cast_id, uint32_t recv_id, int32_t bits);
    void set_int(uint32_t id, int32_t value, ATTR::Attribute_propagation propagation);
    void set_scalar(uint32_t id, double value, ATTR::Attribute_propagation propagation);
    void set_string(uint32_t id, const char* text, ATTR::Attribute_propagation propagation);
    // A cache file the renderer writes: normalised, relative names joined to the scene's
    // directory; a path that leaves that directory is refused with a warning.
    void cache_file(uint32_t id, const char* text);
    void user_attribute(User_type type, const char* name, const double values[4],
                        const char* text);
    // "min samples", "max samples", and "samples" with one, two or four numbers.
    void sampling(int form, const double values[2]);
    void trace_depth(const std::vector<int32_t>& depths);
    void filter(int type, int count, double x, double y);
    void set_default_option_attributes();
    void reset_rebuild_state();
    void method_on(Lighting method, bool on);
    void method_rebuild(Lighting method, bool rebuild);
    void method_freeze(Lighting method);
    void method_radius(Lighting method, double radius);
    // which 0: importance cut-offs, 1: falloff start and stop.
    void method_range(Lighting method, int which, double low, double high);
    void method_depth(Lighting method, const std::vector<int32_t>& depths);
    void method_accuracy(Lighting method, double samples, double radius, bool with_radius);

    // Declarations. The three forms that store share the start; the data form stores nothing.
    bool begin_declaration();
    void result_parameter(ATTR::Type_code type, const char* name);
    void end_result();
    void end_parameters();
    void typed_parameter(const char* name);
    void tag_parameter(const char* name);
    void begin_struct_parameter(const char* name);
    void end_struct_parameter();
    void begin_array_parameter();
    void end_array_parameter();
    void default_boolean(bool value);
    void default_integer(int32_t value);
    void default_floating(double value);
    bool end_short_declaration(const char* name);
    bool name_shader_declaration(const char* name);
    bool name_ambrel_declaration(const char* name);
    // Ambrel: hands the finished declaration to the reader registered for it.
    bool end_declaration(bool ambrel);
    void end_data_declaration();
    // Inside an Ambrel declaration its name, "::" and name; else name.
    std::string ambr_scoped_shader_name(const char* name) const;
    void begin_named_shader(const char* name);
    // The last shader of the list becomes the Ambrel declaration's root.
    void ambrel_root();
    void end_shader_list_statement();
    bool begin_reference(const char* declaration);
    bool end_reference();
    bool begin_material_reference(DB::Tag decl);
    bool reference_by_name(const char* name);
    void nested_reference(const char* name);
    void begin_argument(const char* name);
    void end_argument();
    void argument_boolean(bool value);
    // False for a count no parameter kind takes.
    bool argument_numbers();
    void argument_name(const char* name);
    void argument_connection(const char* name);
    void argument_interface(const char* name);
    void argument_struct(bool begin);
    void argument_array(bool begin);
    void argument_element(bool begin);

    // Appends the shader list to one of the camera's lists.
    void camera_shaders(GROUP::Group& list);
    bool begin_lightprofile(const char* name);
    void lightprofile_eulumdat();
    void lightprofile_file(const char* name);
    void lightprofile_degree(int32_t degree);
    bool end_lightprofile();
    bool begin_brdf(const char* name);
    void brdf_file(const char* name);
    bool end_brdf();
    bool begin_light(const char* name);
    void light_shader();
    void light_origin(const float v[3]);
    void light_direction(const float v[3]);
    void light_spread(double spread);
    void light_energy(double r, double g, double b);
    void light_window(const double v[4]);
    // shape 0 none, 1 rectangle, 2 disc, 3 sphere, 4 cylinder; samples below 0: no samples.
    void light_area(int shape, const float a[3], const float b[3], double radius, double samples);
    bool end_light();
    bool begin_material(const char* name);
    // The shader list's tags join the group; without a list (given false) the group empties.
    void material_shaders(MATERIAL::Shader_type group, bool given);
    void material_unsupported(const char* what);
    bool end_material();
    bool begin_texture();
    void texture_torus(bool alternate, bool u, bool v, bool w);
    void texture_repeat(double x, double y, double z);
    void texture_crop(const double low[3], const double high[3]);
    void begin_verbatim(int32_t x, int32_t y, int32_t depth);
    void verbatim_bytes(const unsigned char* bytes, int32_t count);
    void end_verbatim();
    void texture_file(const char* name);
    bool end_texture();

    // A light's instance takes the inverse of the light's frame onto its transform; nothing
    // for an item that is no light of the collection.
    void handle_light_instance(DB::Tag tag, const char* name, INSTANCE::Instance& instance);
    // The old syntax: an instance "*name" of the element joins the frame's group.
    void add_instance_manually(DB::Tag tag, const char* name, GROUP::Group& frame_group);
    void add_instance_to_frame(DB::Tag tag, const char* name);
    bool begin_object(const char* name);
    void object_box(const float low[3], const float high[3], bool motion);
    bool end_object();
    void add_basis(const char* name, bool rational, Basis_type type, int32_t degree);
    bool begin_group_block();
    void begin_polygon(const char* material, bool convex);
    void polygon_hole();
    bool end_polygon();
    // The material of the surface being read; an unknown one warns and gives none.
    void surface_material(const char* name);
    void begin_sds();
    void begin_sds_polygon(const char* material);
    bool add_sds_polygon();
    // The vertex count of the subdivision polygon being read.
    size_t sds_corner_count() const;
    bool begin_trilist(bool new_form);
    void old_counts(int32_t vectors, int32_t vertices, int32_t triangles);
    void new_counts(int32_t vertices, int32_t triangles, int32_t border);
    void named_triangle(const char* material, int32_t a, int32_t b, int32_t c);
    bool end_trilist();
    void border_warning();
    // The next back-quoted block holds that many words, read and dropped.
    void skip_binary(int32_t words);
    static SCENE::Approx initial_approx();
    void begin_approximation();
    void end_approximation();
    void approx_parametric(double u, double v);
    void approx_curve_parametric(double u);
    void approx_regular(int message_number);
    void approx_max();
    void approx_sharp(double sharp);
    void approx_length(double length);
    void approx_distance_ratio(double ratio);
    void approx_unsupported(int message_number, const char* text);
    void insert_attached(bool curve);
    // Attaches what the statement collected to the element being defined.
    void finish_attached(ATTR::Attribute_propagation with);
    // The declaration of that name, loaded on demand; *decl is stored (and released) when the
    // name denotes nothing, or an element that is not a declaration.
    DB::Tag setup_shader_decl(const char* name, std::unique_ptr<FUNCDECL::Function_decl>* decl,
                              uint8_t privacy);

private:
    template <class T>
    bool begin_element(Element_slot<T>& slot, const char* name, bool keep_name);
    template <class T>
    bool end_element(Element_slot<T>& slot, DB::Tag* stored = nullptr);
    ATTR::Attribute* lookup_attribute(uint32_t id, ATTR::Type_code code);
};

} // namespace IMPQV
} // namespace QV

#endif
