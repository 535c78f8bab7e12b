# Installation and packages: on Windows a ZIP holding the programs and
# the README side by side; elsewhere the usual bin/, share/doc and
# share/man layout, as a tar.gz (the default) and as a Debian package
# (cpack -G DEB, which needs dpkg-dev).
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME tarvcmd)
set(CPACK_PACKAGE_VENDOR Tarv)
set(CPACK_PACKAGE_CONTACT
    "tarvcmd authors <tarvcmd@users.noreply.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "forward a command to a running application through shared memory")

if(WIN32)
  install(TARGETS tarvcmd tarvcmd-utf8 tarvlisten RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
else()
  install(TARGETS tarvcmd tarvlisten RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Stripped programs also lose what dh_strip takes out: the compiler's
  # .comment section and the .note section.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(program tarvcmd tarvlisten)
        execute_process(COMMAND \"${CMAKE_STRIP}\"
          --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()")

  # The licence in the machine-readable copyright format: its text after
  # the title and copyright line, each line indented, empty ones as ".".
  file(READ LICENSE license)
  string(FIND "${license}" "Permission is hereby granted" body_start)
  string(SUBSTRING "${license}" ${body_start} -1 license)
  string(STRIP "${license}" license)
  string(REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " TARV_LICENSE_BODY " ${license}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
  set(doc ${CMAKE_BINARY_DIR}/doc)
  configure_file(doc/copyright.in ${doc}/copyright @ONLY)

  # Man pages and the changelog go in compressed the Debian way; gzip -n
  # leaves out the name and time, so the packages stay reproducible.
  find_program(TARV_GZIP gzip REQUIRED)
  configure_file(doc/tarvcmd.1 ${doc}/tarvcmd.1 @ONLY)
  configure_file(doc/tarvlisten.1 ${doc}/tarvlisten.1 @ONLY)
  configure_file(doc/changelog ${doc}/changelog COPYONLY)
  set(compressed)
  foreach(file tarvcmd.1 tarvlisten.1 changelog)
    add_custom_command(OUTPUT ${doc}/${file}.gz
      COMMAND ${TARV_GZIP} -9nkf ${doc}/${file}
      DEPENDS ${doc}/${file}
      VERBATIM)
    list(APPEND compressed ${doc}/${file}.gz)
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed})

  install(FILES ${doc}/tarvcmd.1.gz ${doc}/tarvlisten.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md ${doc}/copyright ${doc}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PRE_BUILD_SCRIPTS
      ${CMAKE_CURRENT_LIST_DIR}/package-directories.cmake)
endif()

set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

# Reproducible packages: one time for all, from the commit.
set(TARV_FALLBACK_EPOCH 1797616800)  # 1.0.0's day, as doc/changelog gives
configure_file(cmake/package-time.cmake.in package-time.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package-time.cmake)

# The Debian package.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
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

include(CPack)
