// The names table and the log names of the modules that have no registration and no Module
// object of their own. Kept apart from the registry code only for readability; the registry
// refers to the table, so this object file is always linked with it.

#include "base/system/module.h"

namespace QV {
namespace SYSTEM {
namespace detail {

// Written only during static initialisation and destruction, read without a lock.
const char* g_module_names[M_MAX_MODULES] = {};

} // namespace detail

// The table above is constant-initialised to null pointers, so it exists before any constructor in
// the program runs, whichever object file initialises first. The objects below are built in the
// order written and destroyed in reverse. The lines follow ascending ids, which makes a gap easy
// to check against the enum: after 0 comes 5, because ids 1, 2 and 4 are not named here. Id 0 is a
// real module, so a zero id can not stand for "no module"; M_NONE does that.
Static_module g_static_module_M_MAIN(M_MAIN, "MAIN");
Static_module g_static_module_M_DB(M_DB, "DB");
// The second argument is the text a reader sees in the log, and it often differs from the
// enumerator: M_DISKFLUSH prints as DFLU and M_PAGER as PAGE. It has to agree with the text noted
// beside the id in module_ids.h.
Static_module g_static_module_M_DISKFLUSH(M_DISKFLUSH, "DFLU");
Static_module g_static_module_M_PAGER(M_PAGER, "PAGE");
Static_module g_static_module_M_SCH(M_SCH, "SCH");
Static_module g_static_module_M_HAL(M_HAL, "HAL");
Static_module g_static_module_M_THREAD(M_THREAD, "THRD");
Static_module g_static_module_M_TIME(M_TIME, "TIME");
Static_module g_static_module_M_COLOR(M_COLOR, "COLR");
// M_CONF (27) is left out just before this line: the configuration module has a registration,
// which brings its name. An id may have one log name at most, so a module that gains a
// registration of its own has to leave this list.
Static_module g_static_module_M_CONT(M_CONT, "CONT");
Static_module g_static_module_M_DIFFEQ(M_DIFFEQ, "DFEQ");
Static_module g_static_module_M_ENTY(M_ENTY, "ENTY");
Static_module g_static_module_M_KDTREE(M_KDTREE, "KDTR");
Static_module g_static_module_M_LALG(M_LALG, "LALG");
Static_module g_static_module_M_REGEX(M_REGEX, "REGX");
Static_module g_static_module_M_STRING(M_STRING, "STR");
Static_module g_static_module_M_ZLIB(M_ZLIB, "ZLIB");
Static_module g_static_module_M_CT(M_CT, "CT");
Static_module g_static_module_M_DDS(M_DDS, "DDS");
Static_module g_static_module_M_EXR(M_EXR, "EXR");
Static_module g_static_module_M_JPEG(M_JPEG, "JPEG");
Static_module g_static_module_M_PIC(M_PIC, "PIC");
Static_module g_static_module_M_PNG(M_PNG, "PNG");
Static_module g_static_module_M_TIFF(M_TIFF, "TIFF");
Static_module g_static_module_M_ANTLR(M_ANTLR, "ANTL");
Static_module g_static_module_M_XML(M_XML, "XML");
// BRD is id 59 and BRDF, further down, is id 145. The two names differ by one letter, so a log
// search for BRD finds both.
Static_module g_static_module_M_BRDFDATA(M_BRDFDATA, "BRD");
Static_module g_static_module_M_CAMERA(M_CAMERA, "CAM");
Static_module g_static_module_M_DBASSEMBLY(M_DBASSEMBLY, "DBAS");
Static_module g_static_module_M_DBIMAGE(M_DBIMAGE, "DBIM");
Static_module g_static_module_M_FUNCDECL(M_FUNCDECL, "DECL");
Static_module g_static_module_M_FUNCSOURCE(M_FUNCSOURCE, "FSRC");
Static_module g_static_module_M_FUNCTION(M_FUNCTION, "FUNC");
Static_module g_static_module_M_GROUP(M_GROUP, "GRP");
Static_module g_static_module_M_INSTANCE(M_INSTANCE, "INST");
Static_module g_static_module_M_LIGHT(M_LIGHT, "LIT");
Static_module g_static_module_M_LIGHTPROFILE(M_LIGHTPROFILE, "LPRF");
Static_module g_static_module_M_MATERIAL(M_MATERIAL, "MTL");
Static_module g_static_module_M_OPTIONS(M_OPTIONS, "OPT");
Static_module g_static_module_M_SELECT(M_SELECT, "SEL");
Static_module g_static_module_M_TEXTURE(M_TEXTURE, "TEX");
// GVIW can not be derived from the enumerator, so this pairing has to be looked up when a log line
// is traced back to its id.
Static_module g_static_module_M_ZIDER(M_ZIDER, "GVIW");
Static_module g_static_module_M_MESH_PREP(M_MESH_PREP, "MPRP");
Static_module g_static_module_M_QV2QVB(M_QV2QVB, "VQVB");
Static_module g_static_module_M_SCENEPREP(M_SCENEPREP, "SCPP");
Static_module g_static_module_M_SCENEPROC(M_SCENEPROC, "SCPC");
Static_module g_static_module_M_GVIEWGUI(M_GVIEWGUI, "GVGI");
Static_module g_static_module_M_GVIEWSCENE(M_GVIEWSCENE, "GVSC");
Static_module g_static_module_M_GVIEWWIDGET(M_GVIEWWIDGET, "GVWG");
Static_module g_static_module_M_MESH(M_MESH, "MESH");
Static_module g_static_module_M_VCODE(M_VCODE, "VCOD");
Static_module g_static_module_M_VEXPLORE(M_VEXPLORE, "VEXP");
Static_module g_static_module_M_VESKTEXTURE(M_VESKTEXTURE, "VKTX");
Static_module g_static_module_M_VPARAM(M_VPARAM, "VPAR");
Static_module g_static_module_M_VSETTINGS(M_VSETTINGS, "VSET");
Static_module g_static_module_M_VWXHELPER(M_VWXHELPER, "VWXH");
Static_module g_static_module_M_VTOOL(M_VTOOL, "VTOL");
// Of the log names ending in 12, CL12 alone is set here; CB12, CF12 and CT12 (ids 113, 117 and
// 123) are not in this list.
Static_module g_static_module_M_CL12(M_CL12, "CL12");
Static_module g_static_module_M_DISPLACE(M_DISPLACE, "DISP");
Static_module g_static_module_M_FFS(M_FFS, "FFS");
Static_module g_static_module_M_BRDF(M_BRDF, "BRDF");
Static_module g_static_module_M_FRAMEBUFFER(M_FRAMEBUFFER, "FBFR");
Static_module g_static_module_M_SHADER(M_SHADER, "SHDR");
Static_module g_static_module_M_SWBUILTIN(M_SWBUILTIN, "SWBU");
Static_module g_static_module_M_CUDAKNN(M_CUDAKNN, "CKNN");
Static_module g_static_module_M_BVH(M_BVH, "BVH");
Static_module g_static_module_M_SWRCCAM(M_SWRCCAM, "SCAM");
Static_module g_static_module_M_SWRCLIGHT(M_SWRCLIGHT, "SLGT");
Static_module g_static_module_M_RAL(M_RAL, "RAL");
Static_module g_static_module_M_GPRIM(M_GPRIM, "GPRM");
Static_module g_static_module_M_CACHEOPT(M_CACHEOPT, "COPT");
Static_module g_static_module_M_GCMP(M_GCMP, "GCMP");
Static_module g_static_module_M_SIMP(M_SIMP, "SIMP");
// Id 188 is the highest one with an enumerator. Ids 189 to 191 still fit the table of 192 entries,
// and the root tests use 190 for their substitute modules.
Static_module g_static_module_M_WELD(M_WELD, "WELD");

} // namespace SYSTEM
} // namespace QV
