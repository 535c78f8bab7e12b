# Installation and packages: on Windows a ZIP holding the two programs and
# the README side by side; elsewhere the usual bin/, share/doc and
# share/man layout, also as a tar.gz.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS tarvcmd tarvlisten RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  install(TARGETS tarvcmd tarvlisten RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  configure_file(doc/tarvcmd.1 ${CMAKE_BINARY_DIR}/tarvcmd.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/tarvcmd.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_NAME tarvcmd)
set(CPACK_PACKAGE_VENDOR Tarv)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tarv command forwarder")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
