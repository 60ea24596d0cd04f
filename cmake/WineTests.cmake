# Tests of the Windows build run under Wine.
#
# lumenharbor_wine_dll_path(OUT_VAR): in OUT_VAR, the folders of the DLLs the
# test programs load (the Windows libraries' bin/ and MinGW's runtime), as a
# WINEPATH value (";" escaped for a CMake list).
function(lumenharbor_wine_dll_path out_var)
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
  set(${out_var} "${winepath}" PARENT_SCOPE)
endfunction()

# lumenharbor_wine_environment(OUT_VAR NAME): in OUT_VAR, the ENVIRONMENT a
# test under Wine needs: WINEPATH, a Wine prefix of the test's own in the
# build folder (NAME; Wine makes it on first use), Qt's plugins, and Wine's
# own trace off. Wine drops the QT_ variables of the Unix environment and
# hands WINEQT_ ones to the program as QT_ ones.
function(lumenharbor_wine_environment out_var name)
  lumenharbor_wine_dll_path(winepath)
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/wine-prefixes")
  set(${out_var} "WINEPATH=${winepath}" "WINEPREFIX=${PROJECT_BINARY_DIR}/wine-prefixes/${name}"
      "WINEQT_PLUGIN_PATH=Z:${LUMENHARBOR_WINDOWS_DEPS}/plugins" "WINEDEBUG=-all" PARENT_SCOPE)
endfunction()
