# make install [PREFIX=/usr/local] [DESTDIR=staging]: the library with its
# soname, vok.h, vok.pc, the CMake package (vok::vok), the commands and the
# configuration table.  Every path is relative to the prefix given at install
# time, so one build installs anywhere.
include(CMakePackageConfigHelpers)

install(TARGETS vok EXPORT vokTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/vok.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT vokTargets NAMESPACE vok:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vok)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vokConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vokConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vok)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vokConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vokConfig.cmake ${PROJECT_BINARY_DIR}/vokConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vok)

# vok.pc is written when installing: its prefix is the one installed into.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(libdir \"${CMAKE_INSTALL_LIBDIR}\")
  set(includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(version \"${PROJECT_VERSION}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/vok.pc.in\" \"${PROJECT_BINARY_DIR}/vok.pc\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/vok.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The table goes where the library and vok-server look last: with the default
# prefix that is /usr/local/lib/dornrc (always lib/, whatever the libdir).
install(FILES ${PROJECT_SOURCE_DIR}/data/dornrc DESTINATION lib)

# The commands find the library beside them whether or not ldconfig has run.
foreach(program vok-server vok-display vok-print vok-control)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# A real install (no staging tree) refreshes the loader's cache, so C
# programs linked with -lvok run at once; without root it quietly does nothing.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    execute_process(COMMAND ldconfig RESULT_VARIABLE _ OUTPUT_QUIET ERROR_QUIET)
  endif()
")
