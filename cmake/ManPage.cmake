# cmake -DPROGRAM=<discreel-cli> -DOUT=<file.1.gz> -P ManPage.cmake
# Writes the program's own manual page (--man-page) and compresses it the way
# Debian ships manual pages (gzip -9n: no name or time stamp inside).
get_filename_component(page "${OUT}" NAME_WLE)
get_filename_component(dir "${OUT}" DIRECTORY)
execute_process(COMMAND "${PROGRAM}" --man-page OUTPUT_FILE "${dir}/${page}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --man-page failed: ${rc}")
endif()
execute_process(COMMAND gzip -9nf "${dir}/${page}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${dir}/${page} failed: ${rc}")
endif()
