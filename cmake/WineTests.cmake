# Tests of the Windows build run under Wine.
#
# lumenharbor_wine_environment(OUT_VAR NAME): in OUT_VAR, the ENVIRONMENT a
# test under Wine needs: WINEPATH with the folders of the DLLs the test
# programs load (the Windows libraries' bin/ and MinGW's runtime), a Wine
# prefix of the test's own in the build folder (NAME; Wine makes it on first
# use), Qt's plugins, and Wine's own trace off. Wine drops the QT_ variables
# of the Unix environment and hands WINEQT_ ones to the program as QT_ ones.
function(lumenharbor_wine_environment out_var name)
  set(dll_dirs "${LUMENHARBOR_WINDOWS_DEPS}/bin")
  foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE runtime_file OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${runtime_file}" runtime_file)
    get_filename_component(runtime_dir "${runtime_file}" DIRECTORY)
    list(APPEND dll_dirs "${runtime_dir}")
  endforeach()
  list(REMOVE_DUPLICATES dll_dirs)
  string(REPLACE ";" "\\;" winepath "${dll_dirs}")
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/wine-prefixes")
  set(${out_var} "WINEPATH=${winepath}" "WINEPREFIX=${PROJECT_BINARY_DIR}/wine-prefixes/${name}"
      "WINEQT_PLUGIN_PATH=Z:${LUMENHARBOR_WINDOWS_DEPS}/plugins" "WINEDEBUG=-all" PARENT_SCOPE)
endfunction()
