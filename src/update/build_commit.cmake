# Build step: writes the header that gives this build's source revision.
# Run at every build (cmake -P), it rewrites the header only when the
# revision changed, so a rebuild without changes compiles nothing and a
# build after "git pull" reports the new revision. Without git (or outside
# a repository) the revision is "unknown".
#   cmake -DSOURCE_DIR=<repository> -DOUTPUT=<header> -P build_commit.cmake
set(commit "unknown")
find_program(TL_GIT git)
if(TL_GIT)
  execute_process(COMMAND ${TL_GIT} rev-parse --short=7 HEAD
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND out MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${out}" 0 7 commit)
  endif()
endif()
set(text "// Generated at build time by build_commit.cmake.\n#define TL_BUILD_COMMIT \"${commit}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
