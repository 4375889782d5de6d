// Our own Cg and CgGL runtime: the calls the CgFX path makes, behind handles of our own.
//
// Effects are parsed here (techniques, passes, state assignments, parameters and annotations);
// each pass's programs go through glslang's HLSL front end, in its DX9-compatible mode, to
// SPIR-V, and through spirv-cross to GLSL with plain named uniforms, and are linked in the
// OpenGL context current when a technique is validated. Setting a pass makes its program
// current, sets its render states and uploads the effect's values; resetting it undoes that.
//
// Everything but the error handler is used on the thread whose OpenGL context the runtime
// context was created with. The handler is process-wide, as the original runtime's is, and
// installing or calling it is safe from any thread.
#ifndef HWRENDER_CG_CG_RUNTIME_H
#define HWRENDER_CG_CG_RUNTIME_H

#include "hwrender/cg/cg_link_context.h"

#define CG_VERSION_NUM 1500

typedef struct Cg_rt_context* CGcontext;
typedef struct Cg_rt_effect* CGeffect;
typedef struct Cg_rt_technique* CGtechnique;
typedef struct Cg_rt_pass* CGpass;
typedef struct Cg_rt_program* CGprogram;
typedef struct Cg_rt_parameter* CGparameter;
typedef struct Cg_rt_annotation* CGannotation;
typedef struct Cg_rt_state* CGstate;
typedef struct Cg_rt_state_assignment* CGstateassignment;

typedef int CGbool;
#define CG_FALSE 0
#define CG_TRUE 1

// The type numbers the callers rely on keep the runtime's values.
typedef enum {
    CG_UNKNOWN_TYPE = 0,
    CG_STRUCT = 1,
    CG_ARRAY = 2,
    CG_STRING = 1135,
    CG_TEXTURE = 1137,
    CG_PROGRAM_TYPE = 1136,
    CG_HALF = 1025,
    CG_FLOAT = 1045,
    CG_FLOAT2 = 1046,
    CG_FLOAT3 = 1047,
    CG_FLOAT4 = 1048,
    CG_FLOAT1 = 1049,
    CG_FLOAT2x2 = 1054,
    CG_FLOAT3x3 = 1059,
    CG_FLOAT4x4 = 1064,
    CG_SAMPLER1D = 1065,
    CG_SAMPLER2D = 1066,
    CG_SAMPLER3D = 1067,
    CG_SAMPLERRECT = 1068,
    CG_SAMPLERCUBE = 1069,
    // Ours: a rectangle of unsigned words, read by texel (texRECTfetch gives a uint4).
    CG_USAMPLERRECT = 1300,
    CG_INT = 1093,
    CG_INT2 = 1094,
    CG_INT3 = 1095,
    CG_INT4 = 1096,
    CG_BOOL = 1114,
    CG_BOOL2 = 1115,
    CG_BOOL3 = 1116,
    CG_BOOL4 = 1117,
    CG_FIRST_USER_TYPE = 2000,
    // User types are numbered per context from the first up to here.
    CG_LAST_USER_TYPE = 0x3fffffff
} CGtype;

typedef enum {
    CG_PARAMETERCLASS_UNKNOWN = 0,
    CG_PARAMETERCLASS_SCALAR = 1,
    CG_PARAMETERCLASS_VECTOR = 2,
    CG_PARAMETERCLASS_MATRIX = 3,
    CG_PARAMETERCLASS_STRUCT = 4,
    CG_PARAMETERCLASS_ARRAY = 5,
    CG_PARAMETERCLASS_SAMPLER = 6,
    CG_PARAMETERCLASS_OBJECT = 7
} CGparameterclass;

typedef enum {
    CG_PROFILE_UNKNOWN = 6145,
    CG_PROFILE_VP30 = 6148,
    CG_PROFILE_FP40 = 6151,
    CG_PROFILE_VP40 = 7001,
    CG_PROFILE_GLSLV = 7007,
    CG_PROFILE_GLSLF = 7008
} CGprofile;

typedef enum {
    CG_NO_ERROR = 0,
    CG_COMPILER_ERROR = 1,
    CG_INVALID_PARAMETER_ERROR = 2,
    CG_INVALID_PROFILE_ERROR = 3,
    CG_INVALID_CONTEXT_HANDLE_ERROR = 16,
    CG_INVALID_EFFECT_HANDLE_ERROR = 17,
    CG_INVALID_PROGRAM_HANDLE_ERROR = 18,
    CG_INVALID_PARAMETER_HANDLE_ERROR = 21,
    CG_ARRAY_SIZE_MISMATCH_ERROR = 33,
    CG_INVALID_DIMENSION_ERROR = 40,
    CG_ARRAY_PARAM_ERROR = 41,
    CG_NOT_ENOUGH_DATA_ERROR = 44,
    CG_PARAMETER_IS_NOT_SHARED_ERROR = 51,
    CG_PARAMETERS_DO_NOT_MATCH_ERROR = 52,
    CG_INVALID_TECHNIQUE_HANDLE_ERROR = 60,
    CG_INVALID_PASS_HANDLE_ERROR = 61,
    CG_INVALID_STATE_ASSIGNMENT_HANDLE_ERROR = 62,
    CG_INVALID_TEXTURE_ERROR = 65,
    CG_EFFECT_PARSE_ERROR = 70
} CGerror;

typedef enum {
    CG_SOURCE = 4112,
    CG_COMPILED_PROGRAM = 4106,
    CG_PROGRAM_SOURCE = 4106 + 100,
    CG_PROGRAM_ENTRY = 4114,
    CG_VERSION = 4151,
    CG_COMPILE_MANUAL = 4115,
    CG_COMPILE_IMMEDIATE = 4116,
    CG_COMPILE_LAZY = 4117,
    CG_LITERAL = 4118,
    CG_UNIFORM = 4103,
    CG_PROGRAM = 4104,
    CG_GLOBAL = 4105
} CGenum;

typedef enum { CG_GL_VERTEX = 8, CG_GL_FRAGMENT = 9 } CGGLenum;

typedef enum {
    CG_GL_MODELVIEW_MATRIX = 4,
    CG_GL_PROJECTION_MATRIX = 5,
    CG_GL_TEXTURE_MATRIX = 6,
    CG_GL_MODELVIEW_PROJECTION_MATRIX = 7,
    CG_GL_MATRIX_IDENTITY = 0,
    CG_GL_MATRIX_TRANSPOSE = 1,
    CG_GL_MATRIX_INVERSE = 2,
    CG_GL_MATRIX_INVERSE_TRANSPOSE = 3
} CGGLmatrix;

typedef void (*CGerrorHandlerFunc)(CGcontext context, CGerror error, void* data);

// Contexts and errors. The OpenGL context current at cgCreateContext is the one the runtime
// context draws with.
CGcontext cgCreateContext(void);
void cgDestroyContext(CGcontext context);
CGbool cgIsContext(CGcontext context);
void cgSetErrorHandler(CGerrorHandlerFunc handler, void* data);
CGerrorHandlerFunc cgGetErrorHandler(void** data);
CGerror cgGetError(void);
const char* cgGetErrorString(CGerror error);
const char* cgGetString(CGenum name);
const char* cgGetLastListing(CGcontext context);
// CG_COMPILE_LAZY also leaves the programs of a new effect uncompiled until a technique that
// uses them is validated; the other modes compile them as the effect is made.
void cgSetAutoCompile(CGcontext context, CGenum mode);
const char* cgGetProfileString(CGprofile profile);
CGprofile cgGetProfile(const char* name);
const char* cgGetTypeString(CGtype type);

void cgGLSetManageTextureParameters(CGcontext context, CGbool on);
void cgGLRegisterStates(CGcontext context);
CGprofile cgGLGetLatestProfile(CGGLenum kind);
CGbool cgGLIsProfileSupported(CGprofile profile);
void cgGLSetOptimalOptions(CGprofile profile);
void cgGLDisableProfile(CGprofile profile);

// Effects and programs; argument lists end with a null pointer.
CGeffect cgCreateEffect(CGcontext context, const char* source, const char** args);
CGeffect cgCreateEffectFromFile(CGcontext context, const char* file, const char** args);
void cgDestroyEffect(CGeffect effect);
CGprogram cgCreateProgram(CGcontext context, CGenum kind, const char* source, CGprofile profile,
                          const char* entry, const char** args);
void cgCompileProgram(CGprogram program);
CGbool cgIsProgramCompiled(CGprogram program);
const char* cgGetProgramString(CGprogram program, CGenum which);
CGprofile cgGetProgramProfile(CGprogram program);
void cgDestroyProgram(CGprogram program);

// Techniques, passes and state assignments.
CGtechnique cgGetFirstTechnique(CGeffect effect);
CGtechnique cgGetNextTechnique(CGtechnique technique);
CGtechnique cgGetNamedTechnique(CGeffect effect, const char* name);
const char* cgGetTechniqueName(CGtechnique technique);
CGbool cgValidateTechnique(CGtechnique technique);
CGbool cgIsTechniqueValidated(CGtechnique technique);
CGpass cgGetFirstPass(CGtechnique technique);
CGpass cgGetNextPass(CGpass pass);
const char* cgGetPassName(CGpass pass);
void cgSetPassState(CGpass pass);
void cgResetPassState(CGpass pass);
// Uploads the values of the pass, which is set, that changed since it was set.
void cgUpdatePassParameters(CGpass pass);
CGstateassignment cgGetFirstStateAssignment(CGpass pass);
CGstateassignment cgGetNextStateAssignment(CGstateassignment assignment);
CGstate cgGetStateAssignmentState(CGstateassignment assignment);
CGprogram cgGetProgramStateAssignmentValue(CGstateassignment assignment);
CGtype cgGetStateType(CGstate state);
const char* cgGetStateName(CGstate state);
CGstate cgGetFirstState(CGcontext context);
CGstate cgGetNextState(CGstate state);

// Parameters.
CGparameter cgGetNamedEffectParameter(CGeffect effect, const char* name);
CGparameter cgGetNamedStructParameter(CGparameter parameter, const char* name);
CGparameter cgGetNamedSubParameter(CGparameter parameter, const char* name);
CGparameter cgGetEffectParameterBySemantic(CGeffect effect, const char* semantic);
CGparameter cgGetFirstEffectParameter(CGeffect effect);
CGparameter cgGetFirstLeafEffectParameter(CGeffect effect);
CGparameter cgGetFirstParameter(CGprogram program, CGenum space);
CGparameter cgGetFirstLeafParameter(CGprogram program, CGenum space);
CGparameter cgGetNextParameter(CGparameter parameter);
CGparameter cgGetNextLeafParameter(CGparameter parameter);
CGparameter cgGetArrayParameter(CGparameter array, int index);
int cgGetArraySize(CGparameter array, int dimension);
void cgSetArraySize(CGparameter array, int size);
CGtype cgGetParameterType(CGparameter parameter);
CGtype cgGetParameterBaseType(CGparameter parameter);
CGtype cgGetParameterNamedType(CGparameter parameter);
CGparameterclass cgGetParameterClass(CGparameter parameter);
const char* cgGetParameterName(CGparameter parameter);
const char* cgGetParameterSemantic(CGparameter parameter);
CGeffect cgGetParameterEffect(CGparameter parameter);
CGprogram cgGetParameterProgram(CGparameter parameter);
CGtype cgGetNamedUserType(CGeffect effect, const char* name);
CGparameter cgCreateParameter(CGcontext context, CGtype type);
CGparameter cgCreateParameterArray(CGcontext context, CGtype type, int length);
// Only parameters made with cgCreateParameter or cgCreateParameterArray are destroyed.
void cgDestroyParameter(CGparameter parameter);
CGbool cgIsParameter(CGparameter parameter);
void cgConnectParameter(CGparameter from, CGparameter to);
int cgGetNumConnectedToParameters(CGparameter parameter);
CGparameter cgGetConnectedToParameter(CGparameter parameter, int index);
void cgSetParameterVariability(CGparameter parameter, CGenum variability);
// CG_LITERAL for a parameter compiled in, else CG_UNIFORM; 0 for a null handle.
CGenum cgGetParameterVariability(CGparameter parameter);

// Annotations.
CGannotation cgGetFirstTechniqueAnnotation(CGtechnique technique);
CGannotation cgGetFirstPassAnnotation(CGpass pass);
CGannotation cgGetFirstParameterAnnotation(CGparameter parameter);
CGannotation cgGetNextAnnotation(CGannotation annotation);
CGannotation cgGetNamedParameterAnnotation(CGparameter parameter, const char* name);
const char* cgGetAnnotationName(CGannotation annotation);
CGtype cgGetAnnotationType(CGannotation annotation);
const char* cgGetStringAnnotationValue(CGannotation annotation);
const float* cgGetFloatAnnotationValues(CGannotation annotation, int* count);

// Values. Matrices given row by row ("r") or column by column ("c").
void cgSetParameter1f(CGparameter parameter, float x);
void cgSetParameter1i(CGparameter parameter, int x);
void cgSetParameter2i(CGparameter parameter, int x, int y);
void cgSetParameter2fv(CGparameter parameter, const float* v);
void cgSetParameter3fv(CGparameter parameter, const float* v);
void cgSetParameter4fv(CGparameter parameter, const float* v);
void cgSetParameterValuefc(CGparameter parameter, int count, const float* values);
void cgSetParameterValuefr(CGparameter parameter, int count, const float* values);
void cgSetParameterValueir(CGparameter parameter, int count, const int* values);
void cgSetParameterValueic(CGparameter parameter, int count, const int* values);
void cgSetParameterValuedr(CGparameter parameter, int count, const double* values);
int cgGetParameterValuefr(CGparameter parameter, int count, float* values);
void cgGLSetStateMatrixParameter(CGparameter parameter, CGGLmatrix matrix, CGGLmatrix transform);
void cgGLSetTextureParameter(CGparameter parameter, unsigned texture);
unsigned cgGLGetTextureParameter(CGparameter parameter);
void cgGLSetupSampler(CGparameter parameter, unsigned texture);
void cgGLEnableTextureParameter(CGparameter parameter);

#endif
