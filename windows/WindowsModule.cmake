# The Windows parts of a deliverable DLL: the module-definition file that
# fixes its export ordinals under undecorated names, its version resource
# (file and product version from PICTAVO_SOVERSION, U.S. English, Unicode),
# and the entry point that runs the framework's raw hook around the C
# runtime's own entry (see pictavo/module_startup.cpp).
#
#   pictavo_windows_module(<target> <description>)
# expects <target>.def beside this file.

function(pictavo_windows_module target description)
  set(PICTAVO_RC_NAME "${target}")
  set(PICTAVO_RC_DESCRIPTION "${description}")
  set(PICTAVO_RC_VERSION_TEXT "${PICTAVO_SOVERSION}")
  string(REPLACE "." "," PICTAVO_RC_VERSION "${PICTAVO_SOVERSION}")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc" @ONLY)
  target_sources(${target} PRIVATE
    "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${target}.def"
    "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
  # Pictavo.dll, the name hosts load, not libPictavo.dll.
  set_target_properties(${target} PROPERTIES PREFIX "")
  target_link_options(${target} PRIVATE "-Wl,--entry=ModuleEntryPoint")
endfunction()
