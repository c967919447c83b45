# Writes OUTPUT, the source of tolvane::version(): the release RELEASE and,
# in a git clone of SOURCE_DIR, the commit it is built from ("1.1.0+<12 hex
# digits>", ".dirty" added when tracked files differ from that commit).
# Outside git the release alone. Run at every build; the file is rewritten
# only when the text changes, so that an unchanged version recompiles nothing.
set(version "${RELEASE}")
find_program(git git)
if(git)
  execute_process(COMMAND ${git} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND commit MATCHES "^[0-9a-f]+$")
    set(version "${version}+${commit}")
    execute_process(COMMAND ${git} -C ${SOURCE_DIR} diff --quiet HEAD -- OUTPUT_QUIET ERROR_QUIET
                    RESULT_VARIABLE changed)
    if(changed)
      set(version "${version}.dirty")
    endif()
  endif()
endif()
set(text "// Made by cmake/Version.cmake at build time.
#include \"experiment/version.hpp\"

namespace tolvane {

const char* version() { return \"${version}\"; }

} // namespace tolvane
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
