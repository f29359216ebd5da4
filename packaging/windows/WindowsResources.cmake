# streamdet_windows_resources(<target> <description>)
# Gives a Windows program its manifest (UTF-8 code page, per-monitor DPI awareness, Common
# Controls 6), its icon and its version information.

# Who publishes the programs: the version information of every .exe and the installer's
# entry in the system's list of programs say the same.
set(STREAMDET_PUBLISHER "The streamdet developers")

function(streamdet_windows_resources target description)
  set(STREAMDET_PROGRAM ${target})
  set(STREAMDET_DESCRIPTION "${description}")
  set(STREAMDET_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(here ${PROJECT_SOURCE_DIR}/packaging/windows)
  set(STREAMDET_ICON ${here}/streamdet.ico)
  configure_file(${here}/program.manifest.in ${STREAMDET_MANIFEST} @ONLY)
  configure_file(${here}/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  # windres does not see that the manifest changed.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
    OBJECT_DEPENDS "${STREAMDET_MANIFEST};${STREAMDET_ICON}")
endfunction()
