// The COLLADA document model: one object per element the importer understands, bound to the
// import's scene tracker. Start handlers create and push them; finalizers pop them and hand a
// copy to the element below. Kinds are told apart by their type names (exact bytes), which
// equal the element names except "COLLADA" for the root and "technique_core",
// "technique_fx", "technique_common", "ambient_core", "color_core" and their "_fx" forms.
#ifndef IMPEXP_COLLADA_IMPDAE_ELEMENTS_H
#define IMPEXP_COLLADA_IMPDAE_ELEMENTS_H

#include "db/core/types.h"
#include "qv/math.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace COLLADA {

class Scene_tracker;

typedef qv::math::Matrix<double, 4, 4> Matrix4d;

class Element {
public:
    explicit Element(const Scene_tracker& tracker) : m_tracker(&tracker) {}
    virtual ~Element() = default;
    Element(const Element&) = default;
    Element& operator=(const Element&) = default;

    const std::string& get_type_name() const { return do_get_type_name(); }
    const Scene_tracker& get_scene_tracker() const { return *m_tracker; }

private:
    virtual const std::string& do_get_type_name() const = 0;
    const Scene_tracker* m_tracker;
};

typedef std::shared_ptr<Element> Element_ptr;

// The type name of every concrete class: one static string per class.
#define VESK_DAE_TYPE_NAME(text)                                                                   \
public:                                                                                            \
    static const std::string& type_name()                                                          \
    {                                                                                              \
        static const std::string name(text);                                                       \
        return name;                                                                               \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    const std::string& do_get_type_name() const override { return type_name(); }                   \
                                                                                                   \
public:

template <class B>
class Name_holder : public B {
public:
    using B::B;
    void set_name(const std::string& name) { m_name = name; }
    const std::string& get_name() const { return m_name; }

private:
    std::string m_name;
};

template <class B>
class Id_holder : public B {
public:
    using B::B;
    void set_id(const std::string& id) { m_id = id; }
    const std::string& get_id() const { return m_id; }

private:
    std::string m_id;
};

template <class B>
class Sid_holder : public B {
public:
    using B::B;
    void set_sid(const std::string& sid) { m_sid = sid; }
    const std::string& get_sid() const { return m_sid; }

private:
    std::string m_sid;
};

class Unit : public Name_holder<Element> {
    VESK_DAE_TYPE_NAME("unit")
    explicit Unit(const Scene_tracker& tracker) : Name_holder<Element>(tracker)
    {
        set_name("meter");
    }
    double meter = 1.0;
};

class Contributor : public Element {
    VESK_DAE_TYPE_NAME("contributor")
    using Element::Element;
    std::string author, authoring_tool, comments, copyright, source_data;
};

class Asset : public Element {
    VESK_DAE_TYPE_NAME("asset")
    enum Up_axis { X_UP = 0, Y_UP = 1, Z_UP = 2 };
    explicit Asset(const Scene_tracker& tracker) : Element(tracker), unit(tracker) {}
    void add_contributor(const Contributor& contributor) { contributors.push_back(contributor); }
    void set_unit(const Unit& value) { unit = value; }
    void set_up_axis(Up_axis axis) { up_axis = axis; }

    std::string title, subject, revision, created, modified, keywords;
    std::vector<Contributor> contributors;
    Unit unit;
    Up_axis up_axis = Y_UP;
};

class Technique_core : public Element {
    VESK_DAE_TYPE_NAME("technique_core")
    using Element::Element;
    std::string profile;
    // The values read from a profile's data: (type name, value), in document order.
    std::vector<std::pair<std::string, float>> data;
    // Its bump maps: (the texture the bump names, the amount its extras give, or NaN).
    std::vector<std::pair<std::string, float>> bumps;
};


template <class B>
class Asset_holder : public B {
public:
    using B::B;
    void add_asset(const Asset& asset) { m_assets.push_back(asset); }
    const std::vector<Asset>& get_assets() const { return m_assets; }

private:
    std::vector<Asset> m_assets;
};

// Extension data kept as the type attribute and the profiles of its techniques.
class Extra : public Asset_holder<Id_holder<Name_holder<Element>>> {
    VESK_DAE_TYPE_NAME("extra")
    using Asset_holder<Id_holder<Name_holder<Element>>>::Asset_holder;
    std::string type;
    std::vector<std::string> profiles;
    std::vector<Technique_core> cores;
};

template <class B>
class Extra_holder : public B {
public:
    using B::B;
    void add_extra(const Extra& extra) { m_extras.push_back(extra); }
    const std::vector<Extra>& get_extras() const { return m_extras; }

private:
    std::vector<Extra> m_extras;
};

class Targetable_float : public Sid_holder<Element> {
public:
    Targetable_float(const Scene_tracker& tracker, float value)
        : Sid_holder<Element>(tracker), m_value(value)
    {
    }
    void set_value(float value) { m_value = value; }
    float get_value() const { return m_value; }

private:
    float m_value;
};

// Three or four floats read from the element text; a text with fewer numbers leaves the
// missing components as they were.
class Targetable_float_3 : public Sid_holder<Element> {
public:
    using Sid_holder<Element>::Sid_holder;
    bool set_values(const std::string& text);
    float values[3] = {0.f, 0.f, 0.f};
};

class Targetable_float_4 : public Sid_holder<Element> {
public:
    using Sid_holder<Element>::Sid_holder;
    bool set_values(const std::string& text);
    void set_values(float r, float g, float b, float a)
    {
        values[0] = r;
        values[1] = g;
        values[2] = b;
        values[3] = a;
    }
    float values[4] = {0.f, 0.f, 0.f, 0.f};
};

class Color_core : public Targetable_float_3 {
    VESK_DAE_TYPE_NAME("color_core")
    using Targetable_float_3::Targetable_float_3;
};

class Color_fx : public Targetable_float_4 {
    VESK_DAE_TYPE_NAME("color_fx")
    explicit Color_fx(const Scene_tracker& tracker) : Targetable_float_4(tracker)
    {
        values[3] = 1.f;
    }
};

// ---- geometry -----------------------------------------------------------------------------

class Float_array : public Id_holder<Name_holder<Element>> {
    VESK_DAE_TYPE_NAME("float_array")
    using Id_holder<Name_holder<Element>>::Id_holder;
    void set_count(const std::string& text);
    void set_digits(const std::string& text);
    void set_magnitude(const std::string& text);
    // Reads floats up to the first text that is not one; false (error 9) when their number
    // is not the count.
    bool set_floats(const std::string& text);
    uint32_t get_count() const { return m_count; }
    const std::vector<float>& get_floats() const { return m_floats; }

private:
    uint32_t m_count = 0;
    uint16_t m_digits = 6;
    int16_t m_magnitude = 38;
    std::vector<float> m_floats;
};

class Param : public Sid_holder<Name_holder<Element>> {
    VESK_DAE_TYPE_NAME("param")
    using Sid_holder<Name_holder<Element>>::Sid_holder;
    std::string type, semantic;
};

class Accessor : public Element {
    VESK_DAE_TYPE_NAME("accessor")
    using Element::Element;
    uint32_t count = 0;
    uint32_t offset = 0;
    uint32_t stride = 1;
    std::string source;
    std::vector<Param> params;
};

// The four kinds share the type name "technique_common"; the kind says which one it is.
class Technique_common : public Element {
    VESK_DAE_TYPE_NAME("technique_common")
    enum Kind { SOURCE, OPTICS, LIGHT, BIND_MATERIAL };
    Technique_common(const Scene_tracker& tracker, Kind kind) : Element(tracker), m_kind(kind) {}
    Kind get_kind() const { return m_kind; }

private:
    Kind m_kind;
};

class Technique_common_source : public Technique_common {
public:
    explicit Technique_common_source(const Scene_tracker& tracker)
        : Technique_common(tracker, SOURCE)
    {
    }
    std::vector<Accessor> accessors;
};

class Source : public Asset_holder<Id_holder<Name_holder<Element>>> {
    VESK_DAE_TYPE_NAME("source")
    using Asset_holder<Id_holder<Name_holder<Element>>>::Asset_holder;
    std::vector<Float_array> float_arrays;
    std::vector<Technique_common_source> techniques;
};

class Input : public Element {
    VESK_DAE_TYPE_NAME("input")
    using Element::Element;
    void set_offset(const std::string& text);
    void set_set(const std::string& text);
    // Signed, so that a negative offset can be refused where the list is built.
    int offset = 0;
    int set = 0;
    std::string semantic, source;
};

class Vertices : public Extra_holder<Id_holder<Name_holder<Element>>> {
    VESK_DAE_TYPE_NAME("vertices")
    using Extra_holder<Id_holder<Name_holder<Element>>>::Extra_holder;
    std::vector<Input> inputs;
};

typedef std::vector<unsigned long> Index_list;

class Geometric_primitives : public Extra_holder<Name_holder<Element>> {
public:
    using Extra_holder<Name_holder<Element>>::Extra_holder;
    void set_count(const std::string& text);
    void set_material(const std::string& material) { m_material = material; }
    int get_count() const { return m_count; }
    const std::string& get_material() const { return m_material; }
    // One flat list (triangles, lines, polylists) replaces; the others add one more list.
    virtual bool takes_many_p() const = 0;
    void add_p(Index_list& list);

    std::vector<Input> inputs;
    std::vector<Index_list> p;

private:
    int m_count = 0;
    std::string m_material;
};

#define VESK_DAE_PRIMITIVES(Class, text, many)                                                     \
    class Class : public Geometric_primitives {                                                    \
        VESK_DAE_TYPE_NAME(text)                                                                   \
        using Geometric_primitives::Geometric_primitives;                                          \
        bool takes_many_p() const override { return many; }                                        \
    };

VESK_DAE_PRIMITIVES(Triangles, "triangles", false)
VESK_DAE_PRIMITIVES(Lines, "lines", false)
VESK_DAE_PRIMITIVES(Polygons, "polygons", true)
VESK_DAE_PRIMITIVES(Tristrips, "tristrips", true)
VESK_DAE_PRIMITIVES(Trifans, "trifans", true)
VESK_DAE_PRIMITIVES(Linestrips, "linestrips", true)
#undef VESK_DAE_PRIMITIVES

class Polylist : public Geometric_primitives {
    VESK_DAE_TYPE_NAME("polylist")
    using Geometric_primitives::Geometric_primitives;
    bool takes_many_p() const override { return false; }
    void swap_vcount(Index_list& list) { vcount.swap(list); }
    Index_list vcount;
};

class Base_mesh : public Extra_holder<Element> {
public:
    using Extra_holder<Element>::Extra_holder;
    const Source* find_local_source_by_id(const std::string& id) const;
    void add_primitives(const std::shared_ptr<Geometric_primitives>& list)
    {
        primitives.push_back(list);
    }

    std::vector<Source> sources;
    std::vector<Vertices> vertices;
    // Every primitive list in document order; the building walks them by kind.
    std::vector<std::shared_ptr<Geometric_primitives>> primitives;
};

class Mesh : public Base_mesh {
    VESK_DAE_TYPE_NAME("mesh")
    using Base_mesh::Base_mesh;
};

class Convex_mesh : public Base_mesh {
    VESK_DAE_TYPE_NAME("convex_mesh")
    using Base_mesh::Base_mesh;
    std::string convex_hull_of;
};

class Spline : public Extra_holder<Element> {
    VESK_DAE_TYPE_NAME("spline")
    using Extra_holder<Element>::Extra_holder;
    bool closed = false;
};

typedef Extra_holder<Asset_holder<Id_holder<Name_holder<Element>>>> Library_item_base;

class Geometry : public Library_item_base {
    VESK_DAE_TYPE_NAME("geometry")
    using Library_item_base::Library_item_base;
    // The object stored for the mesh, with the material symbols of its primitives.
    DB::Tag object;
    std::vector<std::string> material_symbols;
};

// ---- libraries ----------------------------------------------------------------------------

#define VESK_DAE_LIBRARY(Class, text)                                                              \
    class Class : public Library_item_base {                                                       \
        VESK_DAE_TYPE_NAME(text)                                                                   \
        using Library_item_base::Library_item_base;                                                \
        std::vector<DB::Tag> items;                                                                \
    };

VESK_DAE_LIBRARY(Library_cameras, "library_cameras")
VESK_DAE_LIBRARY(Library_geometries, "library_geometries")
VESK_DAE_LIBRARY(Library_nodes, "library_nodes")
#undef VESK_DAE_LIBRARY

class Library_images : public Library_item_base {
    VESK_DAE_TYPE_NAME("library_images")
    using Library_item_base::Library_item_base;
    // Image id -> stored image; the first image of an id stays.
    std::map<std::string, DB::Tag> images;
};

class Library_lights : public Library_item_base {
    VESK_DAE_TYPE_NAME("library_lights")
    using Library_item_base::Library_item_base;
    std::vector<DB::Tag> items;
    // The sum of the colours of its ambient lights.
    float ambient_light[3] = {0.f, 0.f, 0.f};
};

class Library_visual_scenes : public Library_item_base {
    VESK_DAE_TYPE_NAME("library_visual_scenes")
    using Library_item_base::Library_item_base;
    // (group, camera instance) per visual scene, in document order.
    std::vector<std::pair<DB::Tag, DB::Tag>> visual_scenes;
};

// ---- scene graph --------------------------------------------------------------------------

class Instance : public Extra_holder<Sid_holder<Name_holder<Element>>> {
public:
    using Extra_holder<Sid_holder<Name_holder<Element>>>::Extra_holder;
    // Stores the url without its "#"; any other url is kept as written with warning 20.
    void set_url(const std::string& url);
    const std::string& get_url() const { return m_url; }

private:
    std::string m_url;
};

class Instance_material : public Instance {
    VESK_DAE_TYPE_NAME("instance_material")
    using Instance::Instance;
    std::string target, symbol;
};

class Technique_common_bind_material : public Technique_common {
public:
    explicit Technique_common_bind_material(const Scene_tracker& tracker)
        : Technique_common(tracker, BIND_MATERIAL)
    {
    }
    std::vector<Instance_material> instance_materials;
};

class Bind_material : public Extra_holder<Element> {
    VESK_DAE_TYPE_NAME("bind_material")
    using Extra_holder<Element>::Extra_holder;
    std::vector<Technique_common_bind_material> techniques;
};

class Instance_geometry : public Instance {
    VESK_DAE_TYPE_NAME("instance_geometry")
    using Instance::Instance;
    std::vector<Bind_material> bind_materials;
};

#define VESK_DAE_INSTANCE(Class, text)                                                             \
    class Class : public Instance {                                                                \
        VESK_DAE_TYPE_NAME(text)                                                                   \
        using Instance::Instance;                                                                  \
    };

VESK_DAE_INSTANCE(Instance_camera, "instance_camera")
VESK_DAE_INSTANCE(Instance_light, "instance_light")
VESK_DAE_INSTANCE(Instance_node, "instance_node")
VESK_DAE_INSTANCE(Instance_visual_scene, "instance_visual_scene")
VESK_DAE_INSTANCE(Instance_physics_scene, "instance_physics_scene")
VESK_DAE_INSTANCE(Instance_effect, "instance_effect")
#undef VESK_DAE_INSTANCE

struct Camera_placement {
    DB::Tag camera;
    std::string url;
    Matrix4d matrix;
};

class Node : public Library_item_base {
    VESK_DAE_TYPE_NAME("node")
    explicit Node(const Scene_tracker& tracker)
        : Library_item_base(tracker), matrix(Matrix4d::identity())
    {
    }
    // Each transform acts in the node's space before those that came earlier, as COLLADA
    // composes them for column vectors: in row form the new one multiplies from the left.
    void add_transform(const Matrix4d& transform) { matrix = transform * matrix; }
    void add_translate(double x, double y, double z);
    void add_scale(double x, double y, double z);
    // Rotation about an axis by degrees; false (error 38) for an axis of no length.
    bool add_rotate(double x, double y, double z, float degrees);

    std::string sid, layer;
    bool joint = false;
    Matrix4d matrix;
    std::vector<DB::Tag> cameras;
    std::vector<DB::Tag> geometry_instances;
    std::vector<DB::Tag> lights;
    std::vector<DB::Tag> children;
    // Cameras of this node and its descendants, each with its matrix relative to this node;
    // a camera of a later library is known by its url only.
    std::deque<Camera_placement> camera_placements;
};

class Visual_scene : public Library_item_base {
    VESK_DAE_TYPE_NAME("visual_scene")
    using Library_item_base::Library_item_base;
    void add_node(DB::Tag tag, bool light)
    {
        nodes.push_back(tag);
        has_lights = has_lights || light;
    }
    std::vector<DB::Tag> nodes;
    std::vector<Camera_placement> camera_placements;
    bool has_lights = false;
};

class Scene : public Extra_holder<Element> {
    VESK_DAE_TYPE_NAME("scene")
    using Extra_holder<Element>::Extra_holder;
    std::vector<Instance_physics_scene> physics_scenes;
    std::string instance_visual_scene;
};


// ---- cameras ------------------------------------------------------------------------------

#define VESK_DAE_VALUE(Class, text)                                                                \
    class Class : public Targetable_float {                                                        \
        VESK_DAE_TYPE_NAME(text)                                                                   \
        explicit Class(const Scene_tracker& tracker) : Targetable_float(tracker, 0.f) {}           \
    };

VESK_DAE_VALUE(Xfov, "xfov")
VESK_DAE_VALUE(Yfov, "yfov")
VESK_DAE_VALUE(Xmag, "xmag")
VESK_DAE_VALUE(Ymag, "ymag")
VESK_DAE_VALUE(Aspect_ratio, "aspect_ratio")
VESK_DAE_VALUE(Znear, "znear")
VESK_DAE_VALUE(Zfar, "zfar")
#undef VESK_DAE_VALUE

// The values of one projection; the first of each kind counts.
class Field_of_view : public Element {
public:
    using Element::Element;
    virtual bool is_orthographic() const = 0;
    std::vector<float> x, y, aspect_ratio; // xfov or xmag, yfov or ymag
    float znear = 0.f, zfar = 0.f;
};

class Perspective : public Field_of_view {
    VESK_DAE_TYPE_NAME("perspective")
    using Field_of_view::Field_of_view;
    bool is_orthographic() const override { return false; }
};

class Orthographic : public Field_of_view {
    VESK_DAE_TYPE_NAME("orthographic")
    using Field_of_view::Field_of_view;
    bool is_orthographic() const override { return true; }
};

class Technique_common_optics : public Technique_common {
public:
    explicit Technique_common_optics(const Scene_tracker& tracker)
        : Technique_common(tracker, OPTICS)
    {
    }
    std::vector<Orthographic> orthographic;
    std::vector<Perspective> perspective;
};

class Optics : public Extra_holder<Element> {
    VESK_DAE_TYPE_NAME("optics")
    using Extra_holder<Element>::Extra_holder;
    std::vector<Technique_common_optics> techniques;
};

// What a scene camera is made of.
struct Camera_settings {
    bool orthographic = false;
    float aperture = 2.f;
    float aspect = 1.f;
    float clip_min = 0.1f;
    float clip_max = 10000.f;
    int resolution_x = 480;
    int resolution_y = 480;
    bool fallback = false;
};

class Camera : public Library_item_base {
    VESK_DAE_TYPE_NAME("camera")
    using Library_item_base::Library_item_base;
    // At focal length 1: aperture 2·tan(xfov/2) (2·xmag), aspect tan(xfov/2)/tan(yfov/2)
    // (xmag/ymag) when both are given, else the aspect ratio; the fallback (aperture 2,
    // aspect 1) with a warning for values that are missing, not finite or not positive.
    Camera_settings settings() const;
    std::vector<Optics> optics;
};

// ---- lights -------------------------------------------------------------------------------

#define VESK_DAE_VALUE(Class, text, initial)                                                       \
    class Class : public Targetable_float {                                                        \
        VESK_DAE_TYPE_NAME(text)                                                                   \
        explicit Class(const Scene_tracker& tracker) : Targetable_float(tracker, initial) {}       \
    };

VESK_DAE_VALUE(Constant_attenuation, "constant_attenuation", 1.f)
VESK_DAE_VALUE(Linear_attenuation, "linear_attenuation", 0.f)
VESK_DAE_VALUE(Quadratic_attenuation, "quadratic_attenuation", 0.f)
VESK_DAE_VALUE(Falloff_angel, "falloff_angle", 180.f)
VESK_DAE_VALUE(Falloff_exponent, "falloff_exponent", 0.f)
VESK_DAE_VALUE(Intensity, "intensity", 0.f)
VESK_DAE_VALUE(Amount, "amount", 0.f)
VESK_DAE_VALUE(Spec_level, "spec_level", 0.f)
VESK_DAE_VALUE(Emission_level, "emission_level", 0.f)
#undef VESK_DAE_VALUE

// The four kinds of light, each with its colour.
class Color_core_holder : public Element {
public:
    explicit Color_core_holder(const Scene_tracker& tracker) : Element(tracker), color(tracker) {}
    Color_core color;
    float constant_attenuation = 1.f, linear_attenuation = 0.f, quadratic_attenuation = 0.f;
    float falloff_angle = 180.f, falloff_exponent = 0.f;
};

#define VESK_DAE_LIGHT_KIND(Class, text)                                                           \
    class Class : public Color_core_holder {                                                       \
        VESK_DAE_TYPE_NAME(text)                                                                   \
        using Color_core_holder::Color_core_holder;                                                \
    };

VESK_DAE_LIGHT_KIND(Ambient_core, "ambient_core")
VESK_DAE_LIGHT_KIND(Directional, "directional")
VESK_DAE_LIGHT_KIND(Point, "point")
VESK_DAE_LIGHT_KIND(Spot, "spot")
#undef VESK_DAE_LIGHT_KIND

class Technique_common_light : public Technique_common {
public:
    explicit Technique_common_light(const Scene_tracker& tracker)
        : Technique_common(tracker, LIGHT)
    {
    }
    std::vector<Ambient_core> ambient;
    std::vector<Directional> directional;
    std::vector<Point> point;
    std::vector<Spot> spot;
};

class Light : public Library_item_base {
    VESK_DAE_TYPE_NAME("light")
    using Library_item_base::Library_item_base;
    // The kind and colour of the first technique's light: null when it has none.
    const Color_core_holder* first_kind() const;
    // The intensity of an "FCOLLADA" or "DRAVIX" technique, 1 without one.
    float find_intensity() const;
    std::vector<Technique_common_light> techniques;
    std::vector<Technique_core> cores;
};

// ---- images and effect parameters --------------------------------------------------------

class Image : public Library_item_base {
    VESK_DAE_TYPE_NAME("image")
    using Library_item_base::Library_item_base;
    std::string format, init_from;
    unsigned height = 0, width = 0, depth = 0;
};

class Surface : public Extra_holder<Element> {
    VESK_DAE_TYPE_NAME("surface")
    using Extra_holder<Element>::Extra_holder;
    std::string type, init_from, format;
};

class Sampler2D : public Extra_holder<Element> {
    VESK_DAE_TYPE_NAME("sampler2D")
    using Extra_holder<Element>::Extra_holder;
    std::string source; // the sid of the surface's parameter
};

class Newparam : public Sid_holder<Element> {
    VESK_DAE_TYPE_NAME("newparam")
    using Sid_holder<Element>::Sid_holder;
    std::string semantic;
    std::vector<Surface> surfaces;
    std::vector<Sampler2D> samplers;
};

// The init_from text as a path: blanks around it trimmed, a "file://" scheme dropped and
// %XX escapes decoded.
std::string image_path_of(const std::string& init_from);

// ---- effects and materials ----------------------------------------------------------------

// An effect parameter: a colour, a texture (its sampler and coordinate set) or nothing.
class Common_color_or_texture_type : public Element {
public:
    enum Kind { NONE, COLOR, TEXTURE };
    explicit Common_color_or_texture_type(const Scene_tracker& tracker)
        : Element(tracker), color(tracker)
    {
    }
    Kind kind = NONE;
    Color_fx color;
    std::string texture, texcoord;
    float amount = std::numeric_limits<float>::quiet_NaN(); // a bump's, from its extras
};

#define VESK_DAE_COLOR_PARAMETER(Class, text)                                                      \
    class Class : public Common_color_or_texture_type {                                            \
        VESK_DAE_TYPE_NAME(text)                                                                   \
        using Common_color_or_texture_type::Common_color_or_texture_type;                          \
    };

VESK_DAE_COLOR_PARAMETER(Emission_fx, "emission")
VESK_DAE_COLOR_PARAMETER(Ambient_fx, "ambient_fx")
VESK_DAE_COLOR_PARAMETER(Diffuse_fx, "diffuse")
VESK_DAE_COLOR_PARAMETER(Specular_fx, "specular")
VESK_DAE_COLOR_PARAMETER(Reflective_fx, "reflective")
VESK_DAE_COLOR_PARAMETER(Transparent_fx, "transparent")
VESK_DAE_COLOR_PARAMETER(Bump, "bump")
#undef VESK_DAE_COLOR_PARAMETER

class Common_float_or_param_type : public Targetable_float {
public:
    Common_float_or_param_type(const Scene_tracker& tracker, float value)
        : Targetable_float(tracker, value)
    {
    }
    bool given = false;
};

#define VESK_DAE_FLOAT_PARAMETER(Class, text, initial)                                             \
    class Class : public Common_float_or_param_type {                                              \
        VESK_DAE_TYPE_NAME(text)                                                                   \
        explicit Class(const Scene_tracker& tracker)                                               \
            : Common_float_or_param_type(tracker, initial)                                         \
        {                                                                                          \
        }                                                                                          \
    };

VESK_DAE_FLOAT_PARAMETER(Shininess_fx, "shininess", 0.f)
VESK_DAE_FLOAT_PARAMETER(Reflectivity_fx, "reflectivity", 0.f)
VESK_DAE_FLOAT_PARAMETER(Transparency_fx, "transparency", 1.f)
VESK_DAE_FLOAT_PARAMETER(Index_of_refraction_fx, "index_of_refraction", 1.f)
#undef VESK_DAE_FLOAT_PARAMETER

// The properties of a shading model, each as read (a colour, a texture or nothing).
class Shading_base : public Element {
public:
    explicit Shading_base(const Scene_tracker& tracker)
        : Element(tracker), emission(tracker), ambient(tracker), diffuse(tracker),
          specular(tracker), reflective(tracker), transparent(tracker), shininess(tracker),
          reflectivity(tracker), transparency(tracker), index_of_refraction(tracker)
    {
    }
    Emission_fx emission;
    Ambient_fx ambient;
    Diffuse_fx diffuse;
    Specular_fx specular;
    Reflective_fx reflective;
    Transparent_fx transparent;
    Shininess_fx shininess;
    Reflectivity_fx reflectivity;
    Transparency_fx transparency;
    Index_of_refraction_fx index_of_refraction;
};

#define VESK_DAE_MODEL(Class, text)                                                                \
    class Class : public Shading_base {                                                            \
        VESK_DAE_TYPE_NAME(text)                                                                   \
        using Shading_base::Shading_base;                                                          \
    };

VESK_DAE_MODEL(Constant, "constant")
VESK_DAE_MODEL(Lambert, "lambert")
VESK_DAE_MODEL(Phong, "phong")
VESK_DAE_MODEL(Blinn, "blinn")
#undef VESK_DAE_MODEL

class Technique_fx : public Sid_holder<Id_holder<Element>> {
    VESK_DAE_TYPE_NAME("technique_fx")
    using Sid_holder<Id_holder<Element>>::Sid_holder;
    // The shader instance made for its shading model when the technique ends; 0 when none
    // could be made.
    DB::Tag shader;
    std::shared_ptr<Shading_base> model;
    // The extension data of its extras' techniques: levels and bumps.
    std::vector<Technique_core> cores;
};

class Profile_COMMON : public Extra_holder<Asset_holder<Id_holder<Element>>> {
    VESK_DAE_TYPE_NAME("profile_COMMON")
    using Extra_holder<Asset_holder<Id_holder<Element>>>::Extra_holder;
    DB::Tag shader;
    std::vector<Newparam> newparams;
};

class Effect : public Library_item_base {
    VESK_DAE_TYPE_NAME("effect")
    using Library_item_base::Library_item_base;
    DB::Tag shader;
};

class Library_effects : public Library_item_base {
    VESK_DAE_TYPE_NAME("library_effects")
    using Library_item_base::Library_item_base;
    // (effect id, shader instance) of every effect that made one.
    std::vector<std::pair<std::string, DB::Tag>> effects;
    DB::Tag get_effect_by_id(const std::string& id) const
    {
        for (const auto& effect : effects)
            if (effect.first == id)
                return effect.second;
        return DB::Tag();
    }
};

class Material : public Library_item_base {
    VESK_DAE_TYPE_NAME("material")
    using Library_item_base::Library_item_base;
    std::vector<Instance_effect> instance_effects;
};

class Library_materials : public Library_item_base {
    VESK_DAE_TYPE_NAME("library_materials")
    using Library_item_base::Library_item_base;
    std::vector<Material> materials;
};

// ---- the document root --------------------------------------------------------------------

class Collada : public Extra_holder<Asset_holder<Element>> {
    VESK_DAE_TYPE_NAME("COLLADA")
    using Extra_holder<Asset_holder<Element>>::Extra_holder;
    // True exactly for the versions read: "1.4.0" and "1.4.1".
    bool set_version(const std::string& version);
    const std::string& get_version() const { return m_version; }

    std::vector<Library_cameras> cameras;
    std::vector<Library_effects> effects;
    std::vector<Library_geometries> geometries;
    std::vector<Library_images> images;
    std::vector<Library_lights> lights;
    std::vector<Library_materials> materials;
    std::vector<Library_nodes> nodes;
    std::vector<Library_visual_scenes> visual_scenes;
    std::vector<Scene> scenes;

private:
    std::string m_version;
};

} // namespace COLLADA
} // namespace QV

#endif
