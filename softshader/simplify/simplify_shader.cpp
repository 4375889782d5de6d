/*
 * Turns a shader function into a flat record of surface values, and stores, reads, prints and
 * compares that record. The building constructor sets defaults, lets Shader_collect walk the
 * shader, overwrites the fields for which a rule yields a value, then runs fixed derivations whose
 * order matters. Small visitor structs hold the work for each field type, and one field list
 * drives them all. A new field therefore needs a member, a default and an entry in that list, and
 * a changed stored size. Equality compares the serialized bytes, so it follows the same list.
 */
#include "softshader/simplify/simplify_shader.h"

#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "scene/element/function.h"
#include "softshader/simplify/shader_collect.h"

#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>

namespace QV {
namespace SSHAD {

namespace {

// The nearest float lies slightly above a third, yet 3.0f times it rounds to exactly 1.0f, so the
// mean of a white colour is 1.
const float ONE_THIRD = 0.33333334f;

// Every stored field in the order of the stored form, each with the name that is also its
// result name and its printed label. One list serves storing, reading, printing, comparing
// and filling from the rules.
template <class Record, class Visitor> void for_each_field(Record& r, Visitor& v)
{
    // The list fixes the byte layout: 8 colours of 16 bytes, 16 floats, 2 ints and 2 tags of 4,
    // and 6 flags of 1 give 128 + 64 + 8 + 8 + 6 = 214, the STORED_SIZE. Swapping two fields of
    // one type keeps that size but makes stored records read back wrongly.
    v("ambience", r.ambience);
    v("ambient", r.ambient);
    v("ambient_occlusion", r.ambient_occlusion);
    v("diffuse", r.diffuse);
    v("diffuse_coeff", r.diffuse_coeff);
    v("specular", r.specular);
    v("shininess", r.shininess);
    v("transparency", r.transparency);
    v("transparency_color", r.transparency_color);
    v("reflectivity", r.reflectivity);
    v("reflectivity_color", r.reflectivity_color);
    v("texture", r.texture);
    v("brdf", r.brdf);
    v("ior", r.ior);
    v("repu", r.repu);
    v("repv", r.repv);
    v("altu", r.altu);
    v("altv", r.altv);
    v("swap", r.swap);
    v("minu", r.minu);
    v("maxu", r.maxu);
    v("minv", r.minv);
    v("maxv", r.maxv);
    v("u_torus", r.u_torus);
    v("v_torus", r.v_torus);
    v("method", r.method);
    v("env_color1", r.env_color1);
    v("env_color2", r.env_color2);
    v("env_gamma", r.env_gamma);
    v("env_brightness", r.env_brightness);
    v("displace_factor", r.displace_factor);
    v("decay_rate", r.decay_rate);
    v("fresnel", r.fresnel);
    v("is_transparent", r.is_transparent);
}

// A visitor needs its own overload for each field type. Without the bool one, a flag would
// silently promote to int and take four bytes instead of one.
struct Writer {
    SERIAL::Serializer* s;
    void operator()(const char*, const qv::math::Color& c)
    {
        s->write(c.r);
        s->write(c.g);
        s->write(c.b);
        s->write(c.a);
    }
    void operator()(const char*, float f) { s->write(f); }
    void operator()(const char*, int i) { s->write(static_cast<std::int32_t>(i)); }
    void operator()(const char*, bool b) { s->write(b); }
    void operator()(const char*, DB::Tag t) { s->write(static_cast<std::uint32_t>(t.get_uint())); }
};

struct Reader {
    SERIAL::Deserializer* d;
    void operator()(const char*, qv::math::Color& c)
    {
        d->read(&c.r);
        d->read(&c.g);
        d->read(&c.b);
        d->read(&c.a);
    }
    void operator()(const char*, float& f) { d->read(&f); }
    void operator()(const char*, int& i)
    {
        std::int32_t v = 0;
        d->read(&v);
        i = v;
    }
    void operator()(const char*, bool& b)
    {
        std::uint8_t v = 0;
        d->read(&v);
        // Reading a byte and testing it keeps a stored value other than 0 or 1 from landing
        // directly in a bool.
        b = v != 0;
    }
    void operator()(const char*, DB::Tag& t)
    {
        std::uint32_t v = 0;
        d->read(&v);
        t = DB::Tag(v);
    }
};

// Fills the fields from the rules; `is_transparent` is no result and stays.
struct Collector {
    // Results of get_value are ignored on purpose: a failed query leaves its target unchanged, so
    // the default set beforehand survives.
    const Shader_collect* collect;
    void operator()(const char* name, qv::math::Color& c) { collect->get_value(name, &c); }
    void operator()(const char* name, float& f) { collect->get_value(name, &f); }
    void operator()(const char* name, int& i) { collect->get_value(name, &i); }
    void operator()(const char* name, bool& b)
    {
        if (std::strcmp(name, "is_transparent") != 0)
            collect->get_value(name, &b);
    }
    void operator()(const char* name, DB::Tag& t) { collect->get_value(name, &t); }
};

const char* element_name(DB::Transaction* transaction, DB::Tag tag, const char* zero)
{
    if (!tag.is_valid())
        return zero;
    const char* name = transaction ? transaction->tag_to_name(tag) : nullptr;
    return name ? name : "<noname>";
}

struct Printer {
    std::ostringstream& os;
    DB::Transaction* transaction;
    void operator()(const char* name, const qv::math::Color& c)
    {
        os << name << " (" << c.r << "," << c.g << "," << c.b << "," << c.a << ")\n";
    }
    void operator()(const char* name, float f) { os << name << " " << f << "\n"; }
    void operator()(const char* name, int i) { os << name << " " << i << "\n"; }
    void operator()(const char* name, bool b) { os << name << " " << (b ? "true" : "false") << "\n"; }
    void operator()(const char* name, DB::Tag t)
    {
        os << name << " " << element_name(transaction, t, "INVALID") << " tag(" << t.get_uint()
           << ")\n";
    }
};

template <class T> T from_bits(const void* p)
{
    // The copy avoids alignment and aliasing trouble with raw attribute bytes. The caller must
    // make sure that sizeof(T) bytes are readable at p.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Transparency and reflectivity follow the same rule: an amount without colour becomes a
// grey colour of that amount, a colour without amount gives the amount of its mean.
bool derive_amount(float& amount, qv::math::Color& color)
{
    // The result tells whether something was filled in. Amount 0 with colour (0.2, 0.4, 0.6) gives
    // amount 0.4; amount 0.5 with black gives (0.5, 0.5, 0.5, 1). When both are set, or both are
    // zero, nothing changes. Alpha is not tested, because the default black already has alpha 1.
    if (amount == 0.0f) {
        if (color.r != 0.0f || color.g != 0.0f || color.b != 0.0f) {
            amount = (color.r + color.g + color.b) * ONE_THIRD;
            return true;
        }
        return false;
    }
    if (color.r == 0.0f && color.g == 0.0f && color.b == 0.0f && amount > 0.0f) {
        color = qv::math::Color(amount, amount, amount, 1.0f);
        return true;
    }
    return false;
}

bool is_marker(const qv::math::Color& c)
{
    // Exact comparison works because -1 has an exact float form and the default is stored
    // unmodified. A rule that yields this very colour counts as no colour.
    return c.r == -1.0f && c.g == -1.0f && c.b == -1.0f && c.a == -1.0f;
}

// The declaration name of a function element; false when `shader` is no function element or
// its declaration cannot be read.
bool declaration_name(DB::Transaction* transaction, DB::Tag shader, std::string* name)
{
    if (!transaction || !shader.is_valid() ||
        transaction->get_class_id(shader) != FUNCTION::Function::CLASS_ID)
        return false;
    DB::Access<FUNCTION::Function> function(shader, transaction);
    if (!function.get_ptr())
        return false;
    // The class of each element is checked before it is opened under that type, first for the
    // function and then for its declaration. On failure the caller's string keeps its content.
    DB::Tag declaration = function->get_decl();
    if (!declaration.is_valid() ||
        transaction->get_class_id(declaration) != FUNCDECL::Function_decl::CLASS_ID)
        return false;
    DB::Access<FUNCDECL::Function_decl> decl(declaration, transaction);
    if (!decl.get_ptr())
        return false;
    *name = decl->get_name();
    return true;
}

} // namespace

// Both constructors rely on this, as the members have no initializers of their own; a field left
// out here would start indeterminate.
void Simplify_shader::reset_to_defaults()
{
    ambience = qv::math::Color(0.3f, 0.3f, 0.3f, 1.0f);
    ambient = qv::math::Color(0, 0, 0, 1);
    ambient_occlusion = 0;
    // Black is a possible rule result, so absence needs a value outside the normal colour range. A
    // default-constructed record keeps it.
    diffuse = qv::math::Color(-1, -1, -1, -1);
    diffuse_coeff = 1;
    specular = qv::math::Color(0, 0, 0, 1);
    shininess = 30;
    transparency = 0;
    transparency_color = qv::math::Color(0, 0, 0, 1);
    reflectivity = 0;
    reflectivity_color = qv::math::Color(0, 0, 0, 1);
    texture = DB::Tag();
    brdf = DB::Tag();
    ior = 1;
    repu = 1;
    repv = 1;
    altu = false;
    altv = false;
    swap = false;
    minu = 0;
    maxu = 1;
    minv = 0;
    maxv = 1;
    u_torus = false;
    v_torus = false;
    method = 6;
    env_color1 = qv::math::Color(0, 0, 0, 0);
    env_color2 = qv::math::Color(0, 0, 0, 0);
    env_gamma = 1;
    env_brightness = 1;
    displace_factor = 1;
    decay_rate = 0;
    fresnel = 1;
    is_transparent = false;
}

Simplify_shader::Simplify_shader(const IRule_evaluator* evaluator, DB::Transaction* transaction,
                                 DB::Tag shader, const ATTR::Attribute_set& inputs)
{
    reset_to_defaults();
    Shader_collect collect(evaluator);
    collect.walk_shader(transaction, shader, &inputs);
    Collector fill{&collect};
    for_each_field(*this, fill);
    // This is only a starting value: the derivation below can raise the flag, and the COLLADA
    // check can set or clear it.
    is_transparent = collect.is_transparent();

    if (derive_amount(transparency, transparency_color))
        is_transparent = true;
    // The COLLADA check has to follow derive_amount. In mode 1 with value 0 and a white colour it
    // leaves amount 1 beside a black colour, which derive_amount would turn into white and flag as
    // transparent.
    std::string declaration;
    if (declaration_name(transaction, shader, &declaration) &&
        declaration.find("collada") != std::string::npos)
        check_collada_transparency_mode(shader, transaction);
    derive_amount(reflectivity, reflectivity_color);

    const float c = diffuse_coeff;
    if (texture.is_valid()) {
        // With a texture, a missing colour counts as white: weight 0.5 gives (0.5, 0.5, 0.5, 1). A
        // given colour is scaled in its three channels and keeps its alpha.
        if (is_marker(diffuse))
            diffuse = qv::math::Color(c, c, c, 1.0f);
        else
            diffuse = qv::math::Color(diffuse.r * c, diffuse.g * c, diffuse.b * c, diffuse.a);
    } else if (is_marker(diffuse)) {
        diffuse = qv::math::Color(0.7f, 0.7f, 0.7f, 1.0f);
    }
    diffuse_coeff = 1;

    if (ior < 1.0f) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_SIMS, LOG::ILogger::PLUG, 17,
                                  "invalid IOR input of %f for shader '%s', setting to 1.0 !",
                                  double(ior), element_name(transaction, shader, "<invalid>"));
        ior = 1;
    }
    print_simplify_shader(transaction, shader);
}

void Simplify_shader::check_collada_transparency_mode(DB::Tag shader, DB::Transaction* transaction)
{
    std::string declaration;
    if (!declaration_name(transaction, shader, &declaration))
        return;
    // No null test is needed here, since declaration_name has just opened the same element
    // successfully. The method does not look for "collada" in the name; the constructor does that.
    DB::Access<FUNCTION::Function> function(shader, transaction);
    // A mode that is not supplied stays -1 and ends in the last branch below, provided another of
    // the three parameters was found.
    int mode = -1;
    float value = 1;
    qv::math::Color color(0, 0, 0, 1);
    bool given = false;
    // An argument of another type, or one without a value, is passed over: only values of
    // the expected type are read, and only as far as one value reaches.
    for (const auto& entry : function->get_input().get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        const char* name = attribute ? attribute->get_name() : nullptr;
        const char* data = attribute ? attribute->get_values(0) : nullptr;
        if (!name || !data || attribute->get_arraysize() != 1)
            continue;
        const ATTR::Type_code code = attribute->get_type_code();
        if (std::strcmp(name, "transparent_mode") == 0 && code == ATTR::TYPE_INT32) {
            mode = from_bits<std::int32_t>(data);
            given = true;
        } else if (std::strcmp(name, "transparency_value") == 0 && code == ATTR::TYPE_SCALAR) {
            value = from_bits<float>(data);
            given = true;
        } else if (std::strcmp(name, "transparent_color") == 0 && code == ATTR::TYPE_COLOR) {
            float rgba[4];
            std::memcpy(rgba, data, sizeof rgba);
            color = qv::math::Color(rgba[0], rgba[1], rgba[2], rgba[3]);
            given = true;
        }
    }
    // With none of the three parameters present, the values derived from the rules stay in force.
    if (!given)
        return;
    is_transparent = true;
    if (mode == 0) {
        // Value 0.8 and alpha 0.5 give t = 1 - 0.4 = 0.6, used as amount and as grey. Value and
        // alpha both 1 give t = 0, an opaque surface, so the flag is cleared again.
        const float t = 1.0f - value * color.a;
        transparency = t;
        transparency_color = qv::math::Color(t, t, t, 1.0f);
        if (value == 1.0f && color.a == 1.0f)
            is_transparent = false;
    } else if (mode == 1) {
        const float m = (color.r + color.g + color.b) * ONE_THIRD;
        // Colour (0.2, 0.4, 0.6) with value 0.5 has mean 0.4 and becomes (0.1, 0.2, 0.3) with
        // alpha 0.2.
        transparency_color = qv::math::Color(value * color.r, value * color.g, value * color.b, value * m);
        transparency = m;
        if (value == 0.0f || (color.r == 0.0f && color.g == 0.0f && color.b == 0.0f))
            is_transparent = false;
    } else {
        // Any other mode makes the surface opaque and discards what the rules or derive_amount had
        // set.
        transparency = 0;
        transparency_color = qv::math::Color(0, 0, 0, 0);
        is_transparent = false;
    }
}

void Simplify_shader::serialize(SERIAL::Serializer* serializer) const
{
    Writer writer{serializer};
    for_each_field(*this, writer);
}

void Simplify_shader::deserialize(SERIAL::Deserializer* deserializer)
{
    // Fields go into a temporary first, and validity is checked once after the last one, so a
    // truncated stream cannot leave a mixture of old and new values.
    Simplify_shader read;
    Reader reader{deserializer};
    for_each_field(read, reader);
    if (deserializer->is_valid())
        *this = read;
}

std::string Simplify_shader::to_text(DB::Transaction* transaction, DB::Tag shader) const
{
    std::ostringstream os;
    // A new stream takes the global locale, which could print a decimal comma; the classic locale
    // keeps the text the same everywhere.
    os.imbue(std::locale::classic());
    os << "---------simplified shader " << element_name(transaction, shader, "INVALID") << " tag("
       << shader.get_uint() << ")---------\n";
    Printer printer{os, transaction};
    for_each_field(*this, printer);
    return os.str();
}

void Simplify_shader::print_simplify_shader(DB::Transaction* transaction, DB::Tag shader) const
{
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_SIMS, LOG::ILogger::PLUG, "%s",
                             to_text(transaction, shader).c_str());
}

bool Simplify_shader::operator==(const Simplify_shader& other) const
{
    // Compared through the stored form, so every field and only the fields count, and
    // floats by their bits.
    SERIAL::Buffer_serializer a, b;
    // As a consequence 0.0f and -0.0f differ, while two NaNs with the same bits are equal.
    serialize(&a);
    other.serialize(&b);
    return a.get_buffer_size() == b.get_buffer_size() &&
           std::memcmp(a.get_buffer(), b.get_buffer(), a.get_buffer_size()) == 0;
}

} // namespace SSHAD
} // namespace QV
