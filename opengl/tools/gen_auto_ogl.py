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
