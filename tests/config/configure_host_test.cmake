# Configuring takes as QSTAVE_UPDATE_HOST what the library's record check
# takes (config/library_record.cpp): here, the brackets. Each host configures
# the project afresh in a folder of its own.
#   cmake -DSOURCE=<checkout> -DWORK=<scratch folder> -DGENERATOR=<generator> -P configure_host_test.cmake
set(failures 0)
set(n 0)
function(configure_with host)
  math(EXPR next "${n} + 1")
  set(n ${next} PARENT_SCOPE)
  file(REMOVE_RECURSE "${WORK}/${n}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}/${n}" -G "${GENERATOR}"
                          "-DQSTAVE_UPDATE_HOST=${host}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE "${WORK}/${n}")
  set(result ${result} PARENT_SCOPE)
  string(REPLACE "\n" " " text "${out} ${err}")
  string(REGEX REPLACE " +" " " text "${text}")
  set(text "${text}" PARENT_SCOPE)
endfunction()

foreach(host IN ITEMS "[::1]" "[::1]:8080" "[fe80::1]:80" "h.example:8080")
  configure_with("${host}")
  if(NOT result EQUAL 0)
    message(SEND_ERROR "${host} was refused: ${text}")
  endif()
endforeach()
foreach(host IN ITEMS "[::1" "::1]" "a]b" "a[b" "[]:80" "[h]:80" "[::1]x" "[::1]]" "x[::1]"
                      "[::1]:[80]")
  configure_with("${host}")
  if(result EQUAL 0)
    message(SEND_ERROR "${host} was taken")
  elseif(NOT text MATCHES "holds a bracket other than one \\[...\\] around an IPv6 address")
    message(SEND_ERROR "${host} was refused otherwise: ${text}")
  endif()
endforeach()
