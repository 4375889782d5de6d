// Module ids. An id is part of every log call and of every log message code, so the numbers
// are fixed. Each id has at most one short log name (the text after the enumerator); ids not
// listed here have no name and print as "UNKNOWN_MODULE". Where a module's registration name
// or namespace differs from its log name, both spellings are offered as enumerators.

#ifndef BASE_SYSTEM_MODULE_IDS_H
#define BASE_SYSTEM_MODULE_IDS_H

namespace QV {
namespace SYSTEM {

// Signed module number, valid 0 to 191; M_NONE (192) means no module.
typedef int Module_id;

enum Module_ids : int {
    M_MAIN             =   0, // "MAIN"
    M_ATTR             =   1, // "ATTR"
    M_CACH             =   2, // "CACH"
    M_CACHE            =   2,
    M_DATA             =   4, // "DATA"
    M_DB               =   5, // "DB"
    M_DISKFLUSH        =  10, // "DFLU"
    M_PAGER            =  11, // "PAGE"
    M_SCH              =  12, // "SCH"
    M_SPATH            =  13, // "SPATH"
    M_SEARCH_PATH      =  13,
    M_DISK             =  16, // "DISK"
    M_GPU              =  17, // "GPU"
    M_HAL              =  18, // "HAL"
    M_HOST             =  19, // "HOST"
    M_LINK             =  20, // "LINK"
    M_MSG              =  21, // "MSG"
    M_HTTP             =  22, // "HTTP"
    M_THREAD           =  23, // "THRD"
    M_TIME             =  24, // "TIME"
    M_COLOR            =  26, // "COLR"
    M_CONF             =  27, // "CONF"
    M_CONFIG           =  27,
    M_CONT             =  28, // "CONT"
    M_DIFFEQ           =  29, // "DFEQ"
    M_ENTY             =  30, // "ENTY"
    M_KDTREE           =  31, // "KDTR"
    M_LALG             =  33, // "LALG"
    M_MATH             =  35, // "MATH"
    M_MEM              =  36, // "MEM"
    M_PATH             =  37, // "PATH"
    M_PLUG             =  38, // "PLUG"
    M_REGEX            =  40, // "REGX"
    M_STRING           =  42, // "STR"
    M_ZLIB             =  43, // "ZLIB"
    M_CT               =  44, // "CT"
    M_DDS              =  45, // "DDS"
    M_EXR              =  46, // "EXR"
    M_IMG              =  48, // "IMG"
    M_IMAGE            =  48,
    M_JPEG             =  49, // "JPEG"
    M_PIC              =  50, // "PIC"
    M_PNG              =  51, // "PNG"
    M_TIFF             =  52, // "TIFF"
    M_ANTLR            =  54, // "ANTL"
    M_XML              =  58, // "XML"
    M_BRDFDATA         =  59, // "BRD"
    M_SCEN             =  60, // "SCEN"
    M_SCENE            =  60,
    M_CAMERA           =  61, // "CAM"
    M_DBASSEMBLY       =  62, // "DBAS"
    M_DBIMAGE          =  63, // "DBIM"
    M_FUNCDECL         =  64, // "DECL"
    M_FUNCSOURCE       =  65, // "FSRC"
    M_FUNCTION         =  66, // "FUNC"
    M_GROUP            =  67, // "GRP"
    M_INSTANCE         =  68, // "INST"
    M_LIGHT            =  69, // "LIT"
    M_LIGHTPROFILE     =  70, // "LPRF"
    M_MATERIAL         =  71, // "MTL"
    M_OPTIONS          =  72, // "OPT"
    M_NSCE             =  73, // "NSCE"
    M_NSCENE           =  73,
    M_SELECT           =  74, // "SEL"
    M_TEXTURE          =  75, // "TEX"
    M_LADA             =  82, // "LADA"
    M_COLLADA          =  82,
    M_EQV              =  83, // "EQV"
    M_EXPQV            =  83,
    M_EQVB             =  84, // "EQVB"
    M_EXPQVB           =  84,
    M_PARS             =  86, // "PARS"
    M_IMPEXP           =  86,
    M_IQV              =  87, // "IQV"
    M_IMPQV            =  87,
    M_IQVB             =  88, // "IQVB"
    M_IMPQVB           =  88,
    M_IOBJ             =  89, // "IOBJ"
    M_IMPOBJ           =  89,
    M_ZIDER            =  90, // "GVIW"
    M_MESH_PREP        =  91, // "MPRP"
    M_QV2QVB           =  92, // "VQVB"
    M_SCENEPREP        =  94, // "SCPP"
    M_SCENEPROC        =  95, // "SCPC"
    M_GVIEWGUI         =  96, // "GVGI"
    M_GVIEWSCENE       =  97, // "GVSC"
    M_GVIEWWIDGET      =  98, // "GVWG"
    M_MESH             =  99, // "MESH"
    M_VCODE            = 100, // "VCOD"
    M_VEXPLORE         = 101, // "VEXP"
    M_VGRF             = 102, // "VGRF"
    M_VGRAPH           = 102,
    M_VESKTEXTURE      = 103, // "VKTX"
    M_VESK             = 105, // "VESK"
    M_VESKGUI          = 105,
    M_VPARAM           = 106, // "VPAR"
    M_VREN             = 107, // "VREN"
    M_VRENDER          = 107,
    M_VSETTINGS        = 108, // "VSET"
    M_VSKN             = 109, // "VSKN"
    M_VSKIN            = 109,
    M_VWXHELPER        = 110, // "VWXH"
    M_VTOOL            = 111, // "VTOL"
    M_VUDO             = 112, // "VUDO"
    M_VUNDO            = 112,
    M_CB12             = 113, // "CB12"
    M_BACK12           = 113,
    M_BKVD             = 114, // "BKVD"
    M_COMP             = 115, // "COMP"
    M_COMPILER         = 115,
    M_CL12             = 116, // "CL12"
    M_CF12             = 117, // "CF12"
    M_FRONT12          = 117,
    M_FX               = 119, // "FX"
    M_GEN_FX           = 119,
    M_GL               = 120, // "GL"
    M_GEN_GL           = 120,
    M_GSWR             = 121, // "GSWR"
    M_GEN_SWRC         = 121,
    M_SYNT             = 122, // "SYNT"
    M_SYNTAX_TREE      = 122,
    M_CT12             = 123, // "CT12"
    M_TRANS12          = 123,
    M_DISPLACE         = 124, // "DISP"
    M_FFS              = 125, // "FFS"
    M_CONV             = 126, // "CONV"
    M_FFSCONV          = 126,
    M_FFSC             = 127, // "FFSC"
    M_FFSCURVE         = 127,
    M_FFSR             = 128, // "FFSR"
    M_FFSREG           = 128,
    M_FFST             = 129, // "FFST"
    M_FFSTESS          = 129,
    M_GAP              = 130, // "GAP"
    M_GAPL             = 131, // "GAPL"
    M_GAPLIB           = 131,
    M_TRIA             = 132, // "TRIA"
    M_TRIANGULATE      = 132,
    M_SDST             = 134, // "SDST"
    M_SDSTESS          = 134,
    M_TRIT             = 135, // "TRIT"
    M_TRIQTESS         = 135,
    M_TRIR             = 136, // "TRIR"
    M_TRIQREG          = 136,
    M_HLIB             = 138, // "HLIB"
    M_HWLIB            = 138,
    M_HWRC             = 139, // "HWRC"
    M_HWSH             = 140, // "HWSH"
    M_HWSHADER         = 140,
    M_OGL              = 141, // "OGL"
    M_OPENGL           = 141,
    M_PMAP             = 143, // "PMAP"
    M_PARTICLEMAP      = 143,
    M_ASSY             = 144, // "ASSY"
    M_ASSEMBLY         = 144,
    M_BRDF             = 145, // "BRDF"
    M_FRAMEBUFFER      = 146, // "FBFR"
    M_REND             = 149, // "REND"
    M_RENDER           = 149,
    M_SAMP             = 150, // "SAMP"
    M_SHADER           = 151, // "SHDR"
    M_SHDB             = 152, // "SHDB"
    M_SHADERDB         = 152,
    M_SIMS             = 153, // "SIMS"
    M_SSHAD            = 153,
    M_SOFT             = 154, // "SOFT"
    M_SOFTSHAD         = 154,
    M_SWBUILTIN        = 155, // "SWBU"
    M_SWSH             = 156, // "SWSH"
    M_SWSHADER         = 156,
    M_TRAV             = 157, // "TRAV"
    M_TRAVERSE         = 157,
    M_RTRT             = 159, // "RTRT"
    M_CUDAKNN          = 164, // "CKNN"
    M_BSP              = 165, // "BSP"
    M_BVH              = 166, // "BVH"
    M_SWRCCAM          = 167, // "SCAM"
    M_PTLB             = 168, // "PTLB"
    M_PTLIB            = 168,
    M_RTBV             = 170, // "RTBV"
    M_RTBVH            = 170,
    M_RTRE             = 171, // "RTRE"
    M_RTREG            = 171,
    M_RTTR             = 172, // "RTTR"
    M_RTTRI            = 172,
    M_SWRC             = 173, // "SWRC"
    M_SWLB             = 174, // "SWLB"
    M_SWRCLIB          = 174,
    M_SWRCLIGHT        = 175, // "SLGT"
    M_IBL              = 176, // "IBL"
    M_RAL              = 177, // "RAL"
    M_GEOL             = 181, // "GEOL"
    M_GEOLIB           = 181,
    M_TOPO             = 182, // "TOPO"
    M_TOPOLOGY         = 182,
    M_GPRIM            = 183, // "GPRM"
    M_CACHEOPT         = 184, // "COPT"
    M_GCMP             = 185, // "GCMP"
    M_SIMP             = 186, // "SIMP"
    M_WELD             = 188, // "WELD"

    // Number of module ids; as an id it means "no module".
    M_NONE = 192,
    M_MAX_MODULES = 192
};

} // namespace SYSTEM
} // namespace QV

#endif
