# The layering checker on a small tree: it accepts the tree as declared, and rejects an include
# of an undeclared library, a cycle, a dependency that leaves its layer, a climb to a higher
# floor that its folder does not state, a library on no floor, a public header that includes
# a private one, test support taken from another folder's tests/ and a README that tells
# other floors, crossings or folders than the build.
#
# cmake -DROOT=<this folder> -DCHECKER=<check_layering.cmake> -DWORK=<scratch dir> -P ...

cmake_minimum_required(VERSION 3.25)

set(fails 0)
# run(<name> <expect: pass|fail> <message regex> <map lines...>)
function(run name expect pattern)
  string(REPLACE ";" "\n" text "${ARGN}")
  file(WRITE ${WORK}/${name}.txt "${text}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DMAP=${WORK}/${name}.txt -DROOT=${ROOT}
                          -P ${CHECKER}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(ok TRUE)
  if(expect STREQUAL "pass" AND NOT result EQUAL 0)
    set(ok FALSE)
  elseif(expect STREQUAL "fail" AND result EQUAL 0)
    set(ok FALSE)
  endif()
  if(ok AND NOT out MATCHES "${pattern}")
    set(ok FALSE)
  endif()
  if(ok)
    message(STATUS "${name}: ${expect}, as it should")
  else()
    message(SEND_ERROR "${name}: expected to ${expect} with '${pattern}', got exit ${result}:\n${out}")
  endif()
endfunction()

set(lower_a "lib|lower_a|lower/a||lower/a/a.h|")
set(lower_b "lib|lower_b|lower/b|lower_a|lower/b/b.h|")
set(upper_d "lib|upper_d|upper/d||upper/d/d.h|")

# c uses a through b's declaration of it.
run(declared pass "Layering holds: 3 libraries"
    ${lower_a} ${lower_b} "lib|upper_c|upper/c|lower_b|upper/c/c.cpp|")
run(planted_include fail "upper/c/planted.cpp \\(upper_c\\) includes upper/d/d.h of upper_d, which upper_c does not declare"
    ${lower_a} ${lower_b} ${upper_d} "lib|upper_c|upper/c|lower_b|upper/c/c.cpp,upper/c/planted.cpp|")
run(cycle fail "library lower_a depends on itself"
    "lib|lower_a|lower/a|lower_b|lower/a/a.h|" ${lower_b})
run(leaves_its_layer fail "library lower_b of lower/ depends on upper_d"
    ${lower_a} "lib|lower_b|lower/b|lower_a,upper_d|lower/b/b.h|" ${upper_d} "upward|lower|")
run(stated_service pass "Layering holds"
    ${lower_a} "lib|lower_b|lower/b|lower_a,upper_d|lower/b/b.h|" ${upper_d} "upward|lower|upper_d")
run(foreign_test_support fail "upper/c/tests/c_test.cpp \\(upper_c_tests\\) includes lower/a/tests/support.h from another folder's"
    ${lower_a} ${lower_b} "lib|upper_c|upper/c|lower_b|upper/c/c.cpp|"
    "exe|upper_c_tests|upper/c/tests|upper_c|upper/c/tests/c_test.cpp")

# Floors: upper/ stands on lower/, so c may use b; b climbing to d must be stated.
set(c_on_b "lib|upper_c|upper/c|lower_b|upper/c/c.cpp|")
set(b_on_d "lib|lower_b|lower/b|lower_a,upper_d|lower/b/b.h|")
run(floors_downward pass "Layering holds: 3 libraries"
    ${lower_a} ${lower_b} ${c_on_b} "floors|lower,upper")
run(floors_upside_down fail "library upper_c of upper/ depends on lower_b \\(lower/b\\), which is not one"
    ${lower_a} ${lower_b} ${c_on_b} "floors|upper,lower")
run(floors_unstated_climb fail "library lower_b of lower/ depends on upper_d \\(upper/d\\), which is not one"
    ${lower_a} ${b_on_d} ${upper_d} "floors|lower,upper")
run(floors_stated_climb pass "Layering holds"
    ${lower_a} ${b_on_d} ${upper_d} "floors|lower,upper" "upward|lower|upper_d")
run(floors_missing fail "library upper_c \\(upper/c\\) stands on no floor"
    ${lower_a} ${lower_b} ${c_on_b} "floors|lower")

# Public headers: include/ is an include root; lower/a/iface.h is public only when named.
run(public_only pass "Layering holds"
    ${lower_a} "public|include,lower/a/iface.h")
run(public_includes_private fail "public header include/pub/p.h includes lower/a/iface.h, which is not a public header"
    ${lower_a} "public|include")

# The README agrees with the build: the same floors in order, every stated service named among
# its crossings and no other library, every floor's folder in its Layout.
set(readme_tree ${lower_a} ${b_on_d} ${upper_d} ${c_on_b} "floors|lower,upper" "upward|lower|upper_d")
run(readme_agrees pass "Layering holds" ${readme_tree} "readme|readme/agrees.md")
run(readme_floors_out_of_order fail "readme/floors_out_of_order.md lists the floors upper, lower where the build has lower, upper"
    ${readme_tree} "readme|readme/floors_out_of_order.md")
run(readme_crossing_unnamed fail "readme/crossing_unnamed.md's crossings do not name upper_d"
    ${readme_tree} "readme|readme/crossing_unnamed.md")
run(readme_crossing_unstated fail "readme/crossing_unstated.md's crossings name lower_b, which no folder states"
    ${readme_tree} "readme|readme/crossing_unstated.md")
run(readme_layout_missing fail "readme/layout_missing.md's Layout gives the floor upper/ no place"
    ${readme_tree} "readme|readme/layout_missing.md")
run(readme_missing fail "the README readme/none.md does not exist" ${readme_tree} "readme|readme/none.md")
