# Run by cpack once it has made the packages. The postinst and postrm
# that cpack writes for libtarv1 only call ldconfig, which the package's
# trigger runs already, as Debian asks (lintian: maintscript-calls-ldconfig).
# So libtarv1 is packed again without them, by dpkg-deb, with every date
# SOURCE_DATE_EPOCH like the rest. umask 022 keeps the modes as packed.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${package}" NAME)
  if(NOT name MATCHES "^libtarv1_.*\\.deb$")
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/libtarv1-unpacked")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND sh -c "umask 022 && dpkg-deb -R \"$0\" \"$1\""
                          "${package}" "${tree}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
  # The tree's top and its DEBIAN were made or changed just now, and
  # dpkg-deb only brings back to SOURCE_DATE_EPOCH the times after it: so
  # every entry is given it here.
  execute_process(COMMAND find "${tree}" -exec touch --no-dereference
                          "--date=@$ENV{SOURCE_DATE_EPOCH}" {} +
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -b "${tree}"
                          "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
