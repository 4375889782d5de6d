// The built-in rules that follow the rule files: collection rules by shader class (an empty
// class is every class), then the evaluation rules in the order they are tried.
#include "softshader/simplify/xml_simshader.h"

namespace QV {
namespace SSHAD {

namespace {

// One row becomes one block of collection rules, opened and closed by add_default_rules.
struct Shader_rules {
    const char* shader_class;
    // Exactly one blank must stand between pairs, as a second one would produce a rule with two
    // empty names. Where a text runs over several literals, each but the last has to end in a
    // blank, or two pairs would join into one.
    const char* rules; // "parameter>destination" pairs, separated by blanks
};

// Shared by the two rows below, so a change here reaches both classes.
const char* const phong_rules =
    "ambientColor>ambient color>diffuse diffuse>diffuse_coeff specularColor>vimbra_specular "
    "transparency>transparency_color refractiveIndex>ior reflectivity>vimbra_reflectivity";

// Rows are handed over in this order, and a class may appear more than once, as the empty one
// does. The same parameter can mean different things by class: "diffuse" goes to diffuse_coeff for
// vimbra_lambert, where "color" holds the colour, but to diffuse in the last row.
const Shader_rules default_collection[] = {
    {"vimbra_phong", phong_rules},
    {"vimbra_phongE", phong_rules},
    {"vimbra_lambert", "ambientColor>ambient color>diffuse diffuse>diffuse_coeff "
                       "transparency>transparency_color refractiveIndex>ior "
                       "reflectivity>vimbra_reflectivity"},
    {"vimbra_anisotropic", "diffuse>diffuse_coeff"},
    {"vimbra_oceanshader", "diffuse>diffuse_coeff"},
    {"vimbra_file", "fileTextureName>texture"},
    {"vimbra_blinn", "ambientColor>ambient color>diffuse diffuse>diffuse_coeff "
                     "specularColor>vimbra_specular transparency>transparency_color "
                     "reflectivity>vimbra_reflectivity refractiveIndex>ior"},
    {"vimbra_place2dtex", "repeatUV[0]>repu repeatUV[1]>repv"},
    {"nubra_material", "shiny>shininess"},
    {"qvb_illum_phong", "exponent>shininess"},
    {"qvb_illum_ward", "glossy>specular shiny_u>shininess"},
    {"qvb_illum_ward_deriv", "glossy>specular shiny_u>shininess"},
    {"qvb_illum_blinn", "roughness>shininess"},
    {"qvb_illum_cooktorr", "roughness>shininess"},
    {"kelbo_BlinnIllumination", "roughness>shininess Ambient>ambient Diffuse>diffuse "
                                "Specular>specular SpecularLevel>sl"},
    {"kelbo_PhongIllumination", "Ambient>ambient Diffuse>diffuse Specular>specular SpecularLevel>sl"},
    {"dgs_material", "diffuse>diffuse specular>reflectivity_color"},
    {"dielectric_material", "col>transparency_color"},
    {"", "col1>diffuse diffuse_factor>diffuse_coeff specular_color>specular "
         "specular_factor>specular_factor"},
    {"qva_material", "diffuse>diffuse diffuse_weight>diffuse_coeff reflectivity>reflectivity "
                     "refl_color>qva_material_refl_color transparency>transparency "
                     "refr_color>qva_material_refr_color refr_ior>ior"},
    {"Illumination_architectural_comp",
     "diffuse>diffuse diffuse_weight>diffuse_coeff reflectivity>reflectivity "
     "refl_color>reflectivity_color transparency>transparency refr_ior>ior"},
    {"Illumination_architectural",
     "diffuse_refl>diffuse diffuse_refl_scalar>diffuse_coeff specular_refl_scalar>reflectivity "
     "specular_refl>reflectivity_color specular_trans_scalar>transparency material_ior>ior"},
    {"Illumination_lambert", "diffuse_color>diffuse diffuse_scalar>diffuse_coeff"},
    {"Illumination_phong", "diffuse_color>diffuse diffuse_scalar>diffuse_coeff "
                           "specular_color>specular specular_scalar>specular_scalar "
                           "specular_shininess>shininess"},
    {"Bsdf_lambert", "diffuse_color>diffuse diffuse_scalar>diffuse_coeff"},
    {"Bsdf_phong", "diffuse_color>diffuse diffuse_scalar>diffuse_coeff glossy_color>specular "
                   "glossy_scalar>specular_scalar glossy_shininess>shininess"},
    {"", "ambience>ambience ambient>ambient ambient_occlusion>ambient_occlusion diffuse>diffuse "
         "diffuse_color>diffuse diffuse_scalar>diffuse_coeff diffuse_coeff>diffuse_coeff "
         "specular>specular shininess>shininess transparency>transparency transp>transparency "
         "transparency_color>transparency_color reflectivity>reflectivity "
         "reflectivity_color>reflectivity_color reflect>reflectivity tex>texture texture>texture "
         "cubemap_texture>texture brdf>brdf color>diffuse ior>ior IOR>ior repu>repu repv>repv "
         "altu>altu altv>altv swap>swap minu>minu maxu>maxu minv>minv maxv>maxv u_torus>u_torus "
         "v_torus>v_torus method>method ambientColor>ambient color>diffuse fresnel_coeff>fresnel "
         "specularColor>specular transparency>transparency_color env_color1>env_color1 "
         "env_color2>env_color2 displace_factor>displace_factor decayRate>decay_rate "
         "decay>decay_rate decay_rate>decay_rate"},
};

// Each row is a result and the expression that yields it. Every operand is a destination of the
// collection table above, so a renamed destination must be changed in both tables. For
// qva_material, refl_color is gathered as qva_material_refl_color, and its product with
// reflectivity gives reflectivity_color. Position matters: diffuse*diffuse_coeff is tried before
// plain diffuse.
const char* const default_evaluation[][2] = {
    {"reflectivity_color", "vimbra_specular*vimbra_reflectivity"},
    {"specular", "vimbra_specular"},
    {"fresnel", "vimbra_reflectivity"},
    {"ambient", "ambience*ambient"},
    {"ambient", "ambient"},
    {"ambient_occlusion", "ambient_occlusion"},
    {"diffuse_coeff", "diffuse_coeff"},
    {"diffuse", "diffuse*diffuse_coeff"},
    {"diffuse", "diffuse"},
    {"specular", "specular*sl"},
    {"specular", "specular*specular_scalar"},
    {"specular", "specular"},
    {"shininess", "shininess"},
    {"transparency", "transparency"},
    {"transparency_color", "transparency_color"},
    {"transparency_color", "transparency"},
    {"reflectivity", "reflectivity"},
    {"reflectivity_color", "reflectivity_color"},
    {"texture", "texture"},
    {"brdf", "brdf"},
    {"ior", "ior"},
    {"repu", "repu"},
    {"repv", "repv"},
    {"altu", "altu"},
    {"altv", "altv"},
    {"swap", "swap"},
    {"minu", "minu"},
    {"maxu", "maxu"},
    {"minv", "minv"},
    {"maxv", "maxv"},
    {"u_torus", "u_torus"},
    {"v_torus", "v_torus"},
    {"method", "method"},
    {"env_color1", "env_color1"},
    {"env_color2", "env_color2"},
    {"displace_factor", "displace_factor"},
    {"decay_rate", "decay_rate"},
    {"fresnel", "fresnel"},
    {"specular", "specular*specular_factor"},
    {"reflectivity_color", "qva_material_refl_color*reflectivity"},
    {"transparency_color", "qva_material_refr_color*transparency"},
};

} // namespace

// Adds to the rules the object already holds, so rule files have to be read first if their rules
// are to come before these. Each class is opened, filled and closed in turn, and the evaluation
// rules follow outside any class.
void Xml_simshader::add_default_rules()
{
    for (const Shader_rules& row : default_collection) {
        start_shader(row.shader_class);
        std::string rules = row.rules;
        std::size_t at = 0;
        // For "glossy>specular shiny_u>shininess" the first blank is at 15, so the first pair is
        // characters 0 to 14 and the next search starts at 16. No blank follows, so the second
        // pair runs to the end at 33.
        while (at < rules.size()) {
            std::size_t end = rules.find(' ', at);
            // The last pair has no blank behind it and ends with the text.
            if (end == std::string::npos)
                end = rules.size();
            std::string pair = rules.substr(at, end - at);
            // A pair without the arrow would give its whole text as both names, because npos + 1
            // wraps to 0.
            std::size_t arrow = pair.find('>');
            // The two C strings belong to temporaries and are valid only until this call returns.
            start_collect(pair.substr(0, arrow).c_str(), pair.substr(arrow + 1).c_str());
            // Steps over the blank. After the last pair this is one past the length, which ends
            // the loop.
            at = end + 1;
        }
        // Closes this class before the next row opens another.
        end_shader();
    }
    for (const auto& rule : default_evaluation)
        start_eval(rule[0], rule[1]);
}

} // namespace SSHAD
} // namespace QV
