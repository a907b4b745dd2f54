# Every shared library resolves each of its symbols when it is linked, so a
# call into a library it does not link fails the build, not the start. A
# library's calls of its own functions bind inside it, as Qt's do, which
# spares the loader a symbol search for each of them at start; all code is
# position-independent, so a function's address is the same everywhere.
foreach(kind SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " -Wl,--no-undefined -Wl,-Bsymbolic-functions")
endforeach()

# The areas and libraries of a LIBS list: Quillmark::<area> entries give
# <prefix><area>, anything else is kept as it is.
function(quillmark_split_libs libs prefix areas_out external_out)
  set(areas)
  set(external)
  foreach(library IN LISTS libs)
    if(library MATCHES "^Quillmark::(.+)$")
      list(APPEND areas ${prefix}${CMAKE_MATCH_1})
    else()
      list(APPEND external ${library})
    endif()
  endforeach()
  set(${areas_out} ${areas} PARENT_SCOPE)
  set(${external_out} ${external} PARENT_SCOPE)
endfunction()

# The link-check library of objects: linked against what they may use.
function(quillmark_linkcheck name objects)
  add_library(quillmark-linkcheck-${name} SHARED $<TARGET_OBJECTS:${objects}>)
  target_link_libraries(quillmark-linkcheck-${name} PUBLIC ${ARGN})
  set_target_properties(quillmark-linkcheck-${name} PROPERTIES
    AUTOMOC OFF LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linkcheck)
endfunction()

# Each area compiles once, into the one core library that the program, the
# window module and the tests share: one library to map at start instead of
# one per area. Core areas never link QtWidgets or QtGui: the tool-server
# mode loads the core alone.
#
# Each area is also linked on its own, against only what it declares: with
# --no-undefined a call into an area it may not use fails the build, as a
# call into a library it does not link would. Nothing loads these.
function(quillmark_area name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  quillmark_split_libs("${A_LIBS}" quillmark- area_objects external)
  quillmark_split_libs("${A_LIBS}" quillmark-linkcheck- area_checks external)
  add_library(quillmark-${name} OBJECT ${A_SOURCES})
  target_include_directories(quillmark-${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(quillmark-${name} PUBLIC ${area_objects} ${external})
  target_sources(quillmark-core PRIVATE $<TARGET_OBJECTS:quillmark-${name}>)
  target_link_libraries(quillmark-core PUBLIC ${external})
  add_library(Quillmark::${name} ALIAS quillmark-core)
  quillmark_linkcheck(${name} quillmark-${name} ${area_checks} ${external})
endfunction()

# A part of an area that the core maps when first needed (SiblingModule),
# with libraries of its own that the program should not map at start. It
# runs against the core library of the process and is linked alone like
# its area, so it calls nothing its area may not.
function(quillmark_module name)
  cmake_parse_arguments(M "" "AREA" "SOURCES;LIBS" ${ARGN})
  add_library(quillmark-${name}-objects OBJECT ${M_SOURCES})
  target_link_libraries(quillmark-${name}-objects PUBLIC quillmark-${M_AREA} ${M_LIBS})
  add_library(quillmark-${name} MODULE $<TARGET_OBJECTS:quillmark-${name}-objects>)
  target_link_libraries(quillmark-${name} PRIVATE quillmark-core ${M_LIBS})
  set_target_properties(quillmark-${name} PROPERTIES AUTOMOC OFF)
  quillmark_linkcheck(${name} quillmark-${name}-objects quillmark-linkcheck-${M_AREA} ${M_LIBS})
endfunction()

# The views of an area (its widgets and windows, in its view/ folder) build
# into the one window module, which only the windowed mode loads. Each area
# names what its own views link, so the module links only what they use.
# WEB puts them into the web module instead, which the window module maps
# when the first web view is made, so the window starts and idles without
# Chromium's libraries.
function(quillmark_views)
  cmake_parse_arguments(V "WEB" "" "SOURCES;LIBS" ${ARGN})
  set(module quillmark-gui)
  if(V_WEB)
    set(module quillmark-web)
  endif()
  target_sources(${module} PRIVATE ${V_SOURCES})
  target_link_libraries(${module} PUBLIC ${V_LIBS})
endfunction()

# A QtTest executable of one area, labelled with the area's name. Each test
# gets its own HOME and XDG folders so settings and stores never collide.
# OWN_KEYRING gives it a keyring of its own; XVFB runs it on an X server of
# its own instead of offscreen (for the web views).
function(quillmark_test area name)
  cmake_parse_arguments(T "OWN_KEYRING;XVFB" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  set(target test-${area}-${name})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE Qt6::Test quillmark-testsupport ${T_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(wrapper ${CMAKE_SOURCE_DIR}/tests/fakes/run-test.sh)
  set(options)
  if(T_OWN_KEYRING)
    list(APPEND options --own-keyring)
  endif()
  if(T_XVFB)
    list(APPEND options --xvfb)
  endif()
  add_test(NAME ${area}/${name} COMMAND ${wrapper} ${options} $<TARGET_FILE:${target}>)
  set(home ${CMAKE_BINARY_DIR}/testhome/${area}-${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${area}/${name} PROPERTIES
    LABELS ${area}
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QUILLMARK_TEST_HOME=${home};HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;TMPDIR=${home}/tmp;QT_QPA_PLATFORM=offscreen;QUILLMARK_BIN=$<TARGET_FILE:quillmark>")
endfunction()
