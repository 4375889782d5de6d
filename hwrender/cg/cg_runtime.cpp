/*
 * Puts the Cg runtime's C API on top of OpenGL: effect text becomes trees of parameters,
 * techniques and passes, and the programs a pass names are translated to GLSL, linked and fed with
 * values. Creating an effect builds the trees and, unless the context is lazy, calls translate(),
 * which also makes the program's parameters and connects them to the effect's. link_pass() then
 * compiles, links and records a slot per uniform; cgSetPassState() applies states and uploads
 * through those slots, following source links to the parameter that drives each. Value versions
 * and a process-wide connection counter let repeated pass sets skip work. States are to be
 * registered before an effect is created, and a pass set before it is updated or reset. Handles
 * are checked against locked registries; the trees themselves have no lock.
 */
#include "hwrender/cg/cg_runtime.h"

#include "hwrender/cg/cg_interfaces.h"
#include "hwrender/cg/cg_runtime_imp.h"
#include "opengl/ext/ogl_ext.h"

#include <GL/glx.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

using QV::CGRT::Fx_source;
using QV::CGRT::Stage;

namespace {

// Every change of a connection or of an array's length advances it, so that a pass set can
// tell that nothing changed without walking the interfaces.
std::atomic<unsigned long>& connection_changes()
{
    // One counter serves the whole process, so a change in one context makes effects of other
    // contexts compare their interface keys once more. That costs a comparison, not a compilation:
    // refresh_interfaces() recompiles when the key itself differs.
    static std::atomic<unsigned long> count{1};
    return count;
}

// ---------------------------------------------------------------- handles and the handler

// The registries outlive every static of the program: a rendering context kept in a static
// may release its effects after the other statics have gone.
std::mutex& registry_lock()
{
    // Guards contexts() and effects() as sets. It does not guard what the handles in them point
    // to, so it is held just for a lookup, an insertion, an erasure or the walk of
    // live_parameter().
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Live contexts by handle; callers hold registry_lock(). A handle is looked up by its pointer
// value without being read, so one that was already destroyed can still be tested.
std::set<Cg_rt_context*>& contexts()
{
    static std::set<Cg_rt_context*>* all = new std::set<Cg_rt_context*>;
    return *all;
}

// Held while the handler runs, so that once a new handler is set no call of the old one, with
// its old data, is still under way on another thread.
struct Handler {
    // Recursive, because a handler may itself call into the runtime and raise another error on the
    // same thread; a plain mutex would deadlock there.
    std::recursive_mutex lock;
    CGerrorHandlerFunc function = nullptr;
    void* data = nullptr;
};

// Made on first use and not destroyed, like the registries, since an error may still be raised
// while statics are being torn down.
Handler& handler()
{
    static Handler* h = new Handler;
    return *h;
}

// One per thread: cgGetError() on another thread does not see it. A second error raised before the
// first is read replaces it.
thread_local CGerror t_last_error = CG_NO_ERROR;

// The error is stored before the handler is called, so the handler can already read it with
// cgGetError(). The context is null when the failing handle could not name one.
void raise(CGcontext context, CGerror error)
{
    t_last_error = error;
    std::lock_guard<std::recursive_mutex> guard(handler().lock);
    if (handler().function)
        handler().function(context, error, handler().data);
}

// What the runtime knows of a built-in type. shape() sizes a parameter's value as rows times
// columns: float3 gives 3 floats, float4x4 gives 16, a sampler none.
struct Type_row {
    CGtype type;
    const char* word;
    // The component type that cgGetParameterBaseType() answers, also for an array of this type.
    CGtype base;
    CGparameterclass cls;
    // A vector is a single row, so float3 is 1 by 3. Zero marks a type without numbers of its own;
    // the first loop of type_of_word() skips such rows, so that words like "struct" or "array" are
    // not taken for value types.
    int rows;
    int columns;
};

// Both lookups take the first row that matches. half has CG_FLOAT as its base and is stored as a
// float like the rest; wider words such as "half3" have no row and are mapped to the float type of
// the same size by type_of_word().
const Type_row k_types[] = {
    {CG_FLOAT, "float", CG_FLOAT, CG_PARAMETERCLASS_SCALAR, 1, 1},
    {CG_FLOAT1, "float1", CG_FLOAT, CG_PARAMETERCLASS_VECTOR, 1, 1},
    {CG_FLOAT2, "float2", CG_FLOAT, CG_PARAMETERCLASS_VECTOR, 1, 2},
    {CG_FLOAT3, "float3", CG_FLOAT, CG_PARAMETERCLASS_VECTOR, 1, 3},
    {CG_FLOAT4, "float4", CG_FLOAT, CG_PARAMETERCLASS_VECTOR, 1, 4},
    {CG_FLOAT2x2, "float2x2", CG_FLOAT, CG_PARAMETERCLASS_MATRIX, 2, 2},
    {CG_FLOAT3x3, "float3x3", CG_FLOAT, CG_PARAMETERCLASS_MATRIX, 3, 3},
    {CG_FLOAT4x4, "float4x4", CG_FLOAT, CG_PARAMETERCLASS_MATRIX, 4, 4},
    {CG_HALF, "half", CG_FLOAT, CG_PARAMETERCLASS_SCALAR, 1, 1},
    {CG_INT, "int", CG_INT, CG_PARAMETERCLASS_SCALAR, 1, 1},
    {CG_INT2, "int2", CG_INT, CG_PARAMETERCLASS_VECTOR, 1, 2},
    {CG_INT3, "int3", CG_INT, CG_PARAMETERCLASS_VECTOR, 1, 3},
    {CG_INT4, "int4", CG_INT, CG_PARAMETERCLASS_VECTOR, 1, 4},
    {CG_BOOL, "bool", CG_BOOL, CG_PARAMETERCLASS_SCALAR, 1, 1},
    {CG_BOOL2, "bool2", CG_BOOL, CG_PARAMETERCLASS_VECTOR, 1, 2},
    {CG_BOOL3, "bool3", CG_BOOL, CG_PARAMETERCLASS_VECTOR, 1, 3},
    {CG_BOOL4, "bool4", CG_BOOL, CG_PARAMETERCLASS_VECTOR, 1, 4},
    {CG_SAMPLER1D, "sampler1D", CG_SAMPLER1D, CG_PARAMETERCLASS_SAMPLER, 0, 0},
    {CG_SAMPLER2D, "sampler2D", CG_SAMPLER2D, CG_PARAMETERCLASS_SAMPLER, 0, 0},
    {CG_SAMPLER3D, "sampler3D", CG_SAMPLER3D, CG_PARAMETERCLASS_SAMPLER, 0, 0},
    {CG_SAMPLERRECT, "samplerRECT", CG_SAMPLERRECT, CG_PARAMETERCLASS_SAMPLER, 0, 0},
    {CG_SAMPLERCUBE, "samplerCUBE", CG_SAMPLERCUBE, CG_PARAMETERCLASS_SAMPLER, 0, 0},
    {CG_USAMPLERRECT, "usamplerRECT", CG_USAMPLERRECT, CG_PARAMETERCLASS_SAMPLER, 0, 0},
    {CG_STRING, "string", CG_STRING, CG_PARAMETERCLASS_OBJECT, 0, 0},
    {CG_TEXTURE, "texture", CG_TEXTURE, CG_PARAMETERCLASS_OBJECT, 0, 0},
    {CG_PROGRAM_TYPE, "program", CG_PROGRAM_TYPE, CG_PARAMETERCLASS_OBJECT, 0, 0},
    {CG_STRUCT, "struct", CG_STRUCT, CG_PARAMETERCLASS_STRUCT, 0, 0},
    {CG_ARRAY, "array", CG_ARRAY, CG_PARAMETERCLASS_ARRAY, 0, 0},
};

// Null for user types and unknown numbers. Callers use that null to tell a user type from a
// built-in one, as cgCreateParameter() and cgGetParameterBaseType() do.
const Type_row* row_of(CGtype type)
{
    for (const Type_row& r : k_types)
        if (r.type == type)
            return &r;
    return nullptr;
}

// Effects still alive: a wrapper whose context went first must not destroy its effect again.
std::set<Cg_rt_effect*>& effects()
{
    // Used under registry_lock(), as contexts() is. An effect enters once it has been created
    // without error, so a failed creation leaves nothing to take out.
    static std::set<Cg_rt_effect*>* all = new std::set<Cg_rt_effect*>;
    return *all;
}

// The pointer is compared and not read, so a stale handle gets an answer instead of a crash. The
// answer is about the moment of the lookup: nothing keeps the context alive once the lock is
// released.
bool alive(CGcontext context)
{
    std::lock_guard<std::mutex> guard(registry_lock());
    return context && contexts().count(context) != 0;
}

// A parameter of a value type, with zeroed values.
void shape(Cg_rt_parameter* p, CGtype type)
{
    p->type = type;
    p->named_type = type;
    const Type_row* r = row_of(type);
    // A type without a row leaves class, rows and columns as p had them; shape_user_type() then
    // gives a user type its real form.
    if (r) {
        p->cls = r->cls;
        p->rows = r->rows;
        p->columns = r->columns;
    }
    // Assigning also drops the values of an earlier shape, so p starts from zeros of exactly the
    // new size.
    p->value.assign(static_cast<size_t>(p->rows * p->columns), 0.0f);
}

void link_annotations(std::vector<std::unique_ptr<Cg_rt_annotation>>& out,
                      const std::vector<QV::CGRT::Fx_annotation>& in)
{
    // Each annotation is a heap object owned by the list, so the next pointers stay good while the
    // vector grows.
    for (const QV::CGRT::Fx_annotation& a : in) {
        auto made = std::make_unique<Cg_rt_annotation>();
        made->name = a.name;
        made->type = a.is_string ? CG_STRING : QV::CGRT::type_of_word(a.type);
        // An unknown type word is read as float, so that its numbers still reach the caller.
        if (made->type == CG_UNKNOWN_TYPE)
            made->type = a.is_string ? CG_STRING : CG_FLOAT;
        made->string_value = a.value;
        if (!a.is_string) {
            std::istringstream words(a.value);
            // The classic locale keeps "." as the decimal point even when the host has set a
            // locale that writes a comma.
            words.imbue(std::locale::classic());
            std::string word;
            while (words >> word) {
                // Brackets and commas become blanks so that numbers can be read from what is left.
                // "{0.5, 1}" arrives as the words "{0.5," and "1}" and yields 0.5 and 1.
                for (char& c : word)
                    if (c == '{' || c == '}' || c == ',' || c == '(' || c == ')')
                        c = ' ';
                std::istringstream number(word);
                number.imbue(std::locale::classic());
                float v;
                while (number >> v)
                    made->values.push_back(v);
                // Reading a number stops at a letter, so "true" gave nothing above and is counted
                // here as 1.
                if (word.find("true") != std::string::npos)
                    made->values.push_back(1.0f);
            }
        }
        // Linked before the move: afterwards made is empty and out.back() would be the new
        // annotation itself.
        if (!out.empty())
            out.back()->next = made.get();
        out.push_back(std::move(made));
    }
}

// Builds a parameter of a declared type; struct members and array elements become children.
// The effect's structs are nested by name, never by reference, so a chain of types is walked
// with a work list and a depth bound.
// Members and elements a parameter may expand to, so that nested arrays of structs cannot
// exhaust memory; a parameter beyond it is refused.
const size_t k_parameter_budget = 1 << 16;

// Returns null when the budget runs out, and the part built so far is freed with top. A caller
// that passes a budget shares it among several calls, as create_effect() does for a whole effect;
// otherwise the call has 65536 nodes to itself. The names of members and elements are full paths,
// "lights[2].color", which the lookups by name depend on.
std::unique_ptr<Cg_rt_parameter> make_parameter(Cg_rt_effect* effect, Cg_rt_program* program, const std::string& name,
                                                const std::string& type_word, int array_size,
                                                size_t* budget = nullptr)
{
    size_t local = k_parameter_budget;
    if (!budget)
        budget = &local;
    struct Work {
        // A raw pointer is enough: nodes are owned through unique_ptr, so they do not move when
        // the children vector around them grows.
        Cg_rt_parameter* p;
        std::string type_word;
        int array_size;
        int depth;
    };
    auto top = std::make_unique<Cg_rt_parameter>();
    top->name = name;
    std::vector<Work> work{{top.get(), type_word, array_size, 0}};
    while (!work.empty()) {
        Work w = work.back();
        work.pop_back();
        // Every node taken from the list costs one unit, whether it is an array, a struct or a
        // leaf.
        if (*budget == 0)
            return nullptr;
        --*budget;
        Cg_rt_parameter* p = w.p;
        p->context = effect ? effect->context : (program ? program->context : nullptr);
        p->effect = effect;
        p->program = program;
        if (w.array_size > 0) {
            p->type = CG_ARRAY;
            p->named_type = CG_ARRAY;
            p->cls = CG_PARAMETERCLASS_ARRAY;
            // CG_UNKNOWN_TYPE for an array of a user struct; there the elements' own named_type
            // tells which struct it is.
            p->element_type = QV::CGRT::type_of_word(w.type_word);
            // The same upper length that cgSetArraySize() accepts.
            const int size = std::min(w.array_size, 4096);
            // Each element will cost a unit later, so an array longer than what is left is refused
            // before memory is spent on it: with 3000 units left, 4000 elements fail here at once.
            if (static_cast<size_t>(size) > *budget)
                return nullptr;
            for (int i = 0; i < size; ++i) {
                auto e = std::make_unique<Cg_rt_parameter>();
                e->name = p->name + "[" + std::to_string(i) + "]";
                // A node at depth 8 is still expanded; its children are made with their names but
                // not expanded further. That ends the walk for a struct that contains itself.
                if (w.depth < 8)
                    work.push_back({e.get(), w.type_word, 0, w.depth + 1});
                if (!p->children.empty())
                    p->children.back()->next = e.get();
                p->children.push_back(std::move(e));
            }
            continue;
        }
        const CGtype t = QV::CGRT::type_of_word(w.type_word);
        if (t != CG_UNKNOWN_TYPE) {
            shape(p, t);
            continue;
        }
        const QV::CGRT::Fx_struct* s = nullptr;
        if (effect)
            for (const auto& candidate : effect->fx.structs)
                if (candidate.name == w.type_word)
                    s = &candidate;
        p->type = CG_STRUCT;
        p->cls = CG_PARAMETERCLASS_STRUCT;
        p->named_type = CG_STRUCT;
        // A type word that names no known struct stays a struct without members, with CG_STRUCT as
        // its named type. Uniforms of a struct type that belong to no effect end here as well.
        if (!s)
            continue;
        // A user type's number is the effect's first number plus the struct's place in fx.structs:
        // the third struct gets first_user_type + 2. user_type() does the reverse, so both have to
        // change together.
        for (size_t k = 0; effect && k < effect->fx.structs.size(); ++k)
            if (&effect->fx.structs[k] == s)
                p->named_type = static_cast<CGtype>(effect->first_user_type + static_cast<int>(k));
        // An interface holds nothing until a user type is connected to it.
        if (s->is_interface) {
            // Type CG_STRUCT with class OBJECT is how an interface is recognised elsewhere, by
            // interface_key(), interface_connections() and create_effect().
            p->cls = CG_PARAMETERCLASS_OBJECT;
            continue;
        }
        // As with arrays, members are counted before they are made.
        if (s->members.size() > *budget)
            return nullptr;
        for (const auto& m : s->members) {
            auto c = std::make_unique<Cg_rt_parameter>();
            c->name = p->name + "." + m.name;
            if (w.depth < 8)
                work.push_back({c.get(), m.type, m.array_size, w.depth + 1});
            if (!p->children.empty())
                p->children.back()->next = c.get();
            p->children.push_back(std::move(c));
        }
    }
    return top;
}

// Follows the source links to the parameter whose value counts; an unconnected parameter resolves
// to itself and null to null. cgConnectParameter() refuses cycles, and the bound of 64 links ends
// the walk in any case.
Cg_rt_parameter* resolve(Cg_rt_parameter* p)
{
    for (int depth = 0; p && p->source && depth < 64; ++depth)
        p = p->source;
    return p;
}

// Every leaf under p, in order, without recursion.
void leaves(Cg_rt_parameter* p, std::vector<Cg_rt_parameter*>& out)
{
    std::vector<Cg_rt_parameter*> stack{p};
    while (!stack.empty()) {
        Cg_rt_parameter* q = stack.back();
        stack.pop_back();
        // A struct or array without children counts as a leaf too, so p itself is in the result
        // when it has none.
        if (q->children.empty()) {
            out.push_back(q);
            continue;
        }
        // Pushed last to first so that the first child is popped first. Flat value lists are laid
        // over the leaves in this order, so it has to stay the order of declaration.
        for (auto it = q->children.rbegin(); it != q->children.rend(); ++it)
            stack.push_back(it->get());
    }
}

// GeometryProgram is among these although cgGLRegisterStates() does not add it: an effect that
// assigns it is accepted, with no state object behind the assignment, and not reported for an
// undefined state.
bool is_program_state(const std::string& name)
{
    return name == "VertexProgram" || name == "FragmentProgram" || name == "VertexShader" || name == "PixelShader" ||
           name == "GeometryProgram";
}

// Render states a pass may assign: an enable, a depth mask or a pair of blend factors.
struct Gl_word {
    const char* name;
    GLenum value;
};

// Compared with what lower_word() returns, so a name here must be lower case with no separators:
// "OneMinusSrcAlpha" is looked up as "oneminussrcalpha".
const Gl_word k_gl_words[] = {
    {"zero", GL_ZERO},
    {"one", GL_ONE},
    {"srcalpha", GL_SRC_ALPHA},
    {"oneminussrcalpha", GL_ONE_MINUS_SRC_ALPHA},
    {"dstalpha", GL_DST_ALPHA},
    {"oneminusdstalpha", GL_ONE_MINUS_DST_ALPHA},
    {"srccolor", GL_SRC_COLOR},
    {"oneminussrccolor", GL_ONE_MINUS_SRC_COLOR},
    {"dstcolor", GL_DST_COLOR},
    {"oneminusdstcolor", GL_ONE_MINUS_DST_COLOR},
    {"never", GL_NEVER},
    {"less", GL_LESS},
    {"lequal", GL_LEQUAL},
    {"equal", GL_EQUAL},
    {"greater", GL_GREATER},
    {"notequal", GL_NOTEQUAL},
    {"gequal", GL_GEQUAL},
    {"always", GL_ALWAYS},
    {"front", GL_FRONT},
    {"back", GL_BACK},
    {"frontandback", GL_FRONT_AND_BACK},
};

// Keeps letters, digits and commas, so "{SrcAlpha, OneMinusSrcAlpha}" becomes
// "srcalpha,oneminussrcalpha" and can still be split at the comma. The casts are needed because
// the character functions are undefined for a negative char.
std::string lower_word(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ',')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// On false, value is left as it was.
bool gl_word(const std::string& word, GLenum* value)
{
    for (const Gl_word& w : k_gl_words)
        if (word == w.name) {
            *value = w.value;
            return true;
        }
    return false;
}

// The result says whether the text could be read as a truth value; the truth itself goes to on,
// which is untouched on failure. "TRUE" and "1" both read as true, since case is dropped first.
bool truth(const std::string& value, bool* on)
{
    const std::string v = lower_word(value);
    if (v == "true" || v == "1") {
        *on = true;
        return true;
    }
    if (v == "false" || v == "0") {
        *on = false;
        return true;
    }
    return false;
}

struct Enable_state {
    const char* name;
    GLenum cap;
};

// Shared by the parser, the check for known names and cgGLRegisterStates(), so an enable added
// here is known to all three.
const Enable_state k_enables[] = {
    {"DepthTestEnable", GL_DEPTH_TEST}, {"CullFaceEnable", GL_CULL_FACE}, {"BlendEnable", GL_BLEND},
    {"AlphaTestEnable", GL_ALPHA_TEST}, {"LightingEnable", GL_LIGHTING},  {"PolygonOffsetFillEnable", GL_POLYGON_OFFSET_FILL},
};

// These states each have a branch of their own in parse_render_state(). A name added here needs
// such a branch, a case in apply_render_state() and an entry in cgGLRegisterStates().
const char* const k_value_states[] = {"DepthMask", "BlendFunc", "DepthFunc", "CullFace", "ColorMask"};

bool known_render_state(const std::string& name)
{
    for (const Enable_state& e : k_enables)
        if (name == e.name)
            return true;
    for (const char* s : k_value_states)
        if (name == s)
            return true;
    return false;
}

// A render state's value read once: the call that sets it. False for a value we cannot set.
bool parse_render_state(const std::string& name, const std::string& value, Cg_rt_gl_call* call)
{
    // What the call's fields mean depends on its kind: an enable keeps the capability in a and on
    // or off in b, a depth mask keeps its flag in a, a blend keeps both factors.
    // apply_render_state() reads them by the same convention.
    bool on = false;
    for (const Enable_state& e : k_enables)
        if (name == e.name) {
            if (!truth(value, &on))
                return false;
            *call = {Cg_rt_gl_call::ENABLE, e.cap, on ? 1u : 0u, {}};
            return true;
        }
    if (name == "DepthMask") {
        if (!truth(value, &on))
            return false;
        *call = {Cg_rt_gl_call::DEPTH_MASK, on ? 1u : 0u, 0, {}};
        return true;
    }
    // The brackets are gone by now, so the constructor form has its type stuck to the first
    // factor, "int2srcalpha,oneminussrcalpha"; that prefix is cut off below.
    std::string v = lower_word(value);
    // "int2(SrcAlpha, OneMinusSrcAlpha)" and "{SrcAlpha, OneMinusSrcAlpha}"
    if (v.compare(0, 4, "int2") == 0)
        v = v.substr(4);
    if (name == "BlendFunc") {
        const size_t comma = v.find(',');
        GLenum src, dst;
        // Exactly two factors pass. With three, "srcalpha,one,zero", the second part is
        // "one,zero", which is no known word.
        if (comma == std::string::npos || !gl_word(v.substr(0, comma), &src) || !gl_word(v.substr(comma + 1), &dst))
            return false;
        *call = {Cg_rt_gl_call::BLEND_FUNC, src, dst, {}};
        return true;
    }
    GLenum w;
    if (name == "DepthFunc" || name == "CullFace") {
        if (!gl_word(v, &w))
            return false;
        *call = {name == "DepthFunc" ? Cg_rt_gl_call::DEPTH_FUNC : Cg_rt_gl_call::CULL_FACE, w, 0, {}};
        return true;
    }
    if (name == "ColorMask") {
        std::vector<std::string> parts;
        std::string part;
        // "bool4(true, true, true, false)" has become "bool4true,true,true,false". Without the
        // prefix it splits into four parts; a single "true" gives one part and is refused.
        std::istringstream in(v.compare(0, 5, "bool4") == 0 ? v.substr(5) : v);
        while (std::getline(in, part, ','))
            parts.push_back(part);
        if (parts.size() != 4)
            return false;
        *call = {Cg_rt_gl_call::COLOR_MASK, 0, 0, {}};
        for (int i = 0; i < 4; ++i) {
            bool b = false;
            if (!truth(parts[static_cast<size_t>(i)], &b))
                return false;
            // A bad later part leaves the call half filled. That does no harm because link_pass()
            // then fails and the pass is not applied.
            call->mask[i] = b;
        }
        return true;
    }
    return false;
}

void apply_render_state(const Cg_rt_gl_call& call)
{
    // Sets the state without asking for its present value. cgSetPassState() has saved the state
    // groups concerned beforehand, so cgResetPassState() can bring the old values back.
    switch (call.kind) {
    case Cg_rt_gl_call::ENABLE:
        (call.b ? glEnable : glDisable)(call.a);
        break;
    case Cg_rt_gl_call::DEPTH_MASK:
        glDepthMask(call.a ? GL_TRUE : GL_FALSE);
        break;
    case Cg_rt_gl_call::BLEND_FUNC:
        glBlendFunc(call.a, call.b);
        break;
    case Cg_rt_gl_call::DEPTH_FUNC:
        glDepthFunc(call.a);
        break;
    case Cg_rt_gl_call::CULL_FACE:
        glCullFace(call.a);
        break;
    case Cg_rt_gl_call::COLOR_MASK:
        glColorMask(call.mask[0], call.mask[1], call.mask[2], call.mask[3]);
        break;
    case Cg_rt_gl_call::NONE:
        break;
    }
}

// Types without a case of their own, the 2D sampler among them, use the 2D target.
// cgGLSetupSampler() picks a binding query for each target returned here, so a new target needs
// one there too.
GLenum texture_target(CGtype type)
{
    switch (type) {
    case CG_SAMPLER1D:
        return GL_TEXTURE_1D;
    case CG_SAMPLER3D:
        return GL_TEXTURE_3D;
    case CG_SAMPLERRECT:
    case CG_USAMPLERRECT:
        return GL_TEXTURE_RECTANGLE_ARB;
    case CG_SAMPLERCUBE:
        return GL_TEXTURE_CUBE_MAP;
    default:
        return GL_TEXTURE_2D;
    }
}

// Filter and wrap words share one table; which GL parameter the value goes to is decided by the
// state's name in apply_sampler_states(). An unknown word answers false and leaves out as it was.
bool filter_word(const std::string& value, GLint* out)
{
    const std::string v = lower_word(value);
    static const struct {
        const char* word;
        GLint value;
    } words[] = {{"nearest", GL_NEAREST},
                 {"linear", GL_LINEAR},
                 {"point", GL_NEAREST},
                 {"linearmipmaplinear", GL_LINEAR_MIPMAP_LINEAR},
                 {"linearmipmapnearest", GL_LINEAR_MIPMAP_NEAREST},
                 {"nearestmipmaplinear", GL_NEAREST_MIPMAP_LINEAR},
                 {"nearestmipmapnearest", GL_NEAREST_MIPMAP_NEAREST},
                 {"repeat", GL_REPEAT},
                 {"wrap", GL_REPEAT},
                 {"clamp", GL_CLAMP},
                 {"clamptoedge", GL_CLAMP_TO_EDGE},
                 {"mirroredrepeat", GL_MIRRORED_REPEAT}};
    for (const auto& w : words)
        if (v == w.word) {
            *out = w.value;
            return true;
        }
    return false;
}

// The sampler states of the effect, on the texture bound to the target.
void apply_sampler_states(const Cg_rt_parameter* p, GLenum target)
{
    // Values or names that are not recognised are passed over and leave the texture's setting
    // alone. The settings belong to the texture object, so they last after it is unbound and hold
    // wherever that texture is used.
    for (const QV::CGRT::Fx_state& s : p->sampler_states) {
        GLint v;
        if (!filter_word(s.value, &v))
            continue;
        if (s.name == "MinFilter")
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, v);
        else if (s.name == "MagFilter")
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, v);
        else if (s.name == "WrapS" || s.name == "AddressU")
            glTexParameteri(target, GL_TEXTURE_WRAP_S, v);
        else if (s.name == "WrapT" || s.name == "AddressV")
            glTexParameteri(target, GL_TEXTURE_WRAP_T, v);
        else if (s.name == "WrapR" || s.name == "AddressW")
            glTexParameteri(target, GL_TEXTURE_WRAP_R, v);
    }
}

// The uniform parameters of an entry function, by name, in order.
std::vector<std::string> entry_uniforms(const std::string& source, const std::string& entry)
{
    // Works on the text alone and needs no parser. The order of the result matters:
    // make_program_parameters() matches the i-th name with the i-th compile argument.
    std::vector<std::string> names;
    size_t at = 0;
    while ((at = source.find(entry, at)) != std::string::npos) {
        const size_t end = at + entry.size();
        // The name has to stand alone: looking for "main", this turns down "domain(" and the test
        // after it turns down "main2(".
        const bool starts = at == 0 || !(std::isalnum(static_cast<unsigned char>(source[at - 1])) || source[at - 1] == '_');
        size_t k = end;
        while (k < source.size() && std::isspace(static_cast<unsigned char>(source[k])))
            ++k;
        if (!starts || k >= source.size() || source[k] != '(' ||
            (end < source.size() && (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_'))) {
            at = end;
            continue;
        }
        // The parameter list; the entry's definition is the one followed by a body.
        int depth = 0;
        size_t close = k;
        for (; close < source.size(); ++close) {
            if (source[close] == '(')
                ++depth;
            else if (source[close] == ')' && --depth == 0)
                break;
        }
        // An unclosed list ends the search with no names.
        if (close >= source.size())
            return names;
        size_t body = close + 1;
        // Passes over a return semantic: in "float4 main(...) : COLOR {" it stops at the brace. A
        // prototype or a call stops at ";" instead, and the search goes on behind it.
        while (body < source.size() && source[body] != '{' && source[body] != ';' && source[body] != '(')
            ++body;
        if (body >= source.size() || source[body] != '{') {
            at = end;
            continue;
        }
        const std::string list = source.substr(k + 1, close - k - 1);
        std::vector<std::string> params;
        std::string cur;
        // Commas inside nested brackets, as in a default of "float3(0, 0, 0)", do not separate
        // parameters.
        depth = 0;
        for (char c : list) {
            if (c == '(')
                ++depth;
            else if (c == ')')
                --depth;
            if (c == ',' && depth == 0) {
                params.push_back(cur);
                cur.clear();
            } else
                cur += c;
        }
        // The last parameter has no comma behind it. An empty list gives one empty entry here,
        // which is dropped for lack of "uniform".
        params.push_back(cur);
        for (const std::string& p : params) {
            // The semantic is cut off first, so the name is the last word: "uniform float4 tint[3]
            // : C5" gives "tint[3]" and, without its bracket, "tint".
            std::istringstream words(p.substr(0, p.find(':')));
            std::vector<std::string> w;
            std::string word;
            while (words >> word)
                w.push_back(word);
            if (std::find(w.begin(), w.end(), "uniform") != w.end() && w.size() >= 2) {
                std::string n = w.back();
                const size_t bracket = n.find('[');
                names.push_back(n.substr(0, bracket));
            }
        }
        // The first definition found decides; a later one of the same name is not looked at.
        return names;
    }
    return names;
}

// "vec3" gives "float3". A word that is not in the map, such as the name of a struct, comes back
// unchanged.
std::string glsl_type_word(const std::string& glsl)
{
    static const struct {
        const char* glsl;
        const char* cg;
    } map[] = {{"float", "float"},         {"vec2", "float2"},        {"vec3", "float3"},      {"vec4", "float4"},
               {"mat2", "float2x2"},       {"mat3", "float3x3"},      {"mat4", "float4x4"},    {"int", "int"},
               {"ivec2", "int2"},          {"ivec3", "int3"},         {"ivec4", "int4"},       {"bool", "bool"},
               {"bvec2", "bool2"},         {"bvec3", "bool3"},        {"bvec4", "bool4"},      {"sampler1D", "sampler1D"},
               {"sampler2D", "sampler2D"}, {"sampler3D", "sampler3D"}, {"samplerCube", "samplerCUBE"},
               {"sampler2DRect", "samplerRECT"}, {"usampler2DRect", "usamplerRECT"}};
    for (const auto& m : map)
        if (glsl == m.glsl)
            return m.cg;
    return glsl;
}

// Before p and what it holds go: nothing stays connected to them or from them.
void detach(Cg_rt_parameter* p)
{
    // Advanced even if nothing turns out to be connected: the tree may be what an interface
    // parameter holds, and a needless step costs one comparison of keys.
    ++connection_changes();
    std::vector<Cg_rt_parameter*> stack{p};
    while (!stack.empty()) {
        Cg_rt_parameter* q = stack.back();
        stack.pop_back();
        // Parameters driven from here fall back to values of their own, since a connection does
        // not write into the driven parameter.
        for (Cg_rt_parameter* to : q->connected_to)
            to->source = nullptr;
        q->connected_to.clear();
        // The link is kept at both ends, so p also has to leave the list of the parameter that
        // drives it; otherwise that list would point to freed memory.
        if (q->source) {
            auto& list = q->source->connected_to;
            list.erase(std::remove(list.begin(), list.end(), q), list.end());
            q->source = nullptr;
        }
        for (auto& c : q->children)
            stack.push_back(c.get());
    }
}

// The effect and struct a user type of the context names; null for any other type.
const QV::CGRT::Fx_struct* user_type(const Cg_rt_context* context, CGtype type, Cg_rt_effect** owner = nullptr)
{
    // Numbers below the first user type are built-in types, which need no search.
    if (!context || type < CG_FIRST_USER_TYPE)
        return nullptr;
    for (const auto& e : context->effects) {
        // An effect owns the numbers from first_user_type up to its count of structs: with three
        // structs, k is 0, 1 or 2. create_effect() leaves one unused number behind each range.
        const int k = static_cast<int>(type) - e->first_user_type;
        if (k >= 0 && static_cast<size_t>(k) < e->fx.structs.size()) {
            if (owner)
                *owner = e.get();
            return &e->fx.structs[static_cast<size_t>(k)];
        }
    }
    return nullptr;
}

// A parameter of a user type outside any effect: a struct with its members, or an interface
// that holds nothing. False for a type the context does not know.
bool shape_user_type(Cg_rt_parameter* p, CGtype type)
{
    // The owner is needed besides the struct, because make_parameter() looks up nested struct
    // types in the effect that declares them.
    Cg_rt_effect* owner = nullptr;
    const QV::CGRT::Fx_struct* s = user_type(p->context, type, &owner);
    if (!s)
        return false;
    p->type = CG_STRUCT;
    p->named_type = type;
    p->cls = s->is_interface ? CG_PARAMETERCLASS_OBJECT : CG_PARAMETERCLASS_STRUCT;
    p->value.clear();
    if (s->is_interface)
        return true;
    std::unique_ptr<Cg_rt_parameter> made = make_parameter(owner, nullptr, p->name, s->name, 0);
    // A type too large to expand stays a struct without members; the answer is still true because
    // the type is known.
    if (!made)
        return true;
    // Just the children of the temporary tree are kept; its top is thrown away, since p takes that
    // place.
    p->children = std::move(made->children);
    std::vector<Cg_rt_parameter*> stack{p};
    while (!stack.empty()) {
        Cg_rt_parameter* q = stack.back();
        stack.pop_back();
        // The children were built on behalf of the effect that declares the type. Without this
        // walk they would claim to belong to it instead of to p's context, effect and program.
        q->context = p->context;
        q->effect = p->effect;
        q->program = p->program;
        for (auto& c : q->children)
            stack.push_back(c.get());
    }
    return true;
}

Cg_rt_parameter* find_effect_parameter(Cg_rt_effect* effect, const std::string& name);

// The instances connected to the effect's interface parameters now, with their types, in a
// form compared at every pass set without allocating: a change means a new compilation.
void interface_key(const Cg_rt_effect* effect, std::vector<std::uintptr_t>& out)
{
    // Clearing keeps the memory, so once the vector has grown to its size the comparison at a pass
    // set allocates nothing.
    out.clear();
    auto instance_key = [&out](const Cg_rt_parameter* instance) {
        // The address belongs in the key because the program's parameters are connected to the
        // instance itself. Another instance of the same type needs new connections, though its
        // translation may come from the kept ones.
        out.push_back(reinterpret_cast<std::uintptr_t>(instance));
        out.push_back(static_cast<std::uintptr_t>(instance->named_type));
        // What its own interface members hold is compiled into it too.
        for (const auto& member : instance->children)
            if (member->cls == CG_PARAMETERCLASS_OBJECT) {
                const Cg_rt_parameter* held = resolve(member.get());
                out.push_back(reinterpret_cast<std::uintptr_t>(held));
                out.push_back(static_cast<std::uintptr_t>(held->named_type));
            }
    };
    for (Cg_rt_parameter* p : effect->interface_parameters) {
        Cg_rt_parameter* r = resolve(p);
        if (r->type == CG_ARRAY) {
            // The length goes first, so that sets of different sizes cannot look alike. Two lights
            // without interface members give 2, address, type, address, type.
            out.push_back(r->children.size());
            for (auto& e : r->children)
                instance_key(resolve(e.get()));
        } else {
            out.push_back(1);
            instance_key(r);
        }
    }
}

// What is connected to the effect's interface parameters: one entry per parameter, with the
// user type of each element, and the instances behind them by element.
std::vector<QV::CGRT::Interface_connection> interface_connections(Cg_rt_effect* effect,
                                                                  std::vector<std::vector<Cg_rt_parameter*>>* instances)
{
    std::vector<QV::CGRT::Interface_connection> out;
    auto usable = [effect](Cg_rt_parameter* instance) -> const QV::CGRT::Fx_struct* {
        // Just a real struct with its members in place can be compiled in; an interface that
        // resolves to itself has nothing connected.
        const QV::CGRT::Fx_struct* s = user_type(effect->context, instance->named_type);
        return s && !s->is_interface && instance->cls == CG_PARAMETERCLASS_STRUCT ? s : nullptr;
    };
    // The interface members of connected instances, by their path from the effect's
    // parameter: "__light_shaders[0].__shadow_shader".
    std::vector<QV::CGRT::Interface_connection> members;
    // Runs parallel to members. Both are kept apart until the end, so that the first entries of
    // the result stay in step with the effect's interface parameters.
    std::vector<std::vector<Cg_rt_parameter*>> members_behind;
    for (Cg_rt_parameter* p : effect->interface_parameters) {
        QV::CGRT::Interface_connection c;
        c.parameter = p->name;
        std::vector<Cg_rt_parameter*> behind;
        // The length comes from what drives the parameter, so an unsized array takes that of the
        // array connected to it.
        Cg_rt_parameter* r = resolve(p);
        std::vector<Cg_rt_parameter*> elements;
        if (r->type == CG_ARRAY)
            for (auto& e : r->children)
                elements.push_back(e.get());
        else
            elements.push_back(r);
        for (size_t k = 0; k < elements.size(); ++k) {
            Cg_rt_parameter* instance = resolve(elements[k]);
            const QV::CGRT::Fx_struct* s = usable(instance);
            // An unconnected element keeps its place with an empty name and a null instance, so
            // later elements are not shifted.
            c.types.push_back(s ? s->name : std::string());
            behind.push_back(s ? instance : nullptr);
            if (!s)
                continue;
            // The path starts from the effect's parameter and not from the instance, whose own
            // name may be empty, as it is for one made with cgCreateParameter().
            const std::string owner = p->name + (r->type == CG_ARRAY ? "[" + std::to_string(k) + "]" : std::string());
            for (const auto& member : instance->children) {
                if (member->cls != CG_PARAMETERCLASS_OBJECT || member->name.size() <= instance->name.size())
                    continue;
                Cg_rt_parameter* held = resolve(member.get());
                // A member that resolves to itself has nothing connected to it and gets an empty
                // type name.
                const QV::CGRT::Fx_struct* t = held != member.get() ? usable(held) : nullptr;
                // Replaces the instance's name by its path in the effect: member
                // "[0].__shadow_shader" of instance "[0]" becomes
                // "__light_shaders[0].__shadow_shader".
                members.push_back({owner + member->name.substr(instance->name.size()), {t ? t->name : std::string()}});
                members_behind.push_back({t ? held : nullptr});
            }
        }
        out.push_back(c);
        instances->push_back(behind);
    }
    // Both lists are extended in the same order; translate() uses one index for a connection and
    // for the instances behind it.
    out.insert(out.end(), members.begin(), members.end());
    instances->insert(instances->end(), members_behind.begin(), members_behind.end());
    return out;
}

// Null for an unknown name or no effect. Top-level names are tried first, and a name with no
// bracket or dot ends there, which keeps the common lookup free of the tree walk.
Cg_rt_parameter* find_effect_parameter(Cg_rt_effect* effect, const std::string& name)
{
    if (!effect)
        return nullptr;
    for (auto& p : effect->parameters)
        if (p->name == name)
            return p.get();
    // A member of a flattened structure comes by its path, among the members and elements.
    if (name.find_first_of("[.") == std::string::npos)
        return nullptr;
    std::vector<Cg_rt_parameter*> stack;
    // Descends where a parameter's name begins the wanted one. For "lights[1].color" that visits
    // "lights", then "lights[1]"; a parameter "light" is visited as well but leads to no match.
    for (auto& p : effect->parameters)
        if (name.compare(0, p->name.size(), p->name) == 0)
            stack.push_back(p.get());
    while (!stack.empty()) {
        Cg_rt_parameter* p = stack.back();
        stack.pop_back();
        if (p->name == name)
            return p;
        for (auto& c : p->children)
            if (name.compare(0, c->name.size(), c->name) == 0)
                stack.push_back(c.get());
    }
    return nullptr;
}

// Keeps both ends of a link in step: to has one source at most, and stands once in that source's
// list. Connecting the same pair again removes the old entry before adding the new one. Cycles are
// not looked for here; cgConnectParameter() does that before it calls.
void connect(Cg_rt_parameter* from, Cg_rt_parameter* to)
{
    ++connection_changes();
    if (to->source) {
        auto& list = to->source->connected_to;
        list.erase(std::remove(list.begin(), list.end(), to), list.end());
    }
    to->source = from;
    from->connected_to.push_back(to);
}

// The program's parameters from the uniforms of its GLSL: its own and, by name, the effect's
// and the entry's compile arguments.
void make_program_parameters(Cg_rt_program* program)
{
    // The parameters of an earlier compilation leave the connections they were in.
    std::vector<Cg_rt_parameter*> stack;
    // The old parameters are about to be destroyed, and those driving them may be the effect's or
    // shared ones that live on and would keep dangling entries.
    for (auto& p : program->parameters)
        stack.push_back(p.get());
    while (!stack.empty()) {
        Cg_rt_parameter* p = stack.back();
        stack.pop_back();
        for (auto& c : p->children)
            stack.push_back(c.get());
        if (p->source) {
            auto& list = p->source->connected_to;
            list.erase(std::remove(list.begin(), list.end(), p), list.end());
        }
    }
    program->parameters.clear();
    std::istringstream lines(program->translated.glsl);
    std::string line;
    while (std::getline(lines, line)) {
        // Relies on the GLSL having a uniform on one line, "uniform type name;". The nine
        // characters taken off below are the eight of "uniform " and the final semicolon.
        if (line.compare(0, 8, "uniform ") != 0 || line.empty() || line.back() != ';')
            continue;
        std::istringstream words(line.substr(8, line.size() - 9));
        std::string type, name;
        words >> type >> name;
        // A precision word may come before the type: "uniform highp vec4 tint[3];" ends up as type
        // vec4, name tint, size 3.
        if (type == "highp" || type == "mediump" || type == "lowp")
            words >> type >> name;
        int size = 0;
        const size_t bracket = name.find('[');
        if (bracket != std::string::npos) {
            size = std::atoi(name.c_str() + bracket + 1);
            name = name.substr(0, bracket);
        }
        name = QV::CGRT::decode_uniform_name(name);
        if (name.empty())
            continue;
        Cg_rt_parameter* in_effect = find_effect_parameter(program->effect, name);
        // Names the effect does not declare may be the globals that rewrite_interfaces() appended
        // for connected instances; those map to the instance's parameter.
        for (const auto& instance : program->instances) {
            if (in_effect)
                break;
            // An instance holding a sampler comes member by member ("global.member"): the
            // instance's parameter, made once, holds them all.
            const std::string& global = instance.first;
            if (name == global ||
                (name.size() > global.size() && name.compare(0, global.size(), global) == 0 && name[global.size()] == '.')) {
                in_effect = instance.second;
                name = global;
            }
        }
        // A further member of an instance that already has its parameter: "global.a" made the
        // parameter "global" with its whole tree, so "global.b" adds nothing.
        if (in_effect && name != in_effect->name &&
            std::any_of(program->parameters.begin(), program->parameters.end(),
                        [&name](const std::unique_ptr<Cg_rt_parameter>& made) { return made->name == name; }))
            continue;
        std::unique_ptr<Cg_rt_parameter> p;
        if (in_effect) {
            p = std::make_unique<Cg_rt_parameter>();
            p->name = name;
            p->type = in_effect->type;
            p->named_type = in_effect->named_type;
            p->element_type = in_effect->element_type;
            p->cls = in_effect->cls;
            p->rows = in_effect->rows;
            p->columns = in_effect->columns;
            // Starts from the driver's values, but uploads read the driver itself through
            // resolve(), so later changes there need no copying.
            p->value = in_effect->value;
            p->context = program->context;
            p->program = program;
            connect(in_effect, p.get());
            // Members and elements follow their effect counterparts one to one.
            struct Pair {
                Cg_rt_parameter* from;
                Cg_rt_parameter* to;
            };
            // Each child is connected to its own counterpart, so a single leaf can be resolved
            // without going through its parent. The tree has the effect's shape, whatever part of
            // it the program uses.
            std::vector<Pair> work{{in_effect, p.get()}};
            while (!work.empty()) {
                Pair w = work.back();
                work.pop_back();
                for (auto& c : w.from->children) {
                    auto copy = std::make_unique<Cg_rt_parameter>();
                    // An instance's members are named after the global it is compiled as.
                    copy->name = w.to->name + c->name.substr(std::min(c->name.size(), w.from->name.size()));
                    copy->type = c->type;
                    copy->named_type = c->named_type;
                    copy->element_type = c->element_type;
                    copy->cls = c->cls;
                    copy->rows = c->rows;
                    copy->columns = c->columns;
                    copy->value = c->value;
                    copy->context = program->context;
                    copy->program = program;
                    connect(c.get(), copy.get());
                    work.push_back({c.get(), copy.get()});
                    if (!w.to->children.empty())
                        w.to->children.back()->next = copy.get();
                    w.to->children.push_back(std::move(copy));
                }
            }
        } else {
            // A uniform the program declares for itself. Its shape comes from the GLSL type, and
            // it holds zeros until it is set or an argument below gives it a value.
            p = make_parameter(nullptr, program, name, glsl_type_word(type), size);
            if (!p)
                continue;
        }
        if (!program->parameters.empty())
            program->parameters.back()->next = p.get();
        program->parameters.push_back(std::move(p));
    }
    // Compile arguments bind the entry's uniform parameters to effect parameters or literals.
    const std::vector<std::string> uniforms = entry_uniforms(program->source, program->entry);
    // Arguments go by position: for "main(uniform float4 a, uniform float b)" compiled with
    // "(tint, 2.0)", a is connected to tint and b gets 2. Surplus names or arguments are left
    // alone.
    for (size_t i = 0; i < uniforms.size() && i < program->args.size(); ++i) {
        Cg_rt_parameter* target = nullptr;
        for (auto& p : program->parameters)
            if (p->name == uniforms[i])
                target = p.get();
        // An entry parameter that is no uniform of the GLSL has nothing to bind.
        if (!target)
            continue;
        std::string arg = program->args[i];
        while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.back())))
            arg.pop_back();
        // An argument that names an effect parameter is connected to it, so it follows that
        // parameter's later values; anything else is read as numbers.
        if (Cg_rt_parameter* from = find_effect_parameter(program->effect, arg)) {
            connect(from, target);
            continue;
        }
        std::string numbers = arg;
        // What cannot be part of a number becomes a blank, so "{1, 0.5}" leaves 1 and 0.5 to be
        // read.
        for (char& c : numbers)
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
                c = ' ';
        std::istringstream in(numbers);
        in.imbue(std::locale::classic());
        std::vector<float> values;
        float v;
        while (in >> v)
            values.push_back(v);
        target->literal = true;
        for (size_t k = 0; k < target->value.size() && k < values.size(); ++k)
            target->value[k] = values[k];
        // One number fills every component: 2.0 given for a float3 makes it 2, 2, 2.
        if (values.size() == 1)
            std::fill(target->value.begin(), target->value.end(), values[0]);
    }
}

// The program's source with every literal parameter of its effect made a constant of its
// current value, in place of its declaration; lines keep their numbers.
std::string with_literals(const Cg_rt_program* program)
{
    if (!program->effect)
        return program->source;
    // A copy is changed, so the program's own source keeps its plain declarations and can be
    // rewritten again for the next value.
    std::string source = program->source;
    const auto& declared = program->effect->fx.parameters;
    // From the end, so that earlier ranges stay where they are.
    for (auto it = declared.rbegin(); it != declared.rend(); ++it) {
        const Cg_rt_parameter* p = find_effect_parameter(program->effect, it->name);
        // Structs, arrays and parameters without numbers stay uniforms. The begin and end
        // positions count in the effect's HLSL, which is what the program's source holds, so a
        // range outside the text is skipped.
        if (!p || !p->literal || !p->children.empty() || p->value.empty() || it->end > source.size() ||
            it->begin >= it->end)
            continue;
        std::ostringstream text;
        text.imbue(std::locale::classic());
        // Nine significant digits are enough to bring back the same float.
        text.precision(9);
        text << "static const " << it->type << " " << it->name << " = ";
        if (p->value.size() == 1) {
            // The value compiled in is that of the driving parameter, if one is connected. The
            // cast is needed for resolve(), which changes nothing.
            text << resolve(const_cast<Cg_rt_parameter*>(p))->value[0];
        } else {
            // A float4 tint of 1, 0.5, 0, 1 becomes "static const float4 tint = {1, 0.5, 0, 1};".
            text << "{";
            const std::vector<float>& v = resolve(const_cast<Cg_rt_parameter*>(p))->value;
            for (size_t k = 0; k < v.size(); ++k)
                text << (k ? ", " : "") << v[k];
            text << "}";
        }
        text << ";";
        const std::string old = source.substr(it->begin, it->end - it->begin);
        std::string replacement = text.str();
        // A declaration that ran over three lines had two line ends; two are put back behind the
        // constant.
        replacement.append(static_cast<size_t>(std::count(old.begin(), old.end(), '\n')), '\n');
        source.replace(it->begin, it->end - it->begin, replacement);
    }
    return source;
}

// A literal's new value is compiled in: the effect's programs and passes are made again when
// next used.
void recompile_literals(Cg_rt_effect* effect)
{
    if (!effect)
        return;
    const QV::OPENGL::Ogl_extensions* gl = effect->context->gl.get();
    for (auto& program : effect->programs) {
        // Nothing is compiled here. Clearing the flags lets translate() run again at the next
        // link, so several changes in a row cost one compilation.
        program->translated_once = false;
        program->compiled = false;
    }
    for (auto& t : effect->techniques)
        for (auto& pass : t->passes) {
            // Deleting needs a current context; without one the name is simply forgotten.
            if (pass->gl_program && gl && glXGetCurrentContext())
                gl->glDeleteProgram(pass->gl_program);
            pass->gl_program = 0;
            pass->linked = false;
            // The slots point at program parameters, which the next translation destroys, so they
            // must not outlive this step.
            pass->slots.clear();
            // link_pass() adds bits to the mask and does not clear it first.
            pass->attrib_mask = 0;
        }
}

// Translations kept per program for the sets of user types connected to its interfaces.
const size_t k_kept_translations = 8;

std::atomic<unsigned long>& translation_count()
{
    // Counts runs of the translator, not programs answered from their kept translations.
    static std::atomic<unsigned long> count{0};
    return count;
}

// Turns the program's source into GLSL once, in a fixed order: literals become constants,
// interfaces become plain structs for what is connected now, the result is looked up among kept
// translations or translated, and the program's parameters are made from the GLSL. No GL call is
// made, so it works without a current context.
void translate(Cg_rt_program* program)
{
    if (program->translated_once)
        return;
    // Set before the outcome is known: a source that fails is not tried again until
    // recompile_literals() clears the flag.
    program->translated_once = true;
    std::string source = with_literals(program);
    program->instances.clear();
    // An effect that declares interfaces but no parameter of one still needs them made plain
    // structs: the translator knows no interfaces.
    if (program->effect) {
        std::vector<std::vector<Cg_rt_parameter*>> behind;
        const std::vector<QV::CGRT::Interface_connection> connections = interface_connections(program->effect, &behind);
        // Remembers the connected set this compilation is for. refresh_interfaces() compares later
        // sets with it.
        interface_key(program->effect, program->effect->interface_set);
        QV::CGRT::Interface_rewrite rewritten = QV::CGRT::rewrite_interfaces(source, connections);
        // The listing goes with the program, so callers report this failure just as they do one of
        // the translator.
        if (!rewritten.ok) {
            program->translated = QV::CGRT::Translated();
            program->translated.listing = rewritten.listing;
            return;
        }
        for (const QV::CGRT::Interface_instance& i : rewritten.instances)
            for (size_t c = 0; c < connections.size(); ++c)
                if (connections[c].parameter == i.parameter) {
                    // Element -1 marks a parameter that is no array; its single instance is at
                    // index 0.
                    const size_t k = i.element < 0 ? 0 : static_cast<size_t>(i.element);
                    if (k < behind[c].size() && behind[c][k])
                        program->instances.emplace_back(i.global, behind[c][k]);
                }
        source = rewritten.source;
    }
    // A set of user types met before is not translated again.
    const bool keeps_sets = program->effect && !program->effect->interface_parameters.empty();
    QV::CGRT::Input_digest digest;
    // The digest is taken from the source after literals and interfaces were put in, together with
    // entry and stage, so another literal value does not find the old translation. Without a
    // digest the program is translated and not kept.
    const bool known = keeps_sets && QV::CGRT::input_digest(source, program->entry, program->stage, &digest);
    auto cached = known ? program->translations.find(digest) : program->translations.end();
    if (cached != program->translations.end()) {
        program->translated = cached->second;
    } else {
        program->translated = known ? QV::CGRT::translate_program(source, program->entry, program->stage, digest)
                                    : QV::CGRT::translate_program(source, program->entry, program->stage);
        ++translation_count();
        if (known) {
            // A full store is emptied rather than searched for its oldest entry; the ninth set of
            // types starts it afresh.
            if (program->translations.size() >= k_kept_translations)
                program->translations.clear();
            program->translations.emplace(digest, program->translated);
        }
    }
    // After a failure the program keeps the parameters it had, so handles to them stay good.
    if (program->translated.ok)
        make_program_parameters(program);
    // The instances may go before the next translation; the parameters hold them now.
    program->instances.clear();
}

void recompile_literals(Cg_rt_effect* effect);

// A new set of user types connected to the effect's interfaces is compiled anew.
void refresh_interfaces(Cg_rt_effect* effect)
{
    if (effect->interface_parameters.empty())
        return;
    const unsigned long changes = connection_changes().load(std::memory_order_relaxed);
    // The usual case at a pass set: one number compared and no walk of the parameters.
    if (changes == effect->interface_checked)
        return;
    effect->interface_checked = changes;
    interface_key(effect, effect->interface_scratch);
    // Connections between ordinary parameters advance the counter too, but they leave the key
    // equal, and then nothing is compiled.
    if (effect->interface_scratch != effect->interface_set) {
        recompile_literals(effect);
        // Swapping makes the new key the current one and leaves the old one's memory for the next
        // comparison.
        effect->interface_set.swap(effect->interface_scratch);
    }
}

// A reference is returned so that one function serves both reading and setting. The pointer is the
// host's and has no lock of its own.
QV::CGRT::Link_context*& link_context()
{
    static QV::CGRT::Link_context* context = nullptr;
    return context;
}

// The host's linking context from the first program made to the end of the scope, when the
// host lends one; a pass of fixed functions alone never enters it.
class Linking_place {
public:
    Linking_place() = default;
    ~Linking_place()
    {
        // Runs on whichever return ends the scope, so a failed compilation also brings the earlier
        // context back.
        if (m_entered)
            m_entered->leave();
    }
    // A copy would call leave() a second time.
    Linking_place(const Linking_place&) = delete;
    Linking_place& operator=(const Linking_place&) = delete;

    void enter()
    {
        // Tried once per scope. A refusal is remembered too, so the shaders of one pass are not
        // spread over two places.
        if (m_tried)
            return;
        m_tried = true;
        QV::CGRT::Link_context* context = link_context();
        if (context && context->enter())
            m_entered = context;
    }

private:
    // The context that was really entered, kept so that leave() goes to the same one even if the
    // host has set another meanwhile.
    QV::CGRT::Link_context* m_entered = nullptr;
    bool m_tried = false;
};

// Compiles and links the pass's programs in the context's OpenGL; false with the listing kept
// when any step fails.
bool link_pass(Cg_rt_pass* pass)
{
    Cg_rt_context* context = pass->technique->effect->context;
    // Comes before the test of linked, since a changed set of connected types clears that flag.
    refresh_interfaces(pass->technique->effect);
    if (pass->linked)
        return true;
    const QV::OPENGL::Ogl_extensions* gl = context->gl.get();
    // States are parsed at linking and kept as ready calls, so setting a pass reads no text. A
    // value that cannot be set fails the pass before any shader is made.
    for (auto& a : pass->assignments) {
        if (!a->state || a->state->type == CG_PROGRAM_TYPE)
            continue;
        if (parse_render_state(a->state->name, a->value, &a->call)) {
            // Only the groups a pass changes are saved for its reset.
            switch (a->call.kind) {
            case Cg_rt_gl_call::ENABLE:
                pass->attrib_mask |= GL_ENABLE_BIT;
                break;
            case Cg_rt_gl_call::DEPTH_MASK:
            case Cg_rt_gl_call::DEPTH_FUNC:
                pass->attrib_mask |= GL_DEPTH_BUFFER_BIT;
                break;
            case Cg_rt_gl_call::BLEND_FUNC:
            case Cg_rt_gl_call::COLOR_MASK:
                pass->attrib_mask |= GL_COLOR_BUFFER_BIT;
                break;
            case Cg_rt_gl_call::CULL_FACE:
                pass->attrib_mask |= GL_POLYGON_BIT;
                break;
            case Cg_rt_gl_call::NONE:
                break;
            }
        } else {
            context->last_listing = "(0) : error C0000: state " + a->state->name + " cannot take " + a->value + "\n";
            return false;
        }
    }
    // Without the shader functions the states above are checked but no pass can link.
    if (!gl || !gl->glCreateProgram)
        return false;
    std::vector<unsigned> shaders;
    std::string listing;
    // A failing program does not end the loop, so the listing gathers the messages of the pass's
    // other programs as well.
    bool ok = true;
    // Lives to the end of the function, so the uniform queries and sampler units below are handled
    // in the linking context too. Program objects are shared between the two, so what is set in
    // them also holds where the host draws.
    Linking_place place;
    for (auto& a : pass->assignments) {
        if (!a->program)
            continue;
        Cg_rt_program* program = a->program;
        if (!cgGLIsProfileSupported(program->profile)) {
            listing += "(0) : error C0000: profile " + std::string(cgGetProfileString(program->profile)) + " is not supported\n";
            ok = false;
            continue;
        }
        translate(program);
        program->compiled = program->translated.ok;
        listing += program->translated.listing;
        if (!program->translated.ok) {
            ok = false;
            continue;
        }
        // Entered just before the first GL object is made; a program that fails to translate
        // causes no switch of context.
        place.enter();
        const GLuint shader = gl->glCreateShader(program->stage == Stage::VERTEX ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char* text = program->translated.glsl.c_str();
        gl->glShaderSource(shader, 1, &text, nullptr);
        gl->glCompileShader(shader);
        GLint status = 0;
        gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        if (!status) {
            // Zeroed and filled to one less than its size, so the text is terminated even if the
            // driver writes nothing.
            char log[2048] = {0};
            gl->glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
            listing += std::string("(0) : error C0000: the driver refused the program: ") + log + "\n";
            ok = false;
        }
        // A shader that failed to compile is listed too, so that the loop below deletes it.
        shaders.push_back(shader);
    }
    // A pass without programs draws with the fixed functions.
    if (ok && shaders.empty()) {
        context->last_listing = listing;
        // The program name stays 0, and cgSetPassState() then calls glUseProgram(0), which selects
        // the fixed functions.
        pass->linked = true;
        return true;
    }
    GLuint gl_program = 0;
    if (ok) {
        gl_program = gl->glCreateProgram();
        for (GLuint s : shaders)
            gl->glAttachShader(gl_program, s);
        // Inputs of semantic ATTRn read generic attribute n, where the vertex buffers stream it.
        for (auto& a : pass->assignments)
            if (a->program && gl->glBindAttribLocation)
                for (const auto& input : a->program->translated.generic_inputs)
                    gl->glBindAttribLocation(gl_program, input.second, input.first.c_str());
        gl->glLinkProgram(gl_program);
        GLint status = 0;
        gl->glGetProgramiv(gl_program, GL_LINK_STATUS, &status);
        if (!status) {
            char log[2048] = {0};
            gl->glGetProgramInfoLog(gl_program, sizeof log - 1, nullptr, log);
            listing += std::string("(0) : error C0000: the programs do not link: ") + log + "\n";
            gl->glDeleteProgram(gl_program);
            gl_program = 0;
            ok = false;
        }
    }
    // Deleting a shader that is attached to a program just marks it; GL frees it together with the
    // program.
    for (GLuint s : shaders)
        gl->glDeleteShader(s);
    context->last_listing = listing;
    if (!ok)
        return false;
    pass->gl_program = gl_program;
    pass->linked = true;
    // Slots: every active uniform, found among the programs' parameters by its name.
    GLint count = 0;
    gl->glGetProgramiv(gl_program, GL_ACTIVE_UNIFORMS, &count);
    GLint previous = 0;
    // Sampler units can be set just in the program in use, so the one current now is remembered
    // and put back at the end.
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    gl->glUseProgram(gl_program);
    int unit = 0;
    for (GLint i = 0; i < count; ++i) {
        char name[512] = {0};
        GLint size = 0;
        GLenum type = 0;
        gl->glGetActiveUniform(gl_program, static_cast<GLuint>(i), sizeof name - 1, nullptr, &size, &type, name);
        std::string n = name;
        // Built-in uniforms are filled by GL itself.
        if (n.compare(0, 3, "gl_") == 0)
            continue;
        // GL reports an array as "name[0]", while the parameter is called "name".
        const bool array = n.size() > 3 && n.compare(n.size() - 3, 3, "[0]") == 0;
        std::string lookup = array ? n.substr(0, n.size() - 3) : n;
        {
            // Every name along the path is encoded.
            std::string decoded;
            // Takes the name apart at dots and brackets and decodes the pieces between them: in
            // "lights[2].color", "lights" and "color" are decoded while "[2]" and the dot are
            // copied as they stand.
            size_t at = 0;
            while (at <= lookup.size()) {
                const size_t end = std::min(lookup.find_first_of(".[", at), lookup.size());
                decoded += QV::CGRT::decode_uniform_name(lookup.substr(at, end - at));
                if (end >= lookup.size())
                    break;
                size_t next = end + 1;
                if (lookup[end] == '[')
                    next = std::min(lookup.find(']', end), lookup.size() - 1) + 1;
                decoded += lookup.substr(end, next - end);
                if (next < lookup.size() && lookup[next] == '.')
                    decoded += '.', ++next;
                at = next;
            }
            lookup = decoded;
        }
        Cg_rt_parameter* found = nullptr;
        // The first program that has the name supplies the slot. When both stages use one effect
        // parameter, their copies are connected to the same source, so either gives the same
        // value.
        for (auto& a : pass->assignments) {
            if (!a->program || found)
                continue;
            std::vector<Cg_rt_parameter*> stack;
            for (auto& p : a->program->parameters)
                stack.push_back(p.get());
            while (!stack.empty() && !found) {
                Cg_rt_parameter* p = stack.back();
                stack.pop_back();
                if (p->name == lookup)
                    found = p;
                for (auto& c : p->children)
                    stack.push_back(c.get());
            }
        }
        // A uniform without a parameter gets no slot and is not written by uploads.
        if (!found)
            continue;
        Cg_rt_uniform_slot slot;
        // Asked for under the name GL gave, with its encoding, not under the decoded one.
        slot.location = gl->glGetUniformLocation(gl_program, name);
        slot.gl_type = type;
        slot.size = size;
        slot.parameter = found;
        if (found->cls == CG_PARAMETERCLASS_SAMPLER ||
            (found->type == CG_ARRAY && row_of(found->element_type) &&
             row_of(found->element_type)->cls == CG_PARAMETERCLASS_SAMPLER)) {
            // Every element of a sampler array reads a texture of its own.
            slot.unit = unit;
            std::vector<GLint> units;
            for (int k = 0; k < std::max(size, 1); ++k)
                units.push_back(unit++);
            gl->glUniform1iv(slot.location, static_cast<GLsizei>(units.size()), units.data());
        }
        pass->slots.push_back(slot);
    }
    gl->glUseProgram(static_cast<GLuint>(previous));
    return true;
}

void upload(const QV::OPENGL::Ogl_extensions* gl, Cg_rt_uniform_slot& slot)
{
    Cg_rt_parameter* p = resolve(slot.parameter);
    // A program keeps its uniforms: a value it already holds is not sent again.
    if (slot.unit < 0 && p->children.empty()) {
        // Source and version are both compared: after a reconnection the new source may happen to
        // have the same version number as the old one.
        if (slot.sent_from == p && slot.sent_version == p->version)
            return;
        slot.sent_from = p;
        slot.sent_version = p->version;
    }
    // Textures are bound at each upload, because bindings belong to the GL context and other
    // drawing may have changed them.
    if (slot.unit >= 0) {
        const GLenum target = texture_target(slot.parameter->type == CG_ARRAY ? slot.parameter->element_type
                                                                              : slot.parameter->type);
        // Limited both by what the program uses and by what the effect's array holds: 8 active
        // elements with 5 samplers set bind 5 textures.
        const int elements = p->children.empty() ? 1 : std::min(std::max(slot.size, 1), int(p->children.size()));
        for (int k = 0; k < elements; ++k) {
            const Cg_rt_parameter* sampler = p->children.empty() ? p : resolve(p->children[size_t(k)].get());
            gl->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(slot.unit + k));
            glBindTexture(target, sampler->texture);
        }
        // Leaves unit 0 active, so GL calls that follow act on the usual unit.
        gl->glActiveTexture(GL_TEXTURE0);
        return;
    }
    std::vector<float> values;
    const int n = slot.size;
    // A single matrix or vector is sent straight from the parameter, without a copy.
    if (p->children.empty() && slot.gl_type == GL_FLOAT_MAT4 && n == 1 && p->value.size() >= 16) {
        gl->glUniformMatrix4fv(slot.location, 1, GL_FALSE, p->value.data());
        return;
    }
    if (p->children.empty() && slot.gl_type == GL_FLOAT_VEC4 && n == 1 && p->value.size() >= 4) {
        gl->glUniform4fv(slot.location, 1, p->value.data());
        return;
    }
    if (p->children.empty()) {
        values = p->value;
    } else {
        std::vector<Cg_rt_parameter*> all;
        leaves(p, all);
        for (Cg_rt_parameter* leaf : all) {
            // A member or element may be connected to another parameter on its own, so each leaf
            // is resolved separately. The values are packed without gaps: two float3 elements give
            // six floats.
            const Cg_rt_parameter* r = resolve(leaf);
            values.insert(values.end(), r->value.begin(), r->value.end());
        }
    }
    // Fills up with zeros so that GL does not read past the end: two float4 elements sent to a
    // uniform of three grow from 8 to 12 floats.
    auto need = [&](size_t k) {
        if (values.size() < k)
            values.resize(k, 0.0f);
    };
    std::vector<int> ints;
    switch (slot.gl_type) {
    case GL_FLOAT:
        need(static_cast<size_t>(n));
        gl->glUniform1fv(slot.location, n, values.data());
        break;
    case GL_FLOAT_VEC2:
        need(static_cast<size_t>(2 * n));
        gl->glUniform2fv(slot.location, n, values.data());
        break;
    case GL_FLOAT_VEC3:
        need(static_cast<size_t>(3 * n));
        gl->glUniform3fv(slot.location, n, values.data());
        break;
    case GL_FLOAT_VEC4:
        need(static_cast<size_t>(4 * n));
        gl->glUniform4fv(slot.location, n, values.data());
        break;
    // Cg's values are row by row; the translated programs read a GL matrix as its transpose.
    case GL_FLOAT_MAT2:
        need(static_cast<size_t>(4 * n));
        gl->glUniformMatrix2fv(slot.location, n, GL_FALSE, values.data());
        break;
    case GL_FLOAT_MAT3:
        need(static_cast<size_t>(9 * n));
        gl->glUniformMatrix3fv(slot.location, n, GL_FALSE, values.data());
        break;
    case GL_FLOAT_MAT4:
        need(static_cast<size_t>(16 * n));
        gl->glUniformMatrix4fv(slot.location, n, GL_FALSE, values.data());
        break;
    case GL_UNSIGNED_INT: {
        // Booleans reach the programs as unsigned integers.
        need(static_cast<size_t>(n));
        std::vector<GLuint> u;
        // Anything but zero counts as true and is sent as 1.
        for (int k = 0; k < n; ++k)
            u.push_back(values[static_cast<size_t>(k)] != 0.0f ? 1u : 0u);
        gl->glUniform1uiv(slot.location, n, u.data());
        break;
    }
    case GL_INT:
    case GL_BOOL:
    case GL_INT_VEC2:
    case GL_BOOL_VEC2:
    case GL_INT_VEC3:
    case GL_BOOL_VEC3:
    case GL_INT_VEC4:
    case GL_BOOL_VEC4: {
        const int width = (slot.gl_type == GL_INT || slot.gl_type == GL_BOOL)             ? 1
                          : (slot.gl_type == GL_INT_VEC2 || slot.gl_type == GL_BOOL_VEC2) ? 2
                          : (slot.gl_type == GL_INT_VEC3 || slot.gl_type == GL_BOOL_VEC3) ? 3
                                                                                          : 4;
        need(static_cast<size_t>(width * n));
        // Values are stored as floats; the conversion cuts toward zero, so 2.7 is sent as 2.
        for (float v : values)
            ints.push_back(static_cast<int>(v));
        if (width == 1)
            gl->glUniform1iv(slot.location, n, ints.data());
        else if (width == 2)
            gl->glUniform2iv(slot.location, n, ints.data());
        else if (width == 3)
            gl->glUniform3iv(slot.location, n, ints.data());
        else
            gl->glUniform4iv(slot.location, n, ints.data());
        break;
    }
    default:
        break;
    }
}

// The common end of the cgSetParameter functions: the numbers are converted to float and laid over
// p's leaves in order. It writes p's own value and not that of a parameter driving it. With
// columns set, matrices in the caller's array run column by column and are stored row by row.
template <class T> void set_values(CGparameter p, int count, const T* values, bool columns)
{
    if (!p) {
        raise(nullptr, CG_INVALID_PARAMETER_HANDLE_ERROR);
        return;
    }
    // No data is no error and changes nothing.
    if (count <= 0 || !values)
        return;
    // Most values are set again unchanged at every draw: a leaf needs no list, and a value
    // that did not change neither goes to the programs again nor compiles a literal anew.
    if (p->children.empty()) {
        // A leaf, the common case, compares its whole new value at once.
        const size_t n = p->value.size();
        // A value is set whole or not at all: three numbers for a float4 raise the error and leave
        // it as it was.
        if (static_cast<size_t>(count) < n) {
            raise(p->context, CG_NOT_ENOUGH_DATA_ERROR);
            return;
        }
        // Sixteen floats hold the largest value type, a float4x4, so the usual call takes no
        // memory from the heap.
        float local[16];
        std::vector<float> heap;
        float* next = local;
        if (n > 16) {
            heap.resize(n);
            next = heap.data();
        }
        const bool transpose = columns && p->cls == CG_PARAMETERCLASS_MATRIX;
        const size_t rows = static_cast<size_t>(std::max(p->rows, 1)), cols = static_cast<size_t>(std::max(p->columns, 1));
        for (size_t to = 0; to < n; ++to) {
            // Place "to" is row to / cols and column to % cols. In a float4x4, place 1 is row 0,
            // column 1, which a column-by-column array holds at 1 * 4 + 0 = 4.
            const size_t from = transpose ? (to % cols) * rows + to / cols : to;
            next[to] = from < static_cast<size_t>(count) ? static_cast<float>(values[from]) : p->value[to];
        }
        // Compared bit for bit, so that a NaN set again counts as unchanged.
        if (n == 0 || std::memcmp(p->value.data(), next, n * sizeof(float)) == 0)
            return;
        std::memcpy(p->value.data(), next, n * sizeof(float));
        // Uploads compare this number, so it must change whenever the value does; otherwise the
        // program would keep the old value.
        ++p->version;
        // A literal of the effect is compiled into the source, so a new value needs new programs.
        // The program's own parameters are uniforms and are just uploaded.
        if (p->literal && p->effect && !p->program)
            recompile_literals(p->effect);
        return;
    }
    std::vector<Cg_rt_parameter*> targets;
    leaves(p, targets);
    Cg_rt_parameter** first = targets.data();
    Cg_rt_parameter** last = targets.data() + targets.size();
    // The size is checked over the whole tree before anything is written, so a call with too few
    // numbers changes no leaf.
    size_t total = 0;
    for (Cg_rt_parameter** t = first; t != last; ++t)
        total += (*t)->value.size();
    if (static_cast<size_t>(count) < total) {
        raise(p->context, CG_NOT_ENOUGH_DATA_ERROR);
        return;
    }
    size_t k = 0;
    bool changed = false;
    for (Cg_rt_parameter** tp = first; tp != last; ++tp) {
        Cg_rt_parameter* t = *tp;
        bool this_changed = false;
        const int rows = std::max(t->rows, 1), cols = std::max(t->columns, 1);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols && k < static_cast<size_t>(count); ++c) {
                // k runs on over all leaves, so the leaf's start is k less the place within the
                // leaf. For the second float4x4 of an array at row 0, column 1, k is 17, the start
                // 16, and the number read is 16 + 4 = 20.
                const size_t from = columns && t->cls == CG_PARAMETERCLASS_MATRIX ? k - static_cast<size_t>(r * cols + c) +
                                                                                        static_cast<size_t>(c * rows + r)
                                                                                  : k;
                const size_t to = static_cast<size_t>(r * cols + c);
                if (to < t->value.size()) {
                    const float v = static_cast<float>(values[from]);
                    // Compared bit for bit, so that a NaN set again counts as unchanged.
                    if (std::memcmp(&t->value[to], &v, sizeof v) != 0) {
                        t->value[to] = v;
                        this_changed = true;
                    }
                }
                ++k;
            }
        // Versions count per leaf, so elements that did not change keep theirs.
        if (this_changed)
            ++t->version;
        changed = changed || this_changed;
    }
    // Once after the loop, so a large array costs one recompilation request however many of its
    // elements changed.
    if (changed && p->literal && p->effect && !p->program)
        recompile_literals(p->effect);
}

const char* empty_null(const std::string& s) { return s.c_str(); }

} // namespace

namespace QV {
namespace CGRT {

unsigned long translations_made() { return translation_count().load(); }

void set_link_context(Link_context* context) { link_context() = context; }
Link_context* get_link_context() { return link_context(); }

void release_link_context()
{
    if (Link_context* context = link_context())
        context->release();
}

// Tries value types first, then half words, samplers and the object types. CG_UNKNOWN_TYPE tells
// the caller to look for a struct of that name.
CGtype type_of_word(const std::string& word)
{
    for (const Type_row& r : k_types)
        if (word == r.word && r.rows > 0)
            return r.type;
    // "half3" is looked up as "float3"; the second call finds a row, so the recursion is one level
    // deep.
    if (word == "half2" || word == "half3" || word == "half4" || word == "half4x4" || word == "half3x3")
        return type_of_word("float" + word.substr(4));
    // Samplers have zero rows and were passed over by the loop above.
    if (word == "sampler1D" || word == "sampler2D" || word == "sampler3D" || word == "samplerRECT" || word == "samplerCUBE" ||
        word == "usamplerRECT")
        for (const Type_row& r : k_types)
            if (word == r.word)
                return r.type;
    if (word == "sampler" || word == "sampler2d")
        return CG_SAMPLER2D;
    if (word == "string")
        return CG_STRING;
    // A test of the first seven letters, so "texture2D" and "Texture2D" are taken as well as
    // "texture".
    if (word.compare(0, 7, "texture") == 0 || word.compare(0, 7, "Texture") == 0)
        return CG_TEXTURE;
    return CG_UNKNOWN_TYPE;
}

} // namespace CGRT
} // namespace QV

// ---------------------------------------------------------------- contexts and errors

CGcontext cgCreateContext(void)
{
    auto context = std::make_unique<Cg_rt_context>();
    // The GL functions are loaded just here. A context created while no GL context is current can
    // still read and translate effects, but its passes do not link, even if a GL context is made
    // current later.
    if (glXGetCurrentContext()) {
        context->gl = std::make_unique<QV::OPENGL::Ogl_extensions>();
        context->gl->init_gl_extensions();
    }
    Cg_rt_context* handle = context.release();
    std::lock_guard<std::mutex> guard(registry_lock());
    contexts().insert(handle);
    return handle;
}

void cgDestroyContext(CGcontext context)
{
    {
        // Taking the handle out of the registry first makes a second call with it return here, and
        // lets every later check of the handle answer that the context is gone.
        std::lock_guard<std::mutex> guard(registry_lock());
        if (!context || !contexts().erase(context))
            return;
    }
    // Destroyed one by one while the context still exists, because an effect deletes its GL
    // programs through the context's functions. Each call shortens the list, which ends the loop.
    while (!context->effects.empty())
        cgDestroyEffect(context->effects.back().get());
    while (!context->programs.empty())
        cgDestroyProgram(context->programs.back().get());
    // Shared parameters that are left go with the context's own members.
    delete context;
}

CGbool cgIsContext(CGcontext context) { return alive(context) ? CG_TRUE : CG_FALSE; }

void cgSetErrorHandler(CGerrorHandlerFunc function, void* data)
{
    // Waits for a handler still running on another thread, so the caller may free the old data
    // once this returns.
    std::lock_guard<std::recursive_mutex> guard(handler().lock);
    handler().function = function;
    // Data without a function is dropped, so cgGetErrorHandler() does not hand out a pointer
    // nobody uses.
    handler().data = function ? data : nullptr;
}

CGerrorHandlerFunc cgGetErrorHandler(void** data)
{
    std::lock_guard<std::recursive_mutex> guard(handler().lock);
    if (data)
        *data = handler().data;
    return handler().function;
}

CGerror cgGetError(void)
{
    // Reading clears the error: a second call answers CG_NO_ERROR until something is raised again
    // on this thread.
    const CGerror e = t_last_error;
    t_last_error = CG_NO_ERROR;
    return e;
}

const char* cgGetErrorString(CGerror error)
{
    switch (error) {
    case CG_NO_ERROR:
        return "CG ERROR : No error has occurred.";
    case CG_COMPILER_ERROR:
        return "CG ERROR : The compile returned an error.";
    case CG_INVALID_PARAMETER_ERROR:
        return "CG ERROR : The parameter used is invalid.";
    case CG_INVALID_PROFILE_ERROR:
        return "CG ERROR : The profile is not supported.";
    case CG_INVALID_CONTEXT_HANDLE_ERROR:
        return "CG ERROR : Invalid context handle.";
    case CG_INVALID_EFFECT_HANDLE_ERROR:
        return "CG ERROR : Invalid effect handle.";
    case CG_INVALID_PROGRAM_HANDLE_ERROR:
        return "CG ERROR : Invalid program handle.";
    case CG_INVALID_PARAMETER_HANDLE_ERROR:
        return "CG ERROR : Invalid parameter handle.";
    case CG_ARRAY_SIZE_MISMATCH_ERROR:
        return "CG ERROR : The array sizes do not match.";
    case CG_INVALID_DIMENSION_ERROR:
        return "CG ERROR : Invalid dimension.";
    case CG_ARRAY_PARAM_ERROR:
        return "CG ERROR : The parameter is not an array.";
    case CG_NOT_ENOUGH_DATA_ERROR:
        return "CG ERROR : Not enough data was provided.";
    case CG_PARAMETER_IS_NOT_SHARED_ERROR:
        return "CG ERROR : The parameter is not shared.";
    case CG_PARAMETERS_DO_NOT_MATCH_ERROR:
        return "CG ERROR : The parameters do not match.";
    case CG_INVALID_TECHNIQUE_HANDLE_ERROR:
        return "CG ERROR : Invalid technique handle.";
    case CG_INVALID_PASS_HANDLE_ERROR:
        return "CG ERROR : Invalid pass handle.";
    case CG_INVALID_STATE_ASSIGNMENT_HANDLE_ERROR:
        return "CG ERROR : Invalid state assignment handle.";
    case CG_INVALID_TEXTURE_ERROR:
        return "CG ERROR : Invalid texture handle.";
    case CG_EFFECT_PARSE_ERROR:
        return "CG ERROR : The effect could not be read.";
    }
    return "CG ERROR : Unknown error.";
}

const char* cgGetString(CGenum name)
{
    if (name == CG_VERSION)
        return "1.5.0015";
    return nullptr;
}

const char* cgGetLastListing(CGcontext context)
{
    // Null stands for no listing, also for a context that is gone. The text belongs to the context
    // and is replaced by the next compilation or link.
    if (!alive(context) || context->last_listing.empty())
        return nullptr;
    return context->last_listing.c_str();
}

void cgSetAutoCompile(CGcontext context, CGenum mode)
{
    if (!alive(context)) {
        raise(context, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return;
    }
    // Applies to what is created afterwards: create_effect() leaves programs untranslated when the
    // mode is lazy, and cgCreateProgram() compiles at once just when it is immediate.
    context->compile_mode = mode;
}

namespace {
const struct {
    CGprofile profile;
    const char* name;
} k_profiles[] = {{CG_PROFILE_VP40, "vp40"},   {CG_PROFILE_FP40, "fp40"},   {CG_PROFILE_GLSLV, "glslv"},
                  {CG_PROFILE_GLSLF, "glslf"}, {CG_PROFILE_UNKNOWN, "unknown"}};

// Profiles we read but cannot draw with.
const struct {
    int number;
    const char* name;
} k_other_profiles[] = {{6146, "vp20"}, {6147, "fp20"}, {6148, "vp30"}, {6149, "fp30"}, {6150, "arbvp1"},
                        {7000, "arbfp1"}, {7004, "gp4vp"}, {7005, "gp4fp"}};
} // namespace

// Null for a number in neither table. cgCreateProgram() relies on that to refuse a profile it
// cannot name.
const char* cgGetProfileString(CGprofile profile)
{
    for (const auto& p : k_profiles)
        if (p.profile == profile)
            return p.name;
    for (const auto& p : k_other_profiles)
        if (p.number == static_cast<int>(profile))
            return p.name;
    return nullptr;
}

// The reverse lookup, which compares exactly, case included. A null or unknown name answers
// CG_PROFILE_UNKNOWN.
CGprofile cgGetProfile(const char* name)
{
    if (!name)
        return CG_PROFILE_UNKNOWN;
    for (const auto& p : k_profiles)
        if (std::strcmp(p.name, name) == 0)
            return p.profile;
    for (const auto& p : k_other_profiles)
        if (std::strcmp(p.name, name) == 0)
            return static_cast<CGprofile>(p.number);
    return CG_PROFILE_UNKNOWN;
}

const char* cgGetTypeString(CGtype type)
{
    // User types share the word "struct"; their own names are known to the effect, not to this
    // table.
    if (const Type_row* r = row_of(type))
        return r->word;
    if (type >= CG_FIRST_USER_TYPE)
        return "struct";
    return "unknown";
}

void cgGLSetManageTextureParameters(CGcontext context, CGbool on)
{
    if (alive(context))
        context->manage_textures = on != CG_FALSE;
}

// Comes before the effects are created: create_effect() ties an assignment to its state by name,
// and one without a state object is skipped when passes are linked and set. A program assignment
// is linked even without one.
void cgGLRegisterStates(CGcontext context)
{
    if (!alive(context)) {
        raise(context, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return;
    }
    // A second call changes nothing, so the state pointers that assignments already hold stay
    // good.
    if (!context->states.empty())
        return;
    auto add = [&](const char* name, CGtype type) {
        auto s = std::make_unique<Cg_rt_state>();
        s->name = name;
        s->type = type;
        if (!context->states.empty())
            context->states.back()->next = s.get();
        context->states.push_back(std::move(s));
    };
    for (const char* p : {"VertexProgram", "FragmentProgram", "VertexShader", "PixelShader"})
        add(p, CG_PROGRAM_TYPE);
    for (const Enable_state& e : k_enables)
        add(e.name, CG_BOOL);
    add("DepthMask", CG_BOOL);
    add("BlendFunc", CG_INT2);
    add("DepthFunc", CG_INT);
    add("CullFace", CG_INT);
    add("ColorMask", CG_BOOL4);
}

CGprofile cgGLGetLatestProfile(CGGLenum kind)
{
    if (kind == CG_GL_VERTEX)
        return CG_PROFILE_VP40;
    if (kind == CG_GL_FRAGMENT)
        return CG_PROFILE_FP40;
    return CG_PROFILE_UNKNOWN;
}

// The profiles we draw with take GLSL 1.30, which the current context must compile.
CGbool cgGLIsProfileSupported(CGprofile profile)
{
    if (profile != CG_PROFILE_VP40 && profile != CG_PROFILE_FP40 && profile != CG_PROFILE_GLSLV &&
        profile != CG_PROFILE_GLSLF)
        return CG_FALSE;
    // Support is a property of the current GL context, so without one the answer is no.
    if (!glXGetCurrentContext())
        return CG_FALSE;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    if (!version)
        return CG_FALSE;
    int major = 0, minor = 0;
    // Reads the leading numbers and ignores the rest of the text: "1.30 ..." gives 1 and 30 and
    // passes, "1.20" does not, and a major version of 2 or more passes with whatever minor.
    if (std::sscanf(version, "%d.%d", &major, &minor) != 2)
        return CG_FALSE;
    return (major > 1 || (major == 1 && minor >= 30)) ? CG_TRUE : CG_FALSE;
}

void cgGLSetOptimalOptions(CGprofile) {}

// Programs are made current by setting a pass and undone by resetting it; a profile holds no
// state of its own to disable.
void cgGLDisableProfile(CGprofile) {}

// ---------------------------------------------------------------- effects and programs

namespace {

// Builds the whole effect in a local owner and hands it to the context at the very end. An early
// return therefore frees all that was made and leaves just the listing and the raised error
// behind.
CGeffect create_effect(CGcontext context, const std::string& text)
{
    if (!alive(context)) {
        raise(context, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return nullptr;
    }
    auto effect = std::make_unique<Cg_rt_effect>();
    effect->context = context;
    effect->fx = QV::CGRT::parse_effect(text);
    if (!effect->fx.errors.empty()) {
        context->last_listing = QV::CGRT::format_listing(effect->fx.errors);
        raise(context, CG_COMPILER_ERROR);
        return nullptr;
    }
    Cg_rt_effect* e = effect.get();
    // One number more than there are structs, so the ranges of two effects do not touch.
    const int types = static_cast<int>(std::min<size_t>(e->fx.structs.size(), 1 << 20)) + 1;
    // When the numbers run out they start again from the first user type.
    if (context->next_user_type > CG_LAST_USER_TYPE - types)
        context->next_user_type = CG_FIRST_USER_TYPE;
    e->first_user_type = context->next_user_type;
    context->next_user_type += types;
    // Shared by the effect's parameters: many large arrays together are refused just as one too
    // large would be.
    size_t budget = k_parameter_budget;
    for (const QV::CGRT::Fx_parameter& fp : e->fx.parameters) {
        auto p = make_parameter(e, nullptr, fp.name, fp.type, fp.array_size, &budget);
        if (p && fp.unsized) {
            // Sized by cgSetArraySize or by the array connected to it.
            p->element_type = p->named_type;
            p->type = CG_ARRAY;
            p->named_type = CG_ARRAY;
            p->cls = CG_PARAMETERCLASS_ARRAY;
        }
        if (!p) {
            context->last_listing = "(" + std::to_string(fp.line) + ") : error C0000: the parameters from '" + fp.name +
                                    "' on are too large\n";
            raise(context, CG_COMPILER_ERROR);
            return nullptr;
        }
        p->semantic = fp.semantic;
        p->sampler_states = fp.sampler_states;
        link_annotations(p->annotations, fp.annotations);
        std::vector<Cg_rt_parameter*> all;
        if (p->children.empty())
            all.push_back(p.get());
        else
            leaves(p.get(), all);
        // The defaults are one flat list over the leaves in order: a float3 array of two takes six
        // numbers. Where the list is shorter, the zeros stay.
        size_t k = 0;
        for (Cg_rt_parameter* leaf : all)
            for (float& v : leaf->value)
                if (k < fp.defaults.size())
                    v = static_cast<float>(fp.defaults[k++]);
        // Interfaces, alone or in arrays, are compiled for what is connected to them.
        auto interface = [](const Cg_rt_parameter* q) {
            return q->type == CG_STRUCT && q->cls == CG_PARAMETERCLASS_OBJECT;
        };
        // The elements share one type, so the first tells for all. Unsized arrays are included
        // whatever their type, because their length is compiled into the program and has to be
        // part of the key.
        const bool interface_array =
            p->type == CG_ARRAY && (fp.unsized || (!p->children.empty() && interface(p->children.front().get())));
        if (interface(p.get()) || interface_array)
            e->interface_parameters.push_back(p.get());
        if (!e->parameters.empty())
            e->parameters.back()->next = p.get();
        e->parameters.push_back(std::move(p));
    }
    // Faults in passes are gathered here rather than ending the loop, so one creation reports
    // several of them; a text in it at the end makes the creation fail.
    std::string listing;
    for (const QV::CGRT::Fx_technique& ft : e->fx.techniques) {
        auto t = std::make_unique<Cg_rt_technique>();
        t->effect = e;
        t->name = ft.name;
        link_annotations(t->annotations, ft.annotations);
        for (const QV::CGRT::Fx_pass& fpass : ft.passes) {
            auto pass = std::make_unique<Cg_rt_pass>();
            pass->technique = t.get();
            pass->name = fpass.name;
            link_annotations(pass->annotations, fpass.annotations);
            for (const QV::CGRT::Fx_state& fs : fpass.states) {
                auto a = std::make_unique<Cg_rt_state_assignment>();
                a->pass = pass.get();
                a->value = fs.value;
                a->index = fs.index;
                for (auto& s : context->states)
                    if (s->name == fs.name)
                        a->state = s.get();
                // An unknown name is an error once states have been registered; in a context
                // without registered states it is accepted and has no effect.
                if (!a->state && !context->states.empty() && !known_render_state(fs.name) && !is_program_state(fs.name)) {
                    listing += "(" + std::to_string(fs.line) + ") : error C1008: undefined state '" + fs.name + "'\n";
                    continue;
                }
                if (fs.is_compile) {
                    Stage stage;
                    if (!QV::CGRT::profile_stage(fs.profile, &stage)) {
                        listing += "(" + std::to_string(fs.line) + ") : error C3001: no profile named '" + fs.profile + "'\n";
                        continue;
                    }
                    auto program = std::make_unique<Cg_rt_program>();
                    program->context = context;
                    program->effect = e;
                    program->profile = cgGetProfile(fs.profile.c_str());
                    program->stage = stage;
                    program->entry = fs.entry;
                    // The program gets its own copy of the effect's HLSL, in which with_literals()
                    // later replaces ranges.
                    program->source = e->fx.hlsl;
                    program->args = fs.args;
                    // Programs shared by several passes are compiled once.
                    Cg_rt_program* same = nullptr;
                    // Two assignments share a program when entry, stage, profile and arguments are
                    // equal. The new one is then dropped, and both assignments point to the first.
                    for (auto& other : e->programs)
                        if (other->entry == program->entry && other->stage == program->stage &&
                            other->profile == program->profile && other->args == program->args)
                            same = other.get();
                    if (!same) {
                        same = program.get();
                        e->programs.push_back(std::move(program));
                    }
                    a->program = same;
                }
                if (!pass->assignments.empty())
                    pass->assignments.back()->next = a.get();
                pass->assignments.push_back(std::move(a));
            }
            if (!t->passes.empty())
                t->passes.back()->next = pass.get();
            t->passes.push_back(std::move(pass));
        }
        if (!e->techniques.empty())
            e->techniques.back()->next = t.get();
        e->techniques.push_back(std::move(t));
    }
    // The effect's code is compiled as it is created: a fault at a line of the effect makes
    // the whole effect fail, as a missing entry point fails only the techniques that use it.
    for (auto& program : e->programs) {
        // Lazy contexts compile a program when a technique that uses it is validated.
        if (context->compile_mode == CG_COMPILE_LAZY)
            break;
        translate(program.get());
        if (program->translated.ok)
            continue;
        if (program->translated.listing.compare(0, 3, "(0)") != 0) {
            listing += program->translated.listing;
            break;
        }
    }
    if (!listing.empty()) {
        context->last_listing = listing;
        raise(context, CG_COMPILER_ERROR);
        return nullptr;
    }
    // A successful creation clears the listing of an earlier failure.
    context->last_listing.clear();
    context->effects.push_back(std::move(effect));
    std::lock_guard<std::mutex> guard(registry_lock());
    effects().insert(e);
    return e;
}

} // namespace

// A null source is read as empty text. The compiler arguments are not looked at.
CGeffect cgCreateEffect(CGcontext context, const char* source, const char**)
{
    return create_effect(context, source ? source : "");
}

CGeffect cgCreateEffectFromFile(CGcontext context, const char* file, const char**)
{
    // Checked here as well as in create_effect(), because the listing for a file that cannot be
    // opened is written into the context.
    if (!alive(context)) {
        raise(context, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return nullptr;
    }
    std::ifstream in(file ? file : "", std::ios::binary);
    if (!in) {
        context->last_listing = std::string("(0) : error C0000: cannot open the file '") + (file ? file : "") + "'\n";
        raise(context, CG_COMPILER_ERROR);
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return create_effect(context, text.str());
}

void cgDestroyEffect(CGeffect effect)
{
    {
        // The handle is looked up before it is read, so destroying an effect twice, or after its
        // context has gone, does nothing.
        std::lock_guard<std::mutex> guard(registry_lock());
        if (!effect || !effects().erase(effect))
            return;
    }
    Cg_rt_context* context = effect->context;
    const QV::OPENGL::Ogl_extensions* gl = context->gl.get();
    // GL programs are not freed with the C++ objects and need a current context to be deleted.
    for (auto& t : effect->techniques)
        for (auto& p : t->passes)
            if (p->gl_program && gl && glXGetCurrentContext())
                gl->glDeleteProgram(p->gl_program);
    // Shared parameters that drive this effect's parameters forget them.
    for (auto& s : context->shared) {
        auto& list = s->connected_to;
        list.erase(std::remove_if(list.begin(), list.end(), [&](Cg_rt_parameter* p) { return p->effect == effect; }),
                   list.end());
    }
    auto& all = context->effects;
    // Removing the owner from the list destroys the effect with its parameters, programs and
    // passes; handles to them are dead from here on.
    all.erase(std::remove_if(all.begin(), all.end(), [&](const std::unique_ptr<Cg_rt_effect>& e) { return e.get() == effect; }),
              all.end());
}

// Makes a program outside any effect, owned by the context until cgDestroyProgram() or the
// context's end. Source given in another form than CG_SOURCE, a null source and a profile without
// a stage are answered with the same error.
CGprogram cgCreateProgram(CGcontext context, CGenum kind, const char* source, CGprofile profile, const char* entry,
                          const char** args)
{
    if (!alive(context)) {
        raise(context, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return nullptr;
    }
    Stage stage;
    const char* profile_name = cgGetProfileString(profile);
    if (kind != CG_SOURCE || !source || !profile_name || !QV::CGRT::profile_stage(profile_name, &stage)) {
        raise(context, CG_INVALID_PROFILE_ERROR);
        return nullptr;
    }
    auto program = std::make_unique<Cg_rt_program>();
    program->context = context;
    program->profile = profile;
    program->stage = stage;
    program->entry = entry ? entry : "main";
    program->source = source;
    for (int i = 0; args && args[i]; ++i)
        (void)args[i];
    Cg_rt_program* p = program.get();
    context->programs.push_back(std::move(program));
    // With other modes the program waits for cgCompileProgram(). The handle is returned even when
    // compiling fails; cgIsProgramCompiled() tells the outcome.
    if (context->compile_mode == CG_COMPILE_IMMEDIATE)
        cgCompileProgram(p);
    return p;
}

void cgCompileProgram(CGprogram program)
{
    if (!program) {
        raise(nullptr, CG_INVALID_PROGRAM_HANDLE_ERROR);
        return;
    }
    // Does nothing for a program already translated, so calling again repeats the earlier result,
    // its listing and, after a failure, its error.
    translate(program);
    program->compiled = program->translated.ok;
    program->context->last_listing = program->translated.listing;
    if (!program->compiled)
        raise(program->context, CG_COMPILER_ERROR);
}

CGbool cgIsProgramCompiled(CGprogram program) { return program && program->compiled ? CG_TRUE : CG_FALSE; }

// The strings belong to the program; the compiled text is replaced when the program is translated
// again. A program that is not compiled answers an empty text, an unknown request null.
const char* cgGetProgramString(CGprogram program, CGenum which)
{
    if (!program)
        return nullptr;
    if (which == CG_PROGRAM_SOURCE)
        return program->source.c_str();
    if (which == CG_PROGRAM_ENTRY)
        return program->entry.c_str();
    if (which == CG_COMPILED_PROGRAM)
        return program->compiled ? program->translated.glsl.c_str() : "";
    return nullptr;
}

CGprofile cgGetProgramProfile(CGprogram program) { return program ? program->profile : CG_PROFILE_UNKNOWN; }

void cgDestroyProgram(CGprogram program)
{
    if (!program)
        return;
    // Looks among the context's own programs. A program of an effect is not in that list, so it
    // stays until its effect is destroyed.
    auto& all = program->context->programs;
    all.erase(std::remove_if(all.begin(), all.end(), [&](const std::unique_ptr<Cg_rt_program>& p) { return p.get() == program; }),
              all.end());
}

// ---------------------------------------------------------------- techniques and passes

CGtechnique cgGetFirstTechnique(CGeffect effect)
{
    return effect && !effect->techniques.empty() ? effect->techniques.front().get() : nullptr;
}
CGtechnique cgGetNextTechnique(CGtechnique t) { return t ? t->next : nullptr; }

CGtechnique cgGetNamedTechnique(CGeffect effect, const char* name)
{
    if (!effect || !name)
        return nullptr;
    for (auto& t : effect->techniques)
        if (t->name == name)
            return t.get();
    return nullptr;
}

const char* cgGetTechniqueName(CGtechnique t) { return t ? empty_null(t->name) : nullptr; }

CGbool cgValidateTechnique(CGtechnique t)
{
    if (!t) {
        raise(nullptr, CG_INVALID_TECHNIQUE_HANDLE_ERROR);
        return CG_FALSE;
    }
    // A technique without passes is not valid. The first pass that fails ends the linking, so the
    // context's last listing is the one of that pass.
    bool ok = !t->passes.empty();
    for (auto& pass : t->passes)
        ok = ok && link_pass(pass.get());
    t->validated = ok;
    return ok ? CG_TRUE : CG_FALSE;
}

CGbool cgIsTechniqueValidated(CGtechnique t) { return t && t->validated ? CG_TRUE : CG_FALSE; }
CGpass cgGetFirstPass(CGtechnique t) { return t && !t->passes.empty() ? t->passes.front().get() : nullptr; }
CGpass cgGetNextPass(CGpass pass) { return pass ? pass->next : nullptr; }
// Null for a pass without a name, while cgGetTechniqueName() answers an empty string for a
// technique without one.
const char* cgGetPassName(CGpass pass) { return pass && !pass->name.empty() ? pass->name.c_str() : nullptr; }

// Makes the pass ready to draw: links it if needed, saves the GL state it changes, applies its
// states, puts its program in use and sends the uniforms. The program has to be in use before the
// uploads, as GL writes uniforms into the current program.
void cgSetPassState(CGpass pass)
{
    if (!pass) {
        raise(nullptr, CG_INVALID_PASS_HANDLE_ERROR);
        return;
    }
    Cg_rt_context* context = pass->technique->effect->context;
    // A context made without OpenGL never links; asking for the current GL context here would
    // cost a system call per pass.
    if (!context->gl || !link_pass(pass))
        return;
    const QV::OPENGL::Ogl_extensions* gl = context->gl.get();
    // Saved once until the reset: a pass set again for the next object does not push a second
    // time, and one that changes no state pushes nothing.
    if (!pass->states_pushed && pass->attrib_mask) {
        glPushAttrib(pass->attrib_mask);
        pass->states_pushed = true;
    }
    for (auto& a : pass->assignments)
        if (a->state && a->state->type != CG_PROGRAM_TYPE)
            apply_render_state(a->call);
    gl->glUseProgram(pass->gl_program);
    for (Cg_rt_uniform_slot& slot : pass->slots)
        upload(gl, slot);
}

// Sends values changed since the pass was set, without applying its states again. Uniforms go to
// the program in use, so this is for the pass that is set at the moment.
void cgUpdatePassParameters(CGpass pass)
{
    if (!pass) {
        raise(nullptr, CG_INVALID_PASS_HANDLE_ERROR);
        return;
    }
    Cg_rt_context* context = pass->technique->effect->context;
    if (!context->gl || !pass->linked)
        return;
    for (Cg_rt_uniform_slot& slot : pass->slots)
        upload(context->gl.get(), slot);
}

void cgResetPassState(CGpass pass)
{
    if (!pass) {
        raise(nullptr, CG_INVALID_PASS_HANDLE_ERROR);
        return;
    }
    const QV::OPENGL::Ogl_extensions* gl = pass->technique->effect->context->gl.get();
    if (!gl)
        return;
    if (gl->glUseProgram)
        gl->glUseProgram(0);
    // GL pops what was pushed last, so passes set one inside another are reset in reverse order.
    if (pass->states_pushed) {
        glPopAttrib();
        pass->states_pushed = false;
    }
}

CGstateassignment cgGetFirstStateAssignment(CGpass pass)
{
    return pass && !pass->assignments.empty() ? pass->assignments.front().get() : nullptr;
}
CGstateassignment cgGetNextStateAssignment(CGstateassignment a) { return a ? a->next : nullptr; }
CGstate cgGetStateAssignmentState(CGstateassignment a) { return a ? a->state : nullptr; }
CGprogram cgGetProgramStateAssignmentValue(CGstateassignment a) { return a ? a->program : nullptr; }
CGtype cgGetStateType(CGstate s) { return s ? s->type : CG_UNKNOWN_TYPE; }
const char* cgGetStateName(CGstate s) { return s ? s->name.c_str() : nullptr; }
CGstate cgGetFirstState(CGcontext context)
{
    return alive(context) && !context->states.empty() ? context->states.front().get() : nullptr;
}
CGstate cgGetNextState(CGstate s) { return s ? s->next : nullptr; }

// ---------------------------------------------------------------- parameters

CGparameter cgGetNamedEffectParameter(CGeffect effect, const char* name)
{
    if (!effect || !name)
        return nullptr;
    return find_effect_parameter(effect, name);
}

CGparameter cgGetNamedStructParameter(CGparameter parameter, const char* name)
{
    if (!parameter || !name || parameter->cls != CG_PARAMETERCLASS_STRUCT)
        return nullptr;
    // Children carry full paths, so the parent's name is put in front: "color" in "light" is
    // looked for as "light.color". Direct members are searched, not deeper ones.
    const std::string full = parameter->name + "." + name;
    for (auto& c : parameter->children)
        if (c->name == full)
            return c.get();
    return nullptr;
}

CGparameter cgGetNamedSubParameter(CGparameter parameter, const char* name)
{
    if (!parameter || !name)
        return nullptr;
    std::string rest = name;
    Cg_rt_parameter* p = parameter;
    // Goes down one struct per dot: "a.b" finds a in the parameter, then b in a. A step that finds
    // nothing ends the walk with null, and an empty name answers the parameter itself.
    while (p && !rest.empty()) {
        const size_t dot = rest.find('.');
        p = cgGetNamedStructParameter(p, rest.substr(0, dot).c_str());
        rest = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
    }
    return p;
}

CGparameter cgGetEffectParameterBySemantic(CGeffect effect, const char* semantic)
{
    if (!effect || !semantic)
        return nullptr;
    for (auto& p : effect->parameters)
        if (p->semantic.size() == std::strlen(semantic) &&
            std::equal(p->semantic.begin(), p->semantic.end(), semantic,
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
            return p.get();
    return nullptr;
}

CGparameter cgGetFirstEffectParameter(CGeffect effect)
{
    return effect && !effect->parameters.empty() ? effect->parameters.front().get() : nullptr;
}

namespace {
// The leaves of a list of parameters are chained through a per-owner table.
Cg_rt_parameter* first_leaf(Cg_rt_parameter* p)
{
    // Follows first children down. A parameter without children is its own first leaf, and null
    // stays null.
    for (int depth = 0; p && !p->children.empty() && depth < 64; ++depth)
        p = p->children.front().get();
    return p;
}

Cg_rt_parameter* parent_of(Cg_rt_parameter* leaf, const std::vector<std::unique_ptr<Cg_rt_parameter>>& tops,
                           Cg_rt_parameter** top_of)
{
    // Parameters do not know their parent, so it is found by walking the trees from the top. Null
    // means that the parameter is itself at the top, or is not in these trees.
    std::vector<std::pair<Cg_rt_parameter*, Cg_rt_parameter*>> stack;
    for (auto& t : tops)
        stack.push_back({t.get(), nullptr});
    while (!stack.empty()) {
        auto [p, parent] = stack.back();
        stack.pop_back();
        if (p == leaf)
            return parent;
        for (auto& c : p->children) {
            if (!parent)
                *top_of = p;
            stack.push_back({c.get(), p});
        }
    }
    return nullptr;
}

Cg_rt_parameter* next_leaf(Cg_rt_parameter* leaf)
{
    // A parameter of a program is looked for among the program's trees, others among those of the
    // effect.
    const auto& tops = leaf->program ? leaf->program->parameters : leaf->effect->parameters;
    // Climb until a parent has a next child, then descend to its first leaf.
    Cg_rt_parameter* p = leaf;
    // In a struct s with an array a of two and a member b, the leaf after "s.a[1]" is found by
    // climbing to "s.a", whose next is "s.b". At the top level the next parameter of the list
    // follows. Running out of parents means that the last leaf was reached.
    for (int depth = 0; depth < 64; ++depth) {
        if (p->next)
            return first_leaf(p->next);
        Cg_rt_parameter* top = nullptr;
        Cg_rt_parameter* parent = parent_of(p, tops, &top);
        if (!parent)
            return nullptr;
        p = parent;
    }
    return nullptr;
}
} // namespace

CGparameter cgGetFirstLeafEffectParameter(CGeffect effect) { return first_leaf(cgGetFirstEffectParameter(effect)); }

// The name space argument is not looked at: a program has one list of parameters.
CGparameter cgGetFirstParameter(CGprogram program, CGenum)
{
    return program && !program->parameters.empty() ? program->parameters.front().get() : nullptr;
}

CGparameter cgGetFirstLeafParameter(CGprogram program, CGenum space) { return first_leaf(cgGetFirstParameter(program, space)); }
CGparameter cgGetNextParameter(CGparameter p) { return p ? p->next : nullptr; }
CGparameter cgGetNextLeafParameter(CGparameter p)
{
    // A parameter made with cgCreateParameter() belongs to no program or effect and has no list of
    // leaves to go on in.
    if (!p || (!p->program && !p->effect))
        return nullptr;
    return next_leaf(p);
}

CGparameter cgGetArrayParameter(CGparameter array, int index)
{
    // A parameter that is no array raises an error, while an index out of range just answers null,
    // so a caller can walk the elements until null.
    if (!array || array->type != CG_ARRAY) {
        raise(array ? array->context : nullptr, CG_ARRAY_PARAM_ERROR);
        return nullptr;
    }
    if (index < 0 || static_cast<size_t>(index) >= array->children.size())
        return nullptr;
    return array->children[static_cast<size_t>(index)].get();
}

int cgGetArraySize(CGparameter array, int dimension)
{
    // Arrays have one dimension here. An unsized array answers 0 until it is given a length.
    if (!array || array->type != CG_ARRAY || dimension != 0)
        return 0;
    return static_cast<int>(array->children.size());
}

void cgSetArraySize(CGparameter array, int size)
{
    if (!array || array->type != CG_ARRAY) {
        raise(array ? array->context : nullptr, CG_ARRAY_PARAM_ERROR);
        return;
    }
    if (size <= 0 || size > 4096) {
        raise(array->context, CG_INVALID_DIMENSION_ERROR);
        return;
    }
    const size_t n = static_cast<size_t>(size);
    // The length of an interface or unsized array is compiled in, so the programs have to be
    // checked again at the next pass set.
    ++connection_changes();
    while (array->children.size() > n) {
        // Elements are disconnected before they are destroyed, so nothing still points to them or
        // is driven by them.
        detach(array->children.back().get());
        array->children.pop_back();
    }
    // The last element left was linked to one that has been removed.
    if (!array->children.empty())
        array->children.back()->next = nullptr;
    // Growing keeps the elements there are, with their values and connections: going from 2 to 4
    // adds "[2]" and "[3]".
    while (array->children.size() < n) {
        auto e = std::make_unique<Cg_rt_parameter>();
        e->name = array->name + "[" + std::to_string(array->children.size()) + "]";
        e->context = array->context;
        e->effect = array->effect;
        e->program = array->program;
        // A user type is tried first and needs the context set above to find its struct. A
        // built-in element type is shaped as it is, and an unknown one becomes a float.
        if (!shape_user_type(e.get(), array->element_type))
            shape(e.get(), array->element_type == CG_UNKNOWN_TYPE ? CG_FLOAT : array->element_type);
        if (!array->children.empty())
            array->children.back()->next = e.get();
        array->children.push_back(std::move(e));
    }
}

CGtype cgGetParameterType(CGparameter p) { return p ? p->type : CG_UNKNOWN_TYPE; }
CGtype cgGetParameterBaseType(CGparameter p)
{
    if (!p)
        return CG_UNKNOWN_TYPE;
    // An array answers for its elements: float4 gives CG_FLOAT. A user struct has no row and gives
    // CG_STRUCT.
    if (p->type == CG_ARRAY) {
        const Type_row* r = row_of(p->element_type);
        return r ? r->base : CG_STRUCT;
    }
    const Type_row* r = row_of(p->type);
    return r ? r->base : CG_UNKNOWN_TYPE;
}
CGtype cgGetParameterNamedType(CGparameter p) { return p ? p->named_type : CG_UNKNOWN_TYPE; }
CGparameterclass cgGetParameterClass(CGparameter p) { return p ? p->cls : CG_PARAMETERCLASS_UNKNOWN; }
const char* cgGetParameterName(CGparameter p) { return p ? p->name.c_str() : nullptr; }
const char* cgGetParameterSemantic(CGparameter p) { return p ? p->semantic.c_str() : nullptr; }
CGeffect cgGetParameterEffect(CGparameter p) { return p ? p->effect : nullptr; }
CGprogram cgGetParameterProgram(CGparameter p) { return p ? p->program : nullptr; }

CGtype cgGetNamedUserType(CGeffect effect, const char* name)
{
    if (!effect || !name)
        return CG_UNKNOWN_TYPE;
    // The number comes from the struct's place in the effect, as in make_parameter(), and has a
    // meaning while that effect lives.
    for (size_t k = 0; k < effect->fx.structs.size(); ++k)
        if (effect->fx.structs[k].name == name)
            return static_cast<CGtype>(effect->first_user_type + static_cast<int>(k));
    return CG_UNKNOWN_TYPE;
}

CGparameter cgCreateParameter(CGcontext context, CGtype type)
{
    if (!alive(context)) {
        raise(context, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return nullptr;
    }
    auto p = std::make_unique<Cg_rt_parameter>();
    p->context = context;
    // Completes built-in types. Others are handled next: a known user type gets its members, and
    // an unknown number is left as an empty struct that remembers the type asked for.
    shape(p.get(), type);
    if (!row_of(type) && !shape_user_type(p.get(), type)) {
        p->type = CG_STRUCT;
        p->cls = CG_PARAMETERCLASS_STRUCT;
        p->named_type = type;
    }
    Cg_rt_parameter* made = p.get();
    // The context owns the parameter from here until cgDestroyParameter() or the context's own
    // end.
    context->shared.push_back(std::move(p));
    return made;
}

CGparameter cgCreateParameterArray(CGcontext context, CGtype type, int length)
{
    if (!alive(context)) {
        raise(context, CG_INVALID_CONTEXT_HANDLE_ERROR);
        return nullptr;
    }
    // The type must be one the context knows, and the length obeys the limit of cgSetArraySize(),
    // which therefore does not refuse the call below.
    if (length <= 0 || length > 4096 || (!row_of(type) && !user_type(context, type))) {
        raise(context, CG_INVALID_DIMENSION_ERROR);
        return nullptr;
    }
    auto p = std::make_unique<Cg_rt_parameter>();
    p->context = context;
    p->type = CG_ARRAY;
    p->named_type = CG_ARRAY;
    p->cls = CG_PARAMETERCLASS_ARRAY;
    p->element_type = type;
    Cg_rt_parameter* made = p.get();
    context->shared.push_back(std::move(p));
    // The elements are made there, and since the array has no name they are called "[0]", "[1]"
    // and so on. The context had to be set before, because user types are looked up in it.
    cgSetArraySize(made, length);
    return made;
}

namespace {
// Whether p is a live parameter, found without reading through p.
bool live_parameter(const Cg_rt_parameter* p)
{
    // Searches the shared parameters and those of effects, down to members and elements;
    // parameters of programs are not among them. The registry is locked during the walk, so no
    // context or effect can leave it meanwhile.
    std::lock_guard<std::mutex> guard(registry_lock());
    std::vector<const Cg_rt_parameter*> stack;
    for (Cg_rt_context* c : contexts())
        for (auto& s : c->shared)
            stack.push_back(s.get());
    for (Cg_rt_effect* e : effects())
        for (auto& q : e->parameters)
            stack.push_back(q.get());
    while (!stack.empty()) {
        const Cg_rt_parameter* q = stack.back();
        stack.pop_back();
        if (q == p)
            return true;
        for (auto& c : q->children)
            stack.push_back(c.get());
    }
    return false;
}
} // namespace

CGbool cgIsParameter(CGparameter parameter) { return parameter && live_parameter(parameter) ? CG_TRUE : CG_FALSE; }

void cgDestroyParameter(CGparameter parameter)
{
    // The search for the handle comes first, since reading the context of a destroyed parameter
    // would touch freed memory.
    if (!parameter || !live_parameter(parameter) || !alive(parameter->context)) {
        raise(nullptr, CG_INVALID_PARAMETER_HANDLE_ERROR);
        return;
    }
    auto& shared = parameter->context->shared;
    auto it = std::find_if(shared.begin(), shared.end(),
                           [&](const std::unique_ptr<Cg_rt_parameter>& s) { return s.get() == parameter; });
    // Just a parameter made by the host as a whole can be destroyed. One of an effect, or an
    // element of a shared array, is live but has another owner.
    if (it == shared.end()) {
        raise(parameter->context, CG_PARAMETER_IS_NOT_SHARED_ERROR);
        return;
    }
    // Before the erasure, so that what it drove falls back to its own values and interfaces it was
    // connected to are looked at again.
    detach(parameter);
    shared.erase(it);
}

void cgConnectParameter(CGparameter from, CGparameter to)
{
    if (!from || !to || from == to) {
        raise(from ? from->context : nullptr, CG_INVALID_PARAMETER_HANDLE_ERROR);
        return;
    }
    // Just the kind of type is compared. A user struct and an interface are both CG_STRUCT and can
    // be connected, and arrays match whatever their lengths, which lets an unsized array take over
    // the other's length.
    if (from->type != to->type) {
        raise(from->context, CG_PARAMETERS_DO_NOT_MATCH_ERROR);
        return;
    }
    // A connection that would close a cycle is refused.
    for (Cg_rt_parameter* p = from; p; p = p->source)
        if (p == to) {
            raise(from->context, CG_PARAMETERS_DO_NOT_MATCH_ERROR);
            return;
        }
    connect(from, to);
}

int cgGetNumConnectedToParameters(CGparameter p) { return p ? static_cast<int>(p->connected_to.size()) : 0; }

CGparameter cgGetConnectedToParameter(CGparameter p, int index)
{
    if (!p || index < 0 || static_cast<size_t>(index) >= p->connected_to.size())
        return nullptr;
    return p->connected_to[static_cast<size_t>(index)];
}

void cgSetParameterVariability(CGparameter p, CGenum variability)
{
    if (!p) {
        raise(nullptr, CG_INVALID_PARAMETER_HANDLE_ERROR);
        return;
    }
    // Any value other than CG_LITERAL means uniform.
    const bool literal = variability == CG_LITERAL;
    // Going either way changes the source, a constant in place of a uniform or the reverse. The
    // programs are just marked here, so the flag may be set afterwards.
    if (literal != p->literal && p->effect && !p->program)
        recompile_literals(p->effect);
    p->literal = literal;
}

CGenum cgGetParameterVariability(CGparameter p)
{
    if (!p) {
        raise(nullptr, CG_INVALID_PARAMETER_HANDLE_ERROR);
        return CGenum(0);
    }
    return p->literal ? CG_LITERAL : CG_UNIFORM;
}

// ---------------------------------------------------------------- annotations

CGannotation cgGetFirstTechniqueAnnotation(CGtechnique t)
{
    return t && !t->annotations.empty() ? t->annotations.front().get() : nullptr;
}
CGannotation cgGetFirstPassAnnotation(CGpass p) { return p && !p->annotations.empty() ? p->annotations.front().get() : nullptr; }
CGannotation cgGetFirstParameterAnnotation(CGparameter p)
{
    return p && !p->annotations.empty() ? p->annotations.front().get() : nullptr;
}
CGannotation cgGetNextAnnotation(CGannotation a) { return a ? a->next : nullptr; }
CGannotation cgGetNamedParameterAnnotation(CGparameter p, const char* name)
{
    if (!p || !name)
        return nullptr;
    for (auto& a : p->annotations)
        if (a->name == name)
            return a.get();
    return nullptr;
}
const char* cgGetAnnotationName(CGannotation a) { return a ? a->name.c_str() : nullptr; }
CGtype cgGetAnnotationType(CGannotation a) { return a ? a->type : CG_UNKNOWN_TYPE; }
// Null for an annotation that is not a string, so its type need not be asked for first.
const char* cgGetStringAnnotationValue(CGannotation a)
{
    return a && a->type == CG_STRING ? a->string_value.c_str() : nullptr;
}
const float* cgGetFloatAnnotationValues(CGannotation a, int* count)
{
    // The count is written even when there are no values, so a caller can loop on it without
    // testing the pointer.
    if (count)
        *count = a ? static_cast<int>(a->values.size()) : 0;
    return a && !a->values.empty() ? a->values.data() : nullptr;
}

// ---------------------------------------------------------------- values

void cgSetParameter1f(CGparameter p, float x) { set_values(p, 1, &x, false); }
// Integers are stored as floats like other values; upload() turns them back when the program's
// uniform is an integer.
void cgSetParameter1i(CGparameter p, int x) { set_values(p, 1, &x, false); }
void cgSetParameter2i(CGparameter p, int x, int y)
{
    const int v[2] = {x, y};
    set_values(p, 2, v, false);
}
void cgSetParameter2fv(CGparameter p, const float* v) { set_values(p, 2, v, false); }
void cgSetParameter3fv(CGparameter p, const float* v) { set_values(p, 3, v, false); }
void cgSetParameter4fv(CGparameter p, const float* v) { set_values(p, 4, v, false); }
// The last letter of these names tells the order of matrices in the caller's array: c column by
// column, r row by row. It makes no difference for scalars and vectors.
void cgSetParameterValuefc(CGparameter p, int n, const float* v) { set_values(p, n, v, true); }
void cgSetParameterValuefr(CGparameter p, int n, const float* v) { set_values(p, n, v, false); }
void cgSetParameterValueir(CGparameter p, int n, const int* v) { set_values(p, n, v, false); }
void cgSetParameterValueic(CGparameter p, int n, const int* v) { set_values(p, n, v, true); }
void cgSetParameterValuedr(CGparameter p, int n, const double* v) { set_values(p, n, v, false); }

int cgGetParameterValuefr(CGparameter p, int count, float* values)
{
    if (!p || !values)
        return 0;
    // Reads the value that counts, from the driving parameter if there is one, while the setters
    // write the parameter's own. Matrices come out row by row.
    Cg_rt_parameter* r = resolve(p);
    std::vector<Cg_rt_parameter*> all;
    if (r->children.empty())
        all.push_back(r);
    else
        leaves(r, all);
    int k = 0;
    for (Cg_rt_parameter* leaf : all)
        for (float v : resolve(leaf)->value)
            if (k < count)
                values[k++] = v;
    return k;
}

void cgGLSetStateMatrixParameter(CGparameter p, CGGLmatrix matrix, CGGLmatrix transform)
{
    if (!p || p->type != CG_FLOAT4x4) {
        raise(p ? p->context : nullptr, CG_INVALID_PARAMETER_ERROR);
        return;
    }
    // GL hands matrices column by column; the parameter keeps Cg's row-by-row order. Without a
    // current context the queries do nothing and the identity stays; asking the window system
    // for the context would cost a system call per matrix.
    GLfloat m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GLfloat mv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GLfloat pr[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Each query is a round trip through the driver: only the matrices asked for are read.
    if (matrix == CG_GL_MODELVIEW_MATRIX)
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
    else if (matrix == CG_GL_PROJECTION_MATRIX)
        glGetFloatv(GL_PROJECTION_MATRIX, m);
    else if (matrix == CG_GL_TEXTURE_MATRIX)
        glGetFloatv(GL_TEXTURE_MATRIX, m);
    else {
        glGetFloatv(GL_MODELVIEW_MATRIX, mv);
        glGetFloatv(GL_PROJECTION_MATRIX, pr);
        // Projection times modelview, both column by column, so element (r, c) is at c * 4 + r.
        // Matrix numbers other than the three above end up here.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                float s = 0;
                for (int k = 0; k < 4; ++k)
                    s += pr[k * 4 + r] * mv[c * 4 + k];
                m[c * 4 + r] = s;
            }
    }
    // Row-major copy of the column-major GL matrix.
    double a[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            a[r][c] = m[c * 4 + r];
    if (transform == CG_GL_MATRIX_INVERSE || transform == CG_GL_MATRIX_INVERSE_TRANSPOSE) {
        // Gauss-Jordan elimination on the matrix with the identity beside it: when the left half
        // has been turned into the identity, the right half is the inverse.
        double inv[4][8];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 8; ++c)
                inv[r][c] = c < 4 ? a[r][c] : (c - 4 == r ? 1.0 : 0.0);
        for (int c = 0; c < 4; ++c) {
            // The row with the largest entry in the column is swapped up, which avoids dividing by
            // zero or by a very small number when another row will do.
            int pivot = c;
            for (int r = c + 1; r < 4; ++r)
                if (std::abs(inv[r][c]) > std::abs(inv[pivot][c]))
                    pivot = r;
            // A matrix without an inverse leaves the parameter with the value it had.
            if (std::abs(inv[pivot][c]) < 1e-30)
                return;
            for (int k = 0; k < 8; ++k)
                std::swap(inv[c][k], inv[pivot][k]);
            // Copied first, because the loop also divides the pivot itself; reading it in place
            // would divide the later entries by 1.
            const double d = inv[c][c];
            for (int k = 0; k < 8; ++k)
                inv[c][k] /= d;
            for (int r = 0; r < 4; ++r)
                if (r != c) {
                    const double f = inv[r][c];
                    for (int k = 0; k < 8; ++k)
                        inv[r][k] -= f * inv[c][k];
                }
        }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                a[r][c] = inv[r][c + 4];
    }
    // After the inversion, so the fourth kind gives the transpose of the inverse. Starting c
    // behind r swaps a pair once; a full loop would swap it back.
    if (transform == CG_GL_MATRIX_TRANSPOSE || transform == CG_GL_MATRIX_INVERSE_TRANSPOSE)
        for (int r = 0; r < 4; ++r)
            for (int c = r + 1; c < 4; ++c)
                std::swap(a[r][c], a[c][r]);
    float rows[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r * 4 + c] = static_cast<float>(a[r][c]);
    // Goes through the ordinary setter, so a matrix that did not change since the last draw is not
    // sent to the programs again.
    set_values(p, 16, rows, false);
}

void cgGLSetTextureParameter(CGparameter p, unsigned texture)
{
    if (!p || p->cls != CG_PARAMETERCLASS_SAMPLER) {
        raise(p ? p->context : nullptr, CG_INVALID_PARAMETER_ERROR);
        return;
    }
    // No version is advanced: upload() binds textures at each call without comparing. The
    // parameter has to be a single sampler; elements of a sampler array are set one by one.
    p->texture = texture;
}

unsigned cgGLGetTextureParameter(CGparameter p) { return p ? resolve(p)->texture : 0; }

// Sets the texture like cgGLSetTextureParameter() and also puts the effect's filter and wrap
// states on the texture object. Without a current context, or for texture 0, just the name is
// kept.
void cgGLSetupSampler(CGparameter p, unsigned texture)
{
    if (!p || p->cls != CG_PARAMETERCLASS_SAMPLER) {
        raise(p ? p->context : nullptr, CG_INVALID_PARAMETER_ERROR);
        return;
    }
    p->texture = texture;
    if (texture == 0 || !glXGetCurrentContext())
        return;
    const GLenum target = texture_target(p->type);
    // The texture has to be bound to change its settings; what the active unit had is put back
    // afterwards, so the host's bindings are not disturbed.
    GLint previous = 0;
    const GLenum binding = target == GL_TEXTURE_1D                ? GL_TEXTURE_BINDING_1D
                           : target == GL_TEXTURE_3D              ? GL_TEXTURE_BINDING_3D
                           : target == GL_TEXTURE_RECTANGLE_ARB   ? GL_TEXTURE_BINDING_RECTANGLE_ARB
                           : target == GL_TEXTURE_CUBE_MAP        ? GL_TEXTURE_BINDING_CUBE_MAP
                                                                  : GL_TEXTURE_BINDING_2D;
    glGetIntegerv(binding, &previous);
    glBindTexture(target, texture);
    apply_sampler_states(p, target);
    glBindTexture(target, static_cast<GLuint>(previous));
}

void cgGLEnableTextureParameter(CGparameter p)
{
    if (!p) {
        raise(nullptr, CG_INVALID_PARAMETER_HANDLE_ERROR);
        return;
    }
    // Recorded in the parameter; upload() binds the texture whether or not this was called.
    p->texture_enabled = true;
}

// Undoes the links in both directions, so it does not matter which end of a connection is
// destroyed first.
Cg_rt_parameter::~Cg_rt_parameter()
{
    // Interface keys hold addresses, so the removal of a connected parameter has to make effects
    // compare theirs again. One without connections leaves the counter alone, which keeps
    // temporary trees from causing checks.
    if (!connected_to.empty() || source)
        ++connection_changes();
    for (Cg_rt_parameter* to : connected_to)
        if (to->source == this)
            to->source = nullptr;
    if (source) {
        auto& list = source->connected_to;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}
