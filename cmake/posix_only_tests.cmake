# posix_only_tests(LIST_VAR REASON FILE...): test sources (in tests/) that
# need what only POSIX systems have. On Windows they are taken out of
# LIST_VAR, and for each a test reports itself as skipped with the reason;
# scripts/test-windows prints the reasons from skipped-on-windows.txt.
function(posix_only_tests list_var reason)
  if(NOT WIN32)
    return()
  endif()
  foreach(file ${ARGN})
    list(REMOVE_ITEM ${list_var} ${CMAKE_CURRENT_SOURCE_DIR}/tests/${file})
    get_filename_component(name ${file} NAME_WE)
    file(RELATIVE_PATH where ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/tests/${file})
    add_test(NAME ${name}.skipped_on_windows
             COMMAND ${CMAKE_COMMAND} -E echo "skipped on Windows: ${reason}")
    set_tests_properties(${name}.skipped_on_windows PROPERTIES
                         SKIP_REGULAR_EXPRESSION "skipped on Windows")
    set_property(GLOBAL APPEND PROPERTY VESSUN_WINDOWS_SKIPS "${where}: ${reason}")
  endforeach()
  set(${list_var} ${${list_var}} PARENT_SCOPE)
endfunction()

if(WIN32)
  function(write_windows_skips)
    get_property(skips GLOBAL PROPERTY VESSUN_WINDOWS_SKIPS)
    list(JOIN skips "\n" text)
    file(WRITE ${CMAKE_BINARY_DIR}/skipped-on-windows.txt "${text}\n")
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL write_windows_skips)
endif()
