# Warning flags shared by every target of the project.
add_library(tolvane_flags INTERFACE)
target_compile_options(tolvane_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
