# The installed library, its pkg-config file and CMake package, and the
# Debian package of everything that is installed.
#
#   libnuvok.so.0   the whole engine behind include/nuvok.h, exporting only
#                   the nuvok_ functions (hidden visibility and lib/nuvok.map)
#   libnuvok.a      the same objects, for static linking
#   nuvok.pc        pkg-config: -lnuvok; with --static also what the engine
#                   needs (xxhash and the C++ run time)
#   nuvok::nuvok    find_package(nuvok): the shared library (and
#                   nuvok::nuvok_static)

set(NUVOK_VERSION_SCRIPT ${CMAKE_SOURCE_DIR}/lib/nuvok.map)

# The shared library: every object of lib/ and, from the libraries below it,
# what those objects use.
add_library(nuvok_shared SHARED $<TARGET_OBJECTS:nuvok_library>)
target_link_libraries(nuvok_shared PRIVATE nuvok_archive)
target_link_options(nuvok_shared PRIVATE "LINKER:--version-script=${NUVOK_VERSION_SCRIPT}")
if(NOT NUVOK_SANITIZE)
  # Every symbol the library uses is found at its link, not at a user's.
  target_link_options(nuvok_shared PRIVATE "LINKER:-z,defs")
endif()
set_target_properties(nuvok_shared PROPERTIES
  OUTPUT_NAME nuvok
  EXPORT_NAME nuvok
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${NUVOK_VERSION_SCRIPT})

# The static library: one archive of all the engine's objects.
add_library(nuvok_static STATIC
  $<TARGET_OBJECTS:nuvok_library> $<TARGET_OBJECTS:nuvok_archive> $<TARGET_OBJECTS:nuvok_text>
  $<TARGET_OBJECTS:nuvok_engine> $<TARGET_OBJECTS:nuvok_data>)
# What the engine's objects need, also for a program in C (linked by the C
# compiler, which adds no C++ run time).
target_link_libraries(nuvok_static INTERFACE $<BUILD_INTERFACE:${XXHASH_LIBRARY}>
  $<INSTALL_INTERFACE:xxhash> $<INSTALL_INTERFACE:stdc++> $<INSTALL_INTERFACE:m>)
set_target_properties(nuvok_static PROPERTIES
  OUTPUT_NAME nuvok
  EXPORT_NAME nuvok_static
  LINKER_LANGUAGE CXX)

foreach(library nuvok_shared nuvok_static)
  target_include_directories(${library} INTERFACE
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(TARGETS nuvok_shared nuvok_static EXPORT nuvokTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Unspecified
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/nuvok.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The pkg-config file names the prefix the files are installed under, which
# `cmake --install --prefix` may choose only at install time: it is written
# then, from nuvok.pc.in.
set(NUVOK_PC_TEMPLATE ${CMAKE_SOURCE_DIR}/cmake/nuvok.pc.in)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(libdir \"${CMAKE_INSTALL_LIBDIR}\")
  set(includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(version \"${PROJECT_VERSION}\")
  string(MD5 nuvok_pc_key \"\${prefix}\")
  set(nuvok_pc_dir \"${CMAKE_BINARY_DIR}/pkgconfig/\${nuvok_pc_key}\")
  configure_file(\"${NUVOK_PC_TEMPLATE}\" \"\${nuvok_pc_dir}/nuvok.pc\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
       TYPE FILE FILES \"\${nuvok_pc_dir}/nuvok.pc\")
")

include(CMakePackageConfigHelpers)
set(NUVOK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/nuvok)
install(EXPORT nuvokTargets NAMESPACE nuvok:: DESTINATION ${NUVOK_CMAKE_DIR})
file(WRITE ${CMAKE_BINARY_DIR}/nuvokConfig.cmake
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/nuvokTargets.cmake\")\n")
write_basic_package_version_file(${CMAKE_BINARY_DIR}/nuvokConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/nuvokConfig.cmake ${CMAKE_BINARY_DIR}/nuvokConfigVersion.cmake
  DESTINATION ${NUVOK_CMAKE_DIR})

# --- the Debian package: cpack -G DEB (or the target `package`) --------------
# Everything above and the program with its manual, under /usr. The run-time
# dependencies are given as a fixed line (a new machine has no
# dpkg-shlibdeps): what dpkg-shlibdeps finds for the program and the shared
# library on Debian 12; tests/packaging/debian_package.sh compares the two
# wherever dpkg-shlibdeps is present.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nuvok)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless archiver that packs English text very small")
# The extended description, under the summary line (CPack indents it and
# marks the empty line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "nuvok packs files into archives with context models, a mixer and a binary
arithmetic coder, after a dictionary word transform of text. It is slow and
meant for text kept for a long time or sent over a slow link.

The package holds the program nuvok with its manual page, and the library
libnuvok (shared and static) with its C header, pkg-config file and CMake
package.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "nuvok maintainers <maintainers@users.noreply.c-seed-cf45b054.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.3.1), libstdc++6 (>= 12), libxxhash0 (>= 0.7.1)")
# The shlibs file (for packages built against libnuvok.so.0) and the loader
# cache trigger are written here rather than generated, which would need the
# `file` tool that a new machine lacks.
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/shlibs.in ${CMAKE_BINARY_DIR}/debian/shlibs @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/shlibs ${CMAKE_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_STRIP_FILES ON)
include(CPack)
