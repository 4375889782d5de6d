# Finds the installed dependencies once and gives each a target name the components use.

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(EXPAT REQUIRED)
find_package(OpenEXR CONFIG REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(X11 REQUIRED)
find_package(wxWidgets 3.2 REQUIRED COMPONENTS gl core base)
# RE2 ships a pkg-config file only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)

if(VESK_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VESK_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
# Embree is the reference and benchmark peer of the ray-traced hierarchies, never a part of them.
if(VESK_BUILD_TESTS OR VESK_BUILD_BENCHMARKS)
  find_package(embree 3 CONFIG REQUIRED)
endif()

# OpenImageIO reads back what the render tests write; GSL's Halton generator is the peer of
# the sampling benchmark. Neither is part of the system.
# OpenImageIO's own CMake file insists on its command-line tools, which the library package
# leaves out, so the library is found by hand.
if(VESK_BUILD_TESTS OR VESK_BUILD_BENCHMARKS)
  find_path(OIIO_INCLUDE_DIR OpenImageIO/imageio.h REQUIRED)
  find_library(OIIO_LIBRARY NAMES OpenImageIO REQUIRED)
  find_library(OIIO_UTIL_LIBRARY NAMES OpenImageIO_Util REQUIRED)
  add_library(vesk::oiio UNKNOWN IMPORTED)
  set_target_properties(vesk::oiio PROPERTIES
    IMPORTED_LOCATION ${OIIO_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${OIIO_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES ${OIIO_UTIL_LIBRARY})
  find_package(GSL REQUIRED)
endif()

# libXNVCtrl ships neither a CMake nor a pkg-config file.
find_path(XNVCTRL_INCLUDE_DIR NVCtrl/NVCtrlLib.h REQUIRED)
find_library(XNVCTRL_LIBRARY NAMES XNVCtrl REQUIRED)
add_library(vesk::xnvctrl UNKNOWN IMPORTED)
set_target_properties(vesk::xnvctrl PROPERTIES
  IMPORTED_LOCATION ${XNVCTRL_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${XNVCTRL_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES "X11::X11;X11::Xext")

# wxWidgets as one interface target.
add_library(vesk::wx INTERFACE IMPORTED)
target_include_directories(vesk::wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(vesk::wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(vesk::wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(vesk::wx INTERFACE ${wxWidgets_LIBRARIES})
# GTK 3 itself, beneath the toolkit: the plug windows through which views are embedded.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
add_library(vesk::gtk3 ALIAS PkgConfig::GTK3)

# ANTLR 2: the runtime (the PIC archive, since it ends up inside veskcore) and the tool that
# generates the Korvid lexer and parser at build time.
find_path(ANTLR_INCLUDE_DIR antlr/CharScanner.hpp REQUIRED)
find_library(ANTLR_LIBRARY NAMES antlr-pic antlr REQUIRED)
find_file(ANTLR_JAR antlr.jar PATHS /usr/share/java REQUIRED)
find_package(Java COMPONENTS Runtime REQUIRED)
add_library(vesk::antlr STATIC IMPORTED)
set_target_properties(vesk::antlr PROPERTIES
  IMPORTED_LOCATION ${ANTLR_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ANTLR_INCLUDE_DIR})

# vesk_antlr_generate(<output-var> GRAMMAR <file.g> OUTPUTS <generated files...> [IMPORTS <files>])
# Runs the ANTLR tool on a grammar into the current binary folder; the outputs are returned
# for the caller's vesk_library() SOURCES. IMPORTS are vocabulary files the grammar reads.
function(vesk_antlr_generate out_var)
  cmake_parse_arguments(ARG "" "GRAMMAR" "OUTPUTS;IMPORTS" ${ARGN})
  set(outputs)
  foreach(o ${ARG_OUTPUTS})
    list(APPEND outputs ${CMAKE_CURRENT_BINARY_DIR}/${o})
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Java_JAVA_EXECUTABLE} -cp ${ANTLR_JAR} antlr.Tool -o ${CMAKE_CURRENT_BINARY_DIR}
            ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_GRAMMAR}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_GRAMMAR} ${ARG_IMPORTS}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "ANTLR ${ARG_GRAMMAR}"
    VERBATIM)
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

# libmicrohttpd serves the administration pages; libcurl is the HTTP client of their tests.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd)
add_library(vesk::microhttpd ALIAS PkgConfig::MHD)
find_package(CURL REQUIRED)
# The cluster module: HMAC and random numbers of its handshake, base64 for etcd's gateway.
find_package(OpenSSL REQUIRED)

# Peers of the scene import tests and benchmarks: two OBJ readers and assimp's binary format.
if(VESK_BUILD_TESTS OR VESK_BUILD_BENCHMARKS)
  find_package(tinyobjloader CONFIG REQUIRED)
  find_package(assimp CONFIG REQUIRED)
  # assimp's test models (assimp-testmodels): the scenes the importers and the exporter are
  # judged on, where they are installed.
  set(VESK_ASSIMP_MODELS /usr/share/assimp/models)
endif()
