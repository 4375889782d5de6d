# The three deliverables. veskcore is made of the objects of every component library, so the
# static registrations of modules and classes are all present, and exports initialize_vesk only.

get_property(vesk_core_libraries GLOBAL PROPERTY VESK_CORE_LIBRARIES)

# veskcore is three kinds of shared object in one folder. libveskcore.so holds only the entry.
# libveskcore_runtime.so holds what every host uses (base, database, scheduler, compiler,
# graphs, images); it exports its symbols, for the parts only, since the entry library shows
# a host its one symbol. The parts hold what pulls in heavy system libraries and are opened
# beside the runtime when first used: libveskcore_editor.so (every library that draws through
# the GUI toolkit, GTK, OpenGL or X, close to a hundred system libraries whose loading and
# symbol binding cost a host several times what the rest does) when a host first asks for a
# view, the exporters or a toolbox; libveskcore_net.so (the cluster network and the
# administration server, with TLS and HTTP) when a module of it is first asked for by name.
#
# vesk_split_part(<variable> <external targets>) moves into <variable> every library of
# vesk_core_libraries that links one of the targets or a library already moved, and removes
# them from vesk_core_libraries.
function(vesk_split_part result externals)
  set(part)
  set(changed TRUE)
  while(changed)
    set(changed FALSE)
    foreach(lib ${vesk_core_libraries})
      if(NOT lib IN_LIST part)
        get_target_property(links ${lib} LINK_LIBRARIES)
        get_target_property(interface_links ${lib} INTERFACE_LINK_LIBRARIES)
        foreach(link ${links} ${interface_links})
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
          if(link IN_LIST externals OR link IN_LIST part)
            list(APPEND part ${lib})
            set(changed TRUE)
            break()
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(rest ${vesk_core_libraries})
  if(part)
    list(REMOVE_ITEM rest ${part})
  endif()
  set(${result} ${part} PARENT_SCOPE)
  set(vesk_core_libraries ${rest} PARENT_SCOPE)
endfunction()

# The parts call into the runtime by name, so the component libraries export what they
# define. Inline functions too: a class of default visibility must not hold a template
# instantiated over a hidden one (a comparison function, say), which gcc warns about.
foreach(lib ${vesk_core_libraries})
  set_target_properties(${lib} PROPERTIES CXX_VISIBILITY_PRESET default C_VISIBILITY_PRESET default
                                          VISIBILITY_INLINES_HIDDEN OFF)
endforeach()

vesk_split_part(vesk_editor_libraries "vesk::wx;vesk::gtk3;PkgConfig::GTK3;OpenGL::GL;OpenGL::OpenGL;OpenGL::GLX;OpenGL::GLU;X11::X11;X11::Xext;vesk::xnvctrl")
vesk_split_part(vesk_net_libraries "CURL::libcurl;OpenSSL::Crypto;OpenSSL::SSL;PkgConfig::MHD;vesk::microhttpd")
# The format plug-ins over libpng, libjpeg, libtiff and OpenEXR: the runtime registers
# stand-ins for them in their places (prod/veskgui/entry/runtime_image_plugins.cpp), so only
# these libraries move, not the image module above them.
set(vesk_image_libraries image_png image_jpeg image_tiff image_exr)
list(REMOVE_ITEM vesk_core_libraries ${vesk_image_libraries})
set(vesk_runtime_libraries ${vesk_core_libraries})

# Every part lands beside the entry library, where the runtime looks for them.
set(vesk_library_dir ${CMAKE_BINARY_DIR})

add_library(veskcore_runtime SHARED ${PROJECT_SOURCE_DIR}/prod/veskgui/entry/runtime_parts.cpp
            ${PROJECT_SOURCE_DIR}/prod/veskgui/entry/runtime_image_plugins.cpp)
foreach(lib ${vesk_runtime_libraries})
  target_sources(veskcore_runtime PRIVATE $<TARGET_OBJECTS:${lib}>)
endforeach()
target_include_directories(veskcore_runtime PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_options(veskcore_runtime PRIVATE ${VESK_WARNINGS})
target_compile_definitions(veskcore_runtime PRIVATE VESK_NET_PART="libveskcore_net.so"
                           VESK_IMAGE_PART="libveskcore_image.so")
# The image module's own dependencies name the format libraries; their objects are not linked.
target_link_libraries(veskcore_runtime PRIVATE ${vesk_runtime_libraries})
target_link_options(veskcore_runtime PRIVATE -Wl,--as-needed)
# References inside the runtime bind at link time instead of by name at every load. The parts
# bind their data by name, and the runtime stands ahead of them, so all share one copy of
# what headers define more than once (static locals of inline functions, template statics).
target_link_options(veskcore_runtime PRIVATE -Wl,-Bsymbolic -Wl,--exclude-libs,ALL)
# The functions a compile runs, from the library's loading to the process's exit, lie side by
# side at the front of the runtime's code: spread over its 10 MB among the rest, a short
# compile to GLSL touched 86 of its 64 KB stretches, and the system maps the pages around each
# page touched. scripts/compile_order.sh makes the list; a function it does not name (one added
# or renamed since) is placed as before.
vesk_order_functions(veskcore_runtime ${PROJECT_SOURCE_DIR}/cmake/compile_functions.txt
                     scripts/compile_order.sh veskcore_runtime_compile_functions_together)
# lld writes its output through a mapping of the file, and the system then keeps the file's
# pages cached one by one: a process loading the library just linked took about a fifth more
# page faults, and a short compile some 5 % longer, than with the same bytes written as a copy
# or an installation writes them. Written from memory, the tree's library is cached as theirs.
if(VESK_LINKS_WITH_LLD AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  target_link_options(veskcore_runtime PRIVATE LINKER:--no-mmap-output-file)
endif()
# Its 22 000 relative relocations, 540 KB of RELA entries, packed take 4 KB: a process loading
# the library reads and applies fewer.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  vesk_pack_relative_relocations(veskcore_runtime)
endif()
set_target_properties(veskcore_runtime PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${vesk_library_dir}
                      CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)

add_library(veskcore SHARED ${PROJECT_SOURCE_DIR}/prod/veskgui/entry/vesk_entry.cpp)
target_include_directories(veskcore PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_options(veskcore PRIVATE ${VESK_WARNINGS})
target_compile_definitions(veskcore PRIVATE VESK_EDITOR_PART="libveskcore_editor.so")
target_link_libraries(veskcore PRIVATE veskcore_runtime ${CMAKE_DL_LIBS})
target_link_options(veskcore PRIVATE
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/veskcore.map -Wl,--exclude-libs,ALL)
set_target_properties(veskcore PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/veskcore.map
                      LIBRARY_OUTPUT_DIRECTORY ${vesk_library_dir} BUILD_RPATH "$ORIGIN")
# A host's dlclose leaves the library loaded: a part, once opened, uses the runtime.
target_link_options(veskcore PRIVATE -Wl,-z,nodelete)

# vesk_library_part(<target> <libraries> [SOURCES ...])
function(vesk_library_part target libraries)
  add_library(${target} MODULE ${ARGN})
  foreach(lib ${libraries})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
  endforeach()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(${target} PRIVATE ${VESK_WARNINGS})
  # The runtime first, so the component libraries add only what the runtime does not hold:
  # their system libraries.
  target_link_libraries(${target} PRIVATE veskcore_runtime ${libraries})
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions -Wl,--exclude-libs,ALL)
  # A part may hold a toolkit whose state cannot be unloaded (GTK, GLib); no part is
  # unloaded.
  target_link_options(${target} PRIVATE -Wl,-z,nodelete)
  set_target_properties(${target} PROPERTIES PREFIX lib LINKER_LANGUAGE CXX LIBRARY_OUTPUT_DIRECTORY ${vesk_library_dir}
                        BUILD_RPATH "$ORIGIN")
  add_dependencies(veskcore ${target})
  if(NOT VESK_SANITIZE AND NOT VESK_TSAN)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
vesk_library_part(veskcore_editor "${vesk_editor_libraries}"
                  ${PROJECT_SOURCE_DIR}/prod/veskgui/entry/vesk_editor_part.cpp)
vesk_library_part(veskcore_net "${vesk_net_libraries}")
vesk_library_part(veskcore_image "${vesk_image_libraries}" ${PROJECT_SOURCE_DIR}/prod/veskgui/entry/image_part.cpp)

# Sanitizer runtimes are resolved from the host executable, so only a plain build can insist
# that the library resolves every symbol itself.
if(NOT VESK_SANITIZE AND NOT VESK_TSAN)
  target_link_options(veskcore PRIVATE -Wl,--no-undefined)
  target_link_options(veskcore_runtime PRIVATE -Wl,--no-undefined)
endif()

if(VESK_BUILD_TESTS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/prod/veskgui/entry/tests ${PROJECT_BINARY_DIR}/veskcore_entry_tests)
  # A host sees exactly one symbol of the library.
  if(NOT VESK_TSAN)
    add_test(NAME veskcore_exports
             COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:veskcore>
                     -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
    set_tests_properties(veskcore_exports PROPERTIES LABELS unit)
  endif()
endif()
