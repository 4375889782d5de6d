/*
 * Builds graph libraries for tests from shader descriptions written by hand, so no real Korvid
 * source is compiled. The fake compiler fills in those descriptions, and the two library functions
 * read them through its services and then add nodes, values and attachments. The compiler object
 * has to be made first, because its constructor starts the class generator and its destructor ends
 * it. One library is small but touches many kinds of types, names and links; the other is as long
 * as the caller asks and uses a single class.
 */
#include "shadergraph/model/testing/graph_fixture.h"
#include "shadergraph/model/graph_node_class_generator.h"

namespace QV {
namespace COMPILER {
namespace TESTING {

namespace {

Graph_type_ptr builtin(const char* name) { return Graph_type_table::builtins().find(name); }

Graph_parameter parameter(const char* type, const char* name)
{
    return Graph_parameter(builtin(type), name);
}

Korvid_parameter_info declared(const Graph_type_ptr& type, const std::string& name)
{
    Korvid_parameter_info info;
    // The type is dereferenced unchecked, so a name passed to the overload below must be one the
    // built-in table knows.
    info.type = to_itype(*type);
    info.name = name;
    return info;
}

Korvid_parameter_info declared(const char* type, const std::string& name) { return declared(builtin(type), name); }

} // namespace

Fake_source_compiler::Fake_source_compiler()
{
    auto mode = std::make_shared<Graph_type>();
    mode->kind = Graph_type_kind::Enum;
    mode->name = "Mode";
    mode_type = mode;
    auto light = std::make_shared<Graph_type>();
    light->kind = Graph_type_kind::Struct;
    light->name = "Light_desc";
    // The order of these fields is relied on: make_sample_library() reaches color, intensity and
    // weights as elements 0, 1 and 2.
    light->fields.push_back({"color", builtin("Color")});
    light->fields.push_back({"intensity", builtin("float")});
    light->fields.push_back({"weights", Graph_type_table::make_array(builtin("float"), 3)});
    light_type = light;
    // The generator's lists have to exist before a library asks for the intrinsic classes, so
    // their lifetime is tied to this object.
    Graph_node_class_generator::init();
}

Fake_source_compiler::~Fake_source_compiler()
{
    Graph_node_class_generator::exit();
}

std::string Fake_source_compiler::search(const std::string& kind, const std::string& name)
{
    // Only this one pair of kind and name is found, and the name comes back unchanged as the path;
    // any other request gets an empty text.
    return kind == "shader" && name == "shaders.kvd" ? name : std::string();
}

bool Fake_source_compiler::is_state_variable(const std::string& name) const
{
    // The sample library gives its "shade" node an input called "normal", which its class does not
    // declare; this answer is what marks such a name as a state variable.
    return name == "normal" || name == "position";
}

void Fake_source_compiler::compile_file(const std::string& path, Korvid_source_info& info)
{
    // Counted before any of the returns, so failed compiles and those answered from `sources` are
    // included.
    ++compile_count;
    // An entry under exactly this path takes precedence over the built-in shaders and replaces all
    // of info, whereas the code further down appends to it.
    auto text = sources.find(path);
    if (text != sources.end()) {
        info = text->second;
        return;
    }
    const std::string name = "shaders.kvd";
    // Accepts any path that ends in the name: "lib/shaders.kvd" has 15 characters and the name 11,
    // so the comparison starts at 4. The length test comes first because the subtraction would
    // wrap for a shorter path. No separator is required, so "myshaders.kvd" matches too.
    if (path.size() < name.size() || path.compare(path.size() - name.size(), name.size(), name) != 0) {
        info.errors.push_back(Korvid_message::unreadable_file(path));
        return;
    }
    info.user_types.push_back(to_itype(*mode_type));
    info.user_types.push_back(to_itype(*light_type));

    Korvid_shader_info lookup;
    lookup.name = "Texture_lookup";
    lookup.has_main = true;
    lookup.inputs.push_back(declared("texture2D", "tex"));
    lookup.inputs.push_back(declared("float2", "uv"));
    Korvid_parameter_info scale = declared("float", "scale");
    // The only input here with a literal default; the others leave has_default false.
    scale.has_default = true;
    scale.default_value.numbers = {1.0};
    lookup.inputs.push_back(scale);
    lookup.outputs.push_back(declared("Color", "result"));
    info.shaders.push_back(lookup);

    Korvid_shader_info mix;
    mix.name = "Mix";
    mix.has_main = true;
    mix.inputs.push_back(declared("Color", "a"));
    mix.inputs.push_back(declared("Color", "b"));
    mix.inputs.push_back(declared("float", "t"));
    mix.outputs.push_back(declared("Color", "result"));
    info.shaders.push_back(mix);

    Korvid_shader_info every;
    every.name = "Everything";
    every.has_main = true;
    const char* simple[] = {"bool", "int", "half", "float", "double", "float3", "bool3", "int2", "half4",
                            "double2", "float3x3", "double2x2", "Color", "Color3", "texture1D", "texture2D", "texture3D",
                            "textureCUBE", "Bsdf",
                            "String", "Spectrum", "Shader"};
    // Each input is named after its type, "float3" giving "v_float3", and make_sample_library()
    // finds inputs by these names. A type renamed in the list needs the same change there.
    for (const char* type : simple)
        every.inputs.push_back(declared(type, std::string("v_") + type));
    // The enum, the struct and the arrays are not in the built-in table by name, so they are
    // declared from their type objects.
    every.inputs.push_back(declared(mode_type, "v_mode"));
    every.inputs.push_back(declared(light_type, "v_light"));
    every.inputs.push_back(declared(Graph_type_table::make_array(builtin("float"), 4), "v_sized"));
    every.inputs.push_back(declared(Graph_type_table::make_array(builtin("float3"), -1), "v_dynamic"));
    every.inputs.push_back(declared(Graph_type_table::make_array(light_type, 2), "v_lights"));
    every.outputs.push_back(declared("Color", "result"));
    // A struct output lets a link start at a member, as "light_out.intensity" does in the sample
    // library.
    every.outputs.push_back(declared(light_type, "light_out"));
    info.shaders.push_back(every);

    Korvid_shader_info bsdf;
    bsdf.name = "Bsdf_lambert";
    bsdf.kind = Korvid_shader_info::Bsdf;
    bsdf.has_main = true;
    bsdf.inputs.push_back(declared("Color", "diffuse"));
    bsdf.outputs.push_back(declared("Bsdf", "result"));
    info.shaders.push_back(bsdf);
}

void Fake_source_compiler::intrinsic_shaders(Korvid_source_info& info)
{
    ++intrinsic_count;
    // With the counter, this lets a test check how often the intrinsic shaders were asked for and
    // on which thread the last request ran.
    intrinsic_thread = std::this_thread::get_id();
    Korvid_shader_info add;
    add.name = "Math_float_add";
    add.has_main = true;
    add.inputs.push_back(declared("float", "a"));
    add.inputs.push_back(declared("float", "b"));
    add.outputs.push_back(declared("float", "result"));
    info.shaders.push_back(add);
}

std::unique_ptr<Graph_library> make_sample_library(Fake_source_compiler& compiler)
{
    auto library = std::make_unique<Graph_library>(compiler.services());
    std::vector<Korvid_error> errors;
    // The classes looked up below come from this read, so it must run first. The errors are not
    // examined; an entry for this path in `sources` would have to declare the same four shaders.
    library->read_korvid("shaders.kvd", errors);
    library->add_intrinsics();
    Graph_node_class* mix = library->lookup_class("Mix");
    Graph_node_class* lookup = library->lookup_class("Texture_lookup");
    Graph_node_class* every = library->lookup_class("Everything");
    Graph_node_class* bsdf = library->lookup_class("Bsdf_lambert");

    // A packaged graph: two inputs mixed by one inner node, its result the class output.
    auto blend = std::make_unique<Ambrel_node_class>("Blend", false);
    Graph_parameter first = parameter("Color", "first");
    // Quotation marks, angle brackets and ampersands are characters an attribute must escape, so
    // these names exercise escaping on the way out and back.
    first.set_external_name("First <colour> & \"more\"");
    first.set_display_name("First & best");
    blend->inputs().append(first);
    Graph_parameter amount = parameter("float", "amount");
    Graph_value half;
    // The float is widened to double and so differs from the double 0.1; it is about 0.100000001.
    // Text made for a float can still be the short "0.1", which a double literal here would not
    // put to the test.
    half.numbers = {0.1f};
    amount.set_value(half);
    blend->inputs().append(amount);
    blend->outputs().append(parameter("Color", "out"));
    blend->outputs().append(parameter("Color", "passed"));
    // The second output, "passed", is fed straight from the class input "first" with no node in
    // between.
    blend->outputs()[1].add_attachment("", nullptr, "first", false);
    Graph_node* inner = blend->add_node(std::make_unique<Graph_node>(mix, "inner_mix"));
    // A null node stands for the enclosing graph itself, so the graph's input list is handed over
    // to supply the source parameters "first" and "amount".
    inner->set_input_attachment("a", nullptr, "first", false, &blend->inputs());
    inner->set_input_attachment("t", nullptr, "amount", false, &blend->inputs());
    // The link between the inner result and the class output is entered at both ends by hand: here
    // on the node's output, and next on the output "out" with the inner node as its source.
    inner->outputs()[0].add_attachment("", nullptr, "out", false);
    blend->outputs()[0].add_attachment("", inner, "result", false);
    // The library takes the class over and `blend` is empty afterwards, so later code uses the
    // returned pointer. This must precede "Tint", whose inner node is made from the class.
    Graph_node_class* blend_class = library->add_class(std::move(blend));

    // A graph-flag class that uses the packaged graph inside.
    auto tint = std::make_unique<Ambrel_node_class>("Tint", true);
    tint->inputs().append(Graph_parameter(Graph_type_table::make_array(builtin("float"), -1), "weights"));
    Graph_node* inner_blend = tint->add_node(std::make_unique<Graph_node>(blend_class, "inner_blend"));
    (void)inner_blend;
    library->add_class(std::move(tint));

    Graph_node* tex = library->add_node(std::make_unique<Graph_node>(lookup, "tex1"));
    Graph_value path;
    path.text = "textures/a \"quoted\" <&> name.png";
    tex->inputs().find("tex")->set_value(path);
    Graph_value uv;
    uv.numbers = {0.25, 1e-7f};
    tex->inputs().find("uv")->set_value(uv);
    // This text is markup already, with its ampersand escaped, unlike the texture path above,
    // which is plain text.
    tex->gui_data = "<gui_data x=\"10\" y=\"20\">\n<collapsed state=\"a&amp;b\">\n</collapsed>\n</gui_data>\n";

    Graph_node* all = library->add_node(std::make_unique<Graph_node>(every, "all"));
    for (Graph_parameter& input : all->inputs()) {
        Graph_value value = make_zero_value(*input.get_type());
        // Only numbers held directly by the value are filled; struct fields and array elements
        // keep their zeros until set below. The element kind picks the pattern: a bool3 gets 0, 1,
        // 0, an int2 gets -7, -6, and a double2 gets pi and pi plus 1. The float case multiplies
        // in float before widening, so each number is one a float can hold.
        for (size_t i = 0; i < value.numbers.size(); ++i)
            value.numbers[i] = input.get_type()->element_kind == Graph_type_kind::Bool ? double(i % 2)
                               : input.get_type()->element_kind == Graph_type_kind::Int ? -7.0 + double(i)
                               : input.get_type()->element_kind == Graph_type_kind::Double ? 3.141592653589793 + double(i)
                                                                                            : static_cast<double>(0.1f * float(i + 1));
        input.set_value(value);
    }
    // The smallest 32-bit int, written as a subtraction because 2147483648 alone does not fit an
    // int.
    all->inputs().find("v_int")->value_for_edit().numbers = {-2147483647 - 1};
    all->inputs().find("v_String")->value_for_edit().text = "say \"hi\" & <bye>";
    all->inputs().find("v_texture2D")->value_for_edit().text = "wood.png";
    all->inputs().find("v_texture1D")->value_for_edit().text = "ramp \"1d\".dds";
    all->inputs().find("v_texture3D")->value_for_edit().text = "volume <3d>.dds";
    all->inputs().find("v_textureCUBE")->value_for_edit().text = "sky & sea.dds";
    all->inputs().find("v_mode")->value_for_edit().numbers = {2};
    Graph_value& light = all->inputs().find("v_light")->value_for_edit();
    // Elements follow the field order of Light_desc: four color components, then the intensity,
    // then the second of three weights.
    light.elements[0].numbers = {1, 0.5, 0.25, 1};
    light.elements[1].numbers = {1.0e30f};
    light.elements[2].elements[1].numbers = {2};
    Graph_value& dynamic = all->inputs().find("v_dynamic")->value_for_edit();
    // The zero value of a dynamic array has no elements, so they are appended rather than indexed;
    // this adds (0, 0.5, -1.5), (1, 0.5, -1.5) and (2, 0.5, -1.5).
    for (int i = 0; i < 3; ++i) {
        Graph_value element;
        element.numbers = {double(i), 0.5, -1.5};
        dynamic.elements.push_back(element);
    }
    // The second light's intensity, which leaves the first light all zero and makes a mix-up of
    // the two elements visible.
    all->inputs().find("v_lights")->value_for_edit().elements[1].elements[1].numbers = {7};
    all->inputs().find("v_Shader")->set_ignore_value(true);
    all->inputs().find("v_float")->set_display_name("Float <value>");
    all->inputs().find("v_float")->set_external_name("outside_float");
    // An annotation of every simple kind plus an array member.
    auto range = std::make_shared<Graph_type>();
    range->kind = Graph_type_kind::Struct;
    range->name = "range";
    range->fields.push_back({"low", builtin("float")});
    range->fields.push_back({"high", builtin("double")});
    range->fields.push_back({"label", builtin("String")});
    range->fields.push_back({"steps", Graph_type_table::make_array(builtin("int"), 2)});
    range->fields.push_back({"tint", builtin("Color3")});
    Graph_annotation annotation;
    annotation.type = range;
    // The zero value creates one element per field and both entries of "steps", which the indexed
    // assignments below depend on. A field added to or moved in `range` shifts those indices.
    annotation.value = make_zero_value(*range);
    annotation.value.elements[0].numbers = {-1};
    annotation.value.elements[1].numbers = {0.1};
    annotation.value.elements[2].text = "a & b";
    annotation.value.elements[3].elements[0].numbers = {4};
    annotation.value.elements[3].elements[1].numbers = {8};
    annotation.value.elements[4].numbers = {1, 1, 0};
    all->inputs().find("v_float")->annotations().push_back(annotation);

    Graph_node* mixer = library->add_node(std::make_unique<Graph_node>(mix, "mixer"));
    mixer->set_input_attachment("a", tex, "result", false);
    mixer->set_input_attachment("b.r", all, "v_light_unused", false);   // refused: no such output
    // Links one component of the input "b" to a float member of a struct output, so both ends are
    // scalars; the next link likewise takes a single component of a Color for the float "t".
    mixer->set_input_attachment("b.g", all, "light_out.intensity", true);
    mixer->set_input_attachment("t", all, "result.a", false);

    Graph_node* shade = library->add_node(std::make_unique<Graph_node>(bsdf, "shade"));
    shade->set_input_attachment("diffuse", mixer, "result", false);
    // A state-variable input the class does not declare.
    shade->inputs().append(parameter("float3", "normal"));

    Graph_node* tinted = library->add_node(std::make_unique<Graph_node>(library->lookup_class("Tint"), "tinted"));
    Graph_value weights;
    for (int i = 0; i < 2; ++i) {
        Graph_value element;
        // Gives the dynamic array two elements, 0.5 and 1.
        element.numbers = {0.5 * (i + 1)};
        weights.elements.push_back(element);
    }
    tinted->inputs().find("weights")->set_value(weights);
    Graph_node* blended = library->add_node(std::make_unique<Graph_node>(blend_class, "blended"));
    blended->set_input_attachment("first", tex, "result", false);
    library->render_data = "<render_data camera=\"persp\">\n</render_data>\n";
    return library;
}

// Makes count nodes of the class Mix, named "mix0" upward, in chains of up to ten. A count of zero
// or less gives a library without nodes, and the division by count is never reached.
std::unique_ptr<Graph_library> make_chain_library(Fake_source_compiler& compiler, int count)
{
    auto library = std::make_unique<Graph_library>(compiler.services());
    std::vector<Korvid_error> errors;
    library->read_korvid("shaders.kvd", errors);
    Graph_node_class* mix = library->lookup_class("Mix");
    Graph_node* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        Graph_node* node = library->add_node(std::make_unique<Graph_node>(mix, "mix" + std::to_string(i)));
        Graph_value value;
        // The second component cycles through 0, 0.25, 0.5 and 0.75, so neighbouring nodes differ;
        // node 6 gets 0.5.
        value.numbers = {0.5, 0.25 * (i % 4), 1, 1};
        node->inputs().find("b")->set_value(value);
        Graph_value t;
        // Divided as floats and only then widened, so the number is exactly a float's. It rises
        // from 0 and node 1 of 4 gets 0.25.
        t.numbers = {double(float(i) / float(count))};
        node->inputs().find("t")->set_value(t);
        // Chains of ten keep the walk that orders nodes busy but shallow.
        if (previous && i % 10)
            node->set_input_attachment("a", previous, "result", false);
        // Moves on even where no link was made: node 10 stays unattached and starts a new chain,
        // and node 11 attaches to it.
        previous = node;
    }
    return library;
}

} // namespace TESTING
} // namespace COMPILER
} // namespace QV
