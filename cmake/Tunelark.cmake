# Helpers shared by every subsystem's CMakeLists.txt.

# tl_add_library(<name> [DIRS <subfolders>...] [DEPS <targets or libs>...])
# A static library of every .cpp in the calling folder (or in its DIRS). DEPS names every
# library whose symbols it uses, so it links alone in any build type and
# order. The subsystems call each other through the few shared records
# (tl_app's host and speech, the engine, the settings), so these
# declarations form cycles; CMake repeats a cycle's libraries on the link
# line LINK_INTERFACE_MULTIPLICITY times, enough for the linker to resolve
# chains that cross it back and forth.
function(tl_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;DIRS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(srcs)
  foreach(dir ${ARG_DIRS})
    file(GLOB dir_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND srcs ${dir_srcs})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
endfunction()

# tl_link_group(<target> <libs>...)
# Links the libraries a program or test uses; each brings what it declares.
function(tl_link_group target)
  target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()

# tl_add_test(<name> SOURCES <files>... LIBS <libs>... [LABELS <labels>...] [TIMEOUT <s>])
# One GoogleTest executable registered with CTest.
function(tl_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  tl_link_group(${name} ${ARG_LIBS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "SDL_AUDIODRIVER=dummy;TL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TL_BINARY_DIR=${CMAKE_BINARY_DIR}"
    LABELS "${ARG_LABELS}")
endfunction()

# tl_pkg_soname(<out> <pkg-config prefix> <library name>)
# The soname (libNAME.so.N) of a library pkg-config found, or "" when its
# file does not tell. Used for the libraries opened on first use.
function(tl_pkg_soname out prefix name)
  set(soname "")
  foreach(lib ${${prefix}_LINK_LIBRARIES})
    if(lib MATCHES "/lib${name}[.]so$")
      file(REAL_PATH ${lib} real)
      get_filename_component(real ${real} NAME)
      string(REGEX MATCH "^lib${name}[.]so[.][0-9]+" soname ${real})
    endif()
  endforeach()
  set(${out} "${soname}" PARENT_SCOPE)
endfunction()
