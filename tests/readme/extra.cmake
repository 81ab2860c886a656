# The README's embedding example, built with the README's own command in a folder laid out like the repository
# (include/, data/, build/lib/), then run.
set(readme_dir ${CMAKE_BINARY_DIR}/testrun/readme-example)
add_test(NAME ReadmeEmbeddingExample
  COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_SOURCE_DIR}/README.md -DSOURCE=${CMAKE_SOURCE_DIR}
          -DLIBDIR=$<TARGET_FILE_DIR:qe> -DWORKDIR=${readme_dir}
          -P ${CMAKE_CURRENT_LIST_DIR}/RunReadmeExample.cmake)
set_tests_properties(ReadmeEmbeddingExample PROPERTIES TIMEOUT 120)
if(QE_SANITIZE)
  # The host itself is built without the sanitizers; only the library it loads carries them.
  set_tests_properties(ReadmeEmbeddingExample PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0")
endif()

# The same host under valgrind: a host that ends its world as qe.h says leaves nothing behind. Left out of the
# sanitizer build, whose library valgrind cannot run.
find_program(QE_VALGRIND valgrind)
if(QE_VALGRIND AND NOT QE_SANITIZE)
  add_test(NAME ReadmeEmbeddingExampleValgrind
    COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_SOURCE_DIR}/README.md -DSOURCE=${CMAKE_SOURCE_DIR}
            -DLIBDIR=$<TARGET_FILE_DIR:qe> -DWORKDIR=${readme_dir}-valgrind -DVALGRIND=${QE_VALGRIND}
            -P ${CMAKE_CURRENT_LIST_DIR}/RunReadmeExample.cmake)
  set_tests_properties(ReadmeEmbeddingExampleValgrind PROPERTIES LABELS slow TIMEOUT 900)
elseif(NOT QE_SANITIZE)
  message(STATUS "valgrind is missing (tools/deps.sh installs it): ReadmeEmbeddingExampleValgrind is left out")
endif()
