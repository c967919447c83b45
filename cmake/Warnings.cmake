# Compile flags shared by every target. Float arithmetic must stay exactly as
# written: no contraction into fused multiply-add and no reassociation.
add_library(tolvane_flags INTERFACE)
target_compile_options(tolvane_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -ffp-contract=off -fno-fast-math)
