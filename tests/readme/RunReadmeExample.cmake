# Takes the first C block and the first shell block of the README's section on embedding, writes the C block as
# host.c into WORKDIR, runs the shell block there and checks what the host prints and that the engine's memory
# check found every block it counted given back. With VALGRIND set, the host then runs again under valgrind, which
# must find no leak and no memory error.
file(READ ${README} text)
string(FIND "${text}" "### Embedding the engine" start)
if(start LESS 0)
  message(FATAL_ERROR "README has no section \"Embedding the engine\"")
endif()
string(SUBSTRING "${text}" ${start} -1 text)

function(take_block fence out)
  string(FIND "${text}" "\n${fence}\n" open)
  if(open LESS 0)
    message(FATAL_ERROR "no ${fence} block in the section")
  endif()
  string(LENGTH "\n${fence}\n" skip)
  math(EXPR open "${open} + ${skip}")
  string(SUBSTRING "${text}" ${open} -1 rest)
  string(FIND "${rest}" "\n```\n" close)
  math(EXPR close "${close} + 1")
  string(SUBSTRING "${rest}" 0 ${close} block)
  set(${out} "${block}" PARENT_SCOPE)
endfunction()
take_block("```c" source)
take_block("```sh" commands)

file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR}/build)
file(CREATE_LINK ${SOURCE}/include ${WORKDIR}/include SYMBOLIC)
file(CREATE_LINK ${SOURCE}/data ${WORKDIR}/data SYMBOLIC)
file(CREATE_LINK ${LIBDIR} ${WORKDIR}/build/lib SYMBOLIC)
file(WRITE ${WORKDIR}/host.c "${source}")

execute_process(COMMAND sh -e -c "${commands}" WORKING_DIRECTORY ${WORKDIR}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the README's commands failed (${result})")
endif()
# The box starts at y = 0 and rests on the fixed one, whose top is near y = -5.
if(NOT output MATCHES "the box came down to y = (-?[0-9.]+)")
  message(FATAL_ERROR "the host did not print where the box came down")
endif()
set(came_down ${CMAKE_MATCH_1})
if(CMAKE_MATCH_1 GREATER -3 OR CMAKE_MATCH_1 LESS -5)
  message(FATAL_ERROR "the box came down to ${CMAKE_MATCH_1}, not onto the fixed box")
endif()
if(NOT output MATCHES "script text: refused")
  message(FATAL_ERROR "the host's script text was not refused")
endif()
# The body read back from its file stands where the box came down.
if(NOT output MATCHES "the box read back from box.body stands at y = (-?[0-9.]+)")
  message(FATAL_ERROR "the host did not read the saved box back")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL came_down)
  message(FATAL_ERROR "the box read back stands at ${CMAKE_MATCH_1}, not at ${came_down}")
endif()

# The engine's own count of its blocks, written when the host ends.
function(check_memory_log)
  file(READ ${WORKDIR}/ZevMemoryCheck2.txt memory)
  if(NOT memory MATCHES "NewCount = [0-9]+ DeleteCount = [0-9]+" OR memory MATCHES "Don't Match!")
    message(FATAL_ERROR "the engine's memory check does not match:\n${memory}")
  endif()
endfunction()
check_memory_log()

if(VALGRIND)
  file(REMOVE ${WORKDIR}/ZevMemoryCheck2.txt)
  execute_process(COMMAND ${VALGRIND} --quiet --leak-check=full --show-leak-kinds=definite,indirect,possible
                          --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 ./host
    WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  message("${output}${errors}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "valgrind found leaks or memory errors in the host (${result})")
  endif()
  check_memory_log()
endif()
