# The three deliverables. veskcore is made of the objects of every component library, so the
# static registrations of modules and classes are all present, and exports initialize_vesk only.

get_property(vesk_core_libraries GLOBAL PROPERTY VESK_CORE_LIBRARIES)

set(vesk_core_objects)
foreach(lib ${vesk_core_libraries})
  list(APPEND vesk_core_objects $<TARGET_OBJECTS:${lib}>)
endforeach()

add_library(veskcore SHARED ${PROJECT_SOURCE_DIR}/prod/veskgui/entry/vesk_entry.cpp ${vesk_core_objects})
target_include_directories(veskcore PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_options(veskcore PRIVATE ${VESK_WARNINGS})
# The component libraries bring their external link dependencies; their objects are already in.
target_link_libraries(veskcore PRIVATE ${vesk_core_libraries})
target_link_options(veskcore PRIVATE
  -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/veskcore.map -Wl,--exclude-libs,ALL)
# Sanitizer runtimes are resolved from the host executable, so only a plain build can insist
# that the library resolves every symbol itself.
if(NOT VESK_SANITIZE AND NOT VESK_TSAN)
  target_link_options(veskcore PRIVATE -Wl,--no-undefined)
endif()
set_target_properties(veskcore PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/veskcore.map)
# The library holds the GUI toolkit, whose GTK and GLib state cannot be unloaded: a host's
# dlclose leaves it loaded.
target_link_options(veskcore PRIVATE -Wl,-z,nodelete)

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
