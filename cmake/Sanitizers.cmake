# TOLVANE_SANITIZE=ON builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer; any finding aborts the process.
option(TOLVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TOLVANE_SANITIZE)
  target_compile_options(tolvane_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tolvane_flags INTERFACE -fsanitize=address,undefined)
endif()

# TOLVANE_COVERAGE=ON builds with gcov's counters (lightly optimised, so that
# the test suite runs in reasonable time); scripts/coverage reads them.
option(TOLVANE_COVERAGE "Build with gcov coverage counters" OFF)
if(TOLVANE_COVERAGE)
  target_compile_options(tolvane_flags INTERFACE --coverage -O1)
  target_link_options(tolvane_flags INTERFACE --coverage)
endif()
