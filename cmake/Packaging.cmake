# Installation (`cmake --install`) under the prefix as Debian lays it out, and
# the Debian package (`cpack -G DEB`) made of the same files.
include(GNUInstallDirs)

install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/slurm/sweep.sbatch
                 ${PROJECT_SOURCE_DIR}/scripts/slurm/summary.sbatch
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvane/slurm)
# The README with what it links to, in the same places as in the source tree:
# the data formats, their JSON Schemas and the pictures, under docs/.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB tolvane_pictures ${PROJECT_SOURCE_DIR}/docs/*.svg)
install(FILES ${PROJECT_SOURCE_DIR}/docs/data-format.md ${tolvane_pictures} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/schema DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# CHANGELOG is the changelog of a native Debian package: changelog.gz, with no
# time stamp in the gzip header.
set(changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND sh -c "gzip -n -9 -c \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/CHANGELOG ${changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG
  VERBATIM)
add_custom_target(tolvane_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Python package where Debian's python3 looks for it: lib/python3/dist-packages
# under /usr (the Debian package's prefix), lib/python3.X/dist-packages under
# /usr/local, and lib/python3.X/site-packages under any other prefix, which is
# where a user's Python looks under ~/.local (pip install --user's place).
# Chosen when installing, as cpack installs for /usr whatever the build was
# configured for.
if(TARGET tolvane_python)
  set(python_version ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR})
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(TOLVANE_PYTHON_DIR lib/python3/dist-packages)
    elseif(CMAKE_INSTALL_PREFIX STREQUAL \"/usr/local\")
      set(TOLVANE_PYTHON_DIR lib/python${python_version}/dist-packages)
    else()
      set(TOLVANE_PYTHON_DIR lib/python${python_version}/site-packages)
    endif()")
  install(TARGETS tolvane_python LIBRARY DESTINATION \${TOLVANE_PYTHON_DIR}/tolvane)
  install(FILES ${PROJECT_SOURCE_DIR}/src/python/__init__.py DESTINATION \${TOLVANE_PYTHON_DIR}/tolvane)
  # Python of this minor version, which the module is built for.
  math(EXPR next_minor "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${python_version}~), python3 (<< ${Python_VERSION_MAJOR}.${next_minor})")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-pandas, librsvg2-bin")
endif()

# The release's time, CHANGELOG's first entry, for what a build or cpack
# would otherwise date by the clock (without SOURCE_DATE_EPOCH).
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG tolvane_release_trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" tolvane_release_date "${tolvane_release_trailer}")
execute_process(COMMAND date -d "${tolvane_release_date}" +%s OUTPUT_VARIABLE TOLVANE_RELEASE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE)

# The man pages, tolvane(1) and tolvane-VERB(1) for every verb, and the bash
# and zsh completions are made from the program's --help by
# cmake/ManPages.cmake (the pages through help2man, with the files, examples
# and exit statuses of cmake/tolvane.h2m and cmake/tolvane-verb.h2m).
find_program(TOLVANE_HELP2MAN help2man)
if(NOT TOLVANE_HELP2MAN)
  message(STATUS "help2man not found: no man pages are made or installed (scripts/install-deps --test installs it)")
  set(TOLVANE_HELP2MAN "")
endif()
set(help_out ${PROJECT_BINARY_DIR}/help)
add_custom_command(
  OUTPUT ${help_out}/made
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${help_out}/man1
  COMMAND ${CMAKE_COMMAND} -DTOLVANE=$<TARGET_FILE:tolvane> -DHELP2MAN=${TOLVANE_HELP2MAN}
          -DOUT=${help_out} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DRELEASE_EPOCH=${TOLVANE_RELEASE_EPOCH} -P ${PROJECT_SOURCE_DIR}/cmake/ManPages.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${help_out}/made
  DEPENDS tolvane ${PROJECT_SOURCE_DIR}/cmake/ManPages.cmake ${PROJECT_SOURCE_DIR}/cmake/tolvane.h2m
          ${PROJECT_SOURCE_DIR}/cmake/tolvane-verb.h2m
  COMMENT "Man pages and completions from tolvane --help"
  VERBATIM)
add_custom_target(tolvane_man_pages ALL DEPENDS ${help_out}/made)
if(TOLVANE_HELP2MAN)
  install(DIRECTORY ${help_out}/man1/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 FILES_MATCHING PATTERN "*.1.gz")
endif()
install(FILES ${help_out}/completions/tolvane DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${help_out}/completions/_tolvane DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VENDOR "tolvane developers")
# Whoever packages the program names themselves: cmake -DTOLVANE_MAINTAINER="Name <address>".
set(TOLVANE_MAINTAINER "tolvane developers <tolvane@localhost>" CACHE STRING
    "The Debian package's maintainer, \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${TOLVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "random search for a small program that maps one series onto another")
set(CPACK_PACKAGE_DESCRIPTION
    "tolvane searches, by random trial, for a small program over four float
variables whose final Y maps an input series onto an output series, and
appends every improvement to a report. It runs sweeps over many seeds (also
as Slurm job arrays), reads reports back, audits them and draws them.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the executable links, from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The Python package's files compiled on install, removed before removal.
if(TARGET tolvane_python)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
# The files' times in the package are SOURCE_DATE_EPOCH when cpack runs with
# it, else the release's time, so that two runs give the same bytes
# (cpack-config.cmake sets it).
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack-config.cmake.in ${PROJECT_BINARY_DIR}/cpack-config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-config.cmake)
include(CPack)
