# What every build type but Debug shares, whatever flags the packager passes
# (Debian's debhelper builds with CMAKE_BUILD_TYPE=None and dpkg-buildflags'
# -O2): the optimisation the speed figures are measured with, no assertions
# (the engine's invariant checks would slow the search several times), and a
# hardened executable and module (stack protector, fortified libc calls,
# relocations read-only and bound at load). These come after CMAKE_CXX_FLAGS,
# so that their -O3 is the one in force.
set(tolvane_optimised "$<NOT:$<CONFIG:Debug>>")
add_compile_definitions("$<${tolvane_optimised}:NDEBUG>")
add_compile_options("$<${tolvane_optimised}:-O3>")
if(NOT TOLVANE_SANITIZE)
  add_compile_options("$<${tolvane_optimised}:-fstack-protector-strong>")
  add_compile_definitions("$<${tolvane_optimised}:_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
# No path of this machine in the objects (reproducible builds).
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
