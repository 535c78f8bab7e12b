# Installation and packages: on Windows a ZIP holding the programs
# (tarvcmd.exe, tarvcmd-utf8.exe, tarvlisten.exe), the library's DLL,
# import library, exports, header and man page as text, a README.txt of
# its own, the licence and the changelog, and the README side by side
# with the documents it links to; elsewhere the usual bin/, lib/, include/, share/doc and share/man
# layout, as a tar.gz (the default) and as Debian packages (cpack -G DEB,
# which needs dpkg-dev): tarvcmd with the programs, and the library split
# as Debian's policy has it, the run-time libtarv1 and libtarv-dev.
#
# The library goes below lib/<multiarch triplet>, where Debian wants it,
# in the tar.gz too, so that both hold the same files; its pkg-config and
# CMake files find the rest from where they stand.
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE)
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CPACK_PACKAGE_NAME tarvcmd)
set(CPACK_PACKAGE_VENDOR Tarv)
set(CPACK_PACKAGE_CONTACT
    "tarvcmd authors <tarvcmd@users.noreply.example.org>")

# The library's man page, tarv.3, names every call of tarv.h; each call's
# name is a link to it, so that `man TarvSendCommand` finds it.
set(doc ${CMAKE_BINARY_DIR}/doc)
configure_file(doc/tarv.3 ${doc}/man3/tarv.3 @ONLY)
file(READ library/tarv.h tarv_header)
string(REGEX MATCHALL "TARV_CALL[ \t\r\n]+Tarv[A-Za-z0-9]*\\(" TARV_CALLS
       "${tarv_header}")
list(TRANSFORM TARV_CALLS REPLACE "TARV_CALL[ \t\r\n]+(Tarv[A-Za-z0-9]*)\\("
     "\\1")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS library/tarv.h)
# The documents the README links to, below doc/ beside it, as in the sources.
set(TARV_DOCUMENTS doc/windows.md doc/receiver-contract.md
    doc/writing-a-receiver.md doc/cost.md)

if(WIN32)
  install(TARGETS tarvcmd tarvcmd-utf8 tarvlisten RUNTIME DESTINATION .)
  install(TARGETS tarv RUNTIME DESTINATION . ARCHIVE DESTINATION .
          PUBLIC_HEADER DESTINATION .)
  install(FILES README.md DESTINATION .)
  install(FILES ${TARV_DOCUMENTS} DESTINATION doc)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
  # For Notepad, which before Windows 10 shows a file of LF line ends as
  # one line, the texts of a Windows user's own go in with CR LF: a README
  # of this ZIP's, the licence, the changelog, and the exports for MSVC's
  # lib, which tarv.h's calls are.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(TARV_ZIP_BITS 32)
    set(TARV_MINGW_GCC i686-w64-mingw32-gcc)
    set(TARV_ZIP_RUNS_ON [=[These exes run on every 32-bit Windows, and under WoW64 on every
64-bit one: take them, unless Windows has no WoW64.]=])
    set(TARV_ZIP_MSVC [=[With MSVC: lib cannot make a 32-bit import library that binds the
stdcall names that cl calls (_TarvSendCommand@4) to the plain names that
tarv.dll exports, so a 32-bit MSVC program loads the calls by the names
in tarv.def at run time, with LoadLibraryW and GetProcAddress, as a
foreign-function interface does.]=])
  else()
    set(TARV_ZIP_BITS 64)
    set(TARV_MINGW_GCC x86_64-w64-mingw32-gcc)
    set(TARV_ZIP_RUNS_ON [=[These exes run only on 64-bit Windows, and are for one without WoW64,
such as a Server Core without it or Windows PE; elsewhere take the win32
ZIP's, which run on every Windows.]=])
    set(TARV_ZIP_MSVC [=[With MSVC, make an import library of tarv.def first:

  lib /def:tarv.def /machine:x64 /out:tarv-msvc.lib
  cl receiver.c tarv-msvc.lib]=])
  endif()
  configure_file(doc/README.txt.in ${doc}/README.lf @ONLY)
  list(SORT TARV_CALLS)
  list(JOIN TARV_CALLS "\n    " exports)
  file(WRITE ${doc}/tarv.def.lf "LIBRARY tarv.dll\nEXPORTS\n    ${exports}\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               doc/README.txt.in doc/changelog LICENSE)
  foreach(text "${doc}/README.lf;README.txt" "LICENSE;LICENSE.txt"
               "doc/changelog;changelog.txt" "${doc}/tarv.def.lf;tarv.def")
    list(GET text 0 from)
    list(GET text 1 to)
    file(READ ${from} content)
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${doc}/windows/${to} "${content}")
    install(FILES ${doc}/windows/${to} DESTINATION .)
  endforeach()
  # The man page as plain text, its lines ended by CR LF, for Notepad.
  find_program(TARV_GROFF groff REQUIRED)
  add_custom_command(OUTPUT ${doc}/tarv.3.txt
    COMMAND sh -c "\"$1\" -man -Tascii -rcR=1 -P-cbou \"$2\" | sed 's/$/\\r/' > \"$3\""
      sh ${TARV_GROFF} ${doc}/man3/tarv.3 ${doc}/tarv.3.txt
    DEPENDS ${doc}/man3/tarv.3
    VERBATIM)
  add_custom_target(text_docs ALL DEPENDS ${doc}/tarv.3.txt)
  install(FILES ${doc}/tarv.3.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  install(TARGETS tarvcmd tarvlisten RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT programs)
  # The licence in the machine-readable copyright format: its text after
  # the title and copyright line, each line indented, empty ones as ".".
  file(READ LICENSE license)
  string(FIND "${license}" "Permission is hereby granted" body_start)
  string(SUBSTRING "${license}" ${body_start} -1 license)
  string(STRIP "${license}" license)
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " TARV_LICENSE_BODY " ${license}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
  configure_file(doc/copyright.in ${doc}/copyright @ONLY)

  # Man pages and the changelog go in compressed the Debian way; gzip -n
  # leaves out the name and time, so the packages stay reproducible.
  find_program(TARV_GZIP gzip REQUIRED)
  configure_file(doc/tarvcmd.1 ${doc}/tarvcmd.1 @ONLY)
  configure_file(doc/tarvlisten.1 ${doc}/tarvlisten.1 @ONLY)
  configure_file(doc/changelog ${doc}/changelog COPYONLY)
  set(compressed)
  foreach(file tarvcmd.1 tarvlisten.1 changelog man3/tarv.3)
    add_custom_command(OUTPUT ${doc}/${file}.gz
      COMMAND ${TARV_GZIP} -9nkf ${doc}/${file}
      DEPENDS ${doc}/${file}
      VERBATIM)
    list(APPEND compressed ${doc}/${file}.gz)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})

  install(FILES ${doc}/tarvcmd.1.gz ${doc}/tarvlisten.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  set(links)
  foreach(call IN LISTS TARV_CALLS)
    file(CREATE_LINK tarv.3.gz ${doc}/man3/${call}.3.gz SYMBOLIC)
    list(APPEND links ${doc}/man3/${call}.3.gz)
  endforeach()
  install(FILES ${doc}/man3/tarv.3.gz ${links}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
  install(FILES README.md ${doc}/copyright ${doc}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)
  install(FILES ${TARV_DOCUMENTS} DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc
          COMPONENT programs)

  # The library: libtarv.so.1 in libtarv1; the link, the static library,
  # the header and the files that find them in libtarv-dev. Each package
  # has its copyright and changelog, as Debian asks.
  set(libdir ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS tarv EXPORT TarvTargets
    LIBRARY DESTINATION ${libdir} COMPONENT library
      NAMELINK_COMPONENT development
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
      COMPONENT development)
  install(TARGETS tarv_static EXPORT TarvTargets
    ARCHIVE DESTINATION ${libdir} COMPONENT development)
  install(EXPORT TarvTargets NAMESPACE Tarv::
          DESTINATION ${libdir}/cmake/Tarv COMPONENT development)
  configure_package_config_file(cmake/TarvConfig.cmake.in
    ${CMAKE_BINARY_DIR}/TarvConfig.cmake
    INSTALL_DESTINATION ${libdir}/cmake/Tarv)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/TarvConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/TarvConfig.cmake
          ${CMAKE_BINARY_DIR}/TarvConfigVersion.cmake
          DESTINATION ${libdir}/cmake/Tarv COMPONENT development)
  file(RELATIVE_PATH TARV_PC_TO_PREFIX /prefix/${libdir}/pkgconfig /prefix)
  configure_file(cmake/tarv.pc.in ${CMAKE_BINARY_DIR}/tarv.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/tarv.pc
          DESTINATION ${libdir}/pkgconfig COMPONENT development)
  set(components library development)
  set(packages libtarv1 libtarv-dev)
  foreach(component package IN ZIP_LISTS components packages)
    install(FILES ${doc}/copyright ${doc}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
            COMPONENT ${component})
  endforeach()
  # Stripped programs and the library also lose what dh_strip takes out:
  # the compiler's .comment section and the .note section.
  foreach(entry "programs;${CMAKE_INSTALL_BINDIR}/tarvcmd"
                "programs;${CMAKE_INSTALL_BINDIR}/tarvlisten"
                "library;${CMAKE_INSTALL_LIBDIR}/libtarv.so.${PROJECT_VERSION}")
    list(GET entry 0 component)
    list(GET entry 1 file)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\"
          --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endif()" COMPONENT ${component})
  endforeach()

  set(CPACK_GENERATOR TGZ)
  set(CPACK_PRE_BUILD_SCRIPTS
      ${CMAKE_CURRENT_LIST_DIR}/package-directories.cmake)
endif()

set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

# Reproducible packages: one time for all, from the commit.
set(TARV_FALLBACK_EPOCH 1797710400)  # 1.2.0's day, as doc/changelog gives
configure_file(cmake/package-time.cmake.in package-time.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package-time.cmake)

# The Debian packages, one per component.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME tarvcmd)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libtarv1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# Its shlibs file, and the trigger that runs ldconfig, as debhelper makes
# them. cpack also gives a library below /usr/lib a postinst and a postrm
# that call ldconfig themselves; deb-scripts.cmake takes them out again.
if(NOT WIN32)
  set(control ${CMAKE_BINARY_DIR}/debian-library)
  file(WRITE ${control}/shlibs
       "libtarv ${PROJECT_VERSION_MAJOR} libtarv1 (>= ${PROJECT_VERSION})\n")
  file(WRITE ${control}/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${control}/shlibs
      ${control}/triggers)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-scripts.cmake)
endif()
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtarv-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION [=[
forward commands through the TarvSharedValue block (library)
libtarv lets any program be the receiving application that tarvcmd
forwards to: it creates the shared object, takes each command with its
sequence number and how many were missed, watches a running receiver,
sends a command as tarvcmd does and says why one would not arrive.]=])
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION [=[
forward commands through the TarvSharedValue block (development files)
libtarv lets any program be the receiving application that tarvcmd
forwards to. This package holds its C header, the static library and the
files that pkg-config and CMake's find_package read.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION [=[
tarvcmd joins its arguments into one command and stores it, with a new
sequence number, in the shared-memory block TarvSharedValue that an
already running receiving application publishes; then it ends. It prints
nothing, has no options and always exits with status 0, so scripts, file
associations and hotkey tools can start it freely.

tarvlisten stands in for the receiving application to try scripts with,
follows the commands that reach a real receiver, or checks whether a
command would land now and says why not.]=])

# Each .deb's summary is the first line of its description. cpack puts
# CPACK_PACKAGE_DESCRIPTION_SUMMARY above every one unless it is left at
# its default, so it is.
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "forward a command to a running application through shared memory\n${CPACK_PACKAGE_DESCRIPTION}")

include(CPack)
