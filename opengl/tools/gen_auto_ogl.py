#!/usr/bin/env python3
"""Generates the entry-point lists and the enum-name table of the OpenGL layer from the
installed Khronos headers (GL/gl.h, GL/glext.h, GL/glx.h, GL/glxext.h).

    opengl/tools/gen_auto_ogl.py [include dir]    (default /usr/include)

writes opengl/ext/auto_ogl_entry_points.h and opengl/ext/auto_ogl_enum_names.cpp. The outputs are
committed, so a build needs neither Python nor a particular header version.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.dirname(HERE)
INC = sys.argv[1] if len(sys.argv) > 1 else "/usr/include"

def read(name):
    with open(os.path.join(INC, "GL", name)) as f:
        return f.read()

def lines_of(name):
    return [line.rstrip("\n") for line in open(os.path.join(INC, "GL", name))]

gl_flags = [l.strip() for l in open(os.path.join(HERE, "gl_extension_flags.txt")) if l.strip()]
glx_flags = [l.strip() for l in open(os.path.join(HERE, "glx_extension_flags.txt")) if l.strip()]
glx_entries = [l.strip() for l in open(os.path.join(HERE, "glx_entry_points.txt")) if l.strip()]

# --- GL entry points: core 1.2 to 3.2, the imaging subset and every known extension ---------
CORE = ["GL_VERSION_1_2", "GL_VERSION_1_3", "GL_VERSION_1_4", "GL_VERSION_1_5",
        "GL_VERSION_2_0", "GL_VERSION_2_1", "GL_VERSION_3_0", "GL_VERSION_3_1",
        "GL_VERSION_3_2", "GL_ARB_imaging"]
EXTRA = ["glBlendEquationi", "glBlendEquationSeparatei", "glBlendFunci",
         "glBlendFuncSeparatei", "glMinSampleShading"]
wanted_sections = set(CORE) | set(gl_flags)

glext = lines_of("glext.h")
section = None
pfn_of = {}        # function name -> pointer type
typedef_of = {}
section_of = {}    # function name -> section
order = []
proto = re.compile(r"^GLAPI\s+(.*?)\bAPIENTRY\s+(gl\w+)\s*\((.*)\);")
typedef = re.compile(r"^typedef .*\(APIENTRYP (PFN\w+PROC)\)")
sec_begin = re.compile(r"^#ifndef (GL_\w+)$")
for i, line in enumerate(glext):
    m = sec_begin.match(line)
    if m and i + 1 < len(glext) and glext[i + 1].startswith("#define " + m.group(1) + " 1"):
        section = m.group(1)
        continue
    m = proto.match(line)
    if m and section:
        name = m.group(2)
        if name not in pfn_of:
            # Own pointer types: the headers skip the typedefs of sections that gl.h already
            # opened (OpenGL 1.2 and 1.3).
            pfn_of[name] = "OGL_PFN_" + name
            typedef_of[name] = "typedef %s(APIENTRYP OGL_PFN_%s)(%s);" % (m.group(1), name, m.group(3))
            section_of[name] = section
            order.append(name)

gl_entries = [n for n in order if section_of[n] in wanted_sections or n in EXTRA]
missing = [n for n in EXTRA if n not in pfn_of]
if missing:
    sys.exit("missing entry points: %s" % missing)

# --- GLX entry points: the fixed list, typed where the headers type them ---------------------
glx_text = read("glx.h") + read("glxext.h")
glx_typed = set(re.findall(r"\(\s*\*\s*(PFNGLX\w+PROC)\s*\)", glx_text))

def glx_type(name):
    pfn = "PFN" + name.upper() + "PROC"
    if name == "glXGetProcAddressARB":
        return "PFNGLXGETPROCADDRESSPROC"
    return pfn if pfn in glx_typed else "__GLXextFuncPtr"

# --- enum names -------------------------------------------------------------------------------
PINNED = {
    0x0000: "GL_ZERO", 0x0001: "GL_ONE", 0x0002: "GL_LINE_LOOP", 0x0100: "GL_ACCUM",
    0x0B12: "GL_SMOOTH_POINT_SIZE_RANGE", 0x2000: "GL_S", 0x4000: "GL_LIGHT0",
    0x8000: "GL_ABGR_EXT", 0x80A0: "GL_SAMPLE_COVERAGE", 0x84F9: "GL_DEPTH_STENCIL",
    0x84F5: "GL_TEXTURE_RECTANGLE", 0x8642: "GL_PROGRAM_POINT_SIZE",
    0x88BF: "GL_TIME_ELAPSED_EXT", 0x8CAC: "GL_DEPTH_COMPONENT32F", 0x8D40: "GL_FRAMEBUFFER",
    0x8DA9: "GL_FRAMEBUFFER_INCOMPLETE_LAYER_COUNT_ARB", 0x8E22: "GL_TRANSFORM_FEEDBACK_NV",
    0xFFFFFFFF: "GL_ALL_ATTRIB_BITS",
    0x0500: "GL_INVALID_ENUM", 0x0501: "GL_INVALID_VALUE", 0x0502: "GL_INVALID_OPERATION",
    0x0503: "GL_STACK_OVERFLOW", 0x0504: "GL_STACK_UNDERFLOW", 0x0505: "GL_OUT_OF_MEMORY",
    0x0506: "GL_INVALID_FRAMEBUFFER_OPERATION",
}
define = re.compile(r"^#define\s+(GLX?_\w+)\s+(0x[0-9A-Fa-f]+|\d+)[uU]?\s*(?:/\*.*)?$")
VENDORS = ["ARB", "EXT", "KHR", "OES", "NV", "NVX", "AMD", "ATI", "APPLE", "SGI", "SGIS",
           "SGIX", "MESA", "MESAX", "INTEL", "IBM", "SUN", "SUNX", "HP", "INGR", "PGI", "3DFX",
           "OML", "REND", "S3", "WIN", "GREMEDY", "OVR", "QCOM", "IMG", "ANGLE", "OES"]

def rank(name):
    # Core names first, then ARB, EXT and the vendors in that order.
    tail = name.rsplit("_", 1)[-1]
    return 1 + VENDORS.index(tail) if tail in VENDORS else 0

def collect(files, prefix, sections, only=None):
    # Tokens of glext.h count only inside the sections of `only` (GL up to 3.2 and the known
    # extensions), so that the table names what the layer knows and nothing newer.
    found = {}
    for fname in files:
        current = None
        text = lines_of(fname)
        for i, line in enumerate(text):
            b = sec_begin.match(line)
            if b and i + 1 < len(text) and text[i + 1].startswith("#define " + b.group(1) + " 1"):
                current = b.group(1)
                continue
            if only is not None and fname == "glext.h" and current not in only:
                continue
            m = define.match(line)
            if not m:
                continue
            name, value = m.group(1), m.group(2)
            if not name.startswith(prefix) or name in sections:
                continue
            v = int(value, 0)
            if v > 0xFFFFFFFF:
                continue
            found.setdefault(v, []).append(name)
    return found

def section_names(files):
    names = set()
    for fname in files:
        text = lines_of(fname)
        for i, line in enumerate(text):
            m = re.match(r"^#ifndef (GLX?_\w+)$", line)
            if m and i + 1 < len(text) and re.match(r"^#define " + m.group(1) + r"\s+1", text[i + 1]):
                names.add(m.group(1))
    for fname in files:
        for line in lines_of(fname):
            m = re.match(r"^#define\s+(GLX?_(?:VERSION|[A-Z0-9]+_\w+))\s+1\s*$", line)
            if m and (m.group(1).startswith("GL_VERSION") or m.group(1).startswith("GLX_VERSION")
                      or m.group(1) in gl_flags or m.group(1) in glx_flags):
                names.add(m.group(1))
    return names

gl_files = ["gl.h", "glext.h"]
glx_files = ["glx.h", "glxext.h"]
skip = section_names(gl_files + glx_files) | {"GL_GLEXT_PROTOTYPES", "GLX_GLXEXT_PROTOTYPES"}
gl_vals = collect(gl_files, "GL_", skip, wanted_sections | {None})
glx_vals = collect(glx_files, "GLX_", skip)

table = {}
for v, names in gl_vals.items():
    table[v] = PINNED.get(v) or sorted(set(names), key=lambda n: (rank(n), names.index(n)))[0]
for v, names in glx_vals.items():
    if v not in table:
        table[v] = sorted(set(names), key=lambda n: (rank(n), names.index(n)))[0]
for v, name in PINNED.items():
    table[v] = name

# --- write ------------------------------------------------------------------------------------
def macro(name, rows):
    out = ["#define %s(X) \\" % name]
    out += ["    %s \\" % r for r in rows]
    out.append("")
    return "\n".join(out)

with open(os.path.join(OUT, "ext", "auto_ogl_entry_points.h"), "w") as f:
    f.write("// Generated by opengl/tools/gen_auto_ogl.py from the installed GL and GLX headers;\n"
            "// do not edit. X-macro lists of the entry points loaded by name and of the\n"
            "// extensions that have a presence flag.\n"
            "#ifndef OPENGL_AUTO_OGL_ENTRY_POINTS_H\n#define OPENGL_AUTO_OGL_ENTRY_POINTS_H\n\n#include \"opengl/ext/ogl_gl.h\"\n\n")
    for n in gl_entries:
        f.write(typedef_of[n] + "\n")
    f.write("\n// %d GL entry points: X(name, pointer type)\n" % len(gl_entries))
    f.write(macro("OGL_GL_ENTRY_POINTS", ["X(%s, %s)" % (n, pfn_of[n]) for n in gl_entries]))
    f.write("\n// %d GLX entry points: X(name, pointer type)\n" % len(glx_entries))
    f.write(macro("OGL_GLX_ENTRY_POINTS", ["X(%s, %s)" % (n, glx_type(n)) for n in glx_entries]))
    f.write("\n// %d GL extension flags: X(name)\n" % len(gl_flags))
    f.write(macro("OGL_GL_EXTENSION_FLAGS", ["X(%s)" % n for n in gl_flags]))
    f.write("\n// %d GLX extension flags: X(name)\n" % len(glx_flags))
    f.write(macro("OGL_GLX_EXTENSION_FLAGS", ["X(%s)" % n for n in glx_flags]))
    f.write("\n#endif\n")

with open(os.path.join(OUT, "ext", "auto_ogl_enum_names.cpp"), "w") as f:
    f.write("// Generated by opengl/tools/gen_auto_ogl.py from the installed GL and GLX headers;\n"
            "// do not edit. One name per value, sorted by value.\n"
            '#include "opengl/ext/ogl_debug.h"\n\n#include <algorithm>\n#include <cstddef>\n\n'
            "namespace QV {\nnamespace OPENGL {\n\nnamespace {\n\n"
            "struct Enum_name {\n    unsigned value;\n    const char* name;\n};\n\n"
            "const Enum_name enum_names[] = {\n")
    for v in sorted(table):
        f.write('    {0x%XU, "%s"},\n' % (v, table[v]))
    f.write("};\n\n} // namespace\n\n"
            "const char* gl_enum_to_string(unsigned value)\n{\n"
            "    const Enum_name* end = enum_names + sizeof(enum_names) / sizeof(enum_names[0]);\n"
            "    const Enum_name* it = std::lower_bound(\n"
            "        enum_names, end, value,\n"
            "        [](const Enum_name& e, unsigned v) { return e.value < v; });\n"
            '    return it != end && it->value == value ? it->name : "[unknown enum]";\n}\n\n'
            "std::size_t gl_enum_name_count()\n{\n"
            "    return sizeof(enum_names) / sizeof(enum_names[0]);\n}\n\n"
            "} // namespace OPENGL\n} // namespace QV\n")
print("GL entry points %d, GLX %d, enum names %d" % (len(gl_entries), len(glx_entries), len(table)))

# --- tracing wrappers ---------------------------------------------------------------------------
def join_statements(text):
    """Declarations of a header as single-line statements."""
    out, cur = [], ""
    for line in text.split("\n"):
        s = re.sub(r"/\*.*?\*/", "", line).strip()
        if s.startswith("#") or s.startswith("/*") or s.startswith("*") or not s:
            if cur:
                cur += " "
            continue
        cur += " " + s
        if s.endswith(";"):
            out.append(" ".join(cur.split()))
            cur = ""
    return out

def parse_params(params):
    params = params.strip()
    if params in ("", "void"):
        return []
    out = []
    for i, p in enumerate(params.split(",")):
        p = p.strip()
        m = re.match(r"^(.*?)(\w+)\s*(\[\s*\d*\s*\])?$", p)
        if not m or not m.group(1).strip():
            out.append((p + " ", "a%d" % i, ""))   # an unnamed parameter
            continue
        typ = m.group(1).strip()
        if m.group(3):
            typ += " *"
        out.append((typ, m.group(2), ""))
    return out

STRING_TYPES = {"const GLchar *", "const GLubyte *", "const char *", "const GLcharARB *",
                "const GLchar*", "const GLubyte*", "const char*"}

def format_arg(typ, name):
    t = " ".join(typ.replace("*", " * ").split()).replace(" *", " *")
    if t == "GLenum":
        return "gl_enum_to_string(%s)" % name
    if t in ("const GLchar *", "const GLubyte *", "const char *", "const GLcharARB *"):
        return "string_filter(reinterpret_cast<const char*>(%s))" % name
    if "*" in t or t in ("GLsync", "GLXContext", "GLXFBConfig", "GLXFBConfigSGIX", "__GLXextFuncPtr",
                         "GLXContextID") or "PROC" in t or t.startswith("GLDEBUG"):
        return "reinterpret_cast<const void*>(%s)" % name if "*" in t or t in ("GLsync", "GLXContext", "GLXFBConfig", "GLXFBConfigSGIX") else "%s" % name
    if t in ("GLboolean", "GLubyte", "GLbyte", "GLchar", "GLcharARB", "Bool", "char", "unsigned char"):
        return "int(%s)" % name
    return name

def wrapper(name, ret, params, call_through_table, is_gl):
    ps = parse_params(params)
    decl_params = [("%s %s" % (t, n)) if not t.endswith(" ") else ("%s%s" % (t, n)) for t, n, _ in ps]
    decl_params += ["const char* caller_file", "int caller_line"]
    if call_through_table:
        decl_params.append("const Ogl_extensions* entry_points")
    sig = "%s %s_debug(%s)" % (ret, name, ", ".join(decl_params))
    args = ", ".join(n for _, n, _ in ps)
    body = ["    (void)caller_file;", "    (void)caller_line;"]
    body.append("    if (ogl_is_call_tracing_enabled()) {")
    body.append("        std::ostringstream& trace_stream = get_empty_ostringstream();")
    pieces = ['"%s("' % name]
    for i, (t, n, _) in enumerate(ps):
        if i:
            pieces.append('", "')
        pieces.append(format_arg(t.strip(), n))
    pieces.append('")"')
    body.append("        trace_stream << " + " << ".join(pieces) + ";")
    body.append("        trace_line(trace_stream.str());")
    body.append("    }")
    target = ("entry_points->%s" % name) if call_through_table else ("::%s" % name)
    if name == "glBegin":
        body.append("    %s(%s);" % (target, args))
        body.append("    set_inside_begin_end(true);")
    elif ret.strip() == "void":
        body.append("    %s(%s);" % (target, args))
        if name == "glEnd":
            body.append("    set_inside_begin_end(false);")
        if is_gl:
            body.append("    print_ogl_error_if_required(caller_file, caller_line);")
    else:
        body.append("    %s trace_result = %s(%s);" % (ret, target, args))
        if is_gl:
            body.append("    print_ogl_error_if_required(caller_file, caller_line);")
        shown = "gl_enum_to_string(trace_result)" if ret.strip() == "GLenum" else format_arg(ret.strip(), "trace_result")
        body.append("    if (ogl_is_call_tracing_enabled()) {")
        body.append("        std::ostringstream& trace_stream = get_empty_ostringstream();")
        body.append('        trace_stream << "returned: " << %s;' % shown)
        body.append("        trace_line(trace_stream.str());")
        body.append("    }")
        body.append("    return trace_result;")
    return sig, "%s\n{\n%s\n}\n" % (sig, "\n".join(body))

# GL 1.0 and 1.1: linked, from gl.h up to the OpenGL 1.2 section.
gl_h = read("gl.h")
cut = gl_h.find(" * OpenGL 1.2")
core_stmts = join_statements(gl_h[:cut])
core = []
for st in core_stmts:
    m = re.match(r"^GLAPI (.*?)\s*GLAPIENTRY (gl\w+)\s*\((.*)\)\s*;$", st)
    if m:
        core.append((m.group(2), m.group(1).strip(), m.group(3)))

loaded = []
for n in gl_entries:
    m = re.match(r"^typedef (.*?)\(APIENTRYP OGL_PFN_(\w+)\)\((.*)\);$", typedef_of[n])
    loaded.append((n, m.group(1).strip(), m.group(3)))

# GLX: linked 1.0 to 1.4 from glx.h, loaded ones from both headers' prototypes.
glx_protos = {}
for st in join_statements(read("glx.h")) + join_statements(read("glxext.h")):
    st2 = st[len("extern "):] if st.startswith("extern ") else st
    m = re.match(r"^([\w\s\*]+?)\s*\b(glX\w+)\s*\((.*)\)\s*;$", st2)
    if m and m.group(2) not in glx_protos and "(" not in m.group(1):
        # Xlib's Bool and Status are macros the layer takes away again (ogl_gl.h).
        fix = lambda t: re.sub(r"\b(Bool|Status)\b", "int", t)
        glx_protos[m.group(2)] = (fix(m.group(1).strip()), fix(m.group(3)))
glx_linked_names = ["glXChooseVisual", "glXCreateContext", "glXDestroyContext", "glXMakeCurrent",
                    "glXCopyContext", "glXSwapBuffers", "glXCreateGLXPixmap", "glXDestroyGLXPixmap",
                    "glXQueryExtension", "glXQueryVersion", "glXIsDirect", "glXGetConfig",
                    "glXGetCurrentContext", "glXGetCurrentDrawable", "glXWaitGL", "glXWaitX",
                    "glXUseXFont", "glXQueryExtensionsString", "glXQueryServerString",
                    "glXGetClientString"]
glx_wrapped = []
for n in glx_linked_names:
    if n in glx_protos:
        glx_wrapped.append((n, glx_protos[n][0], glx_protos[n][1], False))
for n in glx_entries:
    if glx_type(n) != "__GLXextFuncPtr" and n in glx_protos and n != "glXGetProcAddress":
        glx_wrapped.append((n, glx_protos[n][0], glx_protos[n][1], True))

HEAD = ("// Generated by opengl/tools/gen_auto_ogl.py from the installed GL and GLX headers;\n"
        "// do not edit.\n")
decls = []
chunks = {0: [], 1: [], 2: [], 3: [], 4: [], 5: []}
for i, (n, r, p) in enumerate(core):
    sig, body = wrapper(n, r, p, False, True)
    decls.append(sig + ";")
    chunks[0].append(body)
# The loaded entry points in four files, so that they compile side by side.
for i, (n, r, p) in enumerate(loaded):
    sig, body = wrapper(n, r, p, True, True)
    decls.append(sig + ";")
    chunks[2 + i * 4 // len(loaded)].append(body)
for n, r, p, through in glx_wrapped:
    sig, body = wrapper(n, r, p, through, False)
    decls.append(sig + ";")
    chunks[1].append(body)

with open(os.path.join(OUT, "ext", "auto_ogl_trace.h"), "w") as f:
    f.write(HEAD + "// Tracing wrappers: each entry point with the caller's file and line (and, for the\n"
            "// ones loaded by name, the table it is called through). With call tracing on they\n"
            "// log the call and its result; GL wrappers report pending errors when error\n"
            "// reports are on.\n"
            "#ifndef OPENGL_EXT_AUTO_OGL_TRACE_H\n#define OPENGL_EXT_AUTO_OGL_TRACE_H\n\n"
            '#include "opengl/ext/ogl_ext.h"\n\nnamespace QV {\nnamespace OPENGL {\n\n')
    f.write("// %d GL and %d GLX wrappers.\n" % (len(core) + len(loaded), len(glx_wrapped)))
    f.write("\n".join(decls))
    f.write("\n\n} // namespace OPENGL\n} // namespace QV\n\n#endif\n")
names = {0: "auto_ogl_trace_core.cpp", 1: "auto_ogl_trace_glx.cpp", 2: "auto_ogl_trace_gl_1.cpp",
         3: "auto_ogl_trace_gl_2.cpp", 4: "auto_ogl_trace_gl_3.cpp", 5: "auto_ogl_trace_gl_4.cpp"}
for k, fname in names.items():
    with open(os.path.join(OUT, "ext", fname), "w") as f:
        f.write(HEAD + '#include "opengl/ext/auto_ogl_trace.h"\n#include "opengl/ext/ogl_debug.h"\n'
                '#include "opengl/ext/ogl_trace_support.h"\n\n#include <sstream>\n\n'
                "namespace QV {\nnamespace OPENGL {\n\n")
        f.write("\n".join(chunks[k]))
        f.write("\n} // namespace OPENGL\n} // namespace QV\n")
print("wrappers: GL %d, GLX %d" % (len(core) + len(loaded), len(glx_wrapped)))
