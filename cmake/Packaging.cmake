# Installation (`cmake --install`) under the prefix as Debian lays it out, and
# the Debian package (`cpack -G DEB`) made of the same files.
include(GNUInstallDirs)

install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/slurm/sweep.sbatch
                 ${PROJECT_SOURCE_DIR}/scripts/slurm/summary.sbatch
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvane/slurm)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/data-format.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The man page is the program's own --help and --version, through help2man,
# with the files, examples and pointers of cmake/tolvane.h2m.
find_program(TOLVANE_HELP2MAN help2man)
if(TOLVANE_HELP2MAN)
  set(man_page ${PROJECT_BINARY_DIR}/man/tolvane.1)
  add_custom_command(
    OUTPUT ${man_page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${TOLVANE_HELP2MAN} --no-info --section=1 --source=tolvane
            "--name=random search for a small program that maps one series onto another"
            --include=${PROJECT_SOURCE_DIR}/cmake/tolvane.h2m --output=${man_page} $<TARGET_FILE:tolvane>
    COMMAND gzip -n -9 -f ${man_page}
    DEPENDS tolvane ${PROJECT_SOURCE_DIR}/cmake/tolvane.h2m
    COMMENT "Man page from tolvane --help"
    VERBATIM)
  add_custom_target(tolvane_man_page ALL DEPENDS ${man_page}.gz)
  install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man not found: no man page is made or installed (scripts/install-deps installs it)")
endif()

set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VENDOR "tolvane developers")
set(CPACK_PACKAGE_CONTACT "tolvane developers <tolvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "random search for a small program that maps one series onto another")
set(CPACK_PACKAGE_DESCRIPTION
    "tolvane searches, by random trial, for a small program over four float variables whose
final Y maps an input series onto an output series, and appends every improvement to a
report. It runs sweeps over many seeds (also as Slurm job arrays), reads reports back, audits
them and draws them.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the executable links, from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
